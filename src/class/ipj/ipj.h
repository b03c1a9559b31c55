// ipj: the coordinate system that spatial objects carry, in its first,
// cleared-only form.  Every system made here is the cleared system
// (projection-method code 0): any two compare equal, none carries a warp or
// an orientation, and a transform between two of them is the identity, so
// that objects holding one never re-project.  The "IPJ" stream is written
// as a cleared system's; a system read from a stream keeps the bodies of
// the blocks it read and writes them back unchanged, so that a coordinate
// system of a file survives a read and a write of the object that holds it.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error stack.
// Null handles and wrong tags are fatal assertions.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct IPJ;
struct PJ;
struct SR;
struct VV;

constexpr uint32_t kTag_IPJ = 0x49504A20;
constexpr uint32_t kTag_PJ = 0x204A5020;

// View orientation: type 0 is none; the rest describes the view.
struct IPJ_ORIENTATION {
  int32_t type;
  double xo, yo, zo;
  double parameters[8];
};

// Sizes of the stream's records as they lie in the stream.
constexpr int32_t kHeaderBytes_IPJ = 12;
constexpr int32_t kMainRecordBytes_IPJ = 548;
constexpr int32_t kOrientationBytes_IPJ = 92;
constexpr int32_t kNameTailBytes_IPJ = 64;

// A new cleared system, or null when memory cannot be had.
IPJ *hCreat_IPJ(AP *ap);
void Destr_IPJ(IPJ *ipj);
AP *hGethAP_IPJ(IPJ *ipj);
// Back to the cleared system: what a stream gave is dropped.
void Clear_IPJ(IPJ *ipj);
// Copies the whole system, the kept stream included.
int16_t sCopy_IPJ(IPJ *destination, IPJ *source);
// The projection-method code: 0, the cleared system's.
int32_t eProjType_IPJ(IPJ *ipj);
// 1 when both describe the same system (every cleared system is the same).
int16_t fCompare_IPJ(IPJ *a, IPJ *b, int32_t mode);
int16_t fHasWarp_IPJ(IPJ *ipj);
// Copies the orientation out: type 0, origin 0, parameters dummy.
int16_t sGetOrientation_IPJ(IPJ *ipj, IPJ_ORIENTATION *orientation);
// 1 when the first 32-bit word at the address is the tag; 0 when it is not
// or cannot be read.
int16_t fTestHandle_IPJ(const void *pointer);

// Writes the "IPJ" stream at the byte file's position; on failure the file
// is back where it was.
int16_t sSerial_IPJ(IPJ *ipj, IBF *bf);
// Reads an "IPJ" stream (or the older form without the stream around it)
// on the byte file's application object; null with the file back where it
// was and error 25301 ("IPJ") when a header or record is damaged.
IPJ *hCreatS_IPJ(IBF *bf);

// Transforms between two systems: the identity between cleared systems.
PJ *hCreatFromIPJ_PJ(AP *ap, IPJ *input, IPJ *output);
// Converts two Double vectors of equal length in place.
int16_t sConvertVV_PJ(PJ *pj, VV *x, VV *y);
void Destr_PJ(PJ *pj);
