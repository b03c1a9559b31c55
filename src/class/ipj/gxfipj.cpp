// A coordinate system as the five GXF records (name, datum, projection,
// units, datum transform) and back.  Reading accepts values or names of the
// coordinate-system tables in each record, and a name "<file>" that hands
// the whole system to the projection-file readers.  Lookups with an
// alternative are attempted with the error count noted and leave no records
// when they fail.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_utf8.h"
#include "ipj/ipj.h"
#include "ipj/ipj_files.h"
#include "ipj/ipj_local.h"
#include "ltb/ltb.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr double kArcSecond = 4.84813681109536e-06;
constexpr int16_t kMaxFields = 16;
constexpr size_t kRecordChars = 255;
constexpr const char *kFunction = "sInitGXFIPJ";

// The projection-file readers a "<file>" name hands the system to.
IPJ_FILEREADER g_wrpReader = sReadWRPIPJ;
IPJ_FILEREADER g_prjReader = sReadPRJIPJ;

// The name record as the name it holds: a record that is one field in
// double quotes (as the writer quotes a name with a blank, a comma or a
// quote) loses the quotes, a doubled quote inside standing for one; any
// other record is the name as it stands.
std::string NameOfRecord(const char *record) {
  if (record[0] != '"') return record;
  std::string name;
  for (const char *p = record + 1; *p; ++p) {
    if (*p != '"') {
      name.push_back(*p);
    } else if (p[1] == '"') {
      name.push_back('"');
      ++p;
    } else {
      return p[1] == '\0' ? name : std::string(record);
    }
  }
  return record;  // no closing quote
}

// A record split into comma-separated fields (double quotes group, a
// doubled quote inside stands for one), each trimmed of blanks at both
// ends, on a private copy of at most kRecordChars characters.  A field
// that is one text in double quotes, as the writer quotes a name with a
// blank, a comma or a quote, is the text it quotes; the tokenizer would
// take a doubled quote at its start for a quote of the text.
struct Fields {
  char text[kRecordChars + 1] = {};
  char *field[kMaxFields] = {};
  int16_t count = 0;

  explicit Fields(const char *record) {
    SetText_IPJ(text, sizeof text, record);
    // The fields at the commas outside quotes, as the tokenizer splits.
    field[0] = text;
    count = 1;
    bool quoted = false;
    for (char *p = text; *p; ++p) {
      if (*p == '"') {
        quoted = !quoted;
      } else if (*p == ',' && !quoted) {
        *p = '\0';
        if (count == kMaxFields) break;
        field[count++] = p + 1;
      }
    }
    for (int16_t i = 0; i < count; ++i) {
      TrimSpaceEx_GS(field[i], 3);
      const std::string name = NameOfRecord(field[i]);
      if (name != field[i]) {
        std::memcpy(field[i], name.c_str(), name.size() + 1);
      } else {
        char *parts[1] = {};
        sTokenize_GS(field[i], parts, 1, "", "", "", "\"\"");
        TrimSpaceEx_GS(field[i], 3);
      }
    }
  }
  const char *operator[](int16_t i) const { return i < count ? field[i] : ""; }
};

// The text of a bounded field with its terminator; longer texts are cut,
// never inside a character.
std::string Cut(const char *text, size_t chars) {
  std::string field(chars + 1, '\0');
  SetText_IPJ(field.data(), static_cast<int32_t>(field.size()), text);
  return field.c_str();
}

bool Parse(const char *text, double *value) { return sAtod_GS(text, value) == 0; }

// The status-2 error with the four records as its parameters.
int16_t Malformed(IPJ *ipj, int16_t number, const char *name, const char *datum, const char *projection,
                  const char *datumtrf) {
  RegistErr_AP(ipj->ap, number, kFunction);
  SetParmS_AP(ipj->ap, "%1", name);
  SetParmS_AP(ipj->ap, "%2", datum);
  SetParmS_AP(ipj->ap, "%3", projection);
  SetParmS_AP(ipj->ap, "%4", datumtrf);
  return 2;
}

int16_t BadUnits(IPJ *ipj, const char *units) {
  RegistErr_AP(ipj->ap, 21758, kFunction);
  SetParmS_AP(ipj->ap, "%1", units);
  return 3;
}

// Parameters slots of a method's parameter list, in slot order.  A scale
// factor slot that the list does not name (the conics keep one for their
// work) is no parameter of the records.
std::string ParameterSlots(int32_t type) {
  const IPJ_METHOD &row = MethodRow_IPJ(type);
  bool scaled = std::strstr(row.parameters, "SF") != nullptr;
  std::string slots;
  for (int32_t index = 0; index < kCanonicalParms_IPJ; ++index)
    if (row.slot[index] >= 0 && (scaled || index != ipj_parm::SCALE)) slots += static_cast<char>(row.slot[index]);
  std::sort(slots.begin(), slots.end());
  return slots;
}

// Fields a projection record needs: the method and each of its parameters;
// 0 for the methods that GXF records do not carry.
int16_t NeededFields(int32_t type) {
  switch (type) {
  case 4: case 9: case 10: case 20:  // LCC2B, MERC2, CS, SOM
    return 0;
  default:
    return static_cast<int16_t>(1 + ParameterSlots(type).size());
  }
}

// A path of a "<file>" name that may be opened without the caller's
// consent: relative and without a parent step.
bool PlainPath(const std::string &path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

void AppendText(char *text, const char *more, int32_t size) {
  size_t used = std::strlen(text);
  if (used + 1 >= static_cast<size_t>(size)) return;
  std::strncat(text, more, static_cast<size_t>(size) - used - 1);
}

// Appends a comma list of numbers that GetName_IPJ wrote, then a comma.
void AppendList(char *text, const char *list, int32_t size) {
  AppendText(text, list, size);
  AppendText(text, ",", size);
}

// The unit record of one field, resolved through the "units" table: 0, 1
// when the table cannot be read, 3 when it does not resolve the name.
int16_t UnitFromTable(IPJ *ipj, const char *record, const char *name) {
  AP *ap = ipj->ap;
  int16_t n = sNumErrors_AP(ap);
  LTB *table = hCreatShared_LTB(ap, "units", 0, 1, 0, name);
  if (!table) {
    sClearErrTo_AP(ap, n);
    table = hCreatShared_LTB(ap, "units", 0, 1, 0, pcDistUnitName_IPJ(ipj->def.Units.Scale, 0));
    if (!table) return 1;
  }
  int32_t lengthField = lFindField_LTB(table, "Unit_length");
  int32_t factorField = lFindField_LTB(table, "Factor");
  int32_t row = lengthField >= 0 && factorField >= 0 ? lSearch_LTB(table, 0, lengthField, name) : -1;
  if (row < 0) {
    Destr_LTB(table);
    return BadUnits(ipj, record);
  }
  char factor[31] = {};
  int16_t read = sGetString_LTB(table, row, factorField, factor, sizeof factor);
  Destr_LTB(table);
  if (read != 0) return 1;
  double scale = kDummy;
  if (!Parse(factor, &scale)) return BadUnits(ipj, record);
  ipj->def.Units.Scale = scale;
  return 0;
}

int16_t InitGXF(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                const char *datumtrf, int32_t flags) {
  AP *ap = ipj->ap;
  IPJDEF &d = ipj->def;
  Clear_IPJ(ipj);

  // A projection file named between angle brackets.
  if (name[0] == '<') {
    std::string path = Cut(name + 1, kRecordChars);
    path = path.substr(0, path.find('>'));
    bool allowed = (flags & kGXFAnyPath_IPJ) != 0 || PlainPath(path);
    if (path.size() >= 4 && allowed && sFileExist_SYS(path.c_str())) {
      std::string extension = path.substr(path.size() - 4);
      if (strcasecmp(extension.c_str(), ".wrp") == 0) return g_wrpReader(ipj, path.c_str());
      if (strcasecmp(extension.c_str(), ".prj") == 0) return g_prjReader(ipj, path.c_str());
    }
  }

  bool unknown = strcasecmp(name, "*unknown") == 0 || strcasecmp(name, "<unknown>") == 0;
  bool named = false;
  if (!unknown && name[0]) {
    // A coordinate system or a datum of the tables by name.
    Fields transform(datumtrf);
    int16_t n = sNumErrors_AP(ap);
    if (sReadPCSIPJ(ipj, name, transform[0]) == 0) {
      named = true;
    } else {
      int16_t status = sReadDatumIPJ(ipj, name, transform[0]);
      if (status == 0) named = true;
      else if (!datum[0] && !units[0]) return status;
    }
    sClearErrTo_AP(ap, n);
  }

  if (!unknown && !named) {
    if (datum[0]) {
      SetText_IPJ(d.Datum, sizeof d.Datum, datum);
      d.ProjType = 1;
      SetText_IPJ(d.Units.Name, sizeof d.Units.Name, "dega");
      d.Units.Scale = 1.0;
      Fields f(datum);
      int16_t n = sNumErrors_AP(ap);
      if (sReadDatumIPJ(ipj, f[0], "") == 0) {
        sClearErrTo_AP(ap, n);
      } else if (f.count == 1) {
        sClearErrTo_AP(ap, n);
        SetText_IPJ(d.Datum, sizeof d.Datum, "");
        if (sReadDatumTrfIPJ(ipj, f[0]) != 0) return 1;
        sClearErrTo_AP(ap, n);
      } else {
        sClearErrTo_AP(ap, n);
        if (f.count < 4) return Malformed(ipj, 21738, name, datum, projection, datumtrf);
        if (f[0][0]) SetText_IPJ(d.Datum, sizeof d.Datum, f[0]);
        SetText_IPJ(d.Ellipsoid, sizeof d.Ellipsoid, "*unknown");
        // The record's doubles are packed: parsed by value.
        double radius = d.Radius, eccentricity = d.Eccentricity, meridian = d.PrimeMeridian;
        bool ok = Parse(f[1], &radius);
        if (ok) d.Radius = radius;
        ok = ok && Parse(f[2], &eccentricity);
        if (ok) d.Eccentricity = eccentricity;
        ok = ok && Parse(f[3], &meridian);
        if (ok) d.PrimeMeridian = meridian;
        if (!ok) return Malformed(ipj, 21738, name, datum, projection, datumtrf);
        if (eccentricity > 1.0) {
          double flattening = 1.0 / eccentricity;
          d.Eccentricity = std::sqrt((2.0 - flattening) * flattening);
        }
      }
    }

    std::string trimmed = Cut(projection, kRecordChars);
    TrimSpaceEx_GS(trimmed.data(), 3);
    trimmed.resize(std::strlen(trimmed.c_str()));
    if (!trimmed.empty()) {
      Fields f(trimmed.c_str());
      int16_t n = sNumErrors_AP(ap);
      if (sReadTransformIPJ(ipj, f[0]) != 0) {
        d.ProjType = eFindProjType_IPJ(f[0]);
        if (d.ProjType == 0 && f.count == 1) return 1;
        // The name record is the datum's name, " / " and the projection's
        // name, as the names are composed; a datum name may hold a "/" of
        // its own, so the projection's name follows the datum's name where
        // the record starts with it, and the first "/" otherwise.
        const size_t datumChars = std::strlen(d.Datum);
        const char *slash = datumChars > 0 && std::strncmp(name, d.Datum, datumChars) == 0 &&
                                    std::strncmp(name + datumChars, " /", 2) == 0
                                ? name + datumChars + 1
                                : std::strchr(name, '/');
        std::string proj;
        if (slash) {
          proj = slash + 1;
          if (!proj.empty() && proj[0] == ' ') proj.erase(0, 1);
          if (!proj.empty() && proj.back() == '"') proj.pop_back();
        } else {
          proj = f[0][0] == '*' ? std::string(f[0]) : std::string("*") + f[0];
        }
        SetText_IPJ(d.Proj, sizeof d.Proj, proj.c_str());
        sClearErrTo_AP(ap, n);
        int16_t first = 1, count = f.count;
        std::string unitName;
        if (d.ProjType == 0 && f.count > 3) {
          d.ProjType = eFindProjType_IPJ(f[1]);
          if (d.ProjType != 0) {
            unitName = Cut(f[2], 23);
            first = 3;
            count = static_cast<int16_t>(count - 2);
          }
        }
        if (d.ProjType > 1) {
          int16_t needed = NeededFields(d.ProjType);
          if (needed == 0) return Malformed(ipj, 21742, name, datum, projection, datumtrf);
          if (count < needed) return Malformed(ipj, 21741, name, datum, projection, datumtrf);
          std::string slots = ParameterSlots(d.ProjType);
          for (size_t i = 0; i < slots.size(); ++i) {
            double value = d.Parameters[static_cast<int>(slots[i])];
            if (!Parse(f[static_cast<int16_t>(first + i)], &value))
              return Malformed(ipj, 21741, name, datum, projection, datumtrf);
            d.Parameters[static_cast<int>(slots[i])] = value;
          }
          if (!unitName.empty()) {
            IPJ_UNITS wanted{};
            SetText_IPJ(wanted.Name, sizeof wanted.Name, unitName.c_str());
            wanted.Scale = kDummy;
            SetUnits_IPJ(ipj, &wanted);
            if (d.Units.Scale != kDummy && d.Units.Scale > 0.0) {
              if (d.Parameters[5] != kDummy) d.Parameters[5] *= d.Units.Scale;
              if (d.Parameters[6] != kDummy) d.Parameters[6] *= d.Units.Scale;
            }
          }
        }
      }
    }

    if (datumtrf[0] && d.ProjType >= 1) {
      Fields f(datumtrf);
      int16_t n = sNumErrors_AP(ap);
      if (sReadDatumTrfIPJ(ipj, f[0]) != 0) {
        sClearErrTo_AP(ap, n);
        if (f.count < 8) return Malformed(ipj, 21739, name, datum, projection, datumtrf);
        // An empty number counts as absent: no translation, rotation or
        // scale change, rather than the value the field held before.
        double v[7] = {0.0, 0.0, 0.0, kDummy, kDummy, kDummy, kDummy};
        for (int16_t i = 0; i < 7; ++i)
          if (!Parse(f[static_cast<int16_t>(i + 1)], &v[i]))
            return Malformed(ipj, 21739, name, datum, projection, datumtrf);
        SetText_IPJ(d.DatumTrf, sizeof d.DatumTrf, f[0]);
        d.Dx = v[0];
        d.Dy = v[1];
        d.Dz = v[2];
        auto radians = [](double seconds) { return seconds == kDummy ? 0.0 : seconds * kArcSecond; };
        d.Rx = radians(v[3]);
        d.Ry = radians(v[4]);
        d.Rz = radians(v[5]);
        d.ScaleAdjust = v[6] == kDummy ? 1.0 : 1.0 + v[6] * 1e-06;
      } else {
        sClearErrTo_AP(ap, n);
      }
    }
  }

  if (units[0]) {
    Fields f(units);
    SetText_IPJ(d.Units.Name, sizeof d.Units.Name, f[0][0] ? f[0] : "*unknown");
    if (f.count == 1) {
      int16_t status = UnitFromTable(ipj, units, d.Units.Name);
      if (status != 0) return status;
    } else {
      double scale = d.Units.Scale;
      if (!Parse(f[1], &scale)) return BadUnits(ipj, units);
      d.Units.Scale = scale;
    }
  }

  ComposeName_IPJ(ipj);
  return 0;
}

}  // namespace

void SetFileReaders_IPJ(IPJ_FILEREADER wrp, IPJ_FILEREADER prj) {
  g_wrpReader = wrp ? wrp : sReadWRPIPJ;
  g_prjReader = prj ? prj : sReadPRJIPJ;
}

void AppendDoubleGXF_IPJ(char *text, double value, int32_t size) {
  char number[33] = {};
  Nicer8_GS(value, number, 32, 0);
  AppendList(text, number, size);
}

void GetGXF_IPJ(IPJ *ipj, char *name, char *datum, char *projection, char *units, char *datumtrf, int32_t size) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name && datum && projection && units && datumtrf && size > 0);
  char *all[5] = {name, datum, projection, units, datumtrf};
  for (char *text : all) std::memset(text, 0, static_cast<size_t>(size));
  const int16_t bound = static_cast<int16_t>(std::min<int32_t>(size, INT16_MAX));
  IPJDEF &d = ipj->def;
  if (d.ProjType == 0) {
    AddStrCSV_GS(name, "*unknown", bound);
  } else {
    ComposeName_IPJ(ipj);
    RefreshIPJ(ipj);
    AddStrCSV_GS(name, d.Name, bound);
    char list[512];
    AddStrCSV_GS(datum, d.Datum, bound);
    GetName_IPJ(ipj, 12, list, sizeof list);
    AppendList(datum, list, size);
    if (d.Dx != kDummy) {
      AddStrCSV_GS(datumtrf, d.DatumTrf, bound);
      GetName_IPJ(ipj, 13, list, sizeof list);
      AppendList(datumtrf, list, size);
    }
    if (d.ProjType != 1) {
      GetName_IPJ(ipj, 2, list, sizeof list);
      AddStrCSV_GS(projection, list, bound);
      GetName_IPJ(ipj, 10, list, sizeof list);
      AppendList(projection, list, size);
    }
  }
  if (d.Units.Name[0] && d.Units.Scale != kDummy) {
    AddStrCSV_GS(units, d.Units.Name, bound);
    AppendDoubleGXF_IPJ(units, d.Units.Scale, size);
  } else if (strcasecmp(d.Units.Name, "dega") == 0 && d.Units.Scale == kDummy) {
    AddStrCSV_GS(units, d.Units.Name, bound);
    AppendDoubleGXF_IPJ(units, 1.0, size);
  }
  for (char *text : all) DropTrailingComma_GS(text);
}

int16_t sInitGXFExIPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                      const char *datumtrf, int32_t flags) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(name && datum && projection && units && datumtrf);
  // The records are platform text: a byte that is not UTF-8 is a character
  // of the ANSI code page and is converted before it becomes a name.
  const std::string records[5] = {NameOfRecord(sValidUTF8_GS(name).c_str()), sValidUTF8_GS(datum),
                                  sValidUTF8_GS(projection), sValidUTF8_GS(units), sValidUTF8_GS(datumtrf)};
  int16_t status = InitGXF(ipj, records[0].c_str(), records[1].c_str(), records[2].c_str(), records[3].c_str(),
                           records[4].c_str(), flags);
  // Whatever was filled, the flags and the checksum describe it.
  DropMethod_IPJ(ipj);
  RefreshIPJ(ipj);
  return status;
}

int16_t sInitGXFIPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                    const char *datumtrf) {
  return sInitGXFExIPJ(ipj, name, datum, projection, units, datumtrf, 0);
}

int16_t sSetGXF_IPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                    const char *datumtrf) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return sInitGXFIPJ(ipj, name, datum, projection, units, datumtrf) != 0 ? 1 : 0;
}

int16_t sSetGXFEx_IPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                      const char *datumtrf, int32_t flags) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return sInitGXFExIPJ(ipj, name, datum, projection, units, datumtrf, flags) != 0 ? 1 : 0;
}
