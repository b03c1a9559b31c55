// The projection object's fields, shared by the units of the ipj module.
#pragma once
#include <cstdint>

#include "ipj/ipj.h"
#include "sys/sys.h"

struct MP;
struct SR;

// Canonical method parameters as the method set-up hands them on (angles in
// degrees, lengths in metres) and the unit factors of the two axes.
struct IPJ_WORK {
  int16_t WorkProjType;
  double Lon0, Lat0, Lat1, Lat2, Lon1, Lon2, LonC, Az, RA;
  double SF, FE, FN;
  double UnitX, UnitY;
};

struct IPJ {
  uint32_t tag;
  AP *ap;
  MP *pool;
  uint32_t crc;
  SR *stream;  // the stream last read or written, kept for the tail a newer writer left
  int16_t prepared;   // 0 none, 1 projected to geographic, 2 geographic to projected
  int16_t requested;  // direction last asked for
  IPJ_WORK work;
  void *block;  // method work block from the pool, null when none
  int16_t shift;     // the datum transform has a translation or scale
  int16_t rotation;  // the datum transform has a rotation
  WARP *forward, *reverse;
  IPJDEF def;
  IPJ_ORIENTATION orientation;
  WARP *orientForward, *orientReverse;
};

// Recomputes the flags and the CRC; the unknown method keeps only its units.
void OptmIPJ(IPJ *ipj);
// As OptmIPJ without emptying a system of the unknown method: the flags
// and the CRC follow the definition as it stands.  Readers that fill a
// system part by part use it.
void RefreshIPJ(IPJ *ipj);
// Frees the method work block and marks the object unprepared.
void DropMethod_IPJ(IPJ *ipj);
// Copies text into a fixed field, cut to fit (never inside a UTF-8
// character) and zero after the terminator.
void SetText_IPJ(char *field, int32_t size, const char *text);
// One record of a coordinate-system table: a view the caller closes.
struct LTB;
struct CSVRecord_IPJ {
  LTB *table;
  int32_t record;
};
// The record of a name (a text starting with "*" or not a whole number:
// the key) or of a code (the first record whose "CODE" equals it, error
// 21773 when none does); 1 with the table service's errors otherwise.
int16_t sOpenNameOrCode_IPJ(IPJ *ipj, const char *table, const char *text, CSVRecord_IPJ *out);
void CloseRecord_IPJ(CSVRecord_IPJ *record);

// The arithmetic of one projection method: the set-up of a work block for
// one direction (forward: geographic to projected) and the evaluators of
// one point in radians and metres.  Null for a code whose arithmetic is
// absent.
struct IPJ_UNIT {
  void *(*init)(IPJ *ipj, bool forward);
  int16_t (*forward)(void *block, double *x, double *y);
  int16_t (*inverse)(void *block, double *x, double *y);
};
const IPJ_UNIT *MethodUnit_IPJ(int32_t type);
// Set-ups of the conic, polyconic and Mercator methods (conic_units.cpp).
void *InitLC_IPJ(IPJ *ipj, bool forward);
void *InitAC_IPJ(IPJ *ipj, bool forward);
void *InitEC_IPJ(IPJ *ipj, bool forward);
void *InitNA_IPJ(IPJ *ipj, bool forward);
void *InitEM_IPJ(IPJ *ipj, bool forward);
// Degrees to radians as the method set-up converts them; the dummy stays.
inline double SetupRadians_IPJ(double degrees) {
  return degrees == kDummy_IPJ ? kDummy_IPJ : degrees * 0.017453292519943295;
}

// A point more than 90 degrees from the central meridian lambda0 is the
// same point reached over the pole: the longitude l (already within 180
// degrees of lambda0) moves by 180 degrees and the latitude p becomes
// pi - p.  Radians.
inline void FarSide_IPJ(double lambda0, double *l, double *p) {
  constexpr double kPi = 3.14159265358979323846;
  double d = *l - lambda0;
  if (d > kPi / 2 && d <= kPi) {
    *l -= kPi;
    *p = kPi - *p;
  } else if (d > -kPi && d < -kPi / 2) {
    *l += kPi;
    *p = kPi - *p;
  }
}

inline void AssertIPJ(const IPJ *ipj) { AssertTag_SYS(ipj, kTag_IPJ); }
