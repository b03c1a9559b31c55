// Finding the entry of an error number in the GER message files.  Each
// message file is read once per process into an index of its keys (where
// the line after each key line starts, and the key line's level); the index
// is made again when the file's size or write time changes.  A key the file
// does not hold is answered without opening it; one it holds opens a
// reader and puts it on the line after the key line.  Any number of threads
// may look messages up at once.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_file.h"
#include "ra/ra.h"
#include "sys/sys.h"

// The built-in message file: a program carries it packed as the static
// file QUARLEX.GER; one that carries none (test and tool programs) reads the
// data folder's copy that the build names.
#ifndef ZOV_BUILTIN_MESSAGE_FILE
#define ZOV_BUILTIN_MESSAGE_FILE ""
#endif

namespace {

constexpr int32_t kNameSize = 50;
constexpr int32_t kPathSize = 1040;
constexpr int32_t kKeyLineSize = 50;
constexpr int32_t kAppNameBytes = 44;

void LowerASCII(char *text) {
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

bool Exists(const std::string &path) { return !path.empty() && sFileExist_SYS(path.c_str()) == 1; }

// The built-in copy of a platform file, by its name without regard to case.
bool BuiltinFile(const char *name, std::string *found) {
  if (stricmp_SYS(name, "quarlex.ger") != 0) return false;
  // The program's own copy, then the one of the source tree it was built
  // from.
  char extracted[kPathSize];
  if (AP *ap = hGetGlobAP(); ap && sUseStaticFileGS(ap, "QUARLEX.GER", extracted, sizeof extracted) == 0) {
    *found = extracted;
    return true;
  }
  static const char kBuiltin[] = ZOV_BUILTIN_MESSAGE_FILE;
  if (!Exists(kBuiltin)) return false;
  *found = kBuiltin;
  return true;
}

// Finds a message file the way the platform searches its message-file
// folder ("ger" below the installation folder "QUARLEX"): mode 0 tries the
// name as given first, mode 1 searches only; a built-in file takes
// precedence over installed copies.  Path tags and qualifiers are not read:
// message file names carry none.
bool FindMessageFile(const char *name, int16_t mode, std::string *found) {
  const std::string given(name);
  size_t colon = given.find(':');
  bool drive = colon != std::string::npos && given.find_first_of("\\/") > colon;
  size_t afterDrive = drive ? colon + 1 : 0;
  if (afterDrive < given.size() && bIsSeparator_GS(given[afterDrive])) {
    // An absolute name is taken as it is, else its built-in copy.
    if (Exists(given)) {
      *found = given;
      return true;
    }
    return BuiltinFile(pcFileName_GS(name), found);
  }
  // A drive without a root loses the drive and the folder.
  std::string relative = drive ? std::string(pcFileName_GS(name)) : given;
  if (mode == 0 && Exists(given)) {
    *found = given;
    return true;
  }
  if (BuiltinFile(name, found)) return true;

  char folder[kPathSize];
  if (sGetEnv_SYS("QUARLEX", folder, sizeof folder) != 0) return false;
  std::string base(folder);
  if (!base.empty() && !bIsSeparator_GS(base.back())) base += '\\';
  base += "ger\\";
  if (Exists(base + relative)) {
    *found = base + relative;
    return true;
  }
  // The caller may have named the subfolder already.
  size_t last = relative.find_last_of("\\/");
  if (last != std::string::npos && stricmp_SYS(relative.substr(0, last).c_str(), "ger") == 0) {
    std::string path = base + relative.substr(last + 1);
    if (Exists(path)) {
      *found = path;
      return true;
    }
  }
  return false;
}

// The level of an entry: what follows the key token and the one blank,
// tab or ":" that ended it, read as a whole number; 0 when that is empty
// or not a number.
int16_t LevelOf(const char *keyLine) {
  const char *token = keyLine + std::strspn(keyLine, " \t");
  const char *rest = token + std::strcspn(token, " \t:=");
  if (*rest == ' ' || *rest == '\t' || *rest == ':') ++rest;
  if (!*rest) return 0;
  int16_t error = 0;
  int32_t value = Atol_GS(rest, &error);
  if (error) return 0;
  if (value < INT16_MIN || value > INT16_MAX) return 0;
  return static_cast<int16_t>(value);
}

enum class Search { Found, Missing, Failed };

// The keys of one message file: for the first line that each first word
// starts (read as the reader's key search reads it, in lines of at most
// kKeyLineSize - 1 bytes), where the next line starts and the level.
struct KeyPlace {
  int64_t position;
  int32_t line;
  int16_t level;
};

struct MessageIndex {
  int64_t size;
  int64_t written;  // last write time, seconds since 1970
  std::unordered_map<std::string, KeyPlace> keys;
};

// The size and last write time of a file: looked up by name, which needs
// no open, else as the text reader opens it.
bool Stamp(const std::string &path, int64_t *size, int64_t *written) {
  if (port::FileStamp(path, size, written)) return true;
  int fd = port::OpenShared(path, false, port::kShareRead, port::Disposition::OpenExisting);
  if (fd < 0) return false;
  bool ok = port::SizeOf(fd, size) && port::LastWriteTime(fd, written);
  port::Close(fd);
  return ok;
}

std::mutex &IndexLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<const MessageIndex>> &Indexes() {
  static auto *indexes = new std::map<std::string, std::shared_ptr<const MessageIndex>>;
  return *indexes;
}

// Reads the whole file through a reader, as a key search would.
std::shared_ptr<const MessageIndex> BuildIndex(AP *ap, const std::string &path, int64_t size,
                                               int64_t written) {
  RA *reader = hCreat_RA(ap, path.c_str());
  if (!reader) return nullptr;
  auto index = std::make_shared<MessageIndex>();
  index->size = size;
  index->written = written;
  char line[kKeyLineSize];
  while (sGets_RA(reader, line, sizeof line) == 0) {
    const char *word = line + std::strspn(line, " \t");
    std::string key(word, std::strcspn(word, " \t:="));
    if (key.empty() || index->keys.count(key)) continue;
    KeyPlace place{0, 0, LevelOf(line)};
    Tell_RA(reader, &place.position, &place.line);
    index->keys.emplace(std::move(key), place);
  }
  Destr_RA(reader);
  return index;
}

// The index of the file as it is now on disk, made when missing or out of
// date; null when the file cannot be read.
std::shared_ptr<const MessageIndex> IndexOf(AP *ap, const std::string &path) {
  int64_t size = -1;
  int64_t written = 0;
  // A file that cannot be looked at is left to the reader, which reports why.
  if (!Stamp(path, &size, &written)) size = -1;
  if (size >= 0) {
    std::lock_guard<std::mutex> guard(IndexLock());
    auto found = Indexes().find(path);
    if (found != Indexes().end() && found->second->size == size && found->second->written == written)
      return found->second;
  }
  std::shared_ptr<const MessageIndex> index = BuildIndex(ap, path, size, written);
  if (!index) return nullptr;
  std::lock_guard<std::mutex> guard(IndexLock());
  Indexes()[path] = index;
  return index;
}

// Finds the key in a message file; on Found the reader stands on the line
// after the key line.
Search SearchFile(AP *ap, const char *name, int16_t mode, const char *key, RA **reader, int16_t *level) {
  std::string path;
  if (!FindMessageFile(name, mode, &path)) return Search::Missing;
  std::shared_ptr<const MessageIndex> index = IndexOf(ap, path);
  if (!index) return Search::Failed;
  auto place = index->keys.find(key);
  if (place == index->keys.end()) return Search::Missing;
  RA *opened = hCreat_RA(ap, path.c_str());
  if (!opened) return Search::Failed;
  if (sSeek_RA(opened, place->second.position, place->second.line) != 0) {
    Destr_RA(opened);
    return Search::Failed;
  }
  *reader = opened;
  *level = place->second.level;
  return Search::Found;
}

}  // namespace

RA *GetErrAP(AP *ap, const char *key, int16_t fileIndex, int16_t *level) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  Assert_SYS(fileIndex >= -1 && fileIndex <= 9);
  RA *reader = nullptr;
  int16_t found = 0;
  Search result = Search::Missing;

  // The file registered for the index.
  if (fileIndex >= 0 && ap->messageFiles[fileIndex][0]) {
    char name[kNameSize];
    sFileExt_GS(ap->messageFiles[fileIndex], "ger", name, sizeof name, 0);
    LowerASCII(name);
    result = SearchFile(ap, name, 0, key, &reader, &found);
  }
  // The application's own file.
  if (result == Search::Missing) {
    char name[kNameSize];
    strcpy_GS(name, ap->name ? ap->name : "", kAppNameBytes + 1);
    strcat_GS(name, ".ger", sizeof name);
    LowerASCII(name);
    result = SearchFile(ap, name, 0, key, &reader, &found);
  }
  // The platform's own file.
  if (result == Search::Missing) result = SearchFile(ap, "quarlex.ger", 1, key, &reader, &found);

  if (result != Search::Found) return nullptr;
  if (level) *level = found;
  return reader;
}
