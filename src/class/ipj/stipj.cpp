// Helpers shared by the stereographic units.
#include <cmath>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "mp/mp.h"

// The common part is filled here; the aspect constants are left to the caller's Fill routine.
// Nothing here depends on the order of the assignments.
void FillST_IPJ(STBlock *b, double a, double e2, double phi0, double k0, double lambda0, double fe, double fn) {
  b->a = a;
  b->e2 = e2;
  b->e = std::sqrt(e2);
  b->phi0 = phi0;
  b->k0 = k0;
  b->fe = fe;
  b->fn = fn;
  // With a southern origin the units work in the northern frame. lambda0p is then the negated
  // central meridian, matching the negated longitudes passed in, while lambda0 keeps the meridian
  // as given.
  b->south = phi0 < 0.0 ? 1.0 : 0.0;
  b->lambda0 = lambda0;
  b->lambda0p = phi0 < 0.0 ? -lambda0 : lambda0;
  // polar is set within 0.1 degree of either pole. For example, phi0 of −89.95 degrees lies 0.05
  // degree from the south pole and counts.
  b->polar = st_detail::IsPolar(phi0) ? 1.0 : 0.0;
}

void FillSeriesST_IPJ(STBlock *b) {
  double e2 = b->e2;
  b->e4 = e2 * e2;
  b->e6 = b->e4 * e2;
  b->e8 = b->e6 * e2;
  // The series coefficients are built in powers of e2 up to e8. GeodeticST_IPJ weights the sines
  // of 2, 4, 6 and 8 times chi with them.
  b->d2 = 0.5 * e2 + 0.20833333333333331 * b->e4 + 0.08333333333333333 * b->e6 + 0.036111111111111115 * b->e8;
  b->d4 = 0.14583333333333331 * b->e4 + 0.12083333333333333 * b->e6 + 0.07039930555555556 * b->e8;
  b->d6 = 0.058333333333333334 * b->e6 + 0.07232142857142856 * b->e8;
  b->d8 = 0.026531498015873015 * b->e8;
}

// At chi 0 or ±π/2 every sine term is zero, so the equator and the poles keep their latitude.
double GeodeticST_IPJ(const STBlock &b, double chi) {
  return chi + b.d2 * std::sin(2.0 * chi) + b.d4 * std::sin(4.0 * chi) + b.d6 * std::sin(6.0 * chi) +
         b.d8 * std::sin(8.0 * chi);
}

// The caller's function, file and line are handed to the pool allocation so that the block is
// booked to it. On a failed allocation nothing is filled and null is returned.
STBlock *NewST_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, double a, double e2, double phi0, double k0,
                   double lambda0, double fe, double fn) {
  AssertIPJ(ipj);
  auto *b = static_cast<STBlock *>(IAlloc_MP(ipj->pool, static_cast<int32_t>(sizeof(STBlock)), function,
                                             file, line, 0));
  if (b) FillST_IPJ(b, a, e2, phi0, k0, lambda0, fe, fn);
  return b;
}
