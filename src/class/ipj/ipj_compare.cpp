// Graded comparisons of coordinate systems: the datum by name, the local
// datum transform by value, the projected system by the parameters its
// method uses, and the whole system with warps and orientation.  Doubles
// agree to a number of significant digits (0 = exactly).
#include <cstring>

#include "ipj/ipj.h"
#include "ipj/ipj_digits.h"
#include "ipj/ipj_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = kDummy_IPJ;

bool Starts(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void AssertDigits(int32_t digits) { Assert_SYS(digits >= 0 && digits <= 17); }

// Parameters slots a method's definition rests on, in comparison order;
// -1 ends the list.  Codes without an entry compare every slot.
struct SlotList {
  int32_t slot[8];
};
constexpr int32_t E = -1;
constexpr SlotList kNone = {{E, E, E, E, E, E, E, E}};
constexpr SlotList kAll = {{0, 1, 2, 3, 4, 5, 6, 7}};

const SlotList &SlotsOf(int32_t type) {
  static constexpr SlotList kLCC1 = {{1, 0, 4, 5, 6, E, E, E}};
  static constexpr SlotList kConic = {{3, 2, 0, 1, 5, 6, E, E}};
  static constexpr SlotList kFour = {{1, 0, 5, 6, E, E, E, E}};
  static constexpr SlotList kScaled = {{1, 0, 5, 6, 4, E, E, E}};
  static constexpr SlotList kHOM2 = {{0, 2, 1, 3, 4, 5, 6, E}};
  static constexpr SlotList kLOM = {{0, 1, 2, 4, 5, 6, E, E}};
  static constexpr SlotList kROB = {{1, 5, 6, E, E, E, E, E}};
  switch (type) {
    case 1: case 4: case 9: case 10: case 20: return kNone;
    case 2: return kLCC1;
    case 5: case 6: return kConic;
    case 7: case 8: case 16: case 22: return kFour;
    case 11: case 12: case 13: case 14: case 15: case 24: return kScaled;
    case 18: return kHOM2;
    case 19: return kLOM;
    case 23: return kROB;
    default: return kAll;
  }
}

bool Agree(double a, double b, int32_t digits) { return fCompDouble_IPJ(a, b, digits); }

bool SlotsAgree(const double *a, const double *b, std::initializer_list<int32_t> slots, int32_t digits) {
  for (int32_t s : slots)
    if (!Agree(a[s], b[s], digits)) return false;
  return true;
}

// The methods whose comparison is more than a list of slots.
bool ParametersAgree(int32_t type, const double *a, const double *b, int32_t digits) {
  if (type == 3) {
    // Two standard parallels given in either order describe one system.
    if (!SlotsAgree(a, b, {3, 2}, digits)) return false;
    bool straight = Agree(a[0], b[0], digits) && Agree(a[1], b[1], digits);
    bool crossed = Agree(a[0], b[1], digits) && Agree(a[1], b[0], digits);
    return (straight || crossed) && SlotsAgree(a, b, {5, 6}, digits);
  }
  if (type == 17 || type == 21) {
    // A missing rectified-grid angle is the azimuth, as the method set-up
    // takes it: the grid is not rectified.
    if (!SlotsAgree(a, b, {1, 0, 2}, digits)) return false;
    bool angle = Agree(a[3], b[3], digits) || (a[3] == kDummy && Agree(b[3], b[2], digits)) ||
                 (b[3] == kDummy && Agree(a[3], a[2], digits));
    return angle && SlotsAgree(a, b, {5, 6, 4}, digits);
  }
  for (int32_t s : SlotsOf(type).slot) {
    if (s < 0) break;
    if (!Agree(a[s], b[s], digits)) return false;
  }
  return true;
}

// Neither holds a pair: equal; one does: different; both: the same type
// and equal forward and reverse warps.
bool WarpPairsAgree(WARP *forward1, WARP *reverse1, WARP *forward2, WARP *reverse2, int32_t digits) {
  if (!forward1 && !forward2) return true;
  if (!forward1 || !forward2) return false;
  if (eType_WARP(forward1) != eType_WARP(forward2)) return false;
  if (!fCompare_WARP(forward1, forward2, digits)) return false;
  if (!reverse1 && !reverse2) return true;
  if (!reverse1 || !reverse2) return false;
  return fCompare_WARP(reverse1, reverse2, digits) != 0;
}

bool IsSection(int32_t type) { return type == IPJ_ORIENT_SECTION || type == IPJ_ORIENT_SECTION_NORMAL; }

bool OrientationsAgree(IPJ *a, IPJ *b, int32_t digits) {
  const int32_t t1 = a->orientation.type, t2 = b->orientation.type;
  // A section is a view of the same coordinates; a plan turned by nothing
  // is no orientation at all.
  if ((t1 == IPJ_ORIENT_DEFAULT && IsSection(t2)) || (IsSection(t1) && t2 == IPJ_ORIENT_DEFAULT)) return true;
  if (t1 == IPJ_ORIENT_PLAN && t2 == IPJ_ORIENT_DEFAULT) return Agree(a->orientation.parameters[0], 0.0, digits);
  if (t2 == IPJ_ORIENT_PLAN && t1 == IPJ_ORIENT_DEFAULT) return Agree(b->orientation.parameters[0], 0.0, digits);
  if (t1 == IPJ_ORIENT_PLAN && t2 == IPJ_ORIENT_PLAN &&
      !Agree(a->orientation.parameters[0], b->orientation.parameters[0], digits))
    return false;
  if (t1 != 0 && t2 != 0 && t1 != t2) return false;
  return WarpPairsAgree(a->orientForward, a->orientReverse, b->orientForward, b->orientReverse, digits);
}

}  // namespace

int16_t fCompDtm_IPJ(IPJ *a, IPJ *b) {
  AssertIPJ(a);
  AssertIPJ(b);
  const char *d1 = a->def.Datum, *d2 = b->def.Datum;
  if (std::strncmp(d1, d2, sizeof a->def.Datum) == 0) return 1;
  for (const char *wild : {"*AMMP/SAMMP", "*DNAG"})
    if (Starts(d1, wild) || Starts(d2, wild)) return 1;
  return 0;
}

int16_t fCompLDTDigits_IPJ(IPJ *a, IPJ *b, int32_t digits) {
  AssertIPJ(a);
  AssertIPJ(b);
  AssertDigits(digits);
  const IPJDEF &p = a->def, &q = b->def;
  if (std::strncmp(p.DatumTrf, q.DatumTrf, sizeof p.DatumTrf) != 0) return 0;
  if (p.DatumTrf[0] == '\0' || Starts(p.DatumTrf, "<unknown>")) return 1;
  const auto zero = [](const IPJDEF &d) { return d.Dx == 0.0 && d.Dy == 0.0 && d.Dz == 0.0; };
  const bool skip = (p.Dx == kDummy && q.Dx == kDummy) || (p.Dx == kDummy && zero(q)) || (q.Dx == kDummy && zero(p));
  if (!skip && !(Agree(p.Dx, q.Dx, digits) && Agree(p.Dy, q.Dy, digits) && Agree(p.Dz, q.Dz, digits))) return 0;
  if (!(Agree(p.Rx, q.Rx, digits) && Agree(p.Ry, q.Ry, digits) && Agree(p.Rz, q.Rz, digits))) return 0;
  const double s1 = p.ScaleAdjust, s2 = q.ScaleAdjust;
  if (s1 == s2 || (s1 == 1.0 && s2 == 0.0) || (s1 == 0.0 && s2 == 1.0)) return 1;
  return Agree(s1, s2, digits) ? 1 : 0;
}

int16_t fCompLDT_IPJ(IPJ *a, IPJ *b) { return fCompLDTDigits_IPJ(a, b, 13); }

int16_t fCompPCS_IPJ(IPJ *a, IPJ *b, int32_t digits) {
  TRACE_FRAME();
  AssertIPJ(a);
  AssertIPJ(b);
  AssertDigits(digits);
  const IPJDEF &p = a->def, &q = b->def;
  if (p.Units.Scale != kDummy && q.Units.Scale != kDummy && !Agree(p.Units.Scale, q.Units.Scale, digits)) return 0;
  if (p.ProjType == 0 || q.ProjType == 0) return 1;
  if (!fCompDtm_IPJ(a, b) || p.ProjType != q.ProjType || p.Order != q.Order ||
      !Agree(p.PrimeMeridian, q.PrimeMeridian, digits))
    return 0;
  return ParametersAgree(p.ProjType, p.Parameters, q.Parameters, digits) ? 1 : 0;
}

int16_t fCompare_IPJ(IPJ *a, IPJ *b, int32_t digits) {
  TRACE_FRAME();
  AssertIPJ(a);
  AssertIPJ(b);
  AssertDigits(digits);
  if (!fCompPCS_IPJ(a, b, digits)) return 0;
  if (!WarpPairsAgree(a->forward, a->reverse, b->forward, b->reverse, digits)) return 0;
  return OrientationsAgree(a, b, digits) ? 1 : 0;
}
