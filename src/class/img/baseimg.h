// baseimg: the file-backed image implementation BASEIMG.  It presents as an
// image either a grid file opened through a grid-driver interface XGD, or a
// grid held only in memory in a pager.  It fills all fifty slots of the
// image's implementation table (img.h) with its own operations and stores
// its own address in all fifty object slots; the table is the first member
// of the object, so the table, the object and every object slot are one
// address.  A BASEIMG is the end of every chain: its slot 0 returns null.
//
// Beside the values it owns the grid's side objects: the parameter block
// REG, the projection IPJ and the metadata META, loaded from the ".gi"
// companion (a structured storage file) at creation and saved there at
// destruction, and it keeps the ".xml" user-metadata companion up to date
// through the service registered with SetXMLSaver_BASEIMG.
//
// Every operation asserts (fatally) that its object is given with the tag
// "IMGV".  Statuses are 0 for success; failures leave the records of the
// failing step on the calling thread's error stack.
#pragma once
#include <cstdint>
#include <string>

#include "dat/dat.h"
#include "gs/gs_types.h"
#include "handle_tag.h"
#include "img/img.h"

struct AP;
struct MP;
struct IPJ;
struct META;
struct PG;
struct REG;
struct SBF;
struct ST;
struct VV;

constexpr uint32_t kTag_BASEIMG = MakeTag_SYS("IMGV");

// Bytes of the names the companions and the parameter stream are formed in.
constexpr int32_t kNameSize_BASEIMG = 1040;

// Relation between an image value v and a stored value s: v = s / mult +
// base on reading, s = (v - base) * mult on writing.  Inactive when base is
// 0 and mult 1.  The derived pairs are those of sTrans_VV ((x + p) * q):
// reading (s + base * mult) * (1 / mult), writing (v - base) * mult.
struct BASEIMG_CONV {
  int16_t active;
  double base;
  double mult;
  double readAdd;   // base * mult
  double readMul;   // 1 / mult
  double writeAdd;  // -base
  double writeMul;  // mult
};

struct BASEIMG {
  IMG_IMPL impl;  // first: the table's address is the object's
  AP *ap;
  MP *mp;
  DAT *dat;       // driver library owned by the image, or null
  XGD *ownedXgd;  // interface to close through dat at destruction
  int16_t mode;   // 0 read, 1 new grid, 2 update
  GS_TYPE elementType;  // the type values are handed out in
  int16_t kx;           // access direction in use: 1 rows, -1 columns, 0 none
  int16_t writable;
  uint8_t forceXml;    // "FORCEXML": write the ".xml" companion at destruction
  uint8_t changedXml;  // "CHANGEDXML": the caller changed the ".xml" itself
  uint8_t changed;     // data, location, projection or range changed
  int32_t nx;
  int32_t ny;
  PG *pg;            // always present without a driver
  VV *workDoubles;   // doubles for value conversion; present with a driver
  VV *workElement;   // one element of elementType; present with a driver
  IMG_INFO info;     // (1, 1, 0, 0, 0) at creation
  int16_t infoChanged;  // written to the driver at destruction
  XGD *xgd;             // interface in use, or null
  int16_t driverKx;     // the driver's own direction
  GS_TYPE storageType;  // type the driver stores ("BASEMULT_TYPE")
  int16_t newGrid;        // the grid was created by this image
  int16_t deferredScale;  // scaling known only once all data are written
  int16_t readOrWrite;    // "READORWRITE": no switching without the pager
  int16_t lastAccess;     // 0 none, 1 read, 2 write
  int16_t renderFallback; // "RENDER" without parameter block or driver
  int16_t orderWrite;     // "ORDER_WRITE": vectors written in order
  int32_t nextVector;     // with orderWrite, the vector the driver expects
  int16_t flipWrite;      // "FLIPWRITE": the driver writes lines in reverse
  int16_t readWriteMode;  // the caller announced mixed reading and writing
  BASEIMG_CONV storeConversion;  // image values <-> stored values
  BASEIMG_CONV scaleConversion;  // reported by slots 19 and 22
  REG *parms;
  IPJ *ipj;
  META *meta;
  char parmKey[kNameSize_BASEIMG];  // "REG" or "REG." + band name
  SBF *giFile;                      // the ".gi" file while embeddedFiles is open
  SBF *embeddedFiles;               // its storage "EmbededFiles"
  int32_t embeddedOpenCount;
  uint32_t tag;
};

// ---------------------------------------------------------------- creation and the table
// Builds the implementation and its IMG handle.  nx, ny > 0, kx in -1..1 and
// a dat only with an xgd (fatal assertions).  With a dat the image owns it
// and the interface; a failing creation leaves the dat to the caller.
IMG *hCreat_BASEIMG(AP *ap, GS_TYPE elementType, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, DAT *dat,
                    int16_t mode, int16_t inMemory);
// Fills all fifty operation slots and all fifty object slots (with b).
void FillTable_BASEIMG(BASEIMG *b);

// Slots 0 to 4 (embedded-files storage in 3 and 4).
IMG_IMPL *hDestr_BASEIMG(BASEIMG *b);
XGD *hGethXGD_BASEIMG(BASEIMG *b);
DAT *hGethDAT_BASEIMG(BASEIMG *b);
SBF *hOpenSBF_BASEIMG(BASEIMG *b);
void CloseSBF_BASEIMG(BASEIMG *b, SBF *storage);
// Slots 5 to 8: projection and metadata.
int16_t sGetIPJ_BASEIMG(BASEIMG *b, IPJ *ipj);
int16_t sSetIPJ_BASEIMG(BASEIMG *b, IPJ *ipj);
int16_t sGetMETA_BASEIMG(BASEIMG *b, META *meta);
int16_t sSetMETA_BASEIMG(BASEIMG *b, META *meta);
// Slots 9 and 10: location.
int16_t sGetInfo_BASEIMG(BASEIMG *b, IMG_INFO *info);
int16_t sSetInfo_BASEIMG(BASEIMG *b, const IMG_INFO *info);
// Slots 11 to 18, 20, 21: queries and modes.
double dQueryComp_BASEIMG(BASEIMG *b);
int16_t sOptKX_BASEIMG(BASEIMG *b, int16_t kx);
int16_t sQueryKX_BASEIMG(BASEIMG *b);
int16_t sQueryWrite_BASEIMG(BASEIMG *b);
int16_t sQueryRender_BASEIMG(BASEIMG *b);
int16_t sQueryReverseLines_BASEIMG(BASEIMG *b);
int16_t sSetReadWriteMode_BASEIMG(BASEIMG *b, int32_t mode);
int16_t sQueryWritePG_BASEIMG(BASEIMG *b);
int16_t sQueryPG_BASEIMG(BASEIMG *b);
GS_TYPE sElementType_BASEIMG(BASEIMG *b, int32_t imageType);
// Slots 19, 22, 23: scale and range.
int16_t sQueryScale_BASEIMG(BASEIMG *b);
int16_t sGetScale_BASEIMG(BASEIMG *b, double *base, double *mult);
int16_t sSetRange_BASEIMG(BASEIMG *b, double minimum, double maximum);
// Slots 24 to 26: the pager and single elements.
PG *hGethPG_BASEIMG(BASEIMG *b);
int16_t sGetE_BASEIMG(BASEIMG *b, int32_t row, int32_t column, void *element);
int16_t sSetE_BASEIMG(BASEIMG *b, int32_t row, int32_t column, const void *element);
// Slots 30 to 36: parameters.
double dGetParm_BASEIMG(BASEIMG *b, const char *name);
int32_t lGetParm_BASEIMG(BASEIMG *b, const char *name);
// 0 success, 1 driver failure, -1 no driver.
int16_t sGetParm_BASEIMG(BASEIMG *b, const char *name, void *buffer, int32_t size);
void SetParmD_BASEIMG(BASEIMG *b, const char *name, double value);
void SetParmL_BASEIMG(BASEIMG *b, const char *name, int32_t value);
// 0 success or no driver, 1 driver failure.
int16_t sSetParm_BASEIMG(BASEIMG *b, const char *name, const void *buffer, int32_t size);
int16_t sCopyParm_BASEIMG(BASEIMG *b, IMG_IMPL *target);
// Slots 37 to 49: dimensions, vectors, statistics, whole grids.
int32_t lNX_BASEIMG(BASEIMG *b);
int32_t lNY_BASEIMG(BASEIMG *b);
int32_t lNV_BASEIMG(BASEIMG *b);
int32_t lNE_BASEIMG(BASEIMG *b);
int16_t sReadX_BASEIMG(BASEIMG *b, int32_t column, int32_t start, int32_t count, VV *vv);
int16_t sReadY_BASEIMG(BASEIMG *b, int32_t row, int32_t start, int32_t count, VV *vv);
int16_t sReadV_BASEIMG(BASEIMG *b, int32_t vector, int32_t start, int32_t count, VV *vv);
// The whole vector as sReadV_BASEIMG reads it, except that a line from the
// driver skips the validation (*unvalidated set), for a caller that applies
// the validation's rules as it goes (sDataUnvalidatedVV_ST).
int16_t sReadVUnvalidated_BASEIMG(BASEIMG *b, int32_t vector, VV *vv, bool *unvalidated);
int16_t sWriteX_BASEIMG(BASEIMG *b, int32_t column, int32_t start, int32_t count, VV *vv);
int16_t sWriteY_BASEIMG(BASEIMG *b, int32_t row, int32_t start, int32_t count, VV *vv);
int16_t sWriteV_BASEIMG(BASEIMG *b, int32_t vector, int32_t start, int32_t count, VV *vv);
int16_t sComputeST_BASEIMG(BASEIMG *b, ST *st);
int16_t sGridToPG_BASEIMG(BASEIMG *b, PG *pg);
int16_t sPGToGrid_BASEIMG(BASEIMG *b, PG *pg);

// ---------------------------------------------------------------- location and parameters
// Gives the projection the two-point warp of a rotated grid.
int16_t sSetRotatedWarpBASEIMG(BASEIMG *b);
// Callback of the companion loader: the driver's listed statistics and
// rendering parameters into the parameter block; always 0.
int16_t sSetBASEIMG(BASEIMG *b, const char *name, const void *buffer, int32_t size);
// The block's parameters (and projection, metadata) to the driver.
int16_t sSaveParmsBASEIMG(BASEIMG *b);

// ---------------------------------------------------------------- companions
// The ".gi" and ".xml" names of a grid (qualifiers removed, relative to the
// work folder where possible); without readOnly a companion that cannot be
// written where it is gets a flattened name in the work folder.
void GenAssociatedIMG(AP *ap, const char *name, char *gi, int32_t giSize, char *xml, int32_t xmlSize,
                      int16_t readOnly);
void GenAssociatedGIIMG(AP *ap, const char *name, char *gi, int32_t giSize);
int16_t sSetupGI_BASEIMG(BASEIMG *b, const char *gi, const char *xml, const char *name);
int16_t sSaveGIBASEIMG(AP *ap, const char *gi, const char *key, REG *parms, IPJ *ipj, META *meta, double date,
                       double time);
int16_t sSaveXMLBASEIMG(AP *ap, const char *xml, const char *name, const char *gi, IPJ *ipj,
                        const double extents[4], uint8_t force, uint8_t xmlChanged, uint8_t dataChanged,
                        uint8_t newGrid);

// The user-metadata service: loads or creates the document at xml, brings
// it up to date from the projection (null: none) and the extents (minimum
// x, minimum y, maximum x, maximum y), records the processing lineage when
// asked and writes it.  Its outcome is not reported to the image.  The
// user-metadata library registers it at start-up; without one no ".xml"
// companion is written.
using BASEIMG_XMLSAVER = void (*)(const std::u16string &xml, IPJ *ipj, const double extents[4], bool xmlChanged,
                                  bool dataChanged, bool migrated);
// Registers the service (null removes it); returns the one it replaces.
BASEIMG_XMLSAVER SetXMLSaver_BASEIMG(BASEIMG_XMLSAVER saver);

// ---------------------------------------------------------------- driver <-> pager
// The element type of the file's own values, for a driver that hands a
// grid out in a wider type than its file's (so that a value of the file is
// never the dummy of the type it is read in); -1 when the driver does not
// say.
int16_t FileTypeBASEIMG(XGD *xgd);
void SetConvBASEIMG(BASEIMG_CONV *conv, double base, double mult);
// A line from the driver at its position, through the store conversion;
// `validate` false leaves out the final sValidate_VV.
int16_t sReadBASEIMG(BASEIMG *b, VV *vv, bool validate = true);
int16_t sWriteBASEIMG(BASEIMG *b, VV *vv);
int16_t sOpenLinkBASEIMG(BASEIMG *b);
int16_t sNewLinkBASEIMG(BASEIMG *b, int16_t kx);
int16_t sMakePGBASEIMG(BASEIMG *b);
int16_t sXGDToPGBASEIMG(BASEIMG *b, PG *pg);
int16_t sPGToXGDBASEIMG(BASEIMG *b, PG *pg);
int16_t sComputeBaseMult(BASEIMG *b, PG *pg);
int16_t sFlushPGBASEIMG(BASEIMG *b);
