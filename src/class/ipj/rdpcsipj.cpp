// Coordinate systems from the CSV tables: ellipsoids, units and
// projections ("transform"), found by name or by code.
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "ltb/ltb.h"
#include "trace.h"

namespace {

// Packed degrees: whole degrees, then two digits of minutes and two of
// seconds after the point.
constexpr int16_t kPackedDegrees = kFormatAngle_GS | (2 << 4);

// Text of a field of the chosen record into out (size bytes).
void Text(const CSVRecord_IPJ &r, const char *field, char *out, int32_t size) {
  // The status of the read below is not checked, so emptying out first gives callers an empty text
  // whenever the read writes nothing.
  out[0] = '\0';
  sGetString_LTB(r.table, r.record, lFindField_LTB(r.table, field), out, size);
}

// Every caller treats a nonzero status as failure; callers preload out with the value to keep,
// such as the definition's current radius.
int16_t Number(const CSVRecord_IPJ &r, const char *field, double *out) {
  return sGetDouble_LTB(r.table, r.record, lFindField_LTB(r.table, field), out);
}

// Stops at the first field that fails to verify and returns 1; returns 0 only when every listed
// field is present.
int16_t Require(LTB *table, std::initializer_list<const char *> fields) {
  for (const char *field : fields)
    if (sVerifyField_LTB(table, field) != 0) return 1;
  return 0;
}

}  // namespace

// Text starting with '*', or text that does not parse as an integer, is a name: the table is
// opened keyed on it and record 0 is the match. Otherwise, as with "32", the text is a code,
// searched for in the CODE column. On any failure out is left closed and empty, so only a 0 return
// leaves a view the caller must close with CloseRecord_IPJ.
int16_t sOpenNameOrCode_IPJ(IPJ *ipj, const char *table, const char *text, CSVRecord_IPJ *out) {
  *out = CSVRecord_IPJ{};
  int32_t number = 0;
  bool name = text[0] == '*' || sAtol_GS(text, &number) != 0;
  if (name) {
    out->table = hCreatShared_LTB(ipj->ap, table, 0, 1, 0, text);
    if (!out->table) return 1;
    out->record = 0;
    return 0;
  }
  out->table = hCreatShared_LTB(ipj->ap, table, 0, 1, 0, "");
  if (!out->table) return 1;
  if (sVerifyField_LTB(out->table, "CODE") != 0) {
    CloseRecord_IPJ(out);
    return 1;
  }
  // An empty text is no code: it would otherwise pick the first record
  // that has none.
  out->record = text[0] ? lSearch_LTB(out->table, 0, lFindField_LTB(out->table, "CODE"), text) : -1;
  // Error 21773 names the text that matched no CODE.
  if (out->record < 0) {
    CloseRecord_IPJ(out);
    RegistErr_AP(ipj->ap, 21773, "sOpenNameOrCode_IPJ");
    SetParmS_AP(ipj->ap, "%1", text);
    return 1;
  }
  return 0;
}

// The record is reset after the table is destroyed, so closing the same record a second time does
// nothing.
void CloseRecord_IPJ(CSVRecord_IPJ *record) {
  if (record->table) Destr_LTB(record->table);
  *record = CSVRecord_IPJ{};
}

int16_t sReadEllipsoidIPJ(IPJ *ipj, const char *name) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name != nullptr);
  CSVRecord_IPJ r{hCreatShared_LTB(ipj->ap, "ellipsoid", 0, 1, 0, name), 0};
  if (!r.table) return 1;
  int16_t status = Require(r.table, {"Ellipsoid", "Major_axis", "Eccentricity"});
  if (status == 0) {
    IPJDEF &d = ipj->def;
    SetText_IPJ(d.Ellipsoid, sizeof d.Ellipsoid, name);
    double radius = d.Radius, eccentricity = d.Eccentricity;
    // The || stops at the first failure, so the eccentricity is not read when the major axis
    // fails, and neither figure is written.
    status = Number(r, "Major_axis", &radius) != 0 || Number(r, "Eccentricity", &eccentricity) != 0 ? 1 : 0;
    if (status == 0) {
      // Above 1 the column holds the inverse flattening.
      if (eccentricity > 1.0) {
        // Example: 298.257 gives f = 0.0033529 and e = sqrt(f(2 − f)) ≈ 0.08182, the first
        // eccentricity; values of 1 or less are taken as e directly.
        double f = 1.0 / eccentricity;
        eccentricity = std::sqrt(f * (2.0 - f));
      }
      d.Radius = radius;
      d.Eccentricity = eccentricity;
    }
  }
  CloseRecord_IPJ(&r);
  return status;
}

int16_t sReadUnitsIPJ(IPJ *ipj, const char *name) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name != nullptr);
  IPJ_UNITS &u = ipj->def.Units;
  // The built-in factor is tried first, and the units table is read only when that yields the
  // dummy; if the table read fails, Scale stays the dummy.
  u.Scale = rDistUnitFactor_IPJ(name);
  if (u.Scale == kDummy_IPJ) {
    CSVRecord_IPJ r{hCreatShared_LTB(ipj->ap, "units", 0, 1, 0, name), 0};
    if (!r.table) return 1;
    double scale = kDummy_IPJ;
    int16_t status = Require(r.table, {"Unit_length", "Factor"}) != 0 || Number(r, "Factor", &scale) != 0 ? 1 : 0;
    CloseRecord_IPJ(&r);
    if (status != 0) return 1;
    u.Scale = scale;
  }
  SetText_IPJ(u.Name, sizeof u.Name, name);
  return 0;
}

int16_t sReadTransformIPJ(IPJ *ipj, const char *name) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name != nullptr);
  char text[128];
  SetText_IPJ(text, sizeof text, name);
  CSVRecord_IPJ r;
  if (sOpenNameOrCode_IPJ(ipj, "transform", text, &r) != 0) return 1;
  auto done = [&r](int16_t status) {
    CloseRecord_IPJ(&r);
    return status;
  };
  if (Require(r.table, {"Transform", "Method", "Unit_length", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8",
                        "Unit_angle"}) != 0)
    return done(1);
  IPJDEF &d = ipj->def;
  // The prepared method is dropped before any field changes.
  DropMethod_IPJ(ipj);
  // From here on fields change: the CRC follows them, failure or not.
  auto written = [&](int16_t status) {
    OptmIPJ(ipj);
    return done(status);
  };
  SetText_IPJ(d.Proj, sizeof d.Proj, text);
  char method[80];
  Text(r, "Method", method, sizeof method);
  d.ProjType = eFindProjType_IPJ(method);
  if (d.ProjType == 0) {
    RegistErr_AP(ipj->ap, 21751, "sReadTransformIPJ");
    SetParmS_AP(ipj->ap, "%1", method);
    Clear_IPJ(ipj);
    return written(1);
  }
  char unit[32];
  Text(r, "Unit_length", unit, sizeof unit);
  // Units are read before the false origin because its conversion uses the new Scale: 1000 in a
  // unit of scale 0.3048 becomes 304.8 metres.
  if (sReadUnitsIPJ(ipj, unit) != 0) return written(1);
  double *p = d.Parameters;
  if (Number(r, "P5", &p[4]) != 0 || Number(r, "P6", &p[5]) != 0 || Number(r, "P7", &p[6]) != 0) return written(1);
  // False easting and northing to metres; a dummy stays the dummy.
  for (int slot : {5, 6})
    if (p[slot] != kDummy_IPJ) p[slot] *= d.Units.Scale;
  char angle[32];
  Text(r, "Unit_angle", angle, sizeof angle);
  static const char *const kAngles[5] = {"P1", "P2", "P3", "P4", "P8"};
  static const int kSlots[5] = {0, 1, 2, 3, 7};
  // "degree" matches in any case, "grad" only exactly. Only "grad" starts with a lowercase g, and
  // grads go to degrees by 0.9, so 100 grads give 90.
  if (strcasecmp(angle, "degree") == 0 || std::strcmp(angle, "grad") == 0) {
    for (int i = 0; i < 5; ++i)
      if (Number(r, kAngles[i], &p[kSlots[i]]) != 0) return written(1);
    if (angle[0] == 'g')
      for (int slot : kSlots)
        if (p[slot] != kDummy_IPJ) p[slot] *= 0.9;
  } else if (std::strcmp(angle, "DDD.MMSSsss") == 0) {
    // Each packed cell goes through sScan_GS, so 45.3030 reads as 45° 30′ 30″, that is 45.508333
    // degrees; an empty cell leaves the dummy.
    for (int i = 0; i < 5; ++i) {
      char value[32];
      Text(r, kAngles[i], value, sizeof value);
      double degrees = kDummy_IPJ;
      if (value[0] != '\0') sScan_GS(value, &degrees, kDouble_GS, kPackedDegrees);
      p[kSlots[i]] = degrees;
    }
  } else {
    // Any other angle unit is refused, and the error reports the unit text, the field index, the
    // record's line and the file name.
    RegistErr_AP(ipj->ap, 21734, "sReadTransformIPJ");
    SetParmS_AP(ipj->ap, "%1", angle);
    SetParmL_AP(ipj->ap, "%2", lFindField_LTB(r.table, "Unit_angle"));
    SetParmL_AP(ipj->ap, "%3", lRecLine_LTB(r.table, r.record));
    SetParmS_AP(ipj->ap, "%4", szFileName_LTB(r.table));
    return written(1);
  }
  char key[64];
  sGetString_LTB(r.table, r.record, 0, key, sizeof key);
  // The record's first field replaces the text given, so a system found by code is stored under
  // that field.
  SetText_IPJ(d.Proj, sizeof d.Proj, key);
  ComposeNameIPJ(ipj);
  return written(0);
}
