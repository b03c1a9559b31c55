// pat: the fill-pattern table of a map: numbered, named drawings of line
// segments in pattern coordinates, each with a style and an angle, grouped
// in numbered classes; filled from the ".pat" fill-pattern files and kept in
// the map as the serial stream "PAT".
//
// The table is ten typed vectors, each with a write cursor: the class
// numbers and names, and per pattern its first point, point count, number,
// class, name, style and angle, beside one point vector shared by all
// patterns.  A pattern's points form polylines; the point (-1.0e32,
// -1.0e32) separates two of them.  Statuses are 0 for success and 1 for
// failure; a null or wrongly tagged handle is a fatal assertion.  A table
// belongs to one thread at a time.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct SR;
struct VV;
struct VVV;

// The tag word "PAT " as the stream stores it.
constexpr uint32_t kTag_PAT = 0x20544150;

// The vectors in the order of the stream.
enum : int32_t {
  kClassNumbers_PAT,
  kClassNames_PAT,
  kFirstPoints_PAT,
  kPointCounts_PAT,
  kPoints_PAT,
  kNumbers_PAT,
  kClasses_PAT,
  kNames_PAT,
  kStyles_PAT,
  kAngles_PAT,
  kVectors_PAT
};

// One element of the point vector.
struct PAT_POINT {
  double x;
  double y;
};

struct PAT {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;  // the stream last read or written, which keeps newer writers' data
  VV *vv[kVectors_PAT];
  VVV *vvv[kVectors_PAT];
};

// A table filled from the fill-pattern files by sRefresh_PAT (whose status
// is not looked at), or null when a vector cannot be made.
PAT *hCreat_PAT(AP *ap);
// A table holding exactly the "PAT" stream (or its bare form) at the byte
// file's position; null with the byte file back where it was, 25301
// "Pattern" for a header or vectors that are no fill-pattern table's.
PAT *hCreatS_PAT(AP *ap, IBF *bf);
int16_t sSerial_PAT(PAT *pat, IBF *bf);
void Destr_PAT(PAT *pat);

// The default fill-pattern file ("DRAVIK.DEFAULT_FILL_PATTERN",
// "default.pat", found in the installation's "etc" folder), then the user's
// ("DRAVIK.DEFAULT_USER_FILL_PATTERN", "user.pat", as given or in the
// user's and then the installation's "etc" folder).  1 when a setting
// cannot be read.
int16_t sRefresh_PAT(PAT *pat);
// Adds the classes and patterns of a ".pat" file: 0, or 1 at a pattern line
// of fewer than 3 fields (20210) or when a vector cannot grow; what came
// before stays.
int16_t sLoad_PAT(PAT *pat, const char *name);
// Adds the segment x1, y1, x2, y2 to the pattern of that index, which owns
// the last points of the point vector: continues its polyline when (x1,
// y1) is its last point, else starts a new one.  A coordinate of -1.0e32
// adds nothing.  1 when the point vector cannot grow.
int16_t sAddLinePAT(PAT *pat, int32_t index, const double *segment);
// Releases the locked blocks of the vectors and their cursors.
void FreeLocksPAT(PAT *pat);

// Element access for readers of the table.
int32_t lClasses_PAT(PAT *pat);
int32_t lPatterns_PAT(PAT *pat);
// The element of a vector as the type its vector holds; the vector's
// length bounds the index (fatal assertion).
const void *pElement_PAT(PAT *pat, int32_t vector, int32_t index);
