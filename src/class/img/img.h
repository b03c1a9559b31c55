// img: the image handle IMG and its implementation table IMG_IMPL.
//
// The handle holds no data of its own: it points to the table of its front
// implementation, fifty operations followed by fifty object pointers.  An
// operation is always called with an object as its first argument; the
// object of operation slot k is object slot k, except that slots 5 to 8 are
// paired crosswise (operation 5 with object 7, 6 with 8, 7 with 5, 8 with
// 6).  Every implementation stores its objects by that pairing.  Operation
// slot 0 destroys its implementation and returns the table that stood
// behind it, or null at the bottom of the chain; Destr_IMG walks the chain.
//
// The file-backed implementation (baseimg.h) is at the bottom of every
// chain; other implementations may stand in front of it, filling some slots
// with their own operations and copying the others with their objects.
//
// Statuses are 16-bit: 0 success, non-zero failure with records on the
// calling thread's error stack.  A null handle or one without the tag "IMG "
// is a fatal assertion.
#pragma once
#include <cstdint>

#include "dat/dat.h"
#include "gs/gs_types.h"
#include "handle_tag.h"

struct AP;
struct IPJ;
struct META;
struct PG;
struct SBF;
struct ST;
struct VV;

constexpr uint32_t kTag_IMG = MakeTag_SYS("IMG ");

// An operation of the table; each slot has its own type (IMG_SLOT below)
// and is stored as this generic pointer.
using IMGFUNC = void (*)();

constexpr int32_t kSlots_IMG = 50;

struct IMG_IMPL {
  IMGFUNC func[kSlots_IMG];
  void *obj[kSlots_IMG];
};
static_assert(sizeof(IMG_IMPL) == 100 * sizeof(void *), "the table is 100 pointer-sized words");

// The object slot that serves operation slot k.
constexpr int32_t ObjectSlot_IMG(int32_t k) {
  return k == 5 ? 7 : k == 6 ? 8 : k == 7 ? 5 : k == 8 ? 6 : k;
}

// The type of each operation slot; the first argument is the object.
template <int K>
struct IMG_SLOT;
#define ZOV_IMG_SLOT(k, ...) \
  template <>                \
  struct IMG_SLOT<k> {       \
    using type = __VA_ARGS__; \
  }
ZOV_IMG_SLOT(0, IMG_IMPL *(*)(void *));                                  // hDestr
ZOV_IMG_SLOT(1, XGD *(*)(void *));                                       // hGethXGD
ZOV_IMG_SLOT(2, DAT *(*)(void *));                                       // hGethDAT
ZOV_IMG_SLOT(3, SBF *(*)(void *));                                       // hOpenSBF
ZOV_IMG_SLOT(4, void (*)(void *, SBF *));                                // CloseSBF
ZOV_IMG_SLOT(5, int16_t (*)(void *, IPJ *));                             // sGetIPJ
ZOV_IMG_SLOT(6, int16_t (*)(void *, IPJ *));                             // sSetIPJ
ZOV_IMG_SLOT(7, int16_t (*)(void *, META *));                            // sGetMETA
ZOV_IMG_SLOT(8, int16_t (*)(void *, META *));                            // sSetMETA
ZOV_IMG_SLOT(9, int16_t (*)(void *, IMG_INFO *));                        // sGetInfo
ZOV_IMG_SLOT(10, int16_t (*)(void *, const IMG_INFO *));                 // sSetInfo
ZOV_IMG_SLOT(11, double (*)(void *));                                    // dQueryComp
ZOV_IMG_SLOT(12, int16_t (*)(void *, int16_t));                          // sOptKX
ZOV_IMG_SLOT(13, int16_t (*)(void *));                                   // sQueryKX
ZOV_IMG_SLOT(14, int16_t (*)(void *));                                   // sQueryWrite
ZOV_IMG_SLOT(15, int16_t (*)(void *));                                   // sQueryRender
ZOV_IMG_SLOT(16, int16_t (*)(void *));                                   // sQueryReverseLines
ZOV_IMG_SLOT(17, int16_t (*)(void *, int32_t));                          // sSetReadWriteMode
ZOV_IMG_SLOT(18, int16_t (*)(void *));                                   // sQueryWritePG
ZOV_IMG_SLOT(19, int16_t (*)(void *));                                   // sQueryScale
ZOV_IMG_SLOT(20, int16_t (*)(void *));                                   // sQueryPG
ZOV_IMG_SLOT(21, GS_TYPE (*)(void *, int32_t));                          // sElementType
ZOV_IMG_SLOT(22, int16_t (*)(void *, double *, double *));               // sGetScale
ZOV_IMG_SLOT(23, int16_t (*)(void *, double, double));                   // sSetRange
ZOV_IMG_SLOT(24, PG *(*)(void *));                                       // hGethPG
ZOV_IMG_SLOT(25, int16_t (*)(void *, int32_t, int32_t, void *));         // sGetE
ZOV_IMG_SLOT(26, int16_t (*)(void *, int32_t, int32_t, const void *));   // sSetE
ZOV_IMG_SLOT(27, double (*)(void *, double, double));                    // dGetZ
ZOV_IMG_SLOT(28, int16_t (*)(void *, const double *, const double *, double *, int32_t));  // sGetZArray
ZOV_IMG_SLOT(29, int16_t (*)(void *, int32_t, int32_t, double *, double *));                // sGetXY
ZOV_IMG_SLOT(30, double (*)(void *, const char *));                                         // dGetParm
ZOV_IMG_SLOT(31, int32_t (*)(void *, const char *));                                        // lGetParm
ZOV_IMG_SLOT(32, int16_t (*)(void *, const char *, void *, int32_t));                       // sGetParm
ZOV_IMG_SLOT(33, void (*)(void *, const char *, double));                                   // SetParmD
ZOV_IMG_SLOT(34, void (*)(void *, const char *, int32_t));                                  // SetParmL
ZOV_IMG_SLOT(35, int16_t (*)(void *, const char *, const void *, int32_t));                 // sSetParm
ZOV_IMG_SLOT(36, int16_t (*)(void *, IMG_IMPL *));                                          // sCopyParm
ZOV_IMG_SLOT(37, int32_t (*)(void *));                                                      // lNX
ZOV_IMG_SLOT(38, int32_t (*)(void *));                                                      // lNY
ZOV_IMG_SLOT(39, int32_t (*)(void *));                                                      // lNV
ZOV_IMG_SLOT(40, int32_t (*)(void *));                                                      // lNE
ZOV_IMG_SLOT(41, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sReadX
ZOV_IMG_SLOT(42, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sReadY
ZOV_IMG_SLOT(43, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sReadV
ZOV_IMG_SLOT(44, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sWriteX
ZOV_IMG_SLOT(45, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sWriteY
ZOV_IMG_SLOT(46, int16_t (*)(void *, int32_t, int32_t, int32_t, VV *));                     // sWriteV
ZOV_IMG_SLOT(47, int16_t (*)(void *, ST *));                                                // sComputeST
ZOV_IMG_SLOT(48, int16_t (*)(void *, PG *));                                                // sGridToPG
ZOV_IMG_SLOT(49, int16_t (*)(void *, PG *));                                                // sPGToGrid
#undef ZOV_IMG_SLOT

// Stores an operation of the slot's type.
template <int K>
void SetSlot_IMG(IMG_IMPL *impl, typename IMG_SLOT<K>::type function) {
  impl->func[K] = reinterpret_cast<IMGFUNC>(function);
}
// The operation in slot K; null when the slot is empty.
template <int K>
typename IMG_SLOT<K>::type pSlot_IMG(const IMG_IMPL *impl) {
  return reinterpret_cast<typename IMG_SLOT<K>::type>(impl->func[K]);
}
// Calls operation K with its paired object.  An empty slot is a fatal
// assertion (callers that accept one test pSlot_IMG first).
void AssertSlot_IMG(const IMG_IMPL *impl, int32_t k);
template <int K, class... Args>
auto CallSlot_IMG(IMG_IMPL *impl, Args... args) {
  AssertSlot_IMG(impl, K);
  return pSlot_IMG<K>(impl)(impl->obj[ObjectSlot_IMG(K)], args...);
}

// ---------------------------------------------------------------- the handle
constexpr int32_t kGridTokens_IMG = 29;
constexpr int32_t kDataTokens_IMG = 27;

struct IMG {
  AP *ap;
  IMG_IMPL *impl;  // the front implementation
  META *meta;      // metadata cache, owned; null until first needed
  int32_t gridTokens[kGridTokens_IMG];
  int32_t dataTokens[kDataTokens_IMG];
  char *name;       // decorated file name, from the pool; null when none
  int32_t mode;     // 0 read, 1 new, 2 read/write, 3 read/write else read
  int16_t metaChanged;  // the metadata must be written back at destruction
  uint32_t tag;
};

// The element type that asks for the type the file stores.
constexpr GS_TYPE kFileType_IMG = -32767;

// Opens a grid file through its driver (mode 0 read, 1 new, 2 update, 3
// update with a fallback to reading).  Null on failure, with the records of
// the failing service; a grid of fewer than one column or row is 24609.
IMG *hCreatFile_IMG(AP *ap, GS_TYPE type, const char *name, int32_t mode);
// An image over an interface the caller opened and keeps; without one a
// pager of the given size (in memory when inMemory is set).
IMG *hCreatIMG(AP *ap, GS_TYPE type, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, int32_t inMemory,
               int32_t mode);
// hCreatIMG with the in-memory flag 0.
IMG *hCreatOnXGD_IMG(AP *ap, GS_TYPE type, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, int32_t mode);
// A new grid file (mode 2) the size of source, with its location and
// projection (both also in the new image's metadata).  type kFileType_IMG
// takes the source's working type; where that is the wider type a source
// grid is handed out in, the new file stores the source file's own type and
// NoData ("FILE_TYPE", "FILE_NODATA") and is handed out wider alike.
// Double over a colour source takes the source file's type, and the colour
// flag "COLORDATA" is carried over.  kx null takes the source's KX.  Null on
// failure with the failing service's records (24611 for a source without
// cells); nothing is left open.
IMG *hCreatOutFile_IMG(AP *ap, GS_TYPE type, const int16_t *kx, const char *name, IMG *source);
// hCreatOutFile_IMG with the source's KX.
IMG *hCreatOut_IMG(AP *ap, GS_TYPE type, const char *name, IMG *source);
// Writes changed metadata back (modes other than 0), destroys the chain of
// implementations front first and frees the handle.
void Destr_IMG(IMG *img);

AP *hGethAP_IMG(IMG *img);
// The decorated name, or "" when the image has none.
const char *pcNameIMG(IMG *img);
// The driver interface at the bottom of the chain (operation slot 1).
XGD *hGethXGD_IMG(IMG *img);

// Forwarders: one operation slot each, with its paired object.
int16_t sGetIPJ_IMG(IMG *img, IPJ *ipj);
int16_t sGetInfo_IMG(IMG *img, IMG_INFO *info);  // exactly 0 or 1
// The setters change the image, then bring its metadata up to date (the
// projection stored as "CoordinateSystem" of "Data"; the location through
// the full update) and mark it to be written back.  Exactly 0 or 1; a
// failure of the metadata step comes after the image itself changed.
int16_t sSetIPJ_IMG(IMG *img, IPJ *ipj);
int16_t sSetInfo_IMG(IMG *img, const IMG_INFO *info);
int16_t sQueryKX_IMG(IMG *img);
int16_t sQueryWrite_IMG(IMG *img);
int16_t sQueryRender_IMG(IMG *img);
int16_t sQueryReverseLines_IMG(IMG *img);
int16_t sQueryWritePG_IMG(IMG *img);
int16_t sQueryPG_IMG(IMG *img);
// imageType 1: the type values are handed out in; 0: the type in the file
// (the file's own, also where the driver hands it out wider).
GS_TYPE sElementType_IMG(IMG *img, int32_t imageType);
int16_t sGetScale_IMG(IMG *img, double *base, double *mult);
int16_t sGetParm_IMG(IMG *img, const char *name, void *buffer, int32_t size);
void SetParmL_IMG(IMG *img, const char *name, int32_t value);
int32_t lNX_IMG(IMG *img);
int32_t lNY_IMG(IMG *img);
int32_t lNV_IMG(IMG *img);
int32_t lNE_IMG(IMG *img);
int16_t sReadY_IMG(IMG *img, int32_t row, int32_t first, int32_t count, VV *vv);
int16_t sReadV_IMG(IMG *img, int32_t vector, int32_t first, int32_t count, VV *vv);
// Forgets the cached statistics, then writes.
int16_t sWriteV_IMG(IMG *img, int32_t vector, int32_t first, int32_t count, VV *vv);
int16_t sGetPG_IMG(IMG *img, PG *pg);

// Module-internal helpers of the constructors (img.cpp).
// Closes an interface of a failed open (when there is one) and destroys
// its data object.
void AbandonIMG(DAT *dat, XGD *xgd);
// Opens the "XGD" interface of a data object; null when the open fails or
// adds error records (*grew tells the latter; a returned interface is then
// closed).  The data object stays the caller's.
XGD *hOpenInterfaceIMG(AP *ap, DAT *dat, bool *grew);
// A copy of text in the application object's pool; null when the pool
// cannot supply it.
char *pcPoolCopyIMG(AP *ap, const char *text, const char *function);

// Table forwarders of the module, for the statistics and range code.
double dQueryCompIMG(IMG_IMPL *impl);
int32_t lNYIMG(IMG_IMPL *impl);
int32_t lNXIMG(IMG_IMPL *impl);
void SetParmDIMG(IMG_IMPL *impl, const char *name, double value);
int16_t sComputeSTIMG(IMG_IMPL *impl, ST *st);

// The smallest and largest x and y of the centres of the four corner
// elements of an nx by ny grid placed by the record (rotation applied):
// minimum x, minimum y, maximum x, maximum y.  A record that gives no
// extents (NaN) is a fatal assertion; bExtentsIMG answers false for it
// instead, for callers whose record came from a file.
bool bExtentsIMG(const IMG_INFO *info, int32_t nx, int32_t ny, double extents[4]);
void GetExtentsIMG(const IMG_INFO *info, int32_t nx, int32_t ny, double extents[4]);

// ---------------------------------------------------------------- queries (img_query.cpp)
// Query codes: 0 write access, 1 pager, 2 pager write, 3 working element
// type, 4 element type in the file, 5 render mode, 6 KX, 7 columns, 8 rows,
// 9 vectors, 10 elements per vector, 11 X origin, 12 Y origin, 13 X and 14
// Y separation, 15 rotation in degrees, 16 scale base, 17 scale
// multiplier, 18 compression ratio, 19 reverse lines.  A query never
// fails: an unknown code, or a location or scale that cannot be read,
// yields the dummy (-2147483647, -1e32) and leaves the error stack as it
// was.  A double asked as a long is truncated toward zero (the dummy when
// a long cannot hold it); an integer asked as a double is exact.
int32_t lQuery_IMG(IMG *img, int32_t code);
double dQuery_IMG(IMG *img, int32_t code);
// The query into *result: an int32_t for type kLong_GS, a double for
// kDouble_GS (any other type is a fatal assertion).
void QueryIMG(IMG *img, int32_t code, void *result, GS_TYPE type);
// The image's extents as GetExtentsIMG gives them.  1 when the location
// cannot be read, or holds a NaN (24606); the extents are then untouched.
int16_t sGetExtents_IMG(IMG *img, double extents[4]);
// A range for scaling the image's values for display, from its statistics
// (cached when complete, else computed): minimum and maximum held to
// -9e31 .. 1e32, a range narrower than 1e-30 widened to minimum + 1.  1
// when the statistics fail; the outputs are then untouched.
int16_t sRange_IMG(IMG *img, double *minimum, double *maximum);
