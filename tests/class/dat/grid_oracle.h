// What the GDAL grid driver tests share: the GDAL oracle script, a fixture
// that opens grids through the driver, values as texts that compare with
// the oracle's, and the oracle's "blocks" files.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dat_fixture.h"
#include "gs/gs.h"
#include "vv/vv.h"

namespace grid_oracle {

inline const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/dat/gdal_oracle.py";

inline std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// The dummy of an integer type as the oracle writes it.
inline std::string DummyText(int16_t type) {
  switch (type) {
    case kChar_GS: return std::to_string(GS_S1DM);
    case kUShort_GS: return std::to_string(GS_U2DM);
    case kShort_GS: return std::to_string(GS_S2DM);
    case kLong_GS: return std::to_string(GS_S4DM);
    case kUChar_GS: return std::to_string(GS_U1DM);
    case kULong_GS: return std::to_string(GS_U4DM);
    case kXLong_GS: return std::to_string(GS_S8DM);
    case kUXLong_GS: return std::to_string(GS_U8DM);
    default: return "";
  }
}

// Element i of a vector of the grid's type: "D" for the dummy, else the
// value as text that compares with the oracle's.
inline std::string Element(VV *vv, int32_t i, int16_t type) {
  unsigned char value[8] = {};
  GetE_VV(vv, i, value);
  if (sCheckDummy_GS(value, type)) return "D";
  char text[64];
  switch (type) {
    case kXLong_GS: { int64_t v; std::memcpy(&v, value, 8); return std::to_string(v); }
    case kUXLong_GS: { uint64_t v; std::memcpy(&v, value, 8); return std::to_string(v); }
    case kFloat_GS: { float v; std::memcpy(&v, value, 4); std::snprintf(text, sizeof text, "%.9g", double(v)); return text; }
    case kDouble_GS: { double v; std::memcpy(&v, value, 8); std::snprintf(text, sizeof text, "%.17g", v); return text; }
    default: return std::to_string(lConvert_GS(value, type));
  }
}

// The oracle's value as Element gives it: a stored value that equals the
// type's dummy is the dummy.
inline std::string Normal(const std::string &token, int16_t type) {
  if (token == DummyText(type)) return "D";
  if (token == "D" || (type != kFloat_GS && type != kDouble_GS)) return token;
  char text[64];
  if (type == kFloat_GS)
    std::snprintf(text, sizeof text, "%.9g", double(float(std::strtod(token.c_str(), nullptr))));
  else
    std::snprintf(text, sizeof text, "%.17g", std::strtod(token.c_str(), nullptr));
  return text;
}

// A GeoTIFF of random values that the oracle writes ("blocks").
struct BlockCase {
  const char *gdal;
  int16_t type;  // of the file's values
  int32_t nx, ny;
  const char *layout;  // "tile bx by" or "strip rows -"
  int bands;
  const char *interleave;
  const char *noData;
  int band;
  bool north;
  // Predictor, byte order and sparseness; the floating-point predictor's
  // blocks are decoded by the driver, the others by GDAL.
  const char *storage = "1 little dense";
};

// The oracle's request that writes case c to path from the seed; its
// answer is the band's rows as stored, "|" between rows, " " between values.
inline std::string BlocksRequest(const std::string &path, const BlockCase &c, int seed) {
  return "blocks " + path + " " + c.gdal + " " + std::to_string(c.nx) + " " + std::to_string(c.ny) + " " + c.layout +
         " " + std::to_string(c.bands) + " " + c.interleave + " " + c.noData + " " + std::to_string(c.band) + " " +
         (c.north ? "north " : "plain ") + std::to_string(seed) + " " + c.storage;
}

// A grid opened through the driver's XGD interface, closed at the end.
class GridTest : public DatTest {
protected:
  XGD *Open(const std::string &name, int16_t mode) {
    Close();
    dat_ = hCreatXGD_DAT(ap_, name.c_str(), mode);
    if (!dat_) return nullptr;
    xgd_ = static_cast<XGD *>(hOpenInterface_DAT(dat_, "XGD", ""));
    return xgd_;
  }
  int16_t Close() {
    const int16_t status = xgd_ ? sCloseInterface_DAT(dat_, xgd_) : 0;
    if (dat_) Destr_DAT(dat_);
    dat_ = nullptr;
    xgd_ = nullptr;
    return status;
  }
  void TearDown() override {
    Close();
    DatTest::TearDown();
  }

  DAT *dat_ = nullptr;
  XGD *xgd_ = nullptr;
};

}  // namespace grid_oracle
