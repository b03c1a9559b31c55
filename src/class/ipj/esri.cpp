// Reading ESRI projection strings.  The grammar is taken flat: each step
// reads a keyword, its quoted name and up to two numbers, and nesting is
// not tracked.  Every step writes a working copy of the definition, which
// the object receives only when the whole string was understood.
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"
#include "ipj/ipj_local.h"
#include "ipj/st_local.h"
#include "ltb/ltb.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr const char *kFunction = "sScanESRI_IPJ";
constexpr int32_t kTokenBytes = 63;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Strings of systems measured in grads give the Paris meridians in degrees,
// under their own names; any other prime meridian is in the string's unit.
bool ParisInDegrees(const char *name, double value) {
  if (strcasecmp(name, "Paris") != 0 && strcasecmp(name, "Paris_RGS") != 0) return false;
  return std::fabs(value - 2.33722917) < 1e-7 || std::fabs(value - 2.33720833333333) < 1e-7;
}

// Copies at most size - 1 bytes of [begin, end) into out, terminated.
void CopyCut(char *out, int32_t size, const char *begin, const char *end) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(out, begin, n);
  out[n] = '\0';
}

std::string Blanks(std::string text) {
  for (char &c : text)
    if (c == '_') c = ' ';
  return text;
}

bool StartsNoCase(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The method code of an ESRI projection name; 0 for names without one.
int32_t MethodOf(const char *name) {
  static const struct {
    const char *name;
    int32_t type;
  } kProjections[] = {
      {"Transverse_Mercator", 11},
      {"Gauss_Kruger", 11},
      {"Hotine_Oblique_Mercator_Azimuth_Center", 21},
      {"Hotine_Oblique_Mercator_Azimuth_Natural_Origin", 17},
      {"Lambert_Azimuthal_Equal_Area", 22},
      {"Lambert_Conformal_Conic", 3},
      {"Mercator", 8},
      {"New_Zealand_Map_Grid", 16},
      {"Polyconic", 7},
      {"Robinson", 23},
      {"Stereographic", 14},  // polar or oblique by its origin (post-processing)
      {"Double_Stereographic", 24},
      {"Albers", 5},
      {"Equidistant_Conic", 6},
      {"Cassini", 10},
  };
  for (const auto &p : kProjections)
    if (strcasecmp(p.name, name) == 0) return p.type;
  return 0;
}

// The Parameters slot of an ESRI parameter name, -1 for names not read.
int32_t SlotOf(const char *name, int32_t type) {
  bool twoParallels = type == 3 || type == 5 || type == 6;
  if (strcasecmp(name, "False_Easting") == 0) return 5;
  if (strcasecmp(name, "False_Northing") == 0) return 6;
  if (strcasecmp(name, "Central_Meridian") == 0 || strcasecmp(name, "Longitude_Of_Origin") == 0)
    return twoParallels ? 3 : 1;
  if (strcasecmp(name, "Scale_Factor") == 0) return 4;
  if (strcasecmp(name, "Latitude_Of_Origin") == 0) return twoParallels ? 2 : 0;
  if (strcasecmp(name, "Azimuth") == 0) return 2;
  if (strcasecmp(name, "Longitude_Of_Center") == 0) return 1;
  if (strcasecmp(name, "Latitude_Of_Center") == 0) return 0;
  if (strcasecmp(name, "Central_Parallel") == 0) return 0;
  if (strcasecmp(name, "Standard_Parallel_1") == 0) return 0;
  if (strcasecmp(name, "Standard_Parallel_2") == 0) return 1;
  return -1;
}

// The tables of one reading, opened at first need and released at the end.
class Tables {
public:
  explicit Tables(AP *ap) : ap_(ap) {}
  ~Tables() {
    for (LTB *t : {units_, datum_, ellipsoid_, alias_, datumAlias_})
      if (t) Destr_LTB(t);
  }
  Tables(const Tables &) = delete;
  Tables &operator=(const Tables &) = delete;

  LTB *Open(LTB **slot, const char *name) {
    if (!*slot) *slot = hCreatShared_LTB(ap_, name, 0, 1, 0, "");
    return *slot;
  }
  LTB *units_ = nullptr, *datum_ = nullptr, *ellipsoid_ = nullptr, *alias_ = nullptr, *datumAlias_ = nullptr;

private:
  AP *ap_;
};

// The text of a cell, "" when the field is missing.
std::string Cell(LTB *table, int32_t record, int32_t field) {
  char text[256] = "";
  if (field >= 0 && record >= 0) sGetString_LTB(table, record, field, text, sizeof text);
  return text;
}

class Reader {
public:
  Reader(IPJ *ipj, const char *text) : ipj_(ipj), ap_(hGethAP_IPJ(ipj)), text_(text), tables_(ap_) {}

  // 0 with the working definition complete, 1 on any failure.
  int16_t Run();
  const IPJDEF &Definition() const { return d_; }
  const std::string &DatumTransform() const { return datumTrf_; }

private:
  int16_t Element();
  int16_t Geogcs();
  int16_t Datum();
  int16_t Spheroid();
  int16_t Unit();
  int16_t AngularUnit();
  int16_t Stereographic();
  int16_t DatumTransformName();
  void ProjectionName();

  IPJ *ipj_;
  AP *ap_;
  const char *text_;
  Tables tables_;
  IPJDEF d_{};
  bool projected_ = false;
  bool projection_ = false;  // a PROJECTION element was read
  bool spheroid_ = false;    // a SPHEROID element was read
  bool linear_ = false;      // a UNIT of the projected coordinates was read
  double angular_ = 1.0;     // degrees per angular unit of the GEOGCS
  double primeMeridian_ = 0.0;
  std::string primeName_;
  std::string rawDatum_;  // the datum's name as the string writes it
  bool geogcsFound_ = false;  // the GEOGCS's name is in the "datum" table
  int32_t esriColumn_ = -1;
  std::string datumTrf_;
  char keyword_[64] = "";
  char name_[64] = "";
  double first_ = kDummy, second_ = kDummy;
};

int16_t Reader::Run() {
  GetDef_IPJ(ipj_, &d_);
  const char *cursor = text_;
  if (std::strncmp(text_, "PROJCS", 6) == 0) {
    const char *open = std::strchr(text_, '"');
    if (!open || !open[1]) return 1;
    const char *close = std::strchr(open + 1, '"');
    if (!close || !close[1]) return 1;
    CopyCut(d_.Name, sizeof d_.Name, open + 1, close);
    cursor = close + 2;
    projected_ = true;
  } else {
    // A geographic string without a UNIT is in degrees.
    d_.ProjType = 1;
    SetText_IPJ(d_.Units.Name, sizeof d_.Units.Name, "dega");
    d_.Units.Scale = 1.0;
  }
  if (std::strncmp(cursor, "GEOGCS", 6) != 0) return 1;

  LTB *units = tables_.Open(&tables_.units_, "units");
  if (!units || sVerifyField_LTB(units, "Unit_length") != 0 || sVerifyField_LTB(units, "PE_Unit") != 0 ||
      sVerifyField_LTB(units, "Factor") != 0)
    return 1;
  LTB *datum = tables_.Open(&tables_.datum_, "datum");
  if (!datum) return 1;
  esriColumn_ = lFindField_LTB(datum, "ESRI");

  int16_t error = 0;
  for (;;) {
    if (error) return 1;
    if (fScanElementESRI(&cursor, keyword_, sizeof keyword_, name_, sizeof name_, &first_, &second_, &error) != 0)
      break;
    if (error) return 1;
    if (Element() != 0) return 1;
  }

  // A projected string must name a method the table expresses, and every
  // string a figure of the earth.
  if (projected_ && d_.ProjType == 0) return 1;
  if (!spheroid_ || (projected_ && !linear_)) return 1;

  // Angles are in the GEOGCS's unit: the prime meridian and every
  // parameter but the false origin and the scale are held in degrees.
  double *p = d_.Parameters;
  if (angular_ != 1.0) {
    for (int i : {0, 1, 2, 3})
      if (p[i] != kDummy) p[i] *= angular_;
  }
  bool degrees = angular_ == 0.9 && ParisInDegrees(primeName_.c_str(), primeMeridian_);
  d_.PrimeMeridian = degrees ? primeMeridian_ : primeMeridian_ * angular_;
  if (!std::isfinite(d_.PrimeMeridian)) return 1;
  for (int i : {0, 1, 2, 3})
    if (!std::isfinite(p[i])) return 1;
  if (d_.ProjType == 14 && Stereographic() != 0) return 1;
  if (d_.ProjType == 24 && p[0] != kDummy && st_detail::IsPolar(SetupRadians_IPJ(p[0])) && std::fabs(p[0]) != 90.0)
    return 1;

  // One standard parallel: the Lambert conic is the one-parallel form, its
  // origin in the slots of that form.
  if (d_.ProjType == 3 && p[1] == kDummy) {
    d_.ProjType = 2;
    p[0] = p[2];
    p[1] = p[3];
    p[2] = p[3] = kDummy;
  }
  // False easting and northing are held in metres.
  for (int i : {5, 6})
    if (p[i] != kDummy) p[i] *= d_.Units.Scale;

  if (DatumTransformName() != 0) return 1;
  if (projected_) ProjectionName();
  return 0;
}

int16_t Reader::Element() {
  if (strcasecmp(keyword_, "GEOGCS") == 0) return Geogcs();
  if (strcasecmp(keyword_, "DATUM") == 0) return Datum();
  if (strcasecmp(keyword_, "SPHEROID") == 0) return Spheroid();
  if (strcasecmp(keyword_, "PRIMEM") == 0) {
    if (first_ == kDummy) return 1;
    primeMeridian_ = first_;
    primeName_ = name_;
    return 0;
  }
  if (strcasecmp(keyword_, "PROJECTION") == 0) {
    projection_ = true;
    d_.ProjType = MethodOf(name_);
    return d_.ProjType == 0 ? 1 : 0;
  }
  if (strcasecmp(keyword_, "PARAMETER") == 0) {
    int32_t slot = SlotOf(name_, d_.ProjType);
    if (slot >= 0) d_.Parameters[slot] = first_;
    return 0;
  }
  // The UNIT of the GEOGCS, before the method, measures angles; the one
  // after it the projected coordinates.
  if (strcasecmp(keyword_, "UNIT") == 0) return projected_ && projection_ ? Unit() : AngularUnit();
  return 0;
}

int16_t Reader::Geogcs() {
  rawDatum_.clear();
  d_.Datum[0] = '\0';
  std::memset(d_.Datum, 0, sizeof d_.Datum);
  geogcsFound_ = false;
  if (esriColumn_ >= 0) {
    int32_t record = lSearch_LTB(tables_.datum_, 0, esriColumn_, name_);
    if (record >= 0) {
      SetText_IPJ(d_.Datum, sizeof d_.Datum, Cell(tables_.datum_, record, 0).c_str());
      geogcsFound_ = true;
    }
  }
  if (d_.Datum[0] == '\0' && std::strlen(name_) > 4 && StartsNoCase(name_, "GCS_")) {
    SetText_IPJ(d_.Datum, sizeof d_.Datum, Blanks(name_ + 4).c_str());
    rawDatum_ = name_ + 4;
  }
  return 0;
}

// A GEOGCS the table names gives the datum.  Otherwise the DATUM element
// names it, in preference to the GEOGCS's own name: a geographic system of
// an unknown name on a known datum is that datum, and on an unknown datum
// the datum keeps the name the string gives it, which the writer gives back.
int16_t Reader::Datum() {
  if (geogcsFound_) return 0;
  const char *n = name_;
  if (std::strlen(n) > 2 && StartsNoCase(n, "D_")) n += 2;
  // ESRI names a datum as its geographic system less the "GCS_".
  if (esriColumn_ >= 0) {
    int32_t record = lSearch_LTB(tables_.datum_, 0, esriColumn_, ("GCS_" + std::string(n)).c_str());
    if (record >= 0) {
      SetText_IPJ(d_.Datum, sizeof d_.Datum, Cell(tables_.datum_, record, 0).c_str());
      rawDatum_.clear();
      return 0;
    }
  }
  SetText_IPJ(d_.Datum, sizeof d_.Datum, Blanks(n).c_str());
  rawDatum_ = n;
  return 0;
}

int16_t Reader::Spheroid() {
  std::string ellipsoid = Blanks(name_);
  // The inverse flattening is 0 for a sphere and above 1 for any real
  // figure; anything else has no eccentricity.
  if (!(first_ > 0.0) || !(second_ == 0.0 || second_ > 1.0)) return 1;
  spheroid_ = true;
  d_.Radius = first_;
  if (second_ == 0.0) {
    d_.Eccentricity = 0.0;
  } else {
    double f = 1.0 / second_;
    d_.Eccentricity = std::sqrt(f * (2.0 - f));
  }
  LTB *table = tables_.Open(&tables_.ellipsoid_, "ellipsoid");
  if (!table) return 1;
  if (lFindKey_LTB(table, ellipsoid.c_str()) < 0) {
    LTB *alias = tables_.Open(&tables_.alias_, "ellipsoid_alias");
    if (!alias || sVerifyField_LTB(alias, "Ellipsoid") != 0) return 1;
    int32_t record = lFindKey_LTB(alias, ellipsoid.c_str());
    if (record >= 0)
      ellipsoid = Cell(alias, record, lFindField_LTB(alias, "Ellipsoid"));
    else if (ellipsoid[0] != '*')
      ellipsoid = "*" + ellipsoid;
  }
  SetText_IPJ(d_.Ellipsoid, sizeof d_.Ellipsoid, ellipsoid.c_str());
  return 0;
}

int16_t Reader::AngularUnit() {
  // Radians per unit; the degree is the degree whatever number it carries.
  double degrees;
  if (strcasecmp(name_, "Degree") == 0) {
    degrees = 1.0;
  } else if (first_ > 0.0 && first_ != kDummy && std::isfinite(first_)) {
    degrees = first_ * kDegreesPerRadian;
    if (!std::isfinite(degrees) || !(degrees > 0.0)) return 1;
    // Strings carry the factor to 15 or 16 digits: the degree and the grad
    // are taken exactly.
    for (double exact : {1.0, 0.9})
      if (std::fabs(degrees - exact) <= 1e-12 * exact) degrees = exact;
  } else {
    return 1;
  }
  angular_ = degrees;
  if (!projected_) {
    IPJ_UNITS &u = d_.Units;
    const char *name = degrees == 1.0 ? "dega" : degrees == 0.9 ? "grad" : name_;
    SetText_IPJ(u.Name, sizeof u.Name, name);
    u.Scale = degrees;
  }
  return 0;
}

// "Stereographic" is the polar aspect at a pole and the oblique one (through
// the conformal latitude) elsewhere; an origin within 0.1 degree of a pole
// but not at it has the polar formulas here and the oblique ones in the
// string, so no system expresses it.
int16_t Reader::Stereographic() {
  double latitude = d_.Parameters[0];
  if (latitude == 90.0 || latitude == -90.0) return 0;
  if (latitude != kDummy && (!(std::fabs(latitude) < 90.0) || st_detail::IsPolar(SetupRadians_IPJ(latitude))))
    return 1;
  d_.ProjType = 15;
  return 0;
}

int16_t Reader::Unit() {
  linear_ = true;
  IPJ_UNITS &u = d_.Units;
  if (strcasecmp(name_, "Degree") == 0) {
    SetText_IPJ(u.Name, sizeof u.Name, "dega");
    u.Scale = 1.0;
    return 0;
  }
  LTB *units = tables_.units_;
  int32_t record = lSearch_LTB(units, 0, lFindField_LTB(units, "PE_Unit"), name_);
  if (record >= 0) {
    std::string unitName = Cell(units, record, lFindField_LTB(units, "Unit_length"));
    std::string factorText = Cell(units, record, lFindField_LTB(units, "Factor"));
    double factor = kDummy;
    double scale;
    if (sAtod_GS(factorText.c_str(), &factor) == 0 && factor != kDummy && factor > 0.0)
      scale = factor;
    else if (first_ > 0.0)
      scale = first_;
    else
      return 1;
    SetText_IPJ(u.Name, sizeof u.Name, unitName.c_str());
    u.Scale = scale;
    return 0;
  }
  if (!(first_ > 0.0)) return 1;
  SetText_IPJ(u.Name, sizeof u.Name, name_);
  u.Scale = first_;
  return 0;
}

int16_t Reader::DatumTransformName() {
  std::string key = d_.Datum;
  size_t degree = key.find(" Degree");
  if (degree != std::string::npos && degree + 7 == key.size()) key.resize(degree);
  LTB *datum = tables_.datum_;
  int32_t trfColumn = lFindField_LTB(datum, "Datum_trf");
  int32_t record = lFindKey_LTB(datum, key.c_str());
  // A datum whose own name holds underscores is found as written.
  if (record < 0 && !rawDatum_.empty()) record = lFindKey_LTB(datum, rawDatum_.c_str());
  if (record >= 0 && trfColumn >= 0) {
    // The datum is named as its row names it: keys are found without
    // regard to case, and a name with the unit's suffix is that datum.
    SetText_IPJ(d_.Datum, sizeof d_.Datum, Cell(datum, record, 0).c_str());
    datumTrf_ = Cell(datum, record, trfColumn);
    return 0;
  }
  // A datum the table does not hold keeps its own name, marked; its
  // alias, when there is one, still finds the datum transform.
  std::string alias = d_.Datum;
  std::string marked = alias[0] == '*' ? alias : "*" + alias;
  if (d_.PrimeMeridian != 0.0) {
    marked += "+";
    alias += "+";
  }
  SetText_IPJ(d_.Datum, sizeof d_.Datum, marked.c_str());
  LTB *aliases = tables_.Open(&tables_.datumAlias_, "Datum_Alias");
  if (!aliases || sVerifyField_LTB(aliases, "Datum") != 0) return 1;
  int32_t found = lFindKey_LTB(aliases, alias.c_str());
  if (found < 0 && alias[0] != '*') found = lFindKey_LTB(aliases, ("*" + alias).c_str());
  if (found >= 0) {
    alias = Cell(aliases, found, lFindField_LTB(aliases, "Datum"));
    datumTrf_ = Cell(aliases, found, lFindField_LTB(aliases, "Datum_trf"));
    if (datumTrf_.empty()) datumTrf_ = Cell(datum, lFindKey_LTB(datum, alias.c_str()), trfColumn);
  }
  return 0;
}

void Reader::ProjectionName() {
  std::string name = Blanks(d_.Name);
  SetText_IPJ(d_.Name, sizeof d_.Name, name.c_str());
  size_t datumLength = std::strlen(d_.Datum);
  std::string proj = name;
  if (name.size() > datumLength && strncasecmp(name.c_str(), d_.Datum, datumLength) == 0)
    proj = name.substr(datumLength + 1);
  proj = proj.substr(0, sizeof d_.Proj - 1);
  size_t blank = proj.find(' ');
  if (blank != std::string::npos) {
    int32_t number = 0;
    std::string word = proj.substr(0, blank);
    if (!word.empty() && sScan_GS(word.c_str(), &number, kLong_GS, 0) == 0 && number != GS_S4DM)
      proj.erase(0, blank + 1);
  }
  if (proj.empty())
    proj = "*ESRI " + Blanks(name_);
  else if (proj[0] != '*')
    proj = "*" + proj;
  SetText_IPJ(d_.Proj, sizeof d_.Proj, proj.c_str());
}

}  // namespace

int16_t fScanNumberESRI(const char **cursor, double *value, int16_t *error) {
  const char *c = *cursor;
  if (*c != ',') return 0;
  ++c;
  const char *end = std::strpbrk(c, "][,");
  if (!end) {
    *error = 1;
    return 0;
  }
  char token[kTokenBytes + 1];
  CopyCut(token, sizeof token, c, end);
  *cursor = c;
  double number = kDummy;
  // An empty token is no number, though the converter leaves it alone.
  if (token[0] == '\0' || sAtod_GS(token, &number) != 0) return 0;
  *value = number;
  *cursor = end;
  return 1;
}

int16_t fScanElementESRI(const char **cursor, char *keyword, int32_t keywordSize, char *name, int32_t nameSize,
                         double *first, double *second, int16_t *error) {
  const char *c = *cursor;
  while (*c == ']' || *c == ',' || *c == '\n' || *c == '\r') ++c;
  *cursor = c;
  if (*c == '\0') return 1;
  const char *bracket = std::strchr(c, '[');
  if (!bracket) {
    *error = 1;
    return 0;
  }
  CopyCut(keyword, keywordSize, c, bracket);
  const char *open = std::strchr(bracket, '"');
  if (!open || !open[1]) {
    *error = 1;
    return 0;
  }
  const char *close = std::strchr(open + 1, '"');
  if (!close) {
    *error = 1;
    return 0;
  }
  CopyCut(name, nameSize, open + 1, close);
  c = close + 1;
  *cursor = c;
  if (*c == '\0') {
    *error = 1;
    return 0;
  }
  *first = *second = kDummy;
  if (fScanNumberESRI(cursor, first, error)) fScanNumberESRI(cursor, second, error);
  return 0;
}

int16_t sScanESRI_IPJ(IPJ *ipj, const char *text) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(text != nullptr);
  AP *ap = hGethAP_IPJ(ipj);
  Clear_IPJ(ipj);
  IPJDEF def;
  std::string transform;
  {
    Reader reader(ipj, text);
    if (reader.Run() != 0) {
      RegistErr_AP(ap, 21978, kFunction);
      SetParmS_AP(ap, "%1", text);
      return 1;
    }
    def = reader.Definition();
    transform = reader.DatumTransform();
  }
  SetDef_IPJ(ipj, &def);
  if (!transform.empty()) {
    // The transform is a refinement: a name the tables cannot resolve
    // leaves the system as read and no error behind.
    int16_t depth = sNumErrors_AP(ap);
    if (sReadDatumTrfIPJ(ipj, transform.c_str()) != 0) sClearErrTo_AP(ap, depth);
  }
  ComposeNameIPJ(ipj);
  RefreshIPJ(ipj);
  return 0;
}

int16_t sScanESRI_IPJ(IPJ *ipj, const std::u16string &text) {
  return sScanESRI_IPJ(ipj, sFromWide_GS(text).c_str());
}
