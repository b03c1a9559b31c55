// Writing ESRI projection strings: a ready-made string of the "esri_cs"
// table when one reads back as the same system, else a string built from
// the system's fields.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_digits.h"
#include "ipj/ipj_esri.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "ltb/ltb.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr size_t kKeyBytes = 1039;
constexpr size_t kDatumBytes = 63;
constexpr double kRadiansPerDegree = 0.017453292519943295;

std::string Strip(const std::string &x) { return !x.empty() && x[0] == '*' ? x.substr(1) : x; }
std::string Under(std::string x) {
  std::replace(x.begin(), x.end(), ' ', '_');
  return x;
}
std::string Lower(std::string x) {
  for (char &c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return x;
}
bool EndsWith(const std::string &x, const std::string &tail) {
  return x.size() >= tail.size() && x.compare(x.size() - tail.size(), tail.size(), tail) == 0;
}

// A number as the strings hold it: 14 significant digits, "0" for zero.
std::string Number(double v) {
  char text[128];
  Nicer8_GS(v, text, sizeof text, 14);
  if (std::strcmp(text, "0.0") == 0) return "0";
  return text;
}

std::string Cell(LTB *table, int32_t record, int32_t field) {
  if (field < 0 || record < 0) return "";
  char text[4096];
  text[0] = '\0';
  sGetString_LTB(table, record, field, text, sizeof text);
  return text;
}

// A table view released with its owner.
struct View {
  LTB *table = nullptr;
  View() = default;
  View(const View &) = delete;
  View &operator=(const View &) = delete;
  ~View() {
    if (table) Destr_LTB(table);
  }
};

// The ESRI name of the datum, the name of the GEOGCS and the datum's short
// list ("|" and the datum row's short names, or empty).  The GEOGCS is the
// row's ESRI name, which the reader finds again; without one it is "GCS_"
// and the datum's own name.
int16_t DatumNames(IPJ *ipj, std::string *esri, std::string *geogcs, std::string *shorts) {
  View datum;
  datum.table = hCreatShared_LTB(hGethAP_IPJ(ipj), "datum", 0, 1, 0, "");
  if (!datum.table) return 1;
  std::string name = ipj->def.Datum;
  int32_t record = lFindKey_LTB(datum.table, name.c_str());
  // The "+" of a datum off Greenwich is the reader's mark: it comes back
  // with the prime meridian.
  if (record < 0 && EndsWith(name, "+") && ipj->def.PrimeMeridian != 0.0) {
    name.pop_back();
    record = lFindKey_LTB(datum.table, name.c_str());
  }
  if (record < 0) {
    // A name with the unit's suffix is looked up without it; a name the
    // table does not hold is written as it stands.
    std::string lower = Lower(name);
    size_t degree = lower.find(" degree");
    if (degree != std::string::npos && degree + 7 == lower.size())
      record = lFindKey_LTB(datum.table, lower.substr(0, degree).c_str());
  }
  shorts->clear();
  geogcs->clear();
  if (record >= 0) {
    // ESRI names are mostly "GCS_" and the datum; some have no prefix.
    std::string value = Cell(datum.table, record, lFindField_LTB(datum.table, "ESRI"));
    if (!value.empty()) {
      name = strncasecmp(value.c_str(), "GCS_", 4) == 0 ? value.substr(4) : value;
      *geogcs = value;
    }
    int32_t column = lFindField_LTB(datum.table, "ESRISHORTS");
    if (column >= 0) *shorts = std::string("|") + Cell(datum.table, record, column);
  }
  *esri = name.substr(0, kDatumBytes);
  if (geogcs->empty()) *geogcs = "GCS_" + Strip(*esri);
  return 0;
}

// ------------------------------------------------------------ the builder
struct Parm {
  const char *name;
  int slot;  // Parameters slot; -1 false easting, -2 false northing, -3/-4 the smaller/larger parallel
};
struct MethodText {
  int32_t type;
  const char *projection;
  std::vector<Parm> parms;
};
const std::vector<MethodText> &Methods() {
  static const Parm FE{"False_Easting", -1}, FN{"False_Northing", -2};
  static const std::vector<MethodText> kMethods = {
      {2, "Lambert_Conformal_Conic",
       {FE, FN, {"Central_Meridian", 1}, {"Standard_Parallel_1", 0}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {3, "Lambert_Conformal_Conic",
       {FE, FN, {"Central_Meridian", 3}, {"Scale_Factor", 4}, {"Standard_Parallel_1", -3}, {"Standard_Parallel_2", -4},
        {"Latitude_Of_Origin", 2}}},
      {5, "Albers",
       {FE, FN, {"Central_Meridian", 3}, {"Scale_Factor", 4}, {"Standard_Parallel_1", 0}, {"Standard_Parallel_2", 1},
        {"Latitude_Of_Origin", 2}}},
      {6, "Equidistant_Conic",
       {FE, FN, {"Central_Meridian", 3}, {"Standard_Parallel_1", 0}, {"Standard_Parallel_2", 1},
        {"Latitude_Of_Origin", 2}}},
      {7, "Polyconic", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {8, "Mercator", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Standard_Parallel_1", 0}}},
      {11, "Transverse_Mercator", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {14, "Stereographic", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {15, "Stereographic", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {24, "Double_Stereographic", {FE, FN, {"Central_Meridian", 1}, {"Scale_Factor", 4}, {"Latitude_Of_Origin", 0}}},
      {16, "New_Zealand_Map_Grid", {}},
      {17, "Hotine_Oblique_Mercator_Azimuth_Natural_Origin",
       {FE, FN, {"Scale_Factor", 4}, {"Azimuth", 2}, {"Longitude_Of_Center", 1}, {"Latitude_Of_Center", 0}}},
      {21, "Hotine_Oblique_Mercator_Azimuth_Center",
       {FE, FN, {"Scale_Factor", 4}, {"Azimuth", 2}, {"Longitude_Of_Center", 1}, {"Latitude_Of_Center", 0}}},
      {23, "Robinson", {FE, FN, {"Central_Meridian", 1}}},
  };
  return kMethods;
}

// The ESRI name of the system's linear unit.
int16_t LinearUnitName(IPJ *ipj, std::string *out) {
  View units;
  units.table = hCreatShared_LTB(hGethAP_IPJ(ipj), "units", 0, 1, 0, "");
  if (!units.table || sVerifyField_LTB(units.table, "Unit_length") != 0 || sVerifyField_LTB(units.table, "PE_Unit") != 0)
    return 1;
  int32_t lengthField = lFindField_LTB(units.table, "Unit_length");
  int32_t peField = lFindField_LTB(units.table, "PE_Unit");
  std::string name = ipj->def.Units.Name[0] ? ipj->def.Units.Name : "m";
  int32_t record = lSearch_LTB(units.table, 0, lengthField, name.c_str());
  if (record < 0) {
    // A built-in short name ("m", "ft") is found under its long name.
    const char *full = pcDistUnitName_IPJ(rDistUnitFactor_IPJ(name.c_str()), 1);
    if (*full) record = lSearch_LTB(units.table, 0, lengthField, full);
  }
  std::string pe = Cell(units.table, record, peField);
  // The reader takes the factor of a named row over the string's number:
  // the row's name serves only a unit of that factor.
  double scale = ipj->def.Units.Scale == kDummy ? 1.0 : ipj->def.Units.Scale;
  auto readsAs = [&](int32_t row) {
    double factor = kDummy;
    std::string text = Cell(units.table, row, lFindField_LTB(units.table, "Factor"));
    if (text.empty() || sAtod_GS(text.c_str(), &factor) != 0 || factor == kDummy || !(factor > 0.0)) return true;
    return fCompDouble_IPJ(factor, scale, 13);
  };
  if (!pe.empty() && readsAs(record)) {
    *out = pe;
    return 0;
  }
  *out = name;
  return 0;
}

// A name without its parentheses, as ESRI names are written.  The datum's
// name keeps them: it is how the reader finds the datum again when the
// table gives it no ESRI name.
std::string Plain(std::string x) {
  x.erase(std::remove_if(x.begin(), x.end(), [](char c) { return c == '(' || c == ')'; }), x.end());
  return x;
}

bool HasQuote(const char *text) { return std::strchr(text, '"') != nullptr; }

// Whether the string can say what the system is.  A stereographic string
// is polar at a pole and oblique elsewhere, and the reader takes either by
// the origin: the polar method is written only at a pole (its true-scale
// aspect has no string), the oblique ones only where their formulas are
// oblique.  A Hotine string has no rectified grid angle: it is the azimuth.
bool Expressible(const IPJDEF &d) {
  if (!(d.Radius > 0.0) || !std::isfinite(d.Radius)) return false;
  if (!(d.Eccentricity >= 0.0 && d.Eccentricity < 1.0)) return false;
  if (!std::isfinite(d.PrimeMeridian)) return false;
  for (const char *name : {d.Proj, d.Datum, d.Ellipsoid, d.Units.Name})
    if (HasQuote(name)) return false;
  const double *p = d.Parameters;
  for (int i = 0; i < 8; ++i)
    if (p[i] != kDummy && !std::isfinite(p[i])) return false;
  auto oblique = [](double latitude) {
    return latitude == kDummy ||
           (std::fabs(latitude) < 90.0 && !st_detail::IsPolar(SetupRadians_IPJ(latitude)));
  };
  switch (d.ProjType) {
    case 1:
      // The reader takes "Degree" as the degree whatever its number.
      return d.Units.Scale == kDummy || d.Units.Scale == 1.0 || strcasecmp(d.Units.Name, "Degree") != 0;
    case 14: return p[0] == 90.0 || p[0] == -90.0;
    case 15: return oblique(p[0]);
    case 24: return p[0] == 90.0 || p[0] == -90.0 || oblique(p[0]);
    case 17:
    case 21:
      return p[3] == kDummy || fCompDouble_IPJ(p[3], p[2], 13) ||
             std::fabs(std::remainder(p[3] - p[2], 360.0)) <= 1e-9;
    default: return true;
  }
}

// The PROJCS name: the projection's own, which the reader gives back after
// dropping a leading datum name; a name that begins with the datum is
// therefore written after it, and a system without one is named after its
// method.
std::string ProjcsName(const IPJDEF &d, const char *method) {
  std::string name = Strip(d.Proj);
  if (name.empty()) {
    name = method;
    std::replace(name.begin(), name.end(), '_', ' ');
  }
  size_t datum = std::strlen(d.Datum);
  std::string blanks = name;
  std::replace(blanks.begin(), blanks.end(), '_', ' ');
  if (datum > 0 && blanks.size() > datum && strncasecmp(blanks.c_str(), d.Datum, datum) == 0)
    name = std::string(d.Datum) + " " + name;
  return name;
}

// The string built from the fields; empty for a method without a text.
int16_t Build(IPJ *ipj, const std::string &geogcs, std::string *out) {
  const IPJDEF &d = ipj->def;
  out->clear();
  bool projected = d.ProjType != 1;
  const MethodText *method = nullptr;
  if (projected) {
    for (const MethodText &m : Methods())
      if (m.type == d.ProjType) method = &m;
    if (!method) return 0;
  }
  std::string s;
  if (projected) s += "PROJCS[\"" + Plain(ProjcsName(d, method->projection)) + "\",";
  std::string datum = strncasecmp(geogcs.c_str(), "GCS_", 4) == 0 ? geogcs.substr(4) : geogcs;
  s += "GEOGCS[\"" + geogcs + "\",DATUM[\"D_" + datum + "\",SPHEROID[\"" +
       Plain(Strip(d.Ellipsoid)) + "\"," + Number(d.Radius);
  if (d.Eccentricity == 0.0) {
    s += ",0";
  } else {
    double f = 1.0 - std::sqrt(1.0 - d.Eccentricity * d.Eccentricity);
    // A flattening that rounds to nothing (or an eccentricity of 1 or
    // more) has no inverse: the figure is written as the sphere.
    s += f > 0.0 && std::isfinite(f) ? "," + Number(1.0 / f) : ",0";
  }
  // Angles are written in the GEOGCS's unit: a projected system's
  // parameters are held in degrees; a geographic system may be measured in
  // grads or another angle.
  double degrees = 1.0;
  std::string angle = "],UNIT[\"Degree\",0.0174532925199432955]]";
  if (!projected && d.Units.Scale != kDummy && d.Units.Scale != 1.0) {
    degrees = d.Units.Scale;
    if (degrees == 0.9)
      angle = "],UNIT[\"Grad\",0.015707963267948967]]";
    else
      angle = "],UNIT[\"" + Plain(d.Units.Name) + "\"," + Number(degrees * kRadiansPerDegree) + "]]";
  }
  s += "]],PRIMEM[\"";
  if (d.PrimeMeridian != 0.0) s += "Non-";
  s += "Greenwich\"," + Number(d.PrimeMeridian / degrees);
  s += angle;
  if (projected) {
    s += ",PROJECTION[\"" + std::string(method->projection) + "\"]";
    const double *p = d.Parameters;
    double scale = d.Units.Scale;
    auto metres = [&](double v) { return scale > 0.0 && scale != kDummy && v != kDummy ? v / scale : v; };
    auto parm = [&](const char *name, const std::string &value) {
      s += ",PARAMETER[\"" + std::string(name) + "\"," + value + "]";
    };
    if (d.ProjType == 16) {
      parm("False_Easting", "2510000");
      parm("False_Northing", "6023150");
      parm("Longitude_Of_Origin", "173");
      parm("Latitude_Of_Origin", "-41");
    }
    for (const Parm &m : method->parms) {
      double v = 0.0;
      switch (m.slot) {
        case -1: v = metres(p[5]); break;
        case -2: v = metres(p[6]); break;
        case -3: v = std::min(p[0], p[1]); break;
        case -4: v = std::max(p[0], p[1]); break;
        default: v = p[m.slot]; break;
      }
      // A method that carries no scale factor has the scale 1; other
      // software cannot read the dummy's "*" there.
      if (v == kDummy && m.slot == 4) v = 1.0;
      parm(m.name, Number(v));
    }
    std::string unit;
    if (LinearUnitName(ipj, &unit) != 0) return 1;
    s += ",UNIT[\"" + Plain(unit) + "\"," + Number(scale == kDummy ? 1.0 : scale) + "]]";
  }
  std::replace(s.begin(), s.end(), ' ', '_');
  *out = s;
  return 0;
}

// ------------------------------------------------------------ the table search
class Search {
public:
  Search(IPJ *ipj, LTB *table, std::string esriDatum, std::string shorts)
      : ipj_(ipj), table_(table), esri_(std::move(esriDatum)), shorts_(std::move(shorts)) {
    full_ = lFindField_LTB(table_, "FULLSTRING");
  }
  // 0 with *out the accepted string or empty; 1 when the scratch system
  // cannot be made.
  int16_t Run(std::string *out);

private:
  int32_t Find(std::string key) const {
    if (key.size() > kKeyBytes) key.resize(kKeyBytes);
    return lFindKey_LTB(table_, key.c_str());
  }
  int32_t Variants(const std::string &prefix, bool isShort) const;
  int32_t Projected() const;
  int32_t FirstContaining(const std::string &a, const char *b) const;
  int16_t Check(int32_t record, std::string *out) const;

  IPJ *ipj_;
  LTB *table_;
  std::string esri_, shorts_;
  int32_t full_;
};

int32_t Search::Variants(const std::string &P, bool isShort) const {
  std::string J = Strip(ipj_->def.Proj);
  std::string K = P.empty() ? Under(J) : Under(P + "_" + J);
  std::string Jp = P.empty() ? K : K.substr(std::min(K.size(), P.size() + 1));
  std::string lJ = Lower(Jp), lK = Lower(K);
  std::string head = P.empty() ? "" : P + "_";
  int32_t r = Find(K);
  if (r < 0 && lJ.rfind("utm_zone_", 0) == 0) r = Find(head + "utm_" + lJ.substr(9));
  if (r < 0 && lJ.find("zone_") != std::string::npos) r = Find(head + lJ.substr(lJ.find("zone_")));
  if (r < 0 && lK.find("_feet_int") != std::string::npos) r = Find(lK + "l");
  if (r < 0 && !lK.empty() && (lK.back() == 'n' || lK.back() == 's')) r = Find(lK.substr(0, lK.size() - 1));
  if (r < 0 && isShort && lJ.find("gug") != std::string::npos) r = Find(P + "_gug");
  if (r < 0 && isShort && (P.find('_') == std::string::npos || P.find("_TM") != std::string::npos)) r = Find(P);
  return r;
}

int32_t Search::FirstContaining(const std::string &a, const char *b) const {
  if (full_ < 0) return -1;
  for (int32_t i = 0, n = lRecords_LTB(table_); i < n; ++i) {
    std::string text = Cell(table_, i, full_);
    if (text.find(a) != std::string::npos && (!b || text.find(b) != std::string::npos)) return i;
  }
  return -1;
}

int32_t Search::Projected() const {
  const IPJDEF &d = ipj_->def;
  int32_t r = Variants("", false);
  if (r < 0) r = Variants(Strip(esri_), false);
  if (r < 0 && !shorts_.empty()) {
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < shorts_.size()) {
      size_t next = shorts_.find('|', at + 1);
      if (next == std::string::npos) next = shorts_.size();
      pieces.push_back(shorts_.substr(at + 1, next - at - 1));
      at = next;
    }
    for (auto it = pieces.rbegin(); r < 0 && it != pieces.rend(); ++it) r = Variants(*it, true);
  }
  std::string datum = d.Datum, proj = d.Proj;
  std::string searchText = "PROJCS[\"" + Under(proj.empty() ? proj : proj.substr(1));
  if (r < 0 && datum == "*North American 1983 HARN") r = Find("NAD_1983_HARN_" + Under(Strip(proj)));
  if (r < 0 && datum == "*EUREF FIN" && proj == "UTM zone 35N") r = Find("EUREF_FIN_TM35FIN");
  if (r < 0 && datum == "*Kerguelen Island 1949" && proj == "UTM zone 42S") r = Find("Kerguelen_Island_1949_UTM_42S");
  if (r < 0 && datum == "*ETRS 1989" && proj.find("*ETRS 1989 ETRS-GK") != std::string::npos)
    r = FirstContaining(searchText, nullptr);
  if (r >= 0 && datum == "PRS92" && proj.find("*Philippines Zone") != std::string::npos) {
    int32_t other = FirstContaining(searchText, "PRS");
    if (other >= 0) r = other;
  }
  if (r >= 0 && datum == "Pulkovo 1942" && proj.find("*Pulkovo 1942 CS63 Zone K2") != std::string::npos &&
      d.Parameters[1] >= 50.0) {
    int32_t other = FirstContaining(searchText, "50.7");
    if (other >= 0) r = other;
  }
  return r;
}

int16_t Search::Check(int32_t record, std::string *out) const {
  out->clear();
  if (record < 0 || full_ < 0) return 0;
  std::string candidate = Cell(table_, record, full_);
  AP *ap = hGethAP_IPJ(ipj_);
  IPJ *scratch = hCreat_IPJ(ap);
  if (!scratch) return 1;
  int16_t depth = sNumErrors_AP(ap);
  if (sScanESRI_IPJ(scratch, candidate.c_str()) != 0)
    sClearErrTo_AP(ap, depth);
  else if (eProjType_IPJ(scratch) != 0 && fCompare_IPJ(scratch, ipj_, 13))
    *out = candidate;
  Destr_IPJ(scratch);
  return 0;
}

int16_t Search::Run(std::string *out) {
  const IPJDEF &d = ipj_->def;
  out->clear();
  if (d.ProjType != 1) {
    if (Check(Projected(), out) != 0) return 1;
    if (out->empty() && Check(Find(Under(Strip(d.Name))), out) != 0) return 1;
  } else {
    std::string key = "GCS_" + Under(Strip(d.Datum));
    for (int i = 0; i < 2 && EndsWith(key, "+"); ++i) key.pop_back();
    if (Check(Find(key), out) != 0) return 1;
    if (out->empty() && Check(Find("GCS_" + Strip(esri_)), out) != 0) return 1;
  }
  return 0;
}

int16_t Write(IPJ *ipj, int32_t mode, bool verify, std::string *out);

// Reads text back into a scratch system: *again is what that system writes
// (without this check), or empty when the text does not read back as the
// system.  1 when the scratch system cannot be made or the writing fails.
int16_t ReadBack(IPJ *ipj, int32_t mode, const std::string &text, std::string *again) {
  again->clear();
  AP *ap = hGethAP_IPJ(ipj);
  IPJ *scratch = hCreat_IPJ(ap);
  if (!scratch) return 1;
  int16_t status = 0;
  int16_t depth = sNumErrors_AP(ap);
  if (sScanESRI_IPJ(scratch, text.c_str()) != 0)
    sClearErrTo_AP(ap, depth);
  else if (eProjType_IPJ(scratch) != 0 && fCompare_IPJ(scratch, ipj, 13))
    status = Write(scratch, mode, false, again);
  Destr_IPJ(scratch);
  return status;
}

// The whole string, or empty for a system that cannot be expressed.  A
// built string is given only when it reads back as the system and the
// system read back writes it again (verify), so that no string says
// another system and a second writing gives the first.  The reader names
// some systems itself (a transverse Mercator on a UTM zone is named after
// the zone): their string carries the name the reader gives them.
int16_t Write(IPJ *ipj, int32_t mode, bool verify, std::string *out) {
  out->clear();
  if (ipj->def.ProjType == 0 || !Expressible(ipj->def)) return 0;
  std::string esri, geogcs, shorts;
  if (DatumNames(ipj, &esri, &geogcs, &shorts) != 0) return 1;
  if (mode != 0) {
    View esriCs;
    esriCs.table = hCreatShared_LTB(hGethAP_IPJ(ipj), "esri_cs", 0, 1, 0, "");
    if (!esriCs.table) return 1;
    Search search(ipj, esriCs.table, esri, shorts);
    if (search.Run(out) != 0) return 1;
    if (!out->empty()) return 0;
  }
  if (Build(ipj, geogcs, out) != 0) return 1;
  if (!verify || out->empty()) return 0;
  std::string text = *out;
  out->clear();
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string again;
    if (ReadBack(ipj, mode, text, &again) != 0) return 1;
    if (again.empty()) return 0;
    if (again == text) {
      *out = text;
      return 0;
    }
    text = again;
  }
  return 0;
}

}  // namespace

int16_t sGetESRIIPJ(IPJ *ipj, char *buffer, int32_t size, int32_t mode) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(buffer != nullptr && size > 0);
  buffer[0] = '\0';
  std::string text;
  if (Write(ipj, mode, true, &text) != 0) return 1;
  if (text.size() >= static_cast<size_t>(size)) {
    AP *ap = hGethAP_IPJ(ipj);
    RegistErr_AP(ap, 21979, "sGetESRI_IPJ");
    SetParmL_AP(ap, "%1", static_cast<int32_t>(std::min<size_t>(text.size() + 1, INT32_MAX)));
    SetParmL_AP(ap, "%2", size);
    return 1;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

int16_t sGetESRI_IPJ(IPJ *ipj, char *buffer, int32_t size) { return sGetESRIIPJ(ipj, buffer, size, 1); }

int16_t sGetESRI_IPJ(IPJ *ipj, std::u16string *text) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(text != nullptr);
  text->clear();
  std::string narrow;
  if (Write(ipj, 1, true, &narrow) != 0) return 1;
  *text = wsFromUTF8_GS(narrow.c_str());
  return 0;
}
