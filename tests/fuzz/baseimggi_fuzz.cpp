// The ".gi" companion loader of file-backed images on any file: the first
// byte chooses what the grid's driver offers (date and time, a band, no
// projection of its own, projection and metadata, a parameter list), the
// rest is the companion.  Loading either fails or leaves a parameter block,
// a projection and sound metadata in the image.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "img/baseimg.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "reg/reg.h"

namespace {

uint8_t gOffers = 0;
enum : uint8_t { kDateTime = 1, kBand = 2, kNoProj = 4, kObjects = 8, kList = 16, kRender = 32 };

const XGD_PARMDEF kList_[] = {{"NVPTS", 4, 1}, {"ZMIN", 8, 1}, {"RENDER", 4, 1}, {"IPJ", 8, 1}, {nullptr, 0, 0}};

int16_t No(XGD *) { return 0; }
int16_t HasParm(XGD *, const char *name) {
  const std::string n = name;
  if (n == "DATE" || n == "TIME") return (gOffers & kDateTime) != 0;
  if (n == "BANDNAME") return (gOffers & kBand) != 0;
  if (n == "HASNOPROJ") return (gOffers & kNoProj) != 0;
  if (n == "IPJ" || n == "META") return (gOffers & kObjects) != 0;
  if (n == "PARMLIST") return (gOffers & kList) != 0;
  return n == "RENDER" && (gOffers & kRender);
}
int16_t GetParm(XGD *xgd, const char *name, void *buffer, int32_t size) {
  const std::string n = name;
  if (!HasParm(xgd, name) && n != "NVPTS" && n != "ZMIN") return 2;
  if (n == "DATE" || n == "TIME") {
    const double value = n == "DATE" ? 2020.5 : 12.25;
    if (size != 8) return 1;
    std::memcpy(buffer, &value, 8);
    return 0;
  }
  if (n == "BANDNAME") return size > 2 ? (std::memcpy(buffer, "B2", 3), 0) : 1;
  if (n == "PARMLIST") {
    const XGD_PARMDEF *list = kList_;
    std::memcpy(buffer, &list, sizeof list);
    return 0;
  }
  if (n == "IPJ") {
    MakeWGS84_IPJ(static_cast<IPJ *>(buffer));
    return 0;
  }
  if (n == "META") return 2;
  const int32_t four = 3;
  const double eight = 1.5;
  if (size == 4) std::memcpy(buffer, &four, 4);
  if (size == 8) std::memcpy(buffer, &eight, 8);
  return size == 4 || size == 8 ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  AP *ap = fuzz::SharedAp();
  gOffers = data[0];
  const std::string gi = fuzz::WriteInput("grid.dat.gi", data + 1, size - 1);
  const std::string grid = fuzz::WriteInput("grid.dat", nullptr, 0);
  XGD xgd{};
  xgd.bNewGrid = No;
  xgd.bWritable = No;
  xgd.bHasParm = HasParm;
  xgd.sGetParm = GetParm;
  BASEIMG b{};
  b.ap = ap;
  b.mp = hGethMP_AP(ap);
  b.xgd = &xgd;
  b.nx = b.ny = 1;
  b.info = IMG_INFO{1, 1, 0, 0, 0};
  std::strcpy(b.parmKey, "REG");
  b.tag = kTag_BASEIMG;
  if (sSetupGI_BASEIMG(&b, gi.c_str(), (grid + ".xml").c_str(), grid.c_str()) == 0) {
    if (!b.parms || !b.ipj || !b.meta || lCheckSanity_META(b.meta) != 0) std::abort();
    if (std::strncmp(b.parmKey, "REG", 3) != 0) std::abort();
  }
  if (b.parms) Destr_REG(b.parms);
  if (b.ipj) Destr_IPJ(b.ipj);
  if (b.meta) Destr_META(b.meta);
  ClearErr_AP(ap);
  return 0;
}
