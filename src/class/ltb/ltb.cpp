// Keyed lookup tables: reading, views, lookups and the shared cache.
#include "ltb/ltb.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "dict/dict.h"
#include "gs/gs.h"
#include "port/port_file.h"
#include "ra/ra.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr uint32_t kTag_LTB = 0x34789320;
constexpr int32_t kDummy = -2147483647;

// Texts looked up without copying them into keys of their own.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextMap = std::unordered_map<std::string, std::vector<int32_t>, TextHash, std::equal_to<>>;
using TextIndex = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;

// The grid of a table as it was read, shared by the table and all of its
// views: the cell and key vectors, the field names and the indexes of its
// lookups.  A read table never changes: its cells are then kept in one
// stretch of memory that every view reads in place, and an index is built
// once, at its first use, under the lock, and published whole, so that
// views on several threads read both without a lock.
struct Grid {
  VV *cells = nullptr;
  VV *keys = nullptr;
  std::vector<int32_t> names;  // the field names' word numbers
  TextIndex fields;            // a field name's text -> its first field
  int32_t records = 0;         // records read into the grid
  int16_t keyCase = 1;
  std::mutex lock;
  // A key's text (as the key vector holds it) -> its first record.
  std::unique_ptr<TextIndex> keyIndex;
  std::atomic<const TextIndex *> keyReady{nullptr};
  // Per field: the cell text as a search compares it (cut to 254 bytes,
  // upper-cased when keys ignore case) -> its records in order, those with
  // an empty key left out.
  std::vector<std::unique_ptr<TextMap>> fieldIndex;
  std::unique_ptr<std::atomic<const TextMap *>[]> fieldReady;
  ~Grid() {
    if (cells) Destr_VV(cells);
    if (keys) Destr_VV(keys);
  }
  // The word number of a cell of a read table.
  int32_t Cell(int32_t index) const { return static_cast<const int32_t *>(pGetMemory_VV(cells))[index]; }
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
  grid->names.assign(static_cast<size_t>(fields), kDummy);
  grid->fieldIndex.resize(static_cast<size_t>(fields));
  grid->fieldReady = std::make_unique<std::atomic<const TextMap *>[]>(static_cast<size_t>(fields));
  for (int32_t f = 0; f < fields; ++f) grid->fieldReady[static_cast<size_t>(f)].store(nullptr);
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

// Records each key's first record.
struct KeyIndexing {
  DICT *dict;
  TextIndex *index;
};

int16_t sIndexKeysLTB(void *user, void *run, int32_t n, int32_t first, int32_t) {
  auto *indexing = static_cast<KeyIndexing *>(user);
  const auto *e = static_cast<const int32_t *>(run);
  for (int32_t i = 0; i < n; ++i)
    if (e[i] != kDummy) indexing->index->emplace(szGetWord_DICT(indexing->dict, e[i]), first + i);
  return 0;
}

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
  std::string ownFile;       // a table's resolved file name
  const char *fileName = "";  // the table's, or for a view its parent's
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

// Ends the reading of a table: its writing cursor goes and its cells move
// into one stretch of memory, read in place from then on.  0 or 1.
int16_t Seal(LTB *t) {
  if (t->cursor) Destr_VVV(t->cursor);
  t->cursor = nullptr;
  return sMakeMemBased_VV(t->grid->cells) == 0 ? 0 : 1;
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
  int32_t lines = Len_RA(ra);
  if (lines < 0) return 1;
  t->capacity = *key ? 1 : lines;
  if (t->capacity > INT32_MAX / t->fields) return 1;
  // The empty grid's cursor goes before its vectors do.
  if (t->cursor) Destr_VVV(t->cursor);
  t->cursor = nullptr;
  t->grid = MakeGrid(t->ap, t->capacity, t->fields);
  if (!t->grid) return 1;
  t->grid->keyCase = t->keyCase;
  std::vector<int32_t> &names = t->grid->names;
  t->cursor = hCreat_VVV(t->grid->cells, 1);
  if (!t->cursor) return 1;
  if (headerMode == 0) {
    Upper(line.data());
    int16_t n = SplitLine(classes, line.data(), parts.data(), kMaxFields_LTB);
    for (int16_t f = 0; f < n && f < t->fields; ++f) {
      TrimSpaceEx_GS(parts[static_cast<size_t>(f)], 3);
      names[static_cast<size_t>(f)] = lAddWord_DICT(t->dict, parts[static_cast<size_t>(f)]);
      if (names[static_cast<size_t>(f)] < 0) return 1;
    }
  } else {
    for (int32_t f = 0; f < t->fields; ++f) {
      std::string name = std::to_string(f);
      names[static_cast<size_t>(f)] = lAddWord_DICT(t->dict, name.c_str());
      if (names[static_cast<size_t>(f)] < 0) return 1;
    }
  }
  for (int32_t f = 0; f < t->fields; ++f)
    if (names[static_cast<size_t>(f)] != kDummy)
      t->grid->fields.emplace(szGetWord_DICT(t->dict, names[static_cast<size_t>(f)]), f);
  if (headerMode == 0) {
    // A header that is the file's last line leaves no records: an empty
    // table, or no record with the key.
    if (t->lineBase >= lines) {
      if (!*key) return Seal(t);
      KeyMissing(t->ap, key, t->fileName, "sReadLTB");
      return 1;
    }
    if (Lnset_RA(ra, t->lineBase) != 0) return 1;
  } else {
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
    t->grid->records = t->records;
    if (*key) break;
    ProgUpdate_AP(t->ap, level, sPercent_RA(ra));
    if (bCheckStop_AP(t->ap, level)) return 1;
  }
  if (*key && !found) {
    KeyMissing(t->ap, key, t->fileName, "sReadLTB");
    return 1;
  }
  return Seal(t);
}
}  // namespace

int16_t sSplitLine_LTB(char *text, char **fields, int16_t capacity, int16_t separatorMode) {
  Assert_SYS(text != nullptr && fields != nullptr && capacity >= 1);
  Assert_SYS(separatorMode >= 0 && separatorMode <= 2);
  return SplitLine(MakeClasses(separatorMode), text, fields, capacity);
}

namespace {

// The resolved file name of a table, kept as the reader's fixed buffer
// would keep it.
void SetFile(LTB *t, const char *name) {
  char cut[1040];
  Copy(cut, sizeof cut, name);
  t->ownFile = cut;
  t->fileName = t->ownFile.c_str();
}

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
  SetFile(t, resolved);
  if (sReadLTB(t, headerMode, separatorMode, key, decryptKey)) {
    Destr_LTB(t);
    return nullptr;
  }
  return t;
}

namespace {

void DestroyShared(void *table) { Destr_LTB(static_cast<LTB *>(table)); }

constexpr const char *kSharedType = "CSV Shared Table";

// Where each table name has led in the present work folder: the name as a
// caller gave it, to the shared table read from the file it was resolved
// to.  Kept among the application object's handles beside the tables
// themselves (handles go all at once, so a table outlives its entry), it
// lets a later open of a name that was read find its table without looking
// for the file again, so that every lookup after the first stays in
// memory.  The names are kept for one work folder, told by the platform's
// count of work-folder changes: when the folder changes they are forgotten
// and looked for anew.
struct SharedNames {
  AP *ap = nullptr;
  uint64_t folder = 0;
  std::unordered_map<std::string, LTB *, TextHash, std::equal_to<>> tables;
};

// Every application object's names, by the object, so that a lookup does
// not walk the handle list; an entry goes when its names are destroyed.
struct NameRegistry {
  std::mutex lock;
  std::unordered_map<const AP *, SharedNames *> of;
};

NameRegistry &Registry() {
  static auto *registry = new NameRegistry;  // outlives every static destructor
  return *registry;
}

constexpr const char *kNamesType = "CSV Shared Table Names";

// Whether a resolved name lies in the work folder: no root and no drive.
bool Relative(const char *name) { return name[0] != '/' && name[0] != '\\' && !std::strchr(name, ':'); }

void DestroyNames(void *handle) {
  auto *names = static_cast<SharedNames *>(handle);
  NameRegistry &registry = Registry();
  {
    std::lock_guard<std::mutex> hold(registry.lock);
    auto found = registry.of.find(names->ap);
    if (found != registry.of.end() && found->second == names) registry.of.erase(found);
  }
  delete names;
}

// The shared table a name led to in this work folder, or null.
LTB *FindName(AP *ap, std::string_view name, uint64_t folder) {
  NameRegistry &registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto names = registry.of.find(ap);
  if (names == registry.of.end() || names->second->folder != folder) return nullptr;
  auto found = names->second->tables.find(name);
  return found == names->second->tables.end() ? nullptr : found->second;
}

// Remembers where a name led.  The names are made on the first table read
// and kept as a handle; when the handle table has no room the tables are
// looked for each time, as without them.
void PutName(AP *ap, std::string_view name, uint64_t folder, LTB *table) {
  NameRegistry &registry = Registry();
  for (int pass = 0; pass < 2; ++pass) {
    {
      std::lock_guard<std::mutex> hold(registry.lock);
      auto names = registry.of.find(ap);
      if (names != registry.of.end()) {
        SharedNames &kept = *names->second;
        if (kept.folder != folder) {
          kept.tables.clear();
          kept.folder = folder;
        }
        kept.tables.emplace(name, table);
        return;
      }
    }
    if (pass) return;
    // Outside the registry's lock: the handle table destroys a duplicate
    // at once.
    int16_t errors = sNumErrors_AP(ap);
    auto *fresh = new SharedNames;
    fresh->ap = ap;
    fresh->folder = folder;
    if (sAddHandle_AP(ap, kNamesType, kNamesType, fresh, DestroyNames) != 0) {
      delete fresh;
      sClearErrTo_AP(ap, errors);
      return;
    }
    auto *kept = static_cast<SharedNames *>(hFindHandle_AP(ap, kNamesType, kNamesType));
    std::lock_guard<std::mutex> hold(registry.lock);
    if (kept) registry.of.emplace(ap, kept);
  }
}

}  // namespace

LTB *hCreatShared_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                      int16_t keyCase, const char *key) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && key != nullptr);
  // A relative name means another file in another work folder.
  const bool searched = std::strchr(name, '\\') == nullptr;
  const uint64_t folder = port::WorkDirGeneration();
  if (searched) {
    if (LTB *table = FindName(ap, name, folder)) return hCreatVirtual_LTB(table, key);
  }
  char resolved[1040];
  if (!searched)
    Copy(resolved, sizeof resolved, name);
  else if (ResolveName(ap, name, resolved, sizeof resolved, "hCreatShared_LTB"))
    return nullptr;
  // A table found in the work folder is cached under the folder as well:
  // the same relative name in another folder is another file.
  std::string cached = resolved;
  if (searched && Relative(resolved)) {
    char work[1040];
    if (sGetWorkDir_SYS(work, sizeof work) == 0) cached = std::string(work) + resolved;
  }
  auto *table = static_cast<LTB *>(hFindHandle_AP(ap, cached.c_str(), kSharedType));
  if (!table) {
    LTB *fresh = hCreat_LTB(ap, keyCase);
    if (!fresh) return nullptr;
    SetFile(fresh, resolved);
    if (sReadLTB(fresh, headerMode, separatorMode, "", nullptr)) {
      Destr_LTB(fresh);
      return nullptr;
    }
    if (sAddHandle_AP(ap, cached.c_str(), kSharedType, fresh, DestroyShared)) {
      Destr_LTB(fresh);
      return nullptr;
    }
    table = static_cast<LTB *>(hFindHandle_AP(ap, cached.c_str(), kSharedType));
    Assert_SYS(table != nullptr);
  }
  if (searched) PutName(ap, name, folder, table);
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
  v->lineBase = parent->lineBase;
  v->records = parent->records;
  v->capacity = parent->capacity;
  v->fields = parent->fields;
  v->fileName = parent->fileName;
  parent->views.fetch_add(1);
  // A keyed view is a window of one record on the parent's grid: the
  // shared table's records never change, and a lookup then allocates no
  // storage of its own.
  if (record >= 0) {
    v->kind = 1;
    v->first = parent->first + record;
    v->records = v->capacity = 1;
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

namespace {

// The grid's key index, built at its first use.
const TextIndex &KeyIndex(Grid &grid, DICT *dict) {
  if (const auto *ready = grid.keyReady.load(std::memory_order_acquire)) return *ready;
  std::lock_guard<std::mutex> hold(grid.lock);
  if (!grid.keyIndex) {
    auto index = std::make_unique<TextIndex>();
    index->reserve(static_cast<size_t>(grid.records));
    KeyIndexing indexing{dict, index.get()};
    if (grid.records > 0) sFastProcess_VV(grid.keys, &indexing, sIndexKeysLTB, 0, grid.records, 0);
    grid.keyIndex = std::move(index);
    grid.keyReady.store(grid.keyIndex.get(), std::memory_order_release);
  }
  return *grid.keyIndex;
}

}  // namespace

int32_t lFindKey_LTB(LTB *table, const char *key) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(key != nullptr);
  char buffer[1024];
  Copy(buffer, sizeof buffer, key);
  if (!table->keyCase) Upper(buffer);
  if (table->records < 1) return -1;
  // A table or a view of all of it finds the first record of a key in the
  // index; a record view looks at its own record.
  if (table->first == 0 && table->records == table->grid->records) {
    const TextIndex &index = KeyIndex(*table->grid, table->dict);
    auto found = index.find(std::string_view(buffer));
    return found == index.end() ? -1 : found->second;
  }
  int32_t id = lFindWord_DICT(table->dict, buffer);
  if (id < 0) return -1;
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
  const TextIndex &fields = table->grid->fields;
  auto found = fields.find(std::string_view(buffer));
  return found == fields.end() ? -1 : found->second;
}

int16_t bIsKeyField_LTB(LTB *table, int32_t field) {
  Check(table);
  return field == 0 ? 1 : 0;
}

int16_t sGetField_LTB(LTB *table, int32_t field, char *out, int32_t size) {
  Check(table);
  Assert_SYS(out != nullptr && size > 0 && field >= 0);
  out[0] = 0;
  const std::vector<int32_t> &names = table->grid->names;
  if (field < table->fields && names[static_cast<size_t>(field)] != kDummy)
    Copy(out, size, szGetWord_DICT(table->dict, names[static_cast<size_t>(field)]));
  return 0;
}

int16_t sGetString_LTB(LTB *table, int32_t record, int32_t field, char *out, int32_t size) {
  Check(table);
  Assert_SYS(out != nullptr && size > 0 && record >= 0 && field >= 0);
  if (record >= table->records || field >= table->fields) return 0;
  const int32_t id = table->grid->Cell((table->first + record) * table->fields + field);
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

namespace {

// Longest text of a cell that a search compares (the rest is cut).
constexpr size_t kSearchBytes = 254;

// The index of a field's values, built at its first search.
const TextMap &FieldIndex(LTB *table, int32_t field) {
  Grid &grid = *table->grid;
  std::atomic<const TextMap *> &ready = grid.fieldReady[static_cast<size_t>(field)];
  if (const TextMap *index = ready.load(std::memory_order_acquire)) return *index;
  std::lock_guard<std::mutex> hold(grid.lock);
  std::unique_ptr<TextMap> &slot = grid.fieldIndex[static_cast<size_t>(field)];
  if (!slot) {
    auto index = std::make_unique<TextMap>();
    std::string text;
    for (int32_t r = 0; r < grid.records; ++r) {
      if (grid.Cell(r * table->fields) == kDummy) continue;
      const int32_t cell = grid.Cell(r * table->fields + field);
      text.assign(cell == kDummy ? "" : szGetWord_DICT(table->dict, cell));
      if (text.size() > kSearchBytes) text.resize(kSearchBytes);
      if (!grid.keyCase) Upper(text.data());
      (*index)[text].push_back(r);
    }
    slot = std::move(index);
    ready.store(slot.get(), std::memory_order_release);
  }
  return *slot;
}

}  // namespace

int32_t lSearch_LTB(LTB *table, int32_t first, int32_t field, const char *value) {
  TRACE_FRAME();
  Check(table);
  Assert_SYS(first >= 0 && value != nullptr);
  if (field < 0 || field >= table->fields || first >= table->records) return -1;
  // A cell is compared by its first 254 bytes: a longer value equals none.
  char buffer[kSearchBytes + 1];
  size_t length = std::strlen(value);
  if (length > kSearchBytes) return -1;
  std::memcpy(buffer, value, length + 1);
  if (!table->keyCase) Upper(buffer);
  const TextMap &index = FieldIndex(table, field);
  auto found = index.find(std::string_view(buffer, length));
  if (found == index.end()) return -1;
  // The records holding the value, in order: the first in the table's
  // window at or after the first asked for.
  const std::vector<int32_t> &records = found->second;
  auto at = std::lower_bound(records.begin(), records.end(), table->first + first);
  if (at == records.end() || *at >= table->first + table->records) return -1;
  return *at - table->first;
}
