// Names and descriptions of a coordinate system, its units with their
// completion from the units table, and the method parameters by canonical
// index.
#include <algorithm>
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

constexpr double kArcSecondsPerRadian = 206264.80624709636;
constexpr int16_t kGeoidSearch = 0x12;

const char *const kSourceTypes[] = {"Quarlex PRJ file", "Projected coordinate (x,y)",
                                    "Geographic coordinate (lat,long)", "Custom projected coordinate (x,y)",
                                    "Unknown projection"};

void Put(char *text, int32_t size, const char *value) {
  std::strncpy(text, value, static_cast<size_t>(size - 1));
  text[size - 1] = '\0';
}

// The numbers as comma-separated text into text.
void PutNumbers(char *text, int32_t size, std::initializer_list<double> values) {
  // AddStrCSV_GS takes its bound as an int16, so the buffer size is clamped. A size of 40000
  // becomes 32767.
  int16_t bound = static_cast<int16_t>(std::min<int32_t>(size, INT16_MAX));
  for (double value : values) {
    char field[256] = {};
    // Each value is formatted into its own zeroed 256-byte field and then appended as a CSV item.
    // The call after the loop removes the trailing comma that these appends leave.
    sFormatStr_GS(field, sizeof field, &value, kDouble_GS, 5, 15);
    AddStrCSV_GS(text, field, bound);
  }
  DropTrailingComma_GS(text);
}

// Parameters slots listed by kind 10, by method; empty for none.
std::string ParameterSlots(int32_t type) {
  switch (type) {
  case 2: case 8: case 11: case 12: case 13: case 14: case 15: case 24:
    return {0, 1, 4, 5, 6};
  case 3: case 5: case 6:
    return {0, 1, 2, 3, 5, 6};
  case 7: case 16: case 22:
    return {0, 1, 5, 6};
  case 17: case 21:
    return {0, 1, 2, 3, 4, 5, 6};
  case 18:
    return {0, 1, 2, 3, 4, 5, 6, 7};
  case 19:
    return {0, 1, 2, 4, 5, 6};
  case 23:
    return {1, 5, 6};
  default:
    return {};
  }
}

// Checks are made in a fixed order. A non-positive or NaN scale, or an empty name, gives
// "unknown". A name starting with "deg" in any case gives "degrees". Next comes a name found from
// the scale. Last comes the stored name, replaced by the units table's Description when the table,
// field and key are all found.
void FullUnitName(IPJ *ipj, char *text, int32_t size) {
  const IPJ_UNITS &u = ipj->def.Units;
  if (!(u.Scale > 0.0) || u.Name[0] == '\0') {
    Put(text, size, "unknown");
    return;
  }
  if (strncasecmp(u.Name, "deg", 3) == 0) {
    Put(text, size, "degrees");
    return;
  }
  const char *name = pcDistUnitName_IPJ(u.Scale, 1);
  if (*name) {
    Put(text, size, name);
    return;
  }
  // The short name is written first, so a missing table or record still leaves it as the result.
  Put(text, size, u.Name);
  LTB *table = hCreatShared_LTB(ipj->ap, "units", 0, 1, 0, "");
  if (!table) return;
  int32_t field = lFindField_LTB(table, "Description");
  int32_t record = field > 0 ? lFindKey_LTB(table, u.Name) : -1;
  if (record >= 0) sGetString_LTB(table, record, field, text, size);
  Destr_LTB(table);
}

// The geoid file is looked for in three places, in order. First is an explicit name after the
// colon inside the transform's brackets, such as "geo" from "X[abc:geo]". Next is a file found by
// searching for "Geoid_<datum>.grd(GRD)". Last is the datum table's Geoid field, which tries the
// key "*<datum>" before the plain datum. If all three fail, the text stays empty.
void GeoidFile(IPJ *ipj, char *text, int32_t size) {
  const IPJDEF &d = ipj->def;
  const char *open = std::strchr(d.DatumTrf, '[');
  const char *colon = open ? std::strchr(open, ':') : nullptr;
  const char *close = open ? std::strchr(open, ']') : nullptr;
  if (colon && close && colon < close) {
    std::string name(colon + 1);
    // The name is cut at the first ']' and kept within 1039 characters.
    name = name.substr(0, std::min<size_t>(name.find(']'), 1039));
    if (!name.empty()) {
      sFileExt_GS(name.c_str(), "grd(GRD)", text, size, 0);
      return;
    }
  }
  std::string file = std::string("Geoid_") + d.Datum + ".grd(GRD)";
  char found[1040] = {};
  if (sFindG_GS(file.c_str(), "", 0, kGeoidSearch, 0, found, sizeof found) == 0) {
    Put(text, size, found);
    return;
  }
  // The error count is saved so that a datum table that fails to open leaves the error list as it
  // was.
  int16_t errors = sNumErrors_AP(ipj->ap);
  LTB *table = hCreatShared_LTB(ipj->ap, "datum", 0, 1, 0, "");
  if (!table) {
    sClearErrTo_AP(ipj->ap, errors);
    return;
  }
  int32_t field = lFindField_LTB(table, "Geoid");
  if (field > 0) {
    int32_t record = lFindKey_LTB(table, (std::string("*") + d.Datum).c_str());
    if (record < 0) record = lFindKey_LTB(table, d.Datum);
    if (record >= 0) sGetString_LTB(table, record, field, text, size);
  }
  Destr_LTB(table);
}

}  // namespace

void GetName_IPJ(IPJ *ipj, int32_t kind, char *text, int32_t size) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(text != nullptr && size >= 1);
  // The text is cleared first. Kinds that break early (9 without '[', 13 without a datum
  // transform, and unknown kinds) therefore return an empty string.
  text[0] = '\0';
  const IPJDEF &d = ipj->def;
  switch (kind) {
  case 0:
    Put(text, size, d.Name[0] ? d.Name : "*unknown");
    break;
  case 1:
    Put(text, size, d.Proj);
    break;
  case 2:
    Put(text, size, MethodRow_IPJ(d.ProjType).name);
    break;
  case 3:
    Put(text, size, d.Datum);
    break;
  case 4:
    Put(text, size, d.Ellipsoid);
    break;
  case 5:
    Put(text, size, d.DatumTrf);
    break;
  case 6:
    Put(text, size, d.Units.Name[0] ? d.Units.Name : "unknown");
    break;
  case 7:
    FullUnitName(ipj, text, size);
    break;
  case 8:
    // The source type indexes the table unchecked, so it has to fall within its five entries.
    Put(text, size, kSourceTypes[eSourceType_IPJ(ipj)]);
    break;
  case 9: {
    // This takes the text after '[' up to the first ':', or else up to the first ']'. For example,
    // "WGS 84 [abc:def]" gives "abc". With neither character, the rest of the string is taken.
    const char *open = std::strchr(d.DatumTrf, '[');
    if (!open) break;
    std::string inside(open + 1);
    size_t end = inside.find(':');
    if (end == std::string::npos) end = inside.find(']');
    Put(text, size, inside.substr(0, end).c_str());
    break;
  }
  case 10: {
    std::string slots = ParameterSlots(d.ProjType);
    if (slots.empty()) {
      Put(text, size, "*unknown");
      break;
    }
    int16_t bound = static_cast<int16_t>(std::min<int32_t>(size, INT16_MAX));
    for (char slot : slots) {
      double value = d.Parameters[static_cast<int>(slot)];
      char field[256] = {};
      sFormatStr_GS(field, sizeof field, &value, kDouble_GS, 5, 15);
      AddStrCSV_GS(text, field, bound);
    }
    DropTrailingComma_GS(text);
    break;
  }
  case 11:
    Put(text, size, MethodRow_IPJ(d.ProjType).parameters);
    break;
  case 12:
    PutNumbers(text, size, {d.Radius, d.Eccentricity, d.PrimeMeridian});
    break;
  case 13:
    // A dummy Dx marks a system with no datum transform, and leaves the text empty.
    if (d.Dx == kDummy_IPJ) break;
    // Rotations are given in arc-seconds and the scale in parts per million. For example,
    // ScaleAdjust 1.0000025 is printed as 2.5.
    PutNumbers(text, size,
               {d.Dx, d.Dy, d.Dz, d.Rx * kArcSecondsPerRadian, d.Ry * kArcSecondsPerRadian,
                d.Rz * kArcSecondsPerRadian, (d.ScaleAdjust - 1.0) * 1000000.0});
    break;
  case 14:
    GeoidFile(ipj, text, size);
    break;
  default:
    break;
  }
}

int16_t sGenDisplayText_IPJ(IPJ *ipj, char *text, int32_t size) {
  Assert_SYS(text != nullptr && size >= 1);
  GetName_IPJ(ipj, 0, text, size);
  return 0;
}

void GetUnits_IPJ(IPJ *ipj, IPJ_UNITS *units) {
  AssertIPJ(ipj);
  Assert_SYS(units != nullptr);
  *units = ipj->def.Units;
}

void SetUnits_IPJ(IPJ *ipj, const IPJ_UNITS *units) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(units != nullptr);
  // A system whose method type is 1 keeps its units, and this call leaves it unchanged.
  if (ipj->def.ProjType == 1) return;
  DropMethod_IPJ(ipj);
  SetText_IPJ(ipj->def.Units.Name, sizeof ipj->def.Units.Name, units->Name);
  // A scale that is zero, negative or NaN is stored as the dummy, so sFindUnitIPJ then tries to
  // find it from the name.
  ipj->def.Units.Scale = units->Scale > 0.0 ? units->Scale : kDummy_IPJ;
  // A failed lookup keeps the units as given and clears its errors, so the setter itself never
  // fails.
  if (sFindUnitIPJ(ipj) != 0) ClearErr_AP(ipj->ap);
  // The CRC and flags follow the units in every case, as after every other
  // definition setter.
  OptmIPJ(ipj);
}

int16_t sFindUnitIPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  IPJ_UNITS &u = ipj->def.Units;
  bool named = u.Name[0] != '\0', scaled = u.Scale != kDummy_IPJ;
  // Only a half-known unit is completed. When both or neither of the name and scale are set,
  // nothing changes and the result is 0.
  if (named == scaled) return 0;
  LTB *table = hCreatShared_LTB(ipj->ap, "units", 0, 1, 0, "");
  if (!table) return 1;
  int16_t status = 0;
  if (sVerifyField_LTB(table, "Unit_length") != 0 || sVerifyField_LTB(table, "Factor") != 0) {
    status = 1;
  } else if (named) {
    int32_t factor = lFindField_LTB(table, "Factor");
    int32_t record = lFindKey_LTB(table, u.Name);
    if (record < 0) {
      int32_t code = lFindField_LTB(table, "Code");
      // A name that is not a table key is looked for in the Code field. When found, the record's
      // key (field 0) replaces the stored name.
      record = code >= 0 ? lSearch_LTB(table, 0, code, u.Name) : -1;
      if (record >= 0) {
        char key[64] = {};
        sGetString_LTB(table, record, 0, key, sizeof key);
        SetText_IPJ(u.Name, sizeof u.Name, key);
      }
    }
    if (record >= 0) {
      double scale = kDummy_IPJ;
      if (sGetDouble_LTB(table, record, factor, &scale) != 0) status = 1;
      else u.Scale = scale;
    }
  } else {
    int32_t factor = lFindField_LTB(table, "Factor");
    // Scales are compared at 7 significant digits. A stored 0.30480061 therefore matches a table
    // factor of 0.3048006. Only the first match is taken. When nothing matches, the name stays
    // empty and the status stays 0.
    double wanted = dRoundSignificant_GS(u.Scale, 7);
    for (int32_t record = 0; record < lRecords_LTB(table); ++record) {
      double scale = kDummy_IPJ;
      if (sGetDouble_LTB(table, record, factor, &scale) != 0) {
        status = 1;
        break;
      }
      if (scale != kDummy_IPJ && dRoundSignificant_GS(scale, 7) == wanted) {
        char key[64] = {};
        sGetString_LTB(table, record, 0, key, sizeof key);
        SetText_IPJ(u.Name, sizeof u.Name, key);
        break;
      }
    }
  }
  Destr_LTB(table);
  return status;
}

void SetParm_IPJ(IPJ *ipj, int32_t index, double value) {
  AssertIPJ(ipj);
  Assert_SYS(index >= 0 && index < kCanonicalParms_IPJ);
  // The canonical index is mapped through the method's row to a storage slot. A negative slot
  // means the method has no such parameter, so the value is dropped. dGetParm_IPJ returns the
  // dummy in that case.
  int32_t slot = MethodRow_IPJ(ipj->def.ProjType).slot[index];
  Assert_SYS(slot < 8);
  if (slot < 0) return;
  // A prepared method or a CRC of the old value would no longer describe
  // the object.
  DropMethod_IPJ(ipj);
  ipj->def.Parameters[slot] = value;
  OptmIPJ(ipj);
}

double dGetParm_IPJ(IPJ *ipj, int32_t index) {
  AssertIPJ(ipj);
  Assert_SYS(index >= 0 && index < kCanonicalParms_IPJ);
  int32_t slot = MethodRow_IPJ(ipj->def.ProjType).slot[index];
  Assert_SYS(slot < 8);
  return slot < 0 ? kDummy_IPJ : ipj->def.Parameters[slot];
}
