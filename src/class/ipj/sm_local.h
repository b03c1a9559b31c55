// Constants of the spherical Transverse Mercator shared by its units.
#pragma once
#include <cstdint>

struct IPJ;

// The sphere the spherical method always works on, whatever the datum.
constexpr double kSphereRadiusSM_IPJ = 6371204.0;

struct SMBlock {
  double fe, lambda0, R, phi0, fn, Rk0;
};

// A block from the object's pool, or null; function names the caller.
void *NewSM_IPJ(IPJ *ipj, const char *function, double phi0, double k0, double lambda0, double fe, double fn);
