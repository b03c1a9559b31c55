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

double SquaredEccentricity(const IPJ *ipj) {
  double e = ipj->def.Eccentricity;
  return e == kDummy_IPJ ? kDummy_IPJ : e * e;
}

// The stereographic methods take the origin latitude from Lat1.
using StereoInit = void *(*)(IPJ *, double *, double *, double *, double *, double *, double *, double *);
template <StereoInit kForward, StereoInit kInverse>
void *InitStereo(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  double e2 = SquaredEccentricity(ipj), radius = ipj->def.Radius;
  double lon0 = SetupRadians_IPJ(w.Lon0), lat1 = SetupRadians_IPJ(w.Lat1);
  return (forward ? kForward : kInverse)(ipj, &radius, &e2, &lat1, &w.SF, &lon0, &w.FE, &w.FN);
}

// The map grid always works on the International 1924 ellipsoid.
void *InitNZMG(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  ipj->def.Radius = 6378388.0;
  double radius = 6378388.0, e2 = 0.0067226700257721;
  double lon0 = SetupRadians_IPJ(w.Lon0), lat0 = SetupRadians_IPJ(w.Lat0);
  return forward ? hInitLLNZ_IPJ(ipj, &radius, &e2, &lat0, &lon0, &w.FE, &w.FN)
                 : hInitNZLL_IPJ(ipj, &radius, &e2, &lat0, &lon0, &w.FE, &w.FN);
}

// HOM and HOM2 put the false origin at the natural origin, OM at the centre.
void *InitOM(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  double e2 = SquaredEccentricity(ipj), radius = ipj->def.Radius;
  double lat0 = SetupRadians_IPJ(w.Lat0), lat1 = SetupRadians_IPJ(w.Lat1), lat2 = SetupRadians_IPJ(w.Lat2);
  double lon1 = SetupRadians_IPJ(w.Lon1), lon2 = SetupRadians_IPJ(w.Lon2), lonc = SetupRadians_IPJ(w.LonC);
  double az = SetupRadians_IPJ(w.Az), ra = SetupRadians_IPJ(w.RA);
  int32_t flag = ipj->def.ProjType == 21 ? 1 : 0;
  return forward ? hInitLLOM_IPJ(ipj, &radius, &e2, &lat0, &lat1, &lat2, &lon1, &lon2, &lonc, &az, &ra, &w.SF,
                                 &w.FE, &w.FN, flag)
                 : hInitOMLL_IPJ(ipj, &radius, &e2, &lat0, &lat1, &lat2, &lon1, &lon2, &lonc, &az, &ra, &w.SF,
                                 &w.FE, &w.FN, flag);
}

void *InitLAEA(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  double e2 = SquaredEccentricity(ipj), radius = ipj->def.Radius;
  double lon0 = SetupRadians_IPJ(w.Lon0), lat0 = SetupRadians_IPJ(w.Lat0);
  return forward ? hInitLLLA_IPJ(ipj, &radius, &e2, &lat0, &lon0, &w.FE, &w.FN)
                 : hInitLALL_IPJ(ipj, &radius, &e2, &lat0, &lon0, &w.FE, &w.FN);
}

// Robinson always works on a sphere of radius 6371000 m.
void *InitROB(IPJ *ipj, bool forward) {
  IPJ_WORK &w = ipj->work;
  ipj->def.Radius = 6371000.0;
  double radius = 6371000.0, lon0 = SetupRadians_IPJ(w.Lon0);
  return forward ? hInitLLRB_IPJ(ipj, &radius, &lon0, &w.FE, &w.FN) : hInitRBLL_IPJ(ipj, &radius, &lon0, &w.FE, &w.FN);
}

constexpr IPJ_UNIT kNone = {nullptr, nullptr, nullptr};

// One row per method code, in the order of the method table.
const IPJ_UNIT kUnits[kMethods_IPJ] = {
    kNone,                                         // 0 unknown
    kNone,                                         // 1 geographic (no arithmetic)
    {InitLC_IPJ, sEvalLLLC_IPJ, sEvalLCLL_IPJ},    // 2 LCC1
    {InitLC_IPJ, sEvalLLLC_IPJ, sEvalLCLL_IPJ},    // 3 LCC2
    kNone,                                         // 4 LCC2B
    {InitAC_IPJ, sEvalLLAC_IPJ, sEvalACLL_IPJ},    // 5 AEAC
    {InitEC_IPJ, sEvalLLEC_IPJ, sEvalECLL_IPJ},    // 6 EC
    {InitNA_IPJ, sEvalLLNA_IPJ, sEvalNALL_IPJ},    // 7 POLY
    {InitEM_IPJ, sEvalLLEM_IPJ, sEvalEMLL_IPJ},    // 8 MERC1
    kNone,                                         // 9 MERC2
    kNone,                                         // 10 CS
    {InitTM, sEvalLLTM_IPJ, sEvalTMLL_IPJ},        // 11 TM
    {InitTM, sEvalLLTM_IPJ, sEvalTMLL_IPJ},        // 12 TMS
    {InitTMSPH, sEvalLLSM_IPJ, sEvalSMLL_IPJ},     // 13 TMSPH
    {InitStereo<hInitLLPS_IPJ, hInitPSLL_IPJ>, sEvalLLPS_IPJ, sEvalPSLL_IPJ},     // 14 PS
    {InitStereo<hInitLLOS_IPJ, hInitOSLL_IPJ>, sEvalLLOS_IPJ, sEvalOSLL_IPJ},     // 15 OS
    {InitNZMG, sEvalLLNZ_IPJ, sEvalNZLL_IPJ},                                    // 16 NZMG
    {InitOM, sEvalLLOM_IPJ, sEvalOMLL_IPJ},                                      // 17 HOM
    {InitOM, sEvalLLOM_IPJ, sEvalOMLL_IPJ},                                      // 18 HOM2
    kNone,                                                                       // 19 LOM
    kNone,                                                                       // 20 SOM
    {InitOM, sEvalLLOM_IPJ, sEvalOMLL_IPJ},                                      // 21 OM
    {InitLAEA, sEvalLLLA_IPJ, sEvalLALL_IPJ},                                    // 22 LAEA
    {InitROB, sEvalLLRB_IPJ, sEvalRBLL_IPJ},                                     // 23 ROB
    {InitStereo<hInitLLOS2_IPJ, hInitOSLL2_IPJ>, sEvalLLOS2_IPJ, sEvalOSLL2_IPJ}, // 24 OS2
};

}  // namespace

const IPJ_UNIT *MethodUnit_IPJ(int32_t type) {
  if (type < 0 || type >= kMethods_IPJ || !kUnits[type].init) return nullptr;
  return &kUnits[type];
}
