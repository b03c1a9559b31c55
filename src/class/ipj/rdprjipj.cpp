// Projection files (".prj"): eight keyword lines (method, datum, central
// meridian, method parameters, scale, false origin, units, axis order) and
// an optional control-point warp.  Datum names go through "mapproj.csv"
// and else "mapproj.dtm"; unit names through "units.csv".  A file that
// ends before its eighth line is read as far as it goes.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "ap/ap.h"
#include "cl/cl.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "ipj/ipj.h"
#include "ipj/ipj_files.h"
#include "ipj/ipj_local.h"
#include "ltb/ltb.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr double kArcSecond = 4.84813681109536e-06;
constexpr int32_t kLineBytes = 256;
constexpr int16_t kFields = 16;
constexpr int16_t kFindCsv = 14;
constexpr int16_t kFindEtc = 10;
constexpr const char *kFunction = "sReadPRJIPJ";

// One line of the file split into fields; absent fields are null.
struct Line {
  // text holds the line, and field points at its parts as split by CommaString_GS, with null for
  // each absent field.
  char text[kLineBytes] = {};
  char *field[kFields] = {};
  // An index past the last column gives null instead of reading beyond field, so callers may ask
  // for any column.
  const char *operator[](int i) const { return i < kFields ? field[i] : nullptr; }
  int count() const {
    int n = 0;
    for (char *f : field)
      if (f) ++n;
    return n;
  }
};

// A null text or a failed parse returns false and leaves *value alone; a parse that yields the
// dummy still writes it.
bool Number(const char *text, double *value) {
  double v = kDummy;
  if (!text || sAtod_GS(text, &v) != 0) return false;
  *value = v;
  return true;
}

// Owns what one reading opens.
struct Resources {
  RA *prj = nullptr, *dtm = nullptr;
  CL *tokens = nullptr;
  LTB *mapproj = nullptr;
  // Whatever was opened is destroyed when the reader goes, on success and on every failure.
  ~Resources() {
    if (prj) Destr_RA(prj);
    if (dtm) Destr_RA(dtm);
    if (tokens) Destr_CL(tokens);
    if (mapproj) Destr_LTB(mapproj);
  }
};

class PrjReader {
public:
  PrjReader(IPJ *ipj, const char *name) : ipj_(ipj), ap_(hGethAP_IPJ(ipj)) {
    sFileExt_GS(name, "prj", file_, sizeof file_, 0);
  }
  int16_t Run();

private:
  // The next of lines 1 to 8: false at the end of the file.
  bool Next(Line *line);
  // The error cites the file and counter_, and 1 is returned so callers can return the result
  // directly.
  int16_t Fail(int32_t number) {
    RegistErr_AP(ap_, static_cast<int16_t>(number), kFunction);
    SetParmS_AP(ap_, "%1", file_);
    SetParmL_AP(ap_, "%2", counter_);
    return 1;
  }
  int16_t Datum(const Line &line);
  int16_t NamedDatum(const char *name);
  int16_t Warp();

  IPJ *ipj_;
  AP *ap_;
  char file_[1024] = {};
  Resources r_;
  // The number of the last line attempted: 1 to 8 for the keyword lines, 9 once the warp is read.
  int32_t counter_ = 0;
  int32_t type_ = 0;
};

bool PrjReader::Next(Line *line) {
  *line = Line{};
  // The count rises even when the read fails, so errors name the line that was missing.
  ++counter_;
  if (sGets_RA(r_.prj, line->text, sizeof line->text) != 0) return false;
  // A '/' starts a comment that runs to the end of the line, so no value can contain a slash.
  if (char *comment = std::strchr(line->text, '/')) *comment = '\0';
  if (counter_ <= 3)
    for (char *c = line->text; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  CommaString_GS(line->text, line->field, kFields);
  return true;
}

int16_t PrjReader::Run() {
  IPJDEF &d = ipj_->def;
  r_.prj = hCreat_RA(ap_, file_);
  if (!r_.prj) return 1;
  // The method is dropped and the name and datum texts are cleared before reading, so a file that
  // ends early leaves them empty, with Dx as the dummy.
  DropMethod_IPJ(ipj_);
  std::string name = std::string("<") + file_ + ">";
  SetText_IPJ(d.Name, sizeof d.Name, name.c_str());
  d.Dx = kDummy;
  SetText_IPJ(d.Proj, sizeof d.Proj, "");
  SetText_IPJ(d.Datum, sizeof d.Datum, "");
  SetText_IPJ(d.Ellipsoid, sizeof d.Ellipsoid, "");
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, "");

  Line line;
  // Each early end returns success with what has been read so far, and skips the warp and the name
  // composition.
  if (!Next(&line)) return 0;
  static const struct {
    const char *key;
    int32_t type;
  } kKeys[] = {{"UN", 0}, {"LL", 1}, {"LC", 3}, {"TM", 11}, {"EM", 8}, {"SM", 13},
               {"AC", 5}, {"NA", 7}, {"EC", 6}, {"PS", 14}, {"OM", 17}};
  const char *keyword = line[0];
  int32_t type = -1;
  if (keyword)
    for (const auto &k : kKeys)
      if (std::strncmp(keyword, k.key, 2) == 0) type = k.type;
  // Only two letters are compared, so "OM1" is told apart from "OM" by its third letter and
  // becomes type 18. Type 0 reads no further keyword lines and goes straight to the warp.
  if (type == 17 && std::strncmp(keyword, "OM1", 3) == 0) type = 18;
  if (type < 0) return Fail(21701);
  type_ = type;
  d.ProjType = type;
  double *p = d.Parameters;
  if (type != 0) {
    for (int i = 0; i < 7; ++i) p[i] = 0.0;
    p[4] = 1.0;
    // Type 11 ("TM") starts with scale 0.9996 and false easting 500000; other types start with
    // zeros and a scale of 1.
    if (type == 11) {
      p[4] = 0.9996;
      p[5] = 500000.0;
    }
    // Line 2: the datum.
    if (!Next(&line)) return 0;
    if (Datum(line) != 0) return 1;
    // Datum can go through the public datum readers, which set the method type to 1, so the file's
    // type is put back.
    d.ProjType = type;
    // Line 3: the central meridian or a UTM zone.
    if (!Next(&line)) return 0;
    double cm = 0.0;
    bool zone = false;
    // Type 1 ignores this line. Zone Z17 gives (17 − 30) × 6 − 3 = −81 degrees. Only zones 1 to 60
    // pass the range check, since Z0 gives −183 and Z61 gives 183, and a bare "Z" is refused.
    if (type != 1 && line[0]) {
      if (line[0][0] == 'Z') {
        int32_t z = 0;
        if (sAtol_GS(line[0] + 1, &z) != 0 || line[0][1] == '\0') return Fail(21701);
        cm = (static_cast<double>(z) - 30.0) * 6.0 - 3.0;
        zone = true;
      } else if (!Number(line[0], &cm)) {
        return Fail(21701);
      }
      // The negated test also refuses a value that is not a number.
      if (!(cm >= -180.0 && cm <= 180.0)) {
        RegistErr_AP(ap_, 21707, kFunction);
        SetParmR_AP(ap_, "%1", cm);
        return 1;
      }
      // A zone sets scale 0.9996 and false easting 500000 for any method.
      if (zone) {
        p[5] = 500000.0;
        p[4] = 0.9996;
      }
    }
    // Line 4: the method's parameters.
    if (!Next(&line)) return 0;
    // An absent field keeps the slot's default; a present one must parse.
    auto field = [&](int f, int slot) { return !line[f] || Number(line[f], &p[slot]); };
    bool ok = true;
    // For types 3, 5 and 6 the central meridian goes to slot 3 and the three fields to slots 2, 0
    // and 1. Type 17 reads slot 0 and scans column 7 into slot 2, and type 18 fills slots 7, 0, 2,
    // 1 and 3. Every other type puts the central meridian in slot 1 and reads slot 0.
    if (type == 3 || type == 5 || type == 6) {
      p[3] = cm;
      ok = field(0, 2) && field(1, 0) && field(2, 1);
    } else if (type == 17) {
      p[1] = cm;
      ok = field(0, 0);
      if (ok && line[7]) ok = sScan_GS(line[7], &p[2], kDouble_GS, 0) == 0;
    } else if (type == 18) {
      p[1] = cm;
      ok = field(0, 7) && field(1, 0) && field(2, 2) && field(3, 1) && field(4, 3);
    } else {
      p[1] = cm;
      ok = field(0, 0);
    }
    if (!ok) return Fail(21701);
    // Line 5: the scale factor.
    if (!Next(&line)) return 0;
    if (p[4] == kDummy) p[4] = 1.0;
    if (line[0]) {
      if (!Number(line[0], &p[4])) return Fail(21701);
      // A scale factor of 0 is refused with its own error.
      if (p[4] == 0.0) return Fail(21722);
    }
    // Line 6: the false origin, in the file's units.
    if (!Next(&line)) return 0;
    if (!(!line[0] || Number(line[0], &p[5])) || !(!line[1] || Number(line[1], &p[6]))) return Fail(21701);
    // Line 7: the units.
    if (!Next(&line)) return 0;
    if (type == 1) {
      SetText_IPJ(d.Units.Name, sizeof d.Units.Name, "dega");
      d.Units.Scale = 1.0;
    } else {
      double scale = 1.0;
      // A number on this line is the scale itself; any other text is a unit name looked up in
      // units.csv. The name is cleared before sFindUnitIPJ, so what this line leaves behind is the
      // scale.
      if (line[0] && !Number(line[0], &scale)) {
        SetText_IPJ(d.Units.Name, sizeof d.Units.Name, line[0]);
        if (sUnitsIPJ(ap_, line[0], &scale) != 0) return 1;
      }
      d.Units.Scale = scale;
      SetText_IPJ(d.Units.Name, sizeof d.Units.Name, "");
      if (sFindUnitIPJ(ipj_) != 0) return 1;
      // Example: a false easting of 1000 with scale 0.3048 becomes 304.8.
      for (int slot : {5, 6})
        if (p[slot] != kDummy) p[slot] *= scale;
    }
    // Line 8: the axis order.
    if (!Next(&line)) return 0;
    if (line[0]) {
      int32_t order = 0;
      if (sAtol_GS(line[0], &order) != 0) return Fail(21701);
      // Only 1 and −1 set the order; any other number leaves the held order.
      if (order == 1) d.Order = IPJ_ORDER_XY;
      if (order == -1) d.Order = IPJ_ORDER_YX;
    }
  }
  if (Warp() != 0) return 1;
  // The projection name: the method line of the system's own GXF form.
  // Writing the GXF form composes the name again; the file's name stays.
  char gxf[5][256];
  // GetGXF_IPJ composes the name again, so the file's name is saved and put back. Proj gets the
  // GXF method line, with a leading '*' added if it has none.
  std::string fileName = d.Name;
  GetGXF_IPJ(ipj_, gxf[0], gxf[1], gxf[2], gxf[3], gxf[4], 256);
  SetText_IPJ(d.Name, sizeof d.Name, fileName.c_str());
  std::string proj = gxf[2][0] == '*' ? gxf[2] : std::string("*") + gxf[2];
  SetText_IPJ(d.Proj, sizeof d.Proj, proj.c_str());
  return 0;
}

int16_t PrjReader::Datum(const Line &line) {
  IPJDEF &d = ipj_->def;
  // A line without its first field names no datum.
  if (line.count() == 0 || !line[0]) return type_ == 1 && line.count() == 0 ? 0 : Fail(21701);
  // One field is a datum name; two or more are radius and eccentricity, followed by an optional
  // shift.
  if (!line[1]) return NamedDatum(line[0]);
  double radius = kDummy, eccentricity = kDummy;
  if (!Number(line[0], &radius) || !Number(line[1], &eccentricity)) return Fail(21701);
  if (radius == 0.0 || !(eccentricity >= 0.0 && eccentricity <= 1.0)) {
    RegistErr_AP(ap_, 21720, kFunction);
    SetParmS_AP(ap_, "%1", file_);
    SetParmL_AP(ap_, "%2", 2);
    return 1;
  }
  d.Radius = radius;
  d.Eccentricity = eccentricity;
  // The figure itself, written as "*(a,e)" from the two fields' text, names both the datum and the
  // ellipsoid.
  std::string figure = std::string("*(") + line[0] + "," + line[1] + ")";
  SetText_IPJ(d.Datum, sizeof d.Datum, figure.c_str());
  SetText_IPJ(d.Ellipsoid, sizeof d.Ellipsoid, figure.c_str());
  d.Dx = kDummy;
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, "");
  if (!line[2]) return 0;
  double dx = kDummy;
  if (!Number(line[2], &dx)) return Fail(21701);
  d.Dx = dx;
  if (dx == kDummy) return 0;
  // The shift is stored negated, while the transform text records the file's own values inside
  // "*-(…)".
  std::string transform = std::string("*-(") + line[2];
  d.Dx = -dx;
  // Dy, Dz, Rx, Ry, Rz; the record is packed, so the values move by copy.
  double values[5] = {d.Dy, d.Dz, d.Rx, d.Ry, d.Rz};
  // Reading stops at the first absent field. Only dy and dz are negated; rotations keep their sign
  // and go from arc-seconds to radians, and a missing or dummy rotation becomes 0.
  for (int i = 0; i < 5 && line[3 + i]; ++i) {
    transform += std::string(",") + line[3 + i];
    double v = kDummy;
    if (!Number(line[3 + i], &v)) return Fail(21701);
    values[i] = i < 2 && v != kDummy ? -v : v;
  }
  for (int i = 2; i < 5; ++i) values[i] = values[i] == kDummy ? 0.0 : values[i] * kArcSecond;
  d.Dy = values[0];
  d.Dz = values[1];
  d.Rx = values[2];
  d.Ry = values[3];
  d.Rz = values[4];
  transform += ")";
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, transform.c_str());
  return 0;
}

int16_t PrjReader::NamedDatum(const char *name) {
  IPJDEF &d = ipj_->def;
  // mapproj.csv is keyed on the name: a Type starting with D or d means POSC names a datum
  // transform, and any other Type means it names a datum.
  r_.mapproj = hCreatShared_LTB(ap_, "mapproj.csv", 0, 1, 0, name);
  if (r_.mapproj) {
    if (sVerifyField_LTB(r_.mapproj, "Type") != 0 || sVerifyField_LTB(r_.mapproj, "POSC") != 0) return 1;
    char kind[16] = "", posc[64] = "";
    sGetString_LTB(r_.mapproj, 0, lFindField_LTB(r_.mapproj, "Type"), kind, sizeof kind);
    sGetString_LTB(r_.mapproj, 0, lFindField_LTB(r_.mapproj, "POSC"), posc, sizeof posc);
    if (kind[0] == 'D' || kind[0] == 'd') {
      SetText_IPJ(d.Datum, sizeof d.Datum, "");
      return sReadDatumTrfIPJ(ipj_, posc) != 0 ? 1 : 0;
    }
    return sReadDatumIPJ(ipj_, posc, "") != 0 ? 1 : 0;
  }
  // The failed lookup's error is dropped before falling back to mapproj.dtm.
  ClearTopErr_AP(ap_);
  char path[1024];
  if (sFindG_GS("mapproj.dtm", "", 0, kFindEtc, 0, path, sizeof path) != 0) {
    RegistErr_AP(ap_, 21703, kFunction);
    SetParmS_AP(ap_, "%1", "mapproj.dtm");
    return 1;
  }
  r_.dtm = hCreat_RA(ap_, path);
  if (!r_.dtm) {
    RegistErr_AP(ap_, 21703, kFunction);
    SetParmS_AP(ap_, "%1", path);
    return 1;
  }
  r_.tokens = hCreat_CL(ap_, kLineBytes, kFields);
  if (!r_.tokens) return 1;
  // A nonzero result is the line count reported by sSetDatumIPJ, passed on as %2 of error 21704.
  int16_t result = sSetDatumIPJ(r_.dtm, r_.tokens, ipj_, name);
  if (result != 0) {
    RegistErr_AP(ap_, 21704, kFunction);
    SetParmS_AP(ap_, "%1", path);
    SetParmL_AP(ap_, "%2", result);
    return 1;
  }
  // The datum is stored as "*" plus the name. The transform text is the same, unless the dtm line
  // gave no shift.
  std::string marked = std::string("*") + name;
  SetText_IPJ(d.Datum, sizeof d.Datum, marked.c_str());
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, d.Dx == kDummy ? "" : d.Datum);
  return 0;
}

int16_t PrjReader::Warp() {
  counter_ = 9;
  // The warps go without the name being composed again: the file names it.
  for (WARP **warp : {&ipj_->forward, &ipj_->reverse}) {
    if (*warp) Destr_WARP(*warp);
    *warp = nullptr;
  }
  // Fewer than 9 lines, or a failed seek or read, means no warp and no error.
  if (Len_RA(r_.prj) < 9 || Lnset_RA(r_.prj, 8) != 0) return 0;
  char text[kLineBytes] = "";
  if (sGets_RA(r_.prj, text, sizeof text) != 0) return 0;
  // Slashes and blanks around the type are markers, not part of it.
  std::string s = text;
  const char *marks = "/ \t";
  size_t first = s.find_first_not_of(marks);
  if (first == std::string::npos) return 0;
  s = s.substr(first, s.find_last_not_of(marks) - first + 1);
  int32_t warpType = 0;
  if (sAtol_GS(s.c_str(), &warpType) != 0) return Fail(21701);
  if (warpType < 1 || warpType > 4) {
    RegistErr_AP(ap_, 21716, kFunction);
    SetParmL_AP(ap_, "%1", warpType);
    SetParmL_AP(ap_, "%2", 9);
    SetParmS_AP(ap_, "%3", file_);
    return 1;
  }
  WARP *forward = nullptr, *reverse = nullptr;
  if (Lnset_RA(r_.prj, 9) == 0) forward = hReadCon_WARP(ap_, r_.prj, warpType, 0);
  if (forward && Lnset_RA(r_.prj, 9) == 0) reverse = hReadCon_WARP(ap_, r_.prj, warpType, 1);
  if (!forward || !reverse) {
    if (forward) Destr_WARP(forward);
    if (reverse) Destr_WARP(reverse);
    return 1;
  }
  ipj_->forward = forward;
  ipj_->reverse = reverse;
  return 0;
}

}  // namespace

// Reads from the reader's current position and compares the first token of each line with datum,
// ignoring case. Tokens 1 to 8 are radius, eccentricity, dx, dy, dz, rx, ry and rz, and a missing
// token keeps the held value.
int16_t sSetDatumIPJ(RA *reader, CL *tokens, IPJ *ipj, const char *datum) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(reader != nullptr && tokens != nullptr && datum != nullptr);
  AP *ap = hGethAP_IPJ(ipj);
  IPJDEF &d = ipj->def;
  // Numbers lines from 1. After N lines without a match it is N + 1, so a miss, even on an empty
  // reader, returns a nonzero count.
  int16_t counter = 1;
  char text[kLineBytes];
  while (sGets_RA(reader, text, sizeof text) == 0) {
    if (char *comment = std::strchr(text, '/')) *comment = '\0';
    // A line beyond the tokenizer's room is taken as far as it holds.
    int16_t depth = sNumErrors_AP(ap);
    sString_CL(tokens, text, ", ");
    sClearErrTo_AP(ap, depth);
    char field[kLineBytes];
    if (sGetToken_CL(tokens, 0, field, sizeof field) == 0 && strcasecmp(field, datum) == 0) {
      // The record is packed: the values move by copy.
      double values[8] = {d.Radius, d.Eccentricity, d.Dx, d.Dy, d.Dz, d.Rx, d.Ry, d.Rz};
      int16_t status = 0;
      for (int16_t i = 0; i < 8 && status == 0; ++i) {
        if (sGetToken_CL(tokens, static_cast<int16_t>(i + 1), field, sizeof field) != 0) continue;
        double v = kDummy;
        if (!Number(field, &v)) {
          // A bad number ends the scan with the line's number, but the values read before it are
          // still written back.
          status = counter;
          break;
        }
        // Shifts are negated unless they are the dummy; rotations go from arc-seconds to radians,
        // and a dummy rotation becomes 0.
        if (i >= 2 && i <= 4)
          v = v == kDummy ? v : -v;
        else if (i >= 5)
          v = v == kDummy ? 0.0 : v * kArcSecond;
        values[i] = v;
      }
      d.Radius = values[0];
      d.Eccentricity = values[1];
      d.Dx = values[2];
      d.Dy = values[3];
      d.Dz = values[4];
      d.Rx = values[5];
      d.Ry = values[6];
      d.Rz = values[7];
      if (status != 0) return status;
      return 0;
    }
    if (counter < INT16_MAX) ++counter;
  }
  RegistErr_AP(ap, 21705, "sSetDatumIPJ");
  SetParmS_AP(ap, "%1", datum);
  return counter;
}

// Opens units.csv keyed on unit and reads the Factor of the first record. *factor is written only
// when that text parses to a positive number other than the dummy; a value that is not a number
// fails the test too.
int16_t sUnitsIPJ(AP *ap, const char *unit, double *factor) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && unit != nullptr && factor != nullptr);
  char path[1024];
  if (sFindG_GS("units.csv", "", 0, kFindCsv, 0, path, sizeof path) != 0) {
    RegistErr_AP(ap, 21723, "sUnitsIPJ");
    SetParmS_AP(ap, "%1", "units.csv");
    return 1;
  }
  LTB *table = hCreatShared_LTB(ap, path, 0, 1, 0, unit);
  if (!table) return 1;
  int32_t field = lFindField_LTB(table, "Factor");
  if (lFields_LTB(table) < 2 || lRecords_LTB(table) < 1 || field < 0) {
    Destr_LTB(table);
    RegistErr_AP(ap, 21725, "sUnitsIPJ");
    SetParmS_AP(ap, "%1", path);
    return 1;
  }
  char text[32] = "";
  sGetString_LTB(table, 0, field, text, sizeof text);
  Destr_LTB(table);
  double value = kDummy;
  if (text[0] == '\0' || sAtod_GS(text, &value) != 0 || !(value > 0.0) || value == kDummy) {
    RegistErr_AP(ap, 21726, "sUnitsIPJ");
    SetParmS_AP(ap, "%1", unit);
    SetParmS_AP(ap, "%2", path);
    return 1;
  }
  *factor = value;
  return 0;
}

int16_t sReadPRJIPJ(IPJ *ipj, const char *name) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name != nullptr);
  int16_t status;
  {
    // The reader lives in its own block, so its resources are released before RefreshIPJ, which
    // runs on success and on failure alike.
    PrjReader reader(ipj, name);
    status = reader.Run();
  }
  RefreshIPJ(ipj);
  return status;
}
