// INI values: records of dictionary words in a vector, and their text form.
#include "ini/ini.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "dict/dict.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "wa/wa.h"

// Each record holds dictionary word numbers for section, key and value, plus an element index. A
// record whose section is -1 is free and is skipped by every reader and writer here.
struct INI {
  AP *ap;
  MP *mp;
  DICT *dict;
  VV *records;
  VVV *cursor;  // write cursor on the records
  uint32_t tag;
  // No free record lies before this index, so that finding one costs each
  // record one look over all appends together; whatever frees a record
  // below it must lower it.
  int32_t freeFrom;
};

namespace {

constexpr int32_t kNameBuffer = 255;
constexpr int32_t kListBuffer = 512;
constexpr int16_t kListPieces = 32;
constexpr int16_t kSectionNames = 20;
constexpr int32_t kLineBuffer = 32768;
// Separators for section lists, so "A;B,C" and "A B C" both give three names.
constexpr char kListSeparators[] = " ;,\"\n";
// An INI holds at most this many records (a 16-bit count); a value beyond
// them is refused (error 26602).  The readers and writers count lines in
// 32 bits, since lines may repeat or replace records.
constexpr int32_t kMaxRecords = INT16_MAX;

void AssertINI(const INI *ini) { AssertTag_SYS(ini, kTag_INI); }

void Upper(char *text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

// Records are copied through the cursor's pointer with memcpy, so that callers work on a copy and
// store it back with Put.
INIRECORD Get(INI *ini, int32_t index) {
  INIRECORD record;
  std::memcpy(&record, pPtr_VVV(ini->cursor, index), sizeof record);
  return record;
}

void Put(INI *ini, int32_t index, const INIRECORD &record) {
  std::memcpy(pPtr_VVV(ini->cursor, index), &record, sizeof record);
}

// A section list split into names; the empty list gives none.
class SectionList {
public:
  // The list is copied into text_ and tokenised in place, which keeps the names valid for the
  // object's life. At most kSectionNames names are taken.
  explicit SectionList(const char *list) {
    Assert_SYS(list != nullptr);
    strcpy_GS(text_, list, sizeof text_);
    count_ = StrToken_GS_OBSOLETE(text_, kListSeparators, names_, kSectionNames);
  }
  int16_t Count() const { return count_; }
  char *Name(int16_t i) { return names_[i]; }

private:
  char text_[kNameBuffer] = {};
  char *names_[kSectionNames] = {};
  int16_t count_ = 0;
};

// Looks up one element; its record index or -1.
int32_t FindRecord(INI *ini, int32_t section, int32_t key, int32_t element) {
  // A section or key that is not in the dictionary (a negative word) cannot match. Free records
  // have section -1, so they never match a real section.
  if (section < 0 || key < 0) return -1;
  int32_t n = Len_VV(ini->records);
  for (int32_t i = 0; i < n; ++i) {
    INIRECORD r = Get(ini, i);
    if (r.section == section && r.key == key && r.element == element) return i;
  }
  return -1;
}

int16_t WriteRecord(INI *ini, WA *writer, const INIRECORD &r) {
  // The statuses of the pieces are combined with OR, so any failed write makes the result
  // non-zero.
  int16_t status = Puts_WA(writer, szGetWord_DICT(ini->dict, r.section));
  status |= Puts_WA(writer, ".");
  status |= Puts_WA(writer, szGetWord_DICT(ini->dict, r.key));
  // Element 0 is written without brackets, so section GRID, key SIZE, element 2 gives
  // GRID.SIZE[2]="value", and element 0 gives GRID.SIZE="value".
  if (r.element > 0) {
    char number[32];
    sFormatStr_GS(number, sizeof number, &r.element, kLong_GS, 0, 0);
    status |= Puts_WA(writer, "[");
    status |= Puts_WA(writer, number);
    status |= Puts_WA(writer, "]");
  }
  status |= Puts_WA(writer, "=\"");
  status |= Puts_WA(writer, szGetWord_DICT(ini->dict, r.value));
  status |= Putslf_WA(writer, "\"");
  return status;
}

void BadKey(INI *ini, int16_t number, const char *key) {
  RegistErr_AP(ini->ap, number, "sSetString_INI");
  SetParmS_AP(ini->ap, "%1", key);
}

}  // namespace

INI *hCreat_INI(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  MP *mp = hGethMP_AP(ap);
  auto *ini = static_cast<INI *>(IAlloc_MP(mp, sizeof(INI), "hCreat_INI", __FILE__, __LINE__, 0));
  if (!ini) return nullptr;
  std::memset(ini, 0, sizeof(INI));
  ini->ap = ap;
  ini->mp = mp;
  ini->dict = hCreat_DICT(ap);
  // The record vector's element type is the negated record size. Each later step runs only when
  // the one before succeeded.
  if (ini->dict) ini->records = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(INIRECORD)), 0);
  if (ini->records && SetLn_VV(ini->records, 0) == 0) ini->cursor = hCreat_VVV(ini->records, 1);
  // A missing cursor means some step failed, and whatever was created before it is torn down.
  if (!ini->cursor) {
    if (ini->records) Destr_VV(ini->records);
    if (ini->dict) Destr_DICT(ini->dict);
    Free_MP(mp, ini);
    return nullptr;
  }
  ini->tag = kTag_INI;
  return ini;
}

void Destr_INI(INI *ini) {
  TRACE_FRAME();
  AssertINI(ini);
  // The cursor is destroyed before the records it points into.
  Destr_VVV(ini->cursor);
  Destr_VV(ini->records);
  Destr_DICT(ini->dict);
  ini->tag = 0;
  Free_MP(ini->mp, ini);
}

void Clear_INI(INI *ini) {
  TRACE_FRAME();
  AssertINI(ini);
  sClear_DICT(ini->dict);
  FreeLock_VVV(ini->cursor);
  SetLn_VV(ini->records, 0);
  // With no records left, the free search may start at 0.
  ini->freeFrom = 0;
}

int32_t lRecords_INI(INI *ini) {
  AssertINI(ini);
  return Len_VV(ini->records);
}

const char *szGetString_INI(INI *ini, const char *section, const char *key, int32_t element) {
  TRACE_FRAME();
  AssertINI(ini);
  Assert_SYS(section != nullptr && key != nullptr);
  char s[kNameBuffer], k[kNameBuffer];
  strcpy_GS(s, section, kNameBuffer);
  strcpy_GS(k, key, kNameBuffer);
  // Names are stored in upper case, so lookups are case-blind. Names longer than the buffer are
  // cut off by strcpy_GS.
  Upper(s);
  Upper(k);
  int32_t i = FindRecord(ini, lFindWord_DICT(ini->dict, s), lFindWord_DICT(ini->dict, k), element);
  // Returns the dictionary's own text for the value, or null when no record matches.
  return i < 0 ? nullptr : szGetWord_DICT(ini->dict, Get(ini, i).value);
}

int16_t sSetStringNum_INI(INI *ini, const char *section, const char *key, int32_t element, const char *value) {
  TRACE_FRAME();
  AssertINI(ini);
  Assert_SYS(section != nullptr && key != nullptr && value != nullptr);
  Assert_SYS(element >= 0);
  char s[kNameBuffer], k[kNameBuffer];
  strcpy_GS(s, section, kNameBuffer);
  strcpy_GS(k, key, kNameBuffer);
  Upper(s);
  Upper(k);

  int32_t found = FindRecord(ini, lFindWord_DICT(ini->dict, s), lFindWord_DICT(ini->dict, k), element);
  if (found >= 0) {
    INIRECORD r = Get(ini, found);
    // An unchanged value returns 0 and leaves the dictionary alone.
    if (strcmp_SYS(szGetWord_DICT(ini->dict, r.value), value) == 0) return 0;
    // The new word is added before the old one is deleted, so that a failed add leaves the record
    // as it was.
    int32_t word = lAddWord_DICT(ini->dict, value);
    if (word < 0) return 1;
    sDelWord_DICT(ini->dict, r.value);
    r.value = word;
    Put(ini, found, r);
    FreeLock_VVV(ini->cursor);
    // Compaction renumbers the dictionary's words and calls CompactCallbackINI with this INI, so
    // every record follows its words.
    sCompact_DICT(ini->dict, ini, CompactCallbackINI);
    return 0;
  }

  int32_t words[3] = {lAddWord_DICT(ini->dict, s), -1, -1};
  if (words[0] >= 0) words[1] = lAddWord_DICT(ini->dict, k);
  if (words[1] >= 0) words[2] = lAddWord_DICT(ini->dict, value);
  // On failure, deletes each word number obtained above and returns 1.
  auto release = [&]() -> int16_t {
    for (int32_t w : words)
      if (w >= 0) sDelWord_DICT(ini->dict, w);
    return 1;
  };
  if (words[2] < 0) return release();

  int32_t n = Len_VV(ini->records);
  int32_t slot = -1;
  // The search starts at freeFrom and takes the first free record, which keeps the rule that none
  // lies before it.
  for (int32_t i = ini->freeFrom; i < n && slot < 0; ++i)
    if (Get(ini, i).section == -1) slot = i;
  if (slot < 0) {
    if (n >= kMaxRecords) {
      RegistErr_AP(ini->ap, 26602, "sSetStringNum_INI");
      SetParmS_AP(ini->ap, "%1", s);
      SetParmS_AP(ini->ap, "%2", k);
      SetParmL_AP(ini->ap, "%3", kMaxRecords);
      // When the vector is full there is no free record below n, so later searches skip the whole
      // vector.
      ini->freeFrom = n;
      return release();
    }
    FreeLock_VVV(ini->cursor);
    if (SetLn_VV(ini->records, n + 1) != 0) return release();
    slot = n;
  }
  Put(ini, slot, INIRECORD{words[0], words[1], element, words[2]});
  // No free record lies at or before the new slot, so the next search begins after it.
  ini->freeFrom = slot + 1;
  return 0;
}

int16_t sSetString_INI(INI *ini, const char *section, const char *key, const char *value) {
  TRACE_FRAME();
  AssertINI(ini);
  Assert_SYS(section != nullptr && key != nullptr && value != nullptr);
  char name[kNameBuffer];
  strcpy_GS(name, key, kNameBuffer);
  // "NAME" sets element 0, "NAME[3]" sets element 3, and "NAME[*]" sets one element per
  // comma-separated piece of the value. Text after ']' is ignored.
  char *open = std::strchr(name, '[');
  if (!open) return sSetStringNum_INI(ini, section, name, 0, value);
  char *close = std::strchr(open + 1, ']');
  if (!close) {
    BadKey(ini, 26600, key);
    return 1;
  }
  *open = 0;
  *close = 0;
  const char *part = open + 1;
  if (part[0] == '*') {
    char list[kListBuffer];
    strcpy_GS(list, value, kListBuffer);
    // Blanks and tabs are removed before splitting, so " a, b ,c" sets elements 0, 1 and 2 to a, b
    // and c. Pieces before a failing one stay set.
    RemoveChars_GS(list, " \t");
    char *pieces[kListPieces];
    int16_t count = sCommaTok2_GS(list, pieces, kListPieces);
    for (int16_t i = 0; i < count; ++i)
      if (sSetStringNum_INI(ini, section, name, i, pieces[i])) return 1;
    return 0;
  }
  int32_t element = -1;
  // An empty index, one that is not a number, or a negative one registers error 26601.
  if (part[0] == 0 || sAtol_GS(part, &element) != 0 || element < 0) {
    BadKey(ini, 26601, key);
    return 1;
  }
  return sSetStringNum_INI(ini, section, name, element, value);
}

int32_t sWriteWA_INI(INI *ini, WA *writer, const char *sections) {
  TRACE_FRAME();
  AssertINI(ini);
  Assert_SYS(writer != nullptr && sections != nullptr);
  SectionList list(sections);
  int32_t n = Len_VV(ini->records);
  // An empty list writes every record that is not free. The return value is then the length of the
  // record vector, not the number of lines.
  if (list.Count() == 0) {
    for (int32_t i = 0; i < n; ++i) {
      INIRECORD r = Get(ini, i);
      if (r.section != -1) WriteRecord(ini, writer, r);
    }
    return n;
  }
  int32_t lines = 0;
  // Sections are written in list order, and a name given twice is written twice.
  for (int16_t s = 0; s < list.Count(); ++s) {
    char name[kNameBuffer];
    strcpy_GS(name, list.Name(s), kNameBuffer);
    Upper(name);
    int32_t word = lFindWord_DICT(ini->dict, name);
    if (word < 0) continue;
    for (int32_t i = 0; i < n; ++i) {
      INIRECORD r = Get(ini, i);
      if (r.section != word) continue;
      WriteRecord(ini, writer, r);
      ++lines;
    }
  }
  return lines;
}

int32_t sReadRA_INI(INI *ini, RA *reader, const char *sections) {
  TRACE_FRAME();
  AssertINI(ini);
  Assert_SYS(reader != nullptr && sections != nullptr);
  SectionList list(sections);
  std::vector<char> buffer(kLineBuffer);
  char current[kNameBuffer] = {};
  int32_t taken = 0;
  while (sGets_RA(reader, buffer.data(), kLineBuffer) == 0) {
    char *line = buffer.data();
    pcStripString_GS(line, '/');
    // A line "[Grid]" makes GRID the section for the following keys that have no section of their
    // own. The closing bracket is dropped if present.
    if (line[0] == '[' && line[1] != 0) {
      strcpy_GS(current, line + 1, kNameBuffer);
      size_t n = std::strlen(current);
      if (n > 0 && current[n - 1] == ']') current[n - 1] = 0;
      continue;
    }
    char *equals = std::strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    char *value = equals + 1;
    char full[kNameBuffer];
    // A key with no dot is qualified by the current section. With no current section and no dot
    // the line is skipped below.
    if (!std::strchr(line, '.') && current[0]) {
      strcpy_GS(full, current, kNameBuffer);
      strcat_GS(full, ".", kNameBuffer);
      strcat_GS(full, line, kNameBuffer);
    } else {
      strcpy_GS(full, line, kNameBuffer);
    }
    char *dot = std::strchr(full, '.');
    if (!dot) continue;
    // Section and key are both upper-cased before the split. After "[Grid]", the line cell = "25"
    // becomes section GRID, key CELL and value 25 once the blanks and quotes are removed.
    Upper(full);
    *dot = 0;
    char *key = dot + 1;
    RemoveSpace_GS(full);
    RemoveSpace_GS(key);
    TrimSpaceEx_GS(value, 3);
    size_t length = std::strlen(value);
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
      value[length - 1] = 0;
      ++value;
    }
    // The filter compares case-blind, so list names need not be upper case.
    if (list.Count() > 0) {
      bool listed = false;
      for (int16_t s = 0; s < list.Count() && !listed; ++s) listed = stricmp_SYS(full, list.Name(s)) == 0;
      if (!listed) continue;
    }
    // The line counts as taken whatever sSetString_INI returns.
    sSetString_INI(ini, full, key, value);
    ++taken;
  }
  return taken;
}

int16_t sAppend_INI(INI *destination, INI *source, const char *sections) {
  TRACE_FRAME();
  AssertINI(destination);
  AssertINI(source);
  Assert_SYS(sections != nullptr && destination != source);
  SectionList list(sections);
  int32_t n = Len_VV(source->records);
  // Each record is copied by its texts through sSetStringNum_INI, so an existing key in the
  // destination gets its value replaced. The first failure returns 1 and keeps the copies made
  // before it.
  auto copy = [&](const INIRECORD &r) {
    return sSetStringNum_INI(destination, szGetWord_DICT(source->dict, r.section),
                             szGetWord_DICT(source->dict, r.key), r.element, szGetWord_DICT(source->dict, r.value));
  };
  if (list.Count() == 0) {
    for (int32_t i = 0; i < n; ++i) {
      INIRECORD r = Get(source, i);
      if (r.section != -1 && copy(r)) return 1;
    }
    return 0;
  }
  for (int16_t s = 0; s < list.Count(); ++s) {
    char name[kNameBuffer];
    strcpy_GS(name, list.Name(s), kNameBuffer);
    int32_t word = lFindWord_DICT(source->dict, name);
    if (word < 0) continue;
    for (int32_t i = 0; i < n; ++i) {
      INIRECORD r = Get(source, i);
      if (r.section == word && copy(r)) return 1;
    }
  }
  return 0;
}

int16_t sCopy_INI(INI *destination, INI *source) {
  TRACE_FRAME();
  AssertINI(destination);
  AssertINI(source);
  // Copying an INI onto itself is a no-op. This test must come first, since sAppend_INI asserts
  // that the two handles differ.
  if (destination == source) return 0;
  Clear_INI(destination);
  return sAppend_INI(destination, source, "");
}

// Adapter between the dictionary's compaction and RemapRecordsINI, with the INI passed as user
// data.
int16_t CompactCallbackINI(void *ini, VV *oldNumbers, VVV *, VV *newNumbers, VVV *) {
  RemapRecordsINI(static_cast<INI *>(ini), oldNumbers, newNumbers);
  return 0;
}

void RemapRecordsINI(INI *ini, VV *oldNumbers, VV *newNumbers) {
  TRACE_FRAME();
  AssertINI(ini);
  int32_t count = Len_VV(oldNumbers);
  Assert_SYS(Len_VV(newNumbers) == count);
  std::vector<int32_t> before(static_cast<size_t>(count)), after(static_cast<size_t>(count));
  // If either number list cannot be read, the records are left untouched.
  if (count > 0 && (Getr_VV(oldNumbers, 0, count, before.data(), kLong_GS) != 0 ||
                    Getr_VV(newNumbers, 0, count, after.data(), kLong_GS) != 0))
    return;
  auto map = [&](int32_t word) {
    if (word == -1) return word;
    // The binary search needs oldNumbers in ascending order. Words not in the list, and -1 on free
    // records, keep their number.
    auto it = std::lower_bound(before.begin(), before.end(), word);
    return it != before.end() && *it == word ? after[static_cast<size_t>(it - before.begin())] : word;
  };
  int32_t n = Len_VV(ini->records);
  for (int32_t i = 0; i < n; ++i) {
    INIRECORD r = Get(ini, i);
    r.section = map(r.section);
    r.key = map(r.key);
    r.value = map(r.value);
    Put(ini, i, r);
  }
  FreeLock_VVV(ini->cursor);
}
