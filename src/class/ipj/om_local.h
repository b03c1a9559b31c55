// Constants of the Hotine oblique Mercator shared by its two units: the
// central line by its azimuth at the centre or through two points, and the
// false origin at the natural origin (flag 0) or at the centre (flag 1).
#pragma once
#include <cstdint>

struct AP;
struct IPJ;

struct OMBlock {
  double a, e, lambda1, lambda2, alphac, cosGamma, sinGamma, k0, fe, fn, lambda0, gamma0, B, A, E;
  double sinGamma0, cosGamma0, AoverB;
  // inverse only
  double d2, d4, d6, d8;
  int32_t flag;
  AP *ap;  // where the forward evaluator registers a latitude out of range
};

struct OMArgs {
  double a, e2, phi0, phi1, phi2, lambda1, lambda2, lambdac, alphac;
  double *gamma;  // the caller's rectified grid angle; the dummy is replaced by alphac
  double k0, fe, fn;
  int32_t flag;
};

// A block from the object's pool, or null with errors 21764, 21765 or 21776
// registered under function (name "%1" of 21776 is projection).
OMBlock *NewOM_IPJ(IPJ *ipj, const char *function, const char *file, int32_t line, const char *projection,
                   const OMArgs &args);
