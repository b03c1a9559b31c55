// WMS coordinate-system strings: "EPSG:code" for the geographic and
// projected systems of the tables, and "AUTO:id,unit,lon,lat" for the
// automatic projections centred on a point, built on WGS 84, with a box in
// the automatic projection's unit carried into its metres.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ipj/ipj_wms.h"
#include "ltb/ltb.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// This is the most tokens the split can return; Epsg reads up to two of them and Auto up to five.
constexpr int16_t kTokens = 20;
constexpr const char *kFunction = "sScanWMSCoordString_IPJ";

// The view owns one table for a scope and destroys it on every return path. Copying is deleted so
// that the table is destroyed only once.
struct View {
  LTB *table = nullptr;
  View() = default;
  View(const View &) = delete;
  View &operator=(const View &) = delete;
  ~View() {
    if (table) Destr_LTB(table);
  }
};

// The field is read into a buffer of size bytes. Building the result from c_str() keeps the text
// only up to the first null, so the unused padding is dropped.
std::string Cell(LTB *table, int32_t record, const char *field, int32_t size) {
  std::string text(static_cast<size_t>(size), '\0');
  sGetString_LTB(table, record, lFindField_LTB(table, field), text.data(), size);
  return text.c_str();
}

class WmsReader {
public:
  // The text is kept by pointer. Tokenizing works on copy_, so the caller's string is never
  // written to.
  WmsReader(IPJ *ipj, const char *text, double *box) : ipj_(ipj), ap_(hGethAP_IPJ(ipj)), text_(text), box_(box) {}
  int16_t Run();

private:
  // Error 21975 is registered with the whole text as its parameter, and 1 is returned.
  int16_t Unsupported() {
    RegistErr_AP(ap_, 21975, kFunction);
    SetParmS_AP(ap_, "%1", text_);
    return 1;
  }
  // The record whose "Code" equals the code's text, -1 when none.
  int32_t Record(LTB *table, const char *code) { return lSearch_LTB(table, 0, lFindField_LTB(table, "Code"), code); }
  int16_t Epsg(int32_t count);
  int16_t Auto(int32_t count);
  int16_t UnknownUnit();
  int16_t BoxSystem(IPJ *copy, int32_t unit);
  int16_t ConvertBox(int32_t unit);

  IPJ *ipj_;
  AP *ap_;
  const char *text_;
  double *box_;
  char copy_[256] = {};
  char *tokens_[kTokens] = {};
};

int16_t WmsReader::Run() {
  // Every path starts from a cleared system, so a string that is refused leaves the system
  // cleared.
  Clear_IPJ(ipj_);
  // At most 255 bytes are copied and the last byte of copy_ is zero from its initializer, so the
  // copy stays terminated; longer text is cut.
  std::strncpy(copy_, text_, sizeof copy_ - 1);
  // Colons and commas are passed as delimiters so that a string such as "AUTO:42001,9001,-100,45"
  // splits into the keyword and its four numbers.
  int32_t count = sTokenize_GS(copy_, tokens_, kTokens, " \t", ":,", "", "");
  // The keyword is compared without regard to case.
  if (strcasecmp(tokens_[0], "EPSG") == 0) return Epsg(count);
  if (strcasecmp(tokens_[0], "AUTO") == 0) return Auto(count);
  return Unsupported();
}

int16_t WmsReader::Epsg(int32_t count) {
  int32_t code = 0;
  // The code must be a nonempty integer. The token's text, not the parsed number, is the key
  // searched for in the Code column.
  if (count < 2 || !tokens_[1][0] || sAtol_GS(tokens_[1], &code) != 0) return Unsupported();
  const char *key = tokens_[1];
  View view;
  // Codes 4000..4999 are looked up in the datum table, and 2000..3999 or 20000 and above in
  // ipj_pcs. Any other code, negative ones included, is refused.
  if (code >= 4000 && code <= 4999) {
    view.table = hCreatShared_LTB(ap_, "datum", 0, 1, 0, "");
    if (!view.table) return 1;
    int32_t record = Record(view.table, key);
    if (record < 0) return Unsupported();
    if (sReadDatumLTBIPJ(ipj_, view.table, record) != 0) return 1;
    // The datum transform is optional. It is read only when the table has the column and the cell
    // is not empty.
    if (lFindField_LTB(view.table, "Datum_trf") >= 0) {
      std::string transform = Cell(view.table, record, "Datum_trf", 64);
      if (!transform.empty() && sReadDatumTrfIPJ(ipj_, transform.c_str()) != 0) return 1;
    }
    return 0;
  }
  if ((code >= 2000 && code <= 3999) || code >= 20000) {
    view.table = hCreatShared_LTB(ap_, "ipj_pcs", 0, 1, 0, "");
    if (!view.table) return 1;
    int32_t record = Record(view.table, key);
    if (record < 0) return Unsupported();
    // Both columns must exist in this table, unlike the optional transform of the datum table.
    if (sVerifyField_LTB(view.table, "Datum") != 0 || sVerifyField_LTB(view.table, "Transform") != 0) return 1;
    std::string datum = Cell(view.table, record, "Datum", 255);
    std::string transform = Cell(view.table, record, "Transform", 255);
    if (sReadDatumIPJ(ipj_, datum.c_str(), "") != 0 || sReadTransformIPJ(ipj_, transform.c_str()) != 0) return 1;
    ComposeNameIPJ(ipj_);
    return 0;
  }
  return Unsupported();
}

int16_t WmsReader::Auto(int32_t count) {
  int32_t id = 0, unit = 0;
  double lon = kDummy_IPJ, lat = kDummy_IPJ;
  // The keyword must be followed by id, unit, lon and lat, and each of them must be nonempty and
  // must parse.
  if (count < 5) return Unsupported();
  for (int i = 1; i < 5; ++i)
    if (!tokens_[i][0]) return Unsupported();
  if (sAtol_GS(tokens_[1], &id) != 0 || sAtol_GS(tokens_[2], &unit) != 0 || sAtod_GS(tokens_[3], &lon) != 0 ||
      sAtod_GS(tokens_[4], &lat) != 0)
    return Unsupported();
  // The ranges are written as negations so that a value that compares false, such as NaN, is
  // refused as well.
  if (!(lon >= -360.0 && lon <= 360.0) || !(lat >= -90.0 && lat <= 90.0)) return Unsupported();
  // A longitude of up to a full turn either way is brought into −180..180. For example, 200
  // becomes −160 and −270 becomes 90.
  if (lon < -180.0) lon += 360.0;
  if (lon > 180.0) lon -= 360.0;
  // Every AUTO system is built on WGS 84. The method is dropped and the units set to m with scale
  // 1 before the parameters are filled.
  if (sReadDatumIPJ(ipj_, "WGS 84", "") != 0) return 1;
  IPJDEF &d = ipj_->def;
  DropMethod_IPJ(ipj_);
  SetText_IPJ(d.Units.Name, sizeof d.Units.Name, "m");
  d.Units.Scale = 1.0;
  double *p = d.Parameters;
  // Each of the eight parameters starts as dummy, so any slot a case below leaves unset stays
  // dummy.
  for (int i = 0; i < 8; ++i) p[i] = kDummy_IPJ;
  std::string proj;
  switch (id) {
    case 42001: {
      // The UTM zone comes from the longitude. For example, lon −100 gives floor(80 / 6) + 1 = 14,
      // whose central meridian is 6·14 − 183 = −99.
      int32_t zone = static_cast<int32_t>(std::floor((lon + 180.0) / 6.0)) + 1;
      d.ProjType = 11;
      p[0] = 0.0;
      p[1] = 6.0 * zone - 183.0;
      p[4] = 0.9996;
      p[5] = 500000.0;
      // A southern latitude gets a false northing of 10000000; for these ids the latitude only
      // chooses the hemisphere.
      p[6] = lat >= 0.0 ? 0.0 : 10000000.0;
      proj = "UTM zone " + std::to_string(zone) + (lat >= 0.0 ? "N" : "S");
      break;
    }
    // This id has the same parameters as 42001 but uses the given longitude as the central
    // meridian instead of a zone's.
    case 42002:
      d.ProjType = 11;
      p[0] = 0.0;
      p[1] = lon;
      p[4] = 0.9996;
      p[5] = 500000.0;
      p[6] = lat >= 0.0 ? 0.0 : 10000000.0;
      proj = "*Transverse Mercator";
      break;
    // The origin is the given point itself, with scale 1 and no false origin.
    case 42003:
      d.ProjType = 15;
      p[0] = lat;
      p[1] = lon;
      p[4] = 1.0;
      p[5] = p[6] = 0.0;
      proj = "*Oblique Stereographic";
      break;
    default:
      // An unknown id refreshes the partly set system before the error is registered.
      RefreshIPJ(ipj_);
      return Unsupported();
  }
  SetText_IPJ(d.Proj, sizeof d.Proj, proj.c_str());
  ComposeNameIPJ(ipj_);
  RefreshIPJ(ipj_);
  // Without a box, or with unit 9001, the box is left as given.
  if (!box_ || unit == 9001) return 0;
  return ConvertBox(unit);
}

int16_t WmsReader::UnknownUnit() {
  RegistErr_AP(ap_, 21976, kFunction);
  // The unit's token and the whole text are the error's two parameters.
  SetParmS_AP(ap_, "%1", tokens_[2]);
  SetParmS_AP(ap_, "%2", text_);
  return 1;
}

// The system in the box's unit: geographic degrees on the same datum for
// 9102, else the same projection in the "units" record of that code.
int16_t WmsReader::BoxSystem(IPJ *copy, int32_t unit) {
  if (unit == 9102) {
    MakeGeographic_IPJ(copy);
    return 0;
  }
  View units;
  units.table = hCreatShared_LTB(ap_, "units", 0, 1, 0, "");
  if (!units.table) return 1;
  // The unit token's text is searched in the Code column of the units table; every unit except
  // 9102 comes here.
  int32_t record = Record(units.table, tokens_[2]);
  if (record < 0) return UnknownUnit();
  if (sVerifyField_LTB(units.table, "Factor") != 0) return 1;
  IPJ_UNITS box{};
  box.Scale = kDummy_IPJ;
  // The unit's name comes from field 0, and its scale from the Factor column.
  sGetString_LTB(units.table, record, 0, box.Name, sizeof box.Name);
  if (sGetDouble_LTB(units.table, record, lFindField_LTB(units.table, "Factor"), &box.Scale) != 0) return 1;
  // A unit without a usable length cannot carry a box into metres.
  if (!(box.Scale > 0.0) || !std::isfinite(box.Scale)) return UnknownUnit();
  SetUnits_IPJ(copy, &box);
  return 0;
}

// The box, given in the AUTO unit, is replaced by its projected bounding
// rectangle in the system: through a transform from a copy of the system
// in that unit.
int16_t WmsReader::ConvertBox(int32_t unit) {
  // The copy, not the system, takes the box's unit, so the system keeps m. The copy is destroyed
  // on every path once it exists.
  IPJ *copy = hDup_IPJ(ipj_);
  if (!copy) return 1;
  int16_t status = BoxSystem(copy, unit);
  if (status == 0) {
    PJ *pj = hCreatFromIPJ_PJ(ap_, copy, ipj_);
    // The four box values are replaced in place by the bounding rectangle. The transform is
    // destroyed whether or not the computation succeeds, and a failed creation gives status 1.
    status = pj ? sProjBoundingRect_PJ(pj, &box_[0], &box_[1], &box_[2], &box_[3], 1.0e32, 1) : 1;
    if (pj) Destr_PJ(pj);
  }
  Destr_IPJ(copy);
  return status;
}

}  // namespace

// The system is refreshed after every outcome, whether the reader succeeds or fails.
int16_t sScanWMSCoordString_IPJ(IPJ *ipj, const char *text, double *box) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(text != nullptr);
  WmsReader reader(ipj, text, box);
  int16_t status = reader.Run();
  RefreshIPJ(ipj);
  return status;
}
