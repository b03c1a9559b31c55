// The method units: for every method code whose arithmetic is present, the
// set-up that hands the work parameters to the method's init and the two
// point evaluators.
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"

namespace {

// The definition is packed: its doubles are handed on through aligned
// locals.
void *InitTM(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  double e = ipj->def.Eccentricity;
  double e2 = e == kDummy_IPJ ? kDummy_IPJ : e * e;
  double radius = ipj->def.Radius;
  double lon0 = SetupRadians_IPJ(w.Lon0), lat0 = SetupRadians_IPJ(w.Lat0);
  return forward ? hInitLLTM_IPJ(ipj, &radius, &e2, &lat0, &w.SF, &lon0, &w.FE, &w.FN)
                 : hInitTMLL_IPJ(ipj, &radius, &e2, &lat0, &w.SF, &lon0, &w.FE, &w.FN);
}

void *InitTMSPH(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  double lon0 = SetupRadians_IPJ(w.Lon0), lat0 = SetupRadians_IPJ(w.Lat0);
  return forward ? hInitLLSM_IPJ(ipj, &lat0, &w.SF, &lon0, &w.FE, &w.FN)
                 : hInitSMLL_IPJ(ipj, &lat0, &w.SF, &lon0, &w.FE, &w.FN);
}

constexpr IPJ_UNIT kNone = {nullptr, nullptr, nullptr};

// One row per method code, in the order of the method table.
const IPJ_UNIT kUnits[kMethods_IPJ] = {
    kNone,                                         // 0 unknown
    kNone,                                         // 1 geographic (no arithmetic)
    kNone,                                         // 2 LCC1
    kNone,                                         // 3 LCC2
    kNone,                                         // 4 LCC2B
    kNone,                                         // 5 AEAC
    kNone,                                         // 6 EC
    kNone,                                         // 7 POLY
    kNone,                                         // 8 MERC1
    kNone,                                         // 9 MERC2
    kNone,                                         // 10 CS
    {InitTM, sEvalLLTM_IPJ, sEvalTMLL_IPJ},        // 11 TM
    {InitTM, sEvalLLTM_IPJ, sEvalTMLL_IPJ},        // 12 TMS
    {InitTMSPH, sEvalLLSM_IPJ, sEvalSMLL_IPJ},     // 13 TMSPH
    kNone,                                         // 14 PS
    kNone,                                         // 15 OS
    kNone,                                         // 16 NZMG
    kNone,                                         // 17 HOM
    kNone,                                         // 18 HOM2
    kNone,                                         // 19 LOM
    kNone,                                         // 20 SOM
    kNone,                                         // 21 OM
    kNone,                                         // 22 LAEA
    kNone,                                         // 23 ROB
    kNone,                                         // 24 OS2
};

}  // namespace

const IPJ_UNIT *MethodUnit_IPJ(int32_t type) {
  if (type < 0 || type >= kMethods_IPJ || !kUnits[type].init) return nullptr;
  return &kUnits[type];
}
