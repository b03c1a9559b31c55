// The built-in linear units and the composition of a coordinate system's
// display name from its datum and projection.
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "trace.h"

namespace {

// One unit: its short symbol, its long name and the length of one unit in metres (metre 1,
// kilometre 1000).
struct DistUnit {
  const char *shortName;
  const char *longName;
  double factor;
};

// Table order matters: the first row of a name or a factor wins.
const DistUnit kUnits[82] = {
    {"m", "metre", 1.0},
    {"km", "kilometre", 1000.0},
    {"cm", "centimetre", 0.01},
    {"mm", "millimetre", 0.001},
    {"km", "kilometres", 1000.0},
    {"cm", "centimetres", 0.01},
    {"mm", "millimetres", 0.001},
    {"m", "metres", 1.0},
    {"m", "meter", 1.0},
    {"m", "meters", 1.0},
    {"km", "kilometer", 1000.0},
    {"cm", "centimeter", 0.01},
    {"mm", "millimeter", 0.001},
    {"km", "kilometers", 1000.0},
    {"cm", "centimeters", 0.01},
    {"mm", "millimeters", 0.001},
    {"in", "inch", 0.0254},
    {"ft", "foot", 0.3048},
    {"in", "inches", 0.0254},
    {"ft", "feet", 0.3048},
    {"ftUS", "US survey foot", 0.30480061},
    {"ftMA", "modified American foot", 0.304812253},
    {"ftCla", "Clarke's foot", 0.304797265},
    {"ftSe", "foot (Sears)", 0.304799472},
    {"ftInd", "Indian foot (Clarke)", 0.30479951},
    {"ftBnA", "British foot (Benoit 1895 A)", 0.304799733},
    {"ftBnB", "British foot (Benoit 1895 B)", 0.304799735},
    {"ftBr(65)", "British foot (1865)", 0.304800833},
    {"ftCla", "Clarke's foot", 0.304797265},
    {"ftGoldCoast", "Gold Coast foot", 0.30479971},
    {"ftInd", "Indian foot", 0.30479951},
    {"ftInd(37)", "Indian foot (1937)", 0.30479841},
    {"ftInd(62)", "Indian foot (1962)", 0.3047996},
    {"ftInd(75)", "Indian foot (1975)", 0.3047995},
    {"ftSe", "British foot (Sears 1922)", 0.304799472},
    {"GLM", "German legal metre", 1.000013597},
    {"mGer", "German legal metre (POSC)", 1.000013597},
    {"yd", "yard", 0.9144},
    {"yd", "yards", 0.9144},
    {"ydBnA", "British yard (Benoit 1895 A)", 0.9143992},
    {"ydBnB", "British yard (Benoit 1895 B)", 0.914399204},
    {"ydCla", "Clarke's yard", 0.914391795},
    {"ydInd", "Indian yard", 0.914398531},
    {"ydInd(37)", "Indian yard (1937)", 0.91439523},
    {"ydInd(62)", "Indian yard (1962)", 0.9143988},
    {"ydInd(75)", "Indian yard (1975)", 0.9143985},
    {"ydSe", "British yard (Sears 1922)", 0.914398415},
    {"mi", "Statute mile", 1609.344},
    {"NM", "nautical mile", 1852.0},
    {"miUS", "US survey mile", 1609.347219},
    {"nautmi", "nautical mile", 1852.0},
    {"nautmi", "nautical miles", 1852.0},
    {"fathom", "fathom", 1.8288},
    {"ch", "chain", 20.1168},
    {"ch", "chains", 20.1168},
    {"chUS", "US survey chain", 20.11684023},
    {"chSe", "chain (Sears)", 20.11676512},
    {"chBnA", "British chain (Benoit 1895 A)", 20.1167824},
    {"chBnB", "British chain (Benoit 1895 B)", 20.11678249},
    {"chCla", "Clarke's chain", 20.11661949},
    {"chSe", "British chain (Sears 1922)", 20.11676512},
    {"chUS", "US survey chain", 20.11684023},
    {"lk", "link", 0.201168},
    {"lk", "links", 0.201168},
    {"lkUS", "US survey link", 0.201168402},
    {"lkCla", "link (Clarke)", 0.201166195},
    {"lkBnA", "British link (Benoit 1895 A)", 0.201167824},
    {"lkBnB", "British link (Benoit 1895 B)", 0.201167825},
    {"lkSe", "British link (Sears 1922)", 0.201167651},
    {"rd", "rod", 5.0292},
    {"rd", "rods", 5.0292},
    {"rood", "South African Rood", 3.778266898},
    {"br", "Brealy Unit", 375.0},
    {"Bin12.5m", "Bin width 12.5 metres", 12.5},
    {"Bin165ftUS", "Bin width 165 US survey feet", 50.29210058},
    {"Bin25m", "Bin width 25 metres", 25.0},
    {"Bin3.125m", "Bin width 3.125 metres", 3.125},
    {"Bin330ftUS", "Bin width 330 US survey feet", 100.5842012},
    {"Bin37.5m", "Bin width 37.5 metres", 37.5},
    {"Bin6.25m", "Bin width 6.25 metres", 6.25},
    {"Bin82.5ftUS", "Bin width 82.5 US survey feet", 25.14605029},
    {"", "", kDummy_IPJ},
};

// Appends text to a fixed field, cut to fit.
void Append(char *field, size_t size, const char *text) {
  size_t used = std::strlen(field);
  // A field already full is left as it is. Otherwise strncat copies at most the room left before
  // the terminator: size 8 holding "abc" takes 4 more characters.
  if (used + 1 >= size) return;
  std::strncat(field, text, size - used - 1);
}

}  // namespace

double rDistUnitFactor_IPJ(const char *name) {
  Assert_SYS(name != nullptr);
  // The empty name means metres.
  if (!*name) return 1.0;
  // All short names are tried before any long name, case ignored; the empty last row is skipped in
  // both passes.
  for (const DistUnit &unit : kUnits)
    if (*unit.shortName && strcasecmp(unit.shortName, name) == 0) return unit.factor;
  for (const DistUnit &unit : kUnits)
    if (*unit.longName && strcasecmp(unit.longName, name) == 0) return unit.factor;
  // An unknown name gives the dummy value, and pcDistUnitName_IPJ turns the dummy value back into
  // "".
  return kDummy_IPJ;
}

// A factor at or below 0.0005 has no row nearer than the factor itself and
// gives "".
const char *pcDistUnitName_IPJ(double factor, int32_t full) {
  // The test !(factor > 0.0) also refuses NaN.
  if (factor == kDummy_IPJ || !(factor > 0.0)) return "";
  const DistUnit *best = nullptr;
  double distance = factor;
  for (const DistUnit &unit : kUnits) {
    // An exact match stops at the first row with that factor, so 1.0 gives "m" or "metre", and
    // 1000.0 gives "km" or "kilometre".
    if (unit.factor == factor) {
      best = &unit;
      distance = 0.0;
      break;
    }
    double d = std::fabs(factor - unit.factor);
    if (d < distance) {
      best = &unit;
      distance = d;
    }
  }
  // The nearest row must lie within 0.1 % of the factor. 1000.5 is 0.5 from km (ratio 0.0005) and
  // gives "km"; 1002 (ratio 0.002) gives "".
  if (!best || distance / factor > 0.001) return "";
  return full ? best->longName : best->shortName;
}

void ComposeNameIPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  IPJDEF &d = ipj->def;
  // Type 0 leaves the name empty, and type 1 gives the datum alone.
  if (d.ProjType == 0) {
    SetText_IPJ(d.Name, sizeof d.Name, "");
    return;
  }
  SetText_IPJ(d.Name, sizeof d.Name, d.Datum);
  if (d.ProjType <= 1) return;
  const double *p = d.Parameters;
  // The name is derived only for types 11 or 12 with an empty or "*" projection text and
  // parameters matching the values UTM uses: 0.9996, 500000, 0, and a false northing of 0 or
  // 10000000.
  if ((d.Proj[0] == '\0' || d.Proj[0] == '*') && (d.ProjType == 11 || d.ProjType == 12) && p[4] == 0.9996 &&
      p[5] == 500000.0 && p[0] == 0.0 && (p[6] == 0.0 || p[6] == 10000000.0)) {
    double central = p[1];
    // Zone from the central meridian. For 141: (141 + 180) * (-1/6) = -53.5, truncated to -53, so
    // the zone is 54; the check 6 * 54 - 183 = 141 keeps only meridians that lie exactly on a zone
    // centre.
    double zone = 1.0 - std::trunc((central + 180.0) * (-1.0 / 6.0));
    // The bound keeps the zone within range for the int32 cast.
    if (std::fabs(zone) < 1e6 && 6.0 * zone - 183.0 == central) {
      std::string z = std::to_string(static_cast<int32_t>(zone));
      std::string proj;
      if (strcasecmp(d.Datum, "AGD66") == 0 || strcasecmp(d.Datum, "AGD84") == 0)
        proj = "Australian Map Grid zone " + z;
      else if (strcasecmp(d.Datum, "GDA94") == 0)
        proj = "Map Grid of Australia zone " + z;
      else if (z == "39" && strcasecmp(d.Datum, "Ain el Abd") == 0)
        proj = "Bahrain State Grid";
      else
        proj = "UTM zone " + z + (p[6] == 0.0 ? "N" : "S");
      SetText_IPJ(d.Proj, sizeof d.Proj, proj.c_str());
    }
  }
  // The result is "datum / projection", with "*unknown" when the projection text is empty; both
  // appends are cut to the field's size.
  Append(d.Name, sizeof d.Name, " / ");
  Append(d.Name, sizeof d.Name, d.Proj[0] ? d.Proj : "*unknown");
}

// Public entry point with the same effect as the internal composer.
void ComposeName_IPJ(IPJ *ipj) { ComposeNameIPJ(ipj); }

int16_t sClearWarp_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  // The name is rebuilt before the checksum is taken, so that the CRC
  // covers the name the object ends with.
  ComposeNameIPJ(ipj);
  // The result of sAddWarp_IPJ is not passed on; this function always returns 0.
  sAddWarp_IPJ(ipj, 0, 0, nullptr);
  return 0;
}
