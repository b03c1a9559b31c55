// The method set-ups of the conic, polyconic and Mercator methods: the
// work parameters handed to each method's init in the order it takes them.
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"

namespace {

// The work area's angles in radians, and the ellipsoid, as locals: the
// definition is packed, so its doubles are handed on through copies.
struct SetupArgs {
  double a, e2, lat0, lat1, lat2, lon0;
  explicit SetupArgs(const IPJ *ipj) {
    const IPJ_WORK &w = ipj->work;
    double e = ipj->def.Eccentricity;
    a = ipj->def.Radius;
    e2 = e == kDummy_IPJ ? kDummy_IPJ : e * e;
    lat0 = SetupRadians_IPJ(w.Lat0);
    lat1 = SetupRadians_IPJ(w.Lat1);
    lat2 = SetupRadians_IPJ(w.Lat2);
    lon0 = SetupRadians_IPJ(w.Lon0);
  }
};

}  // namespace

void *InitLC_IPJ(IPJ *ipj, bool forward) {
  SetupArgs s(ipj);
  IPJ_WORK &w = ipj->work;
  return forward ? hInitLLLC_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &w.SF, &s.lon0, &w.FE, &w.FN)
                 : hInitLCLL_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &w.SF, &s.lon0, &w.FE, &w.FN);
}

void *InitAC_IPJ(IPJ *ipj, bool forward) {
  SetupArgs s(ipj);
  IPJ_WORK &w = ipj->work;
  return forward ? hInitLLAC_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &s.lon0, &w.FE, &w.FN)
                 : hInitACLL_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &s.lon0, &w.FE, &w.FN);
}

void *InitEC_IPJ(IPJ *ipj, bool forward) {
  SetupArgs s(ipj);
  IPJ_WORK &w = ipj->work;
  return forward ? hInitLLEC_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &s.lon0, &w.FE, &w.FN)
                 : hInitECLL_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lat1, &s.lat2, &s.lon0, &w.FE, &w.FN);
}

void *InitNA_IPJ(IPJ *ipj, bool forward) {
  SetupArgs s(ipj);
  IPJ_WORK &w = ipj->work;
  return forward ? hInitLLNA_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lon0, &w.FE, &w.FN)
                 : hInitNALL_IPJ(ipj, &s.a, &s.e2, &s.lat0, &s.lon0, &w.FE, &w.FN);
}

// The scale factor of a Mercator system is not used: the init always
// receives 1.0.
void *InitEM_IPJ(IPJ *ipj, bool forward) {
  SetupArgs s(ipj);
  IPJ_WORK &w = ipj->work;
  double one = 1.0;
  return forward ? hInitLLEM_IPJ(ipj, &s.a, &s.e2, &s.lat0, &one, &s.lon0, &w.FE, &w.FN)
                 : hInitEMLL_IPJ(ipj, &s.a, &s.e2, &s.lat0, &one, &s.lon0, &w.FE, &w.FN);
}
