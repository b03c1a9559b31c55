// itr: the colour transform.  An ordered list of at most 255 zones, each a
// value interval with a colour in one colour model (HSV, RGB or CMY), with a
// brightness control, the parameters of the zoning method that placed the
// zone limits, shading parameters, the data limits the zoning was made for
// and a parameter block of free-form settings.  Data values become colours
// through the double path, the integer path (limits mapped to 32-bit
// integers with the caller's scaling) or one-byte zone indexes.  Its serial
// form is the stream "ITR"; its XML form is written.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack.  A null handle, a wrong tag or a broken guard word
// (an array overrun caught at the next call) is a fatal assertion.  A
// transform serves one thread at a time.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct REG;
struct SR;
struct ST;
struct XML;

constexpr uint32_t kTag_ITR = MakeTag_SYS("ITR ");
constexpr int16_t kMaxZones_ITR = 255;
constexpr int32_t kNameSize_ITR = 1040;
// The word between the arrays of a transform.
constexpr uint32_t kGuard_ITR = 9999999;
// The lower integer limit while no integer limits are set.
constexpr int32_t kNoLongZones_ITR = -2147483647;

// Zoning models.
enum : int16_t {
  kColorsOnly_ITR = -1,  // colours loaded, limits not computed
  kExplicit_ITR = 0,
  kLinear_ITR = 1,
  kNormal_ITR = 2,
  kEqualArea_ITR = 3,
  kLogLinear_ITR = 4
};

struct ITR {
  uint32_t tag;
  AP *ap;
  MP *mp;
  REG *reg;    // always present
  SR *stream;  // the stream last read or written, or null
  char name[kNameSize_ITR];
  int16_t colorModel;  // 0 none, 1 HSV, 2 RGB, 3 CMY
  int16_t zones;       // 0 to 255
  double requestedBright;  // -1 to 1
  double baseBright;       // -1 to 1
  double currentBright;    // the two combined
  double brightOffset;     // 0 to 255
  double brightMultiplier; // 0 to 1
  int16_t model;           // the zoning model
  double parameters[4];    // contour interval and three method parameters
  double shadeInclination, shadeDeclination, shadeScale;
  char shadeOrigin[kNameSize_ITR];
  double dataMinimum, dataMaximum;
  uint32_t guard1;
  uint32_t colors[256];  // stored colours; byte 3 is the presence flag
  uint32_t guard2;
  uint32_t working[256];  // the stored colours with the brightness applied
  uint32_t guard3;
  double levels[257];  // zone k: levels[k] < v <= levels[k + 1]
  uint32_t guard4;
  int32_t longLevels[257];  // [0] the lower sentinel, [k + 1] the upper integer limit of zone k
  uint32_t guard5;
};

// The shading of a transform as SetShade_ITR takes it.
struct ITR_SHADE {
  double inclination, declination, scale;
  char origin[kNameSize_ITR];
};

// ---------------------------------------------------------------- object
ITR *hCreat_ITR(AP *ap);
void Destr_ITR(ITR *itr);
// 1 when the pointer can be read and starts with the tag.
int16_t fTestHandle_ITR(const void *pointer);
int16_t sGetColor_ITR(ITR *itr);
// Converts every zone's colour into the model (0 to 3) and reapplies the
// brightness; zones without colour come out with the new model's flag.
int16_t sSetColor_ITR(ITR *itr, int16_t model);
// 25334 above 255 zones, the transform unchanged.
int16_t sSetSize_ITR(ITR *itr, int16_t zones);
void GetModel_ITR(ITR *itr, int16_t *model, double *parameters);
void SetShade_ITR(ITR *itr, const ITR_SHADE *shade);
void SetLimits_ITR(ITR *itr, double minimum, double maximum);
double dEffectBright(double base, double adjustment);
// -1e32 and NaN change nothing; others are held to [-1, 1].
void SetBright_ITR(ITR *itr, double brightness);
double dGetCurBright_ITR(ITR *itr);
void Reset_ITR(ITR *itr);
// Makes the current brightness part of the colours (with zones) or of the
// base brightness (without).
void InverseReset_ITR(ITR *itr);
// The current brightness on count colours (and nothing beyond them).
void AdjustBright_ITR(ITR *itr, uint32_t *colours, int32_t count);
void InvertColors_ITR(ITR *itr);
// "12 RGB Zones", cut to the buffer.
int16_t sGenDisplayText_ITR(ITR *itr, char *text, int32_t size);
int16_t sCopy_ITR(ITR *destination, ITR *source);

// ---------------------------------------------------------------- lookups
// Values outside every zone (the dummy, NaN, at or below the first limit,
// above the last) get the default colour 0.
void ColorEx_ITR(ITR *itr, uint32_t *colours, const double *values, int32_t count);
// Any GS type, through doubles; 1 when the work array cannot be had.
int16_t sColorTypeEx_ITR(ITR *itr, uint32_t *colours, const void *values, int32_t type, int32_t count);
// The limits as integers of (limit - base) * scale, rounded half away from
// zero; with single set, through single precision.
int16_t sSetLongZones_ITR(ITR *itr, double base, double scale, int16_t single);
// Integer values through the integer limits; without them every colour is 0.
int16_t sLongColor_ITR(ITR *itr, uint32_t *colours, const int32_t *values, int32_t count);
// Zone numbers, 255 for none.
int16_t sLongValuetoIndex_ITR(ITR *itr, const int32_t *values, uint8_t *indexes, int32_t count);
int16_t sIndextoColor_ITR(ITR *itr, const uint8_t *indexes, uint32_t *colours, int32_t count);

// ---------------------------------------------------------------- stream and XML
// Writes the stream at the byte file's position; storage is the key of the
// storage that holds the stream, or "".  Writing may fold the brightness
// into the colours or the base brightness.
int16_t sSerialEx_ITR(ITR *itr, IBF *bf, const char *storage);
int16_t sSerial_ITR(ITR *itr, IBF *bf);
// Reads a stream (or its bare first block) into the transform; on failure
// the byte file is back where it was.
int16_t sLoadBF_ITR(ITR *itr, IBF *bf, const char *storage);
ITR *hCreatSEx_ITR(IBF *bf, const char *storage);
ITR *hCreatS_ITR(IBF *bf);
int16_t sWriteXML_ITR(ITR *itr, XML *xml);
// An "Item" of type "ITR" holding the XML form.
int16_t sWriteItemITR_XML(XML *xml, const char *name, ITR *itr);

// ---------------------------------------------------------------- zoning
// The limits of the transform's zones over a range; a contour above 0 puts
// them on its multiples and merges the zones that then coincide.
int16_t sLinear_ITR(ITR *itr, double minimum, double maximum, double contour);
int16_t sNormal_ITR(ITR *itr, double deviation, double mean, double spread, double contour);
// Equal shares of the data of a statistics object with a histogram; zones
// merged leave the warning 25336 with status 0.
int16_t sEqualArea_ITR(ITR *itr, ST *st, double contour);
int16_t sLogLinear_ITR(ITR *itr, double minimum, double maximum, double contour);
// Merges the zones whose upper limit does not rise above the last kept one.
void ThinITR(ITR *itr);

// ---------------------------------------------------------------- object type
struct IMAGE_GUI;
struct ACTIVATE_GUI;
// The browser's picture of a transform: its icon and "colour transform".
int16_t sGenImage_ITR(ITR *itr, IMAGE_GUI *image);
// Opening a transform does nothing.
int16_t sActivate_ITR(ITR *itr, ACTIVATE_GUI *record);
