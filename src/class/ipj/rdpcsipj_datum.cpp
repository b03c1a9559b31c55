// Datums, datum transforms and projected coordinate systems from the CSV
// tables, by name or by code.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ltb/ltb.h"
#include "trace.h"

namespace {

// One arc-second in radians; the table's rotations, given in arc-seconds, are multiplied by it.
constexpr double kArcSecond = 4.84813681109536e-06;

// The text without the double quotes around it (at most 127 bytes).
std::string Unquoted(const char *text) {
  // The text is cut to 127 bytes before the quotes are checked. Quotes are removed only when both
  // ends have one, so a lone '"' stays.
  std::string s(text, strnlen(text, 127));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

int16_t Require(LTB *table, std::initializer_list<const char *> fields) {
  for (const char *field : fields)
    if (sVerifyField_LTB(table, field) != 0) return 1;
  return 0;
}

// Returning c_str() drops everything from the first NUL, so the string is the field's text without
// the buffer's fill.
std::string Field(const CSVRecord_IPJ &r, const char *field, int32_t size = 128) {
  std::string out(static_cast<size_t>(size), '\0');
  sGetString_LTB(r.table, r.record, lFindField_LTB(r.table, field), out.data(), size);
  return out.c_str();
}

// The table is opened keyed on key and record 0 is the match; a null table means the lookup
// failed.
CSVRecord_IPJ Keyed(IPJ *ipj, const char *table, const std::string &key) {
  return CSVRecord_IPJ{hCreatShared_LTB(hGethAP_IPJ(ipj), table, 0, 1, 0, key.c_str()), 0};
}

// Closes the view on every path.
struct Closer {
  CSVRecord_IPJ *r;
  // CloseRecord_IPJ resets the record, so an explicit close before a nested read followed by this
  // final close never acts twice on one table.
  ~Closer() { CloseRecord_IPJ(r); }
};

// A dummy Dx marks the definition as having no datum shift; rotations of 0 and a scale of 1 are
// the identity.
void NoDatumTransform(IPJDEF &d) {
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, "");
  d.Dx = kDummy_IPJ;
  d.Dy = d.Dz = d.Rx = d.Ry = d.Rz = 0.0;
  d.ScaleAdjust = 1.0;
}

// Declared ahead because the two readers call each other: a transform read while no datum is held
// reads its own datum, and a datum reads its transform.
int16_t ReadDatum(IPJ *ipj, const char *datum, const char *transform);

int16_t ReadDatumTrf(IPJ *ipj, const char *transform) {
  AP *ap = hGethAP_IPJ(ipj);
  std::string t = Unquoted(transform);
  CSVRecord_IPJ r{};
  Closer closer{&r};
  int32_t number = 0;
  // A name goes first to the datumtrf table, then to ldatum, whose Datum_trf field names the
  // transform to look up again. The error from the first failed lookup is cleared once ldatum is
  // found.
  if (t[0] == '*' || sAtol_GS(t.c_str(), &number) != 0) {
    int16_t errors = sNumErrors_AP(ap);
    r = Keyed(ipj, "datumtrf", t);
    if (!r.table) {
      CSVRecord_IPJ local = Keyed(ipj, "ldatum", t);
      if (!local.table) return 1;
      sClearErrTo_AP(ap, errors);
      if (sVerifyField_LTB(local.table, "Datum_trf") != 0) {
        CloseRecord_IPJ(&local);
        return 1;
      }
      t = Field(local, "Datum_trf");
      CloseRecord_IPJ(&local);
      r = Keyed(ipj, "datumtrf", t);
      if (!r.table) return 1;
    }
  } else if (sOpenNameOrCode_IPJ(ipj, "datumtrf", t.c_str(), &r) != 0) {
    return 1;
  }
  if (Require(r.table, {"Datum_trf", "dX", "dY", "dZ", "Rx", "Ry", "Rz", "scale", "datum", "Area_of_use"}) != 0)
    return 1;
  IPJDEF &d = ipj->def;
  SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, t.c_str());
  // An empty shift cell keeps the shift held before (metres either way);
  // an empty rotation or scale cell is none: the values held are radians
  // and a factor, not the table's arc-seconds and parts per million.
  double values[7] = {d.Dx, d.Dy, d.Dz, kDummy_IPJ, kDummy_IPJ, kDummy_IPJ, kDummy_IPJ};
  static const char *const kFields[7] = {"dX", "dY", "dZ", "Rx", "Ry", "Rz", "Scale"};
  for (int i = 0; i < 7; ++i)
    if (sGetDouble_LTB(r.table, r.record, lFindField_LTB(r.table, kFields[i]), &values[i]) != 0) return 1;
  d.Dx = values[0] == kDummy_IPJ ? 0.0 : values[0];
  d.Dy = values[1] == kDummy_IPJ ? 0.0 : values[1];
  d.Dz = values[2] == kDummy_IPJ ? 0.0 : values[2];
  // Example: an Rx of 0.5 arc-seconds gives 2.424e-6 radians, and a scale of 2.5 ppm gives a
  // factor of 1.0000025.
  d.Rx = values[3] == kDummy_IPJ ? 0.0 : values[3] * kArcSecond;
  d.Ry = values[4] == kDummy_IPJ ? 0.0 : values[4] * kArcSecond;
  d.Rz = values[5] == kDummy_IPJ ? 0.0 : values[5] * kArcSecond;
  d.ScaleAdjust = values[6] == kDummy_IPJ ? 1.0 : 1.0 + values[6] * 1.0e-6;
  // The transform's own datum fills an empty datum; the record is released before the nested read.
  if (d.Datum[0] == '\0') {
    std::string datum = Field(r, "datum", 64);
    SetText_IPJ(d.Datum, sizeof d.Datum, datum.c_str());
    CloseRecord_IPJ(&r);
    if (ReadDatum(ipj, datum.c_str(), "") != 0) return 1;
  }
  return 0;
}

// Reads from a record the caller keeps open and makes the definition geographic: units "dega" with
// scale 1 and method type 1. An empty prime meridian becomes 0.
int16_t ReadDatumRecord(IPJ *ipj, const CSVRecord_IPJ &r) {
  if (Require(r.table, {"Ellipsoid", "Prime_meridian"}) != 0) return 1;
  std::string ellipsoid = Field(r, "Ellipsoid");
  IPJDEF &d = ipj->def;
  double meridian = d.PrimeMeridian;
  if (sGetDouble_LTB(r.table, r.record, lFindField_LTB(r.table, "Prime_meridian"), &meridian) != 0) return 1;
  d.PrimeMeridian = meridian == kDummy_IPJ ? 0.0 : meridian;
  if (sReadEllipsoidIPJ(ipj, ellipsoid.c_str()) != 0) return 1;
  SetText_IPJ(d.Units.Name, sizeof d.Units.Name, "dega");
  d.Units.Scale = 1.0;
  d.ProjType = 1;
  char key[64] = {};
  // Field 0 of the record is its key, and it is stored as the datum's name.
  sGetString_LTB(r.table, r.record, 0, key, sizeof key);
  SetText_IPJ(d.Datum, sizeof d.Datum, key);
  ComposeNameIPJ(ipj);
  return 0;
}

int16_t ReadDatum(IPJ *ipj, const char *datum, const char *transform) {
  AP *ap = hGethAP_IPJ(ipj);
  IPJDEF &d = ipj->def;
  std::string t(transform, strnlen(transform, 127));
  // With no datum but a transform given, the datum is cleared so that the transform's record
  // supplies it.
  if (datum[0] == '\0' && !t.empty()) {
    SetText_IPJ(d.Datum, sizeof d.Datum, "");
    return ReadDatumTrf(ipj, t.c_str());
  }
  std::string name = Unquoted(datum);
  // True when the caller gives no transform but the definition already holds one.
  bool keepTransform = t.empty() && d.DatumTrf[0] != '\0';
  int16_t errors = sNumErrors_AP(ap);
  CSVRecord_IPJ r{};
  Closer closer{&r};
  int32_t number = 0;
  if (name[0] == '*' || sAtol_GS(name.c_str(), &number) != 0) {
    r = Keyed(ipj, "datum", name);
    // A starred name such as "*ABC" is tried as given and then as "ABC". If both fail, Datum_Alias
    // may map it to a datum name and, when no transform is given or kept, also to a transform.
    if (!r.table && name[0] == '*') r = Keyed(ipj, "datum", name.substr(1));
    if (!r.table) {
      CSVRecord_IPJ alias = Keyed(ipj, "Datum_Alias", name);
      if (alias.table) {
        bool fieldsOk = sVerifyField_LTB(alias.table, "Datum") == 0 &&
                        (!t.empty() || keepTransform || sVerifyField_LTB(alias.table, "Datum_trf") == 0);
        if (!fieldsOk) {
          CloseRecord_IPJ(&alias);
          return 1;
        }
        name = Field(alias, "Datum");
        if (t.empty() && !keepTransform) t = Field(alias, "Datum_trf");
        CloseRecord_IPJ(&alias);
      }
      r = Keyed(ipj, "datum", name);
      if (!r.table) return 1;
    }
  } else if (sOpenNameOrCode_IPJ(ipj, "datum", name.c_str(), &r) != 0) {
    return 1;
  }
  // Errors left by the failed lookups are dropped once a record opens.
  sClearErrTo_AP(ap, errors);
  if (Require(r.table, {"Datum", "Ellipsoid", "Prime_meridian"}) != 0 || ReadDatumRecord(ipj, r) != 0) return 1;
  // An existing transform the caller did not replace stays as it is.
  if (keepTransform) return 0;
  // When the caller gave no transform, the datum's own Datum_trf column supplies one.
  if (t.empty() && lFindField_LTB(r.table, "Datum_trf") > 0) t = Field(r, "Datum_trf");
  CloseRecord_IPJ(&r);
  if (t.empty()) {
    NoDatumTransform(d);
    return 0;
  }
  return ReadDatumTrf(ipj, t.c_str());
}

// Runs a reader as a definition setter: the prepared method goes and the
// checksum follows whatever the reader wrote.
template <class Reader>
int16_t AsSetter(IPJ *ipj, Reader reader) {
  AssertIPJ(ipj);
  DropMethod_IPJ(ipj);
  int16_t status = reader();
  RefreshIPJ(ipj);
  return status;
}

}  // namespace

// The table and record stay the caller's; nothing here closes them.
int16_t sReadDatumLTBIPJ(IPJ *ipj, LTB *table, int32_t record) {
  TRACE_FRAME();
  Assert_SYS(table != nullptr);
  return AsSetter(ipj, [&] { return ReadDatumRecord(ipj, CSVRecord_IPJ{table, record}); });
}

int16_t sReadDatumIPJ(IPJ *ipj, const char *datum, const char *transform) {
  TRACE_FRAME();
  Assert_SYS(datum != nullptr && transform != nullptr);
  return AsSetter(ipj, [&] { return ReadDatum(ipj, datum, transform); });
}

int16_t sReadDatumTrfIPJ(IPJ *ipj, const char *transform) {
  TRACE_FRAME();
  Assert_SYS(transform != nullptr);
  return AsSetter(ipj, [&] { return ReadDatumTrf(ipj, transform); });
}

int16_t sReadPCSIPJ(IPJ *ipj, const char *name, const char *transform) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && transform != nullptr);
  // The ipj_pcs record names a transform and a datum. It is closed before both are read, the datum
  // first, with the caller's transform taking the place of the datum's own.
  return AsSetter(ipj, [&]() -> int16_t {
    std::string key = Unquoted(name);
    CSVRecord_IPJ r{};
    if (sOpenNameOrCode_IPJ(ipj, "ipj_pcs", key.c_str(), &r) != 0) return 1;
    if (Require(r.table, {"PCS_name", "Transform", "Datum"}) != 0) {
      CloseRecord_IPJ(&r);
      return 1;
    }
    std::string projection = Field(r, "Transform"), datum = Field(r, "Datum");
    CloseRecord_IPJ(&r);
    if (ReadDatum(ipj, datum.c_str(), transform) != 0) return 1;
    if (sReadTransformIPJ(ipj, projection.c_str()) != 0) return 1;
    ComposeNameIPJ(ipj);
    return 0;
  });
}
