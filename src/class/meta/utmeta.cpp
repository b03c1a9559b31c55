// Rows of a comma-separated text file imported as items of a class.  A plain
// file names its columns in a header line and each column named like an
// attribute of the class feeds it; a table export file begins with a
// comment header naming the base class and then one attribute per column.
// Column 0 of every data line is also the new item's name.  The text is
// read by the text reader (the export header) and the table reader (the
// rows), which bound every line and field; the import only maps columns and
// stores their texts through the validating setter, so a text that does not
// fit its attribute stops the import with that setter's record, and every
// refusal ends with a record naming the file.  Nothing is rolled back: rows
// imported before a failure stay.
#include <string>
#include <vector>

#include "gs/gs.h"
#include "ltb/ltb.h"
#include "meta/meta_local.h"
#include "ra/ra.h"

namespace {

constexpr int32_t kLineBytes = 16384;
constexpr int32_t kFieldBytes = 16384;
constexpr int32_t kUmnBytes = 2048;
constexpr int32_t kMostColumns = 256;
constexpr const char *kExportHeader = "/ META TABLE EXPORT [QUARLEX]";

struct Column {
  int32_t attribute;
  int32_t field;
};

// The text between a leading '/' and the first ':' (or the end), trimmed;
// empty when the line does not begin with '/'.
std::string KeyOf(const char *line) {
  if (line[0] != '/') return {};
  std::string key(line + 1);
  size_t colon = key.find(':');
  if (colon != std::string::npos) key.resize(colon);
  std::vector<char> text(key.begin(), key.end());
  text.push_back('\0');
  TrimSpaceEx_GS(text.data(), 3);
  return text.data();
}

struct Reader {
  RA *ra;
  ~Reader() {
    if (ra) Destr_RA(ra);
  }
  void Close() {
    if (ra) Destr_RA(ra);
    ra = nullptr;
  }
};

struct Table {
  LTB *ltb = nullptr;
  ~Table() { Destr_LTB(ltb); }
};

// Reads the attribute lines of an export file after its base-class line.
// 0: the columns are known (maybe none); 1: failure; 2: the file ended in
// its attribute list, so there is nothing to import.
int16_t ReadExportColumns(META *meta, RA *ra, std::vector<Column> &columns, std::vector<char> &line) {
  for (;;) {
    int16_t got = sGets_RA(ra, line.data(), kLineBytes);
    if (got == 1) return 2;
    if (got != 0) return 1;
    if (line[0] != '/' || !std::strchr(line.data(), ':')) return 0;
    std::string path = KeyOf(line.data());
    int32_t attribute = hResolveUMN_META(meta, -1, META_ATTRIB, path.c_str(), 1);
    if (attribute == -1) return 1;
    columns.push_back(Column{attribute, static_cast<int32_t>(columns.size())});
    if (static_cast<int32_t>(columns.size()) == kMostColumns) return 0;
  }
}

int16_t Import(META *meta, int32_t cls, const char *file) {
  std::vector<char> line(kLineBytes);
  sGenTokenUMN_META(meta, cls, -1, line.data(), kLineBytes);
  const char *colon = std::strchr(line.data(), ':');
  std::string prefix = std::string("ATTRIB:") + (colon ? colon + 1 : line.data()) + "/";

  std::vector<Column> columns;
  Reader reader{hCreat_RA(meta->ap, file)};
  if (!reader.ra || sGets_RA(reader.ra, line.data(), kLineBytes) != 0) return 1;
  if (stricmp_SYS(line.data(), kExportHeader) == 0) {
    if (sGets_RA(reader.ra, line.data(), kLineBytes) != 0) return 1;
    if (stricmp_SYS(KeyOf(line.data()).c_str(), "BASE_CLASS") != 0) {
      RegistErr_AP(meta->ap, 29922, "sImportTableCSV_META");
      SetParmS_AP(meta->ap, "%1", line.data());
      return 1;
    }
    int16_t status = ReadExportColumns(meta, reader.ra, columns, line);
    if (status == 2) return 0;
    if (status != 0) return 1;
  }
  reader.Close();

  Table table;
  table.ltb = hCreatFromFile_LTB(meta->ap, file, 0, 1, 0, "", nullptr);
  if (!table.ltb) return 1;
  std::vector<char> field(kFieldBytes);
  if (columns.empty()) {
    int32_t fields = lFields_LTB(table.ltb);
    for (int32_t f = 0; f < fields && static_cast<int32_t>(columns.size()) < kMostColumns; ++f) {
      if (sGetField_LTB(table.ltb, f, field.data(), kFieldBytes) != 0) return 1;
      std::string umn = prefix + field.data();
      if (umn.size() >= static_cast<size_t>(kUmnBytes)) umn.resize(kUmnBytes - 1);
      int32_t attribute = hResolveUMN_META(meta, -1, META_ATTRIB, umn.c_str(), 0);
      if (attribute != -1 && IsKind(meta, attribute, kMetaAttrib)) columns.push_back(Column{attribute, f});
    }
  }
  int32_t records = lRecords_LTB(table.ltb);
  for (int32_t r = 0; r < records; ++r) {
    if (sGetString_LTB(table.ltb, r, 0, field.data(), kFieldBytes) != 0) return 1;
    int32_t item = hCreateItem_META(meta, field.data(), cls);
    if (item == -1) return 1;
    for (const Column &column : columns) {
      if (sGetString_LTB(table.ltb, r, column.field, field.data(), kFieldBytes) != 0) return 1;
      if (sSetString_META(meta, item, column.attribute, field.data()) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace

// Whatever stopped the import (the readers' records, the setter's, or none
// for a file that is empty or ends early), the last record names the file
// and the class.
int16_t sImportTableCSV_META(META *meta, int32_t cls, const char *file) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(file != nullptr);
  if (!IsKind(meta, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (Import(meta, cls, file) == 0) return 0;
  const char *name = szMetaObjectName_META(meta, cls);
  RegistErr_AP(meta->ap, 29923, "sImportTableCSV_META");
  SetParmS_AP(meta->ap, "%1", file);
  SetParmS_AP(meta->ap, "%2", name ? name : "");
  return 1;
}
