// Keyed lookup tables: reading, views, lookups and the shared cache.
#include "ltb/ltb.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "dict/dict.h"
#include "gs/gs.h"
#include "ra/ra.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr uint32_t kTag_LTB = 0x34789320;
constexpr int32_t kDummy = -2147483647;

// The grid and key vectors of a table; views of kind 2 share their parent's.
struct Grid {
  VV *cells = nullptr;
  VV *keys = nullptr;
  ~Grid() {
    if (cells) Destr_VV(cells);
    if (keys) Destr_VV(keys);
  }
};

int16_t FillDummy(void *, void *run, int32_t n, int32_t, int32_t) {
  auto *e = static_cast<int32_t *>(run);
  for (int32_t i = 0; i < n; ++i) e[i] = kDummy;
  return 0;
}

// A grid of capacity records of fields cells, every element empty; null
// when a vector cannot be had.
std::shared_ptr<Grid> MakeGrid(AP *ap, int32_t capacity, int32_t fields) {
  auto grid = std::make_shared<Grid>();
  grid->cells = hCreat_VV(ap, kLong_GS, 0);
  grid->keys = hCreat_VV(ap, kLong_GS, 0);
  if (!grid->cells || !grid->keys) return nullptr;
  if (SetLn_VV(grid->cells, capacity * fields) || SetLn_VV(grid->keys, capacity)) return nullptr;
  if (capacity * fields > 0) sFastProcess_VV(grid->cells, nullptr, FillDummy, 0, -1, 1);
  if (capacity > 0) sFastProcess_VV(grid->keys, nullptr, FillDummy, 0, -1, 1);
  return grid;
}

struct KeyScan {
  int32_t id;
  int32_t found;
};

int16_t sFindKeyLTB(void *user, void *run, int32_t n, int32_t first, int32_t) {
  auto *scan = static_cast<KeyScan *>(user);
  const auto *e = static_cast<const int32_t *>(run);
  for (int32_t i = 0; i < n; ++i)
    if (e[i] == scan->id) {
      scan->found = first + i;
      return 1;
    }
  return 0;
}

}  // namespace

struct LTB {
  AP *ap = nullptr;
  DICT *dict = nullptr;
  std::shared_ptr<Grid> grid;
  VVV *cursor = nullptr;
  int32_t lineBase = 0;
  int32_t first = 0;  // a keyed view's record in the grid it shares
  int32_t records = 0;
  int32_t capacity = 0;
  int32_t fields = 0;
  std::vector<int32_t> names;
  char fileName[1040] = {};
  int32_t kind = 0;
  int16_t keyCase = 1;
  std::atomic<int32_t> views{0};
  LTB *parent = nullptr;
  uint32_t tag = kTag_LTB;
};

namespace {

// Byte classes and the splitter's machine.
enum Class : uint8_t { kOther, kWhite, kSep, kEsc, kQuote, kDoubled };
enum Action : uint8_t { kCopy, kSkip, kEnd, kClose, kAgain };
enum State : uint8_t { kStart, kField, kEscaped, kQuoted, kQuotedEsc, kAfterSep, kAfterWhite, kFirstDoubled, kDoubledIn };
struct Step {
  Action action;
  State next;
};
constexpr Step kMachine[9][6] = {
    /* start */ {{kAgain, kField}, {kSkip, kStart}, {kAgain, kField}, {kAgain, kField}, {kAgain, kField}, {kAgain, kField}},
    /* in field */ {{kCopy, kField}, {kSkip, kAfterWhite}, {kEnd, kAfterSep}, {kSkip, kEscaped}, {kSkip, kQuoted}, {kSkip, kFirstDoubled}},
    /* escaped */ {{kCopy, kField}, {kCopy, kField}, {kCopy, kField}, {kCopy, kField}, {kCopy, kField}, {kCopy, kField}},
    /* quoted */ {{kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuotedEsc}, {kSkip, kField}, {kSkip, kDoubledIn}},
    /* quoted escape */ {{kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuoted}, {kCopy, kQuoted}},
    /* after separator */ {{kAgain, kField}, {kSkip, kAfterSep}, {kEnd, kAfterSep}, {kAgain, kField}, {kAgain, kField}, {kAgain, kField}},
    /* after white */ {{kClose, kField}, {kSkip, kAfterWhite}, {kEnd, kAfterSep}, {kClose, kField}, {kClose, kField}, {kClose, kField}},
    /* first doubled */ {{kAgain, kQuoted}, {kAgain, kQuoted}, {kAgain, kQuoted}, {kAgain, kQuoted}, {kAgain, kQuoted}, {kCopy, kField}},
    /* doubled in quotes */ {{kAgain, kField}, {kAgain, kField}, {kAgain, kField}, {kAgain, kField}, {kAgain, kField}, {kCopy, kQuoted}},
};

struct Classes {
  uint8_t of[256] = {};
};

Classes MakeClasses(int16_t mode) {
  Classes c;
  if (mode == 0 || mode == 2) c.of[uint8_t{' '}] = c.of[uint8_t{'\t'}] = kWhite;
  if (mode == 1 || mode == 2) c.of[uint8_t{','}] = kSep;
  if (mode == 0 || mode == 2) c.of[uint8_t{'\\'}] = kEsc;
  c.of[uint8_t{'"'}] = mode == 1 ? kDoubled : kQuote;
  return c;
}

// Splits a line in place by the machine; at most capacity fields.
int16_t SplitLine(const Classes &classes, char *text, char **fields, int16_t capacity) {
  char *out = text;
  fields[0] = out;
  int16_t count = 0;
  State state = kStart;
  const char *in = text;
  for (;;) {
    if (!*in) break;
    const Step step = kMachine[state][classes.of[static_cast<unsigned char>(*in)]];
    state = step.next;
    switch (step.action) {
      case kCopy: *out++ = *in++; break;
      case kSkip: ++in; break;
      case kAgain: break;
      case kEnd:
      case kClose:
        // The output never overtakes the input: a close follows at least one
        // skipped white byte, an end consumes the separator.
        if (step.action == kEnd) ++in;
        *out++ = 0;
        if (++count == capacity) return capacity;
        fields[count] = out;
        break;
    }
  }
  *out = 0;
  return static_cast<int16_t>(count + 1);
}

void Upper(char *text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}

bool EqualCase(const char *a, const char *b, int16_t keyCase) {
  if (keyCase) return std::strcmp(a, b) == 0;
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
}

void Copy(char *out, int32_t size, const char *text) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

LTB *Check(LTB *table) {
  AssertTag_SYS(table, kTag_LTB);
  return table;
}

// Whether a split line is blank: one empty field.
bool Blank(int16_t count, char **fields) { return count == 1 && fields[0][0] == 0; }

// The file name as shown in messages: relative to the install's table folder.
std::string Shown(const char *name) {
  char out[1040];
  GetZovName_GS(name, "user\\csv", out, sizeof out);
  return out;
}

void KeyMissing(AP *ap, const char *key, const char *file, const char *function) {
  RegistErr_AP(ap, 21743, function);
  SetParmS_AP(ap, "%1", key);
  SetParmS_AP(ap, "%2", Shown(file).c_str());
}

// Fills a table from its (resolved) file.  0 or 1.
int16_t sReadLTB(LTB *t, int16_t headerMode, int16_t separatorMode, const char *key, const char *decryptKey) {
  TRACE_FRAME();
  Assert_SYS(headerMode == 0 || headerMode == 1);
  Assert_SYS(separatorMode >= 0 && separatorMode <= 2);
  // An encrypted table is decoded into a memory byte file first.
  struct Closer {
    RA *ra = nullptr;
    IBF *plain = nullptr;
    IBF *sealed = nullptr;
    ~Closer() {
      if (ra) Destr_RA(ra);
      if (plain) {
        plain->SetCloseMode(1);
        plain->Destroy();
      }
      if (sealed) sealed->Destroy();
    }
  } closer;
  if (decryptKey) {
    closer.sealed = IBF::ipCreate(t->fileName, 0);
    if (!closer.sealed) return 1;
    closer.plain = hCreatS_CRYPT(closer.sealed, decryptKey);
    if (!closer.plain) return 1;
    closer.ra = hCreatBF_RA(t->ap, closer.plain);
  } else {
    closer.ra = hCreat_RA(t->ap, t->fileName);
  }
  RA *ra = closer.ra;
  if (!ra) return 1;
  int32_t level = TraceFrame::lTop() - 1;
  std::string step = std::string("Reading [") + pcFileName_GS(static_cast<const char *>(t->fileName)) + "]...";
  ProgName_AP(t->ap, level, step.c_str(), 1);
  const Classes classes = MakeClasses(separatorMode);
  std::vector<char> line(kLineSize_LTB);
  std::vector<char *> parts(kMaxFields_LTB);
  // The header line: the first that is neither a comment nor blank.
  int32_t lineNo = 0;
  for (;;) {
    int16_t s = sGets_RA(ra, line.data(), kLineSize_LTB);
    if (s == 1) {
      RegistErr_AP(t->ap, 21610, "sReadLTB");
      SetParmS_AP(t->ap, "%1", t->fileName);
      return 1;
    }
    if (s != 0) return 1;
    ++lineNo;
    if (line[0] == '/') continue;
    std::vector<char> copy(line);
    int16_t n = SplitLine(classes, copy.data(), parts.data(), kMaxFields_LTB);
    if (Blank(n, parts.data())) continue;
    t->fields = n;
    t->lineBase = lineNo;
    break;
  }
  t->names.assign(static_cast<size_t>(t->fields), kDummy);
  int32_t lines = Len_RA(ra);
  if (lines < 0) return 1;
  t->capacity = *key ? 1 : lines;
  if (t->capacity > INT32_MAX / t->fields) return 1;
  // The empty grid's cursor goes before its vectors do.
  if (t->cursor) Destr_VVV(t->cursor);
  t->cursor = nullptr;
  t->grid = MakeGrid(t->ap, t->capacity, t->fields);
  if (!t->grid) return 1;
  t->cursor = hCreat_VVV(t->grid->cells, 1);
  if (!t->cursor) return 1;
  if (headerMode == 0) {
    Upper(line.data());
    int16_t n = SplitLine(classes, line.data(), parts.data(), kMaxFields_LTB);
    for (int16_t f = 0; f < n && f < t->fields; ++f) {
      TrimSpaceEx_GS(parts[static_cast<size_t>(f)], 3);
      t->names[static_cast<size_t>(f)] = lAddWord_DICT(t->dict, parts[static_cast<size_t>(f)]);
      if (t->names[static_cast<size_t>(f)] < 0) return 1;
    }
    // A header that is the file's last line leaves no records: an empty
    // table, or no record with the key.
    if (t->lineBase >= lines) {
      if (!*key) return 0;
      KeyMissing(t->ap, key, t->fileName, "sReadLTB");
      return 1;
    }
    if (Lnset_RA(ra, t->lineBase) != 0) return 1;
  } else {
    for (int32_t f = 0; f < t->fields; ++f) {
      std::string name = std::to_string(f);
      t->names[static_cast<size_t>(f)] = lAddWord_DICT(t->dict, name.c_str());
      if (t->names[static_cast<size_t>(f)] < 0) return 1;
    }
    if (Lnset_RA(ra, 0) != 0) return 1;
  }
  int32_t dataLine = 0;
  bool found = false;
  for (;;) {
    int16_t s = sGets_RA(ra, line.data(), kLineSize_LTB);
    if (s == 1) break;
    if (s != 0) return 1;
    ++dataLine;
    int16_t n = SplitLine(classes, line.data(), parts.data(), kMaxFields_LTB);
    if (Blank(n, parts.data())) continue;
    if (*key) {
      if (!EqualCase(parts[0], key, t->keyCase)) continue;
      t->lineBase += dataLine;
      found = true;
    }
    if (t->records >= t->capacity) break;  // never grows: the file changed under us
    const int32_t rowStart = t->records * t->fields;
    for (int16_t f = 0; f < n && f < t->fields; ++f) {
      char *text = parts[static_cast<size_t>(f)];
      if (!*text) continue;
      int32_t id = lAddWord_DICT(t->dict, text);
      if (id < 0) return 1;
      *static_cast<int32_t *>(pPtr_VVV(t->cursor, rowStart + f)) = id;
      if (f == 0) {
        if (!t->keyCase) Upper(text);
        int32_t k = lAddWord_DICT(t->dict, text);
        if (k < 0) return 1;
        SetE_VV(t->grid->keys, t->records, &k);
      }
    }
    ++t->records;
    if (*key) break;
    ProgUpdate_AP(t->ap, level, sPercent_RA(ra));
    if (bCheckStop_AP(t->ap, level)) return 1;
  }
  if (*key && !found) {
    KeyMissing(t->ap, key, t->fileName, "sReadLTB");
    return 1;
  }
  return 0;
}
}  // namespace

int16_t sSplitLine_LTB(char *text, char **fields, int16_t capacity, int16_t separatorMode) {
  Assert_SYS(text != nullptr && fields != nullptr && capacity >= 1);
  Assert_SYS(separatorMode >= 0 && separatorMode <= 2);
  return SplitLine(MakeClasses(separatorMode), text, fields, capacity);
}

namespace {

LTB *hCreatLTB(AP *ap, int16_t keyCase) {
  LTB *t = new LTB;
  t->ap = ap;
  t->keyCase = keyCase ? 1 : 0;
  return t;
}

// Resolves a table name to an existing file: 0 with the name in out, else
// error 21730 and 1.
int16_t ResolveName(AP *ap, const char *name, char *out, int32_t size, const char *function) {
  char withExt[1040];
  sFileExt_GS(name, "csv", withExt, sizeof withExt, 0);
  if (sFileExist_SYS(withExt)) {
    Copy(out, size, withExt);
    return 0;
  }
  if (sFindG_GS(withExt, "", 0, 14, 0, out, size) == 0) return 0;
  RegistErr_AP(ap, 21730, function);
  SetParmS_AP(ap, "%1", withExt);
  return 1;
}

}  // namespace

LTB *hCreat_LTB(AP *ap, int16_t keyCase) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  LTB *t = hCreatLTB(ap, keyCase);
  t->dict = hCreat_DICT(ap);
  if (!t->dict) {
    Destr_LTB(t);
    return nullptr;
  }
  t->grid = MakeGrid(ap, 0, 0);
  if (t->grid) t->cursor = hCreat_VVV(t->grid->cells, 1);
  if (!t->grid || !t->cursor) {
    Destr_LTB(t);
    return nullptr;
  }
  return t;
}

LTB *hCreatFromFile_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                        int16_t keyCase, const char *key, const char *decryptKey) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && key != nullptr);
  char resolved[1040];
  if (ResolveName(ap, name, resolved, sizeof resolved, "hCreatFromFile_LTB")) return nullptr;
  LTB *t = hCreat_LTB(ap, keyCase);
  if (!t) return nullptr;
  Copy(t->fileName, sizeof t->fileName, resolved);
  if (sReadLTB(t, headerMode, separatorMode, key, decryptKey)) {
    Destr_LTB(t);
    return nullptr;
  }
  return t;
}

namespace {

void DestroyShared(void *table) { Destr_LTB(static_cast<LTB *>(table)); }

constexpr const char *kSharedType = "CSV Shared Table";

// Where each table name has led: the name as a caller gave it, with the
// work folder of the time, to the file it was resolved to.  Kept among the
// application object's handles beside the tables themselves, it lets a
// later open of a name that was read find its table without looking for
// the file again, so that every lookup after the first stays in memory.
class SharedNames {
public:
  bool Find(const std::string &key, char *resolved, int32_t size) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = files_.find(key);
    if (found == files_.end()) return false;
    Copy(resolved, size, found->second.c_str());
    return true;
  }
  void Put(const std::string &key, const char *resolved) {
    std::lock_guard<std::mutex> hold(lock_);
    files_.emplace(key, resolved);
  }

private:
  std::mutex lock_;
  std::unordered_map<std::string, std::string> files_;
};

constexpr const char *kNamesType = "CSV Shared Table Names";

void DestroyNames(void *names) { delete static_cast<SharedNames *>(names); }

// The application object's names, or null while it has none.
SharedNames *Names(AP *ap) { return static_cast<SharedNames *>(hFindHandle_AP(ap, kNamesType, kNamesType)); }

// The names, made on the first table read; null when the handle table has
// no room (the tables are then looked for each time, as without them).
SharedNames *MakeNames(AP *ap) {
  if (SharedNames *names = Names(ap)) return names;
  int16_t errors = sNumErrors_AP(ap);
  auto *fresh = new SharedNames;
  if (sAddHandle_AP(ap, kNamesType, kNamesType, fresh, DestroyNames) != 0) {
    delete fresh;
    sClearErrTo_AP(ap, errors);
    return nullptr;
  }
  return Names(ap);
}

}  // namespace

LTB *hCreatShared_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                      int16_t keyCase, const char *key) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && key != nullptr);
  char resolved[1040];
  std::string asGiven;
  bool known = false;
  if (std::strchr(name, '\\')) {
    Copy(resolved, sizeof resolved, name);
  } else {
    // A relative name means another file in another work folder.
    char folder[1040];
    if (sGetWorkDir_SYS(folder, sizeof folder) == 0) {
      asGiven = std::string(name) + '\n' + folder;
      SharedNames *names = Names(ap);
      known = names && names->Find(asGiven, resolved, sizeof resolved);
    }
    if (!known && ResolveName(ap, name, resolved, sizeof resolved, "hCreatShared_LTB")) return nullptr;
  }
  auto *table = static_cast<LTB *>(hFindHandle_AP(ap, resolved, kSharedType));
  if (!table) {
    LTB *fresh = hCreat_LTB(ap, keyCase);
    if (!fresh) return nullptr;
    Copy(fresh->fileName, sizeof fresh->fileName, resolved);
    if (sReadLTB(fresh, headerMode, separatorMode, "", nullptr)) {
      Destr_LTB(fresh);
      return nullptr;
    }
    if (sAddHandle_AP(ap, resolved, kSharedType, fresh, DestroyShared)) {
      Destr_LTB(fresh);
      return nullptr;
    }
    table = static_cast<LTB *>(hFindHandle_AP(ap, resolved, kSharedType));
    Assert_SYS(table != nullptr);
  }
  if (!known && !asGiven.empty()) {
    if (SharedNames *names = MakeNames(ap)) names->Put(asGiven, resolved);
  }
  return hCreatVirtual_LTB(table, key);
}

LTB *hCreatVirtual_LTB(LTB *parent, const char *key) {
  TRACE_FRAME();
  Check(parent);
  Assert_SYS(key != nullptr);
  int32_t record = -1;
  if (*key) {
    record = lFindKey_LTB(parent, key);
    if (record < 0) {
      KeyMissing(parent->ap, key, parent->fileName, "hCreatVirtual_LTB");
      return nullptr;
    }
  }
  LTB *v = hCreatLTB(parent->ap, parent->keyCase);
  v->kind = 2;
  v->parent = parent;
  v->dict = parent->dict;
  v->grid = parent->grid;
  v->names = parent->names;
  v->lineBase = parent->lineBase;
  v->records = parent->records;
  v->capacity = parent->capacity;
  v->fields = parent->fields;
  std::memcpy(v->fileName, parent->fileName, sizeof v->fileName);
  parent->views.fetch_add(1);
  // A keyed view is a window of one record on the parent's grid: the
  // shared table's records never change, and a lookup then allocates no
  // storage of its own.
  if (record >= 0) {
    v->kind = 1;
    v->first = parent->first + record;
    v->records = v->capacity = 1;
  }
  v->cursor = hCreat_VVV(v->grid->cells, 0);
  if (!v->cursor) {
    Destr_LTB(v);
    return nullptr;
  }
  return v;
}

void Destr_LTB(LTB *table) {
  TRACE_FRAME();
  if (!table) return;
  Check(table);
  Assert_SYS(table->views.load() == 0);
  if (table->kind == 0) {
    if (table->dict) Destr_DICT(table->dict);
  } else {
    Assert_SYS(table->parent->views.fetch_sub(1) > 0);
  }
  if (table->cursor) Destr_VVV(table->cursor);
  table->cursor = nullptr;
  table->grid.reset();
  table->tag = 0;
  delete table;
}

int32_t lRecords_LTB(LTB *table) { return Check(table)->records; }
int32_t lFields_LTB(LTB *table) { return Check(table)->fields; }

int32_t lFindKey_LTB(LTB *table, const char *key) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(key != nullptr);
  char buffer[1024];
  Copy(buffer, sizeof buffer, key);
  if (!table->keyCase) Upper(buffer);
  int32_t id = lFindWord_DICT(table->dict, buffer);
  if (id < 0) return -1;
  if (table->records < 1) return -1;
  KeyScan scan{id, -1};
  sFastProcess_VV(table->grid->keys, &scan, sFindKeyLTB, table->first, table->records, 0);
  return scan.found < 0 ? -1 : scan.found - table->first;
}

int32_t lFindField_LTB(LTB *table, const char *name) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(name != nullptr);
  char buffer[128];
  Copy(buffer, sizeof buffer, name);
  Upper(buffer);
  int32_t id = lFindWord_DICT(table->dict, buffer);
  if (id < 0) return -1;
  for (int32_t f = 0; f < table->fields; ++f)
    if (table->names[static_cast<size_t>(f)] == id) return f;
  return -1;
}

int16_t bIsKeyField_LTB(LTB *table, int32_t field) {
  Check(table);
  return field == 0 ? 1 : 0;
}

int16_t sGetField_LTB(LTB *table, int32_t field, char *out, int32_t size) {
  Check(table);
  Assert_SYS(out != nullptr && size > 0 && field >= 0);
  out[0] = 0;
  if (field < table->fields && table->names[static_cast<size_t>(field)] != kDummy)
    Copy(out, size, szGetWord_DICT(table->dict, table->names[static_cast<size_t>(field)]));
  return 0;
}

int16_t sGetString_LTB(LTB *table, int32_t record, int32_t field, char *out, int32_t size) {
  Check(table);
  Assert_SYS(out != nullptr && size > 0 && record >= 0 && field >= 0);
  if (record >= table->records || field >= table->fields) return 0;
  int32_t id = kDummy;
  pGetE_VVV(table->cursor, (table->first + record) * table->fields + field, &id);
  if (id == kDummy)
    out[0] = 0;
  else
    Copy(out, size, szGetWord_DICT(table->dict, id));
  return 0;
}

int16_t sGetDouble_LTB(LTB *table, int32_t record, int32_t field, double *out) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(out != nullptr && record >= 0 && field >= 0);
  char buffer[100] = {};
  sGetString_LTB(table, record, field, buffer, sizeof buffer);
  TrimSpaceEx_GS(buffer, 3);
  if (!buffer[0]) return 0;
  double value = 0;
  if (sScan_GS(buffer, &value, kDouble_GS, 0) == 0 && value != GS_R8DM) {
    *out = value;
    return 0;
  }
  *out = GS_R8DM;
  RegistErr_AP(table->ap, 21732, "sGetDouble_LTB");
  SetParmS_AP(table->ap, "%1", buffer);
  SetParmL_AP(table->ap, "%2", field);
  SetParmL_AP(table->ap, "%3", record);
  SetParmS_AP(table->ap, "%4", table->fileName);
  return 1;
}

const char *szFileName_LTB(LTB *table) { return Check(table)->fileName; }

int32_t lRecLine_LTB(LTB *table, int32_t record) { return Check(table)->lineBase + record; }

int16_t sVerifyField_LTB(LTB *table, const char *name) {
  Check(table);
  if (lFindField_LTB(table, name) >= 0) return 0;
  RegistErr_AP(table->ap, 21731, "sVerifyField_LTB");
  SetParmS_AP(table->ap, "%1", name);
  SetParmS_AP(table->ap, "%2", table->fileName);
  return 1;
}

int32_t lSearch_LTB(LTB *table, int32_t first, int32_t field, const char *value) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(first >= 0 && value != nullptr);
  if (field < 0 || field >= table->fields || first >= table->records) return -1;
  char buffer[256];
  for (int32_t r = first; r < table->records; ++r) {
    int32_t keyCell = kDummy;
    pGetE_VVV(table->cursor, (table->first + r) * table->fields, &keyCell);
    if (keyCell == kDummy) continue;
    buffer[0] = 0;
    sGetString_LTB(table, r, field, buffer, 255);
    if (EqualCase(buffer, value, table->keyCase)) return r;
  }
  return -1;
}
