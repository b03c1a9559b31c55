// Finding the entry of an error number in the GER message files.  Each
// message file is read once per process into an index of its keys (where
// the line after each key line starts, and the key line's level); a small
// file's bytes and lines are kept with its index.  The index is made again
// when the file found by the search is no longer the one it was made of
// (size, write time in nanoseconds, device and inode, all from the search's
// own look at the file).  A key the file does not hold is answered without
// opening it; one it holds is answered from the kept lines, or with a text
// reader on the kept bytes, or else opens a reader on the file and puts it
// on the line after the key line.  Any number of threads may look messages
// up at once.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "ap/ap_gerfiles.h"
#include "bf/bf.h"
#include "bf/bfobj.h"
#include "gs/gs.h"
#include "gs/gs_filename.h"
#include "port/port_file.h"
#include "port/port_fileops.h"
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
// Files up to this size keep their lines in memory with their index.
constexpr int64_t kKeptFileSize = 256 * 1024;

void LowerASCII(char *text) {
  for (; *text; ++text)
    if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text - 'A' + 'a');
}

// What one look at a file tells of it: an index made of the file holds
// while these stay the same.
struct FileIdentity {
  int64_t size = -1;  // -1: unknown, the index is made again on every look-up
  int64_t writtenNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;

  bool Known() const { return size >= 0; }
  bool operator==(const FileIdentity &other) const {
    return size == other.size && writtenNs == other.writtenNs && device == other.device && inode == other.inode;
  }
};

// Whether a file (not a folder) of that name exists, as sFileExist_SYS
// answers it (qualifiers cut off, names of kPathSize bytes and more refused),
// with what the same look tells of the file.
bool Exists(const std::string &path, FileIdentity *identity) {
  if (path.empty() || path.size() >= static_cast<size_t>(kPathSize)) return false;
  std::string plain(path);
  pcQualifiers_GS(plain.data());
  plain.resize(std::strlen(plain.c_str()));
  if (plain.empty()) return false;
  const std::string osPath = port::OsPath(plain);
  port::FileFacts facts;
  if (port::RetryInterrupted([&] { return port::Ops().stat(osPath.c_str(), &facts); }) != 0) return false;
  if (facts.kind == port::FileKind::Directory) return false;
  identity->size = facts.size;
  identity->writtenNs = facts.writeTimeNs;
  identity->device = facts.device;
  identity->inode = facts.inode;
  return true;
}

// The built-in copy of a platform file, by its name without regard to case.
bool BuiltinFile(const char *name, std::string *found, FileIdentity *identity) {
  if (stricmp_SYS(name, "quarlex.ger") != 0) return false;
  // The program's own copy, then the one of the source tree it was built
  // from.
  char extracted[kPathSize];
  if (AP *ap = hGetGlobAP(); ap && sUseStaticFileGS(ap, "QUARLEX.GER", extracted, sizeof extracted) == 0) {
    *found = extracted;
    // Unknown facts only cost the index being made again.
    if (!Exists(*found, identity)) *identity = FileIdentity{};
    return true;
  }
  static const char kBuiltin[] = ZOV_BUILTIN_MESSAGE_FILE;
  if (!Exists(kBuiltin, identity)) return false;
  *found = kBuiltin;
  return true;
}

// Finds a message file the way the platform searches its message-file
// folder ("ger" below the installation folder "QUARLEX"): mode 0 tries the
// name as given first, mode 1 searches only; a built-in file takes
// precedence over installed copies.  Path tags and qualifiers are not read:
// message file names carry none.  *identity tells what the look that found
// the file saw of it.
bool FindMessageFile(const char *name, int16_t mode, std::string *found, FileIdentity *identity) {
  const std::string given(name);
  size_t colon = given.find(':');
  bool drive = colon != std::string::npos && given.find_first_of("\\/") > colon;
  size_t afterDrive = drive ? colon + 1 : 0;
  if (afterDrive < given.size() && bIsSeparator_GS(given[afterDrive])) {
    // An absolute name is taken as it is, else its built-in copy.
    if (Exists(given, identity)) {
      *found = given;
      return true;
    }
    return BuiltinFile(pcFileName_GS(name), found, identity);
  }
  // A drive without a root loses the drive and the folder.
  std::string relative = drive ? std::string(pcFileName_GS(name)) : given;
  if (mode == 0 && Exists(given, identity)) {
    *found = given;
    return true;
  }
  if (BuiltinFile(name, found, identity)) return true;

  char folder[kPathSize];
  if (sGetEnv_SYS("QUARLEX", folder, sizeof folder) != 0) return false;
  std::string base(folder);
  if (!base.empty() && !bIsSeparator_GS(base.back())) base += '\\';
  base += "ger\\";
  if (Exists(base + relative, identity)) {
    *found = base + relative;
    return true;
  }
  // The caller may have named the subfolder already.
  size_t last = relative.find_last_of("\\/");
  if (last != std::string::npos && stricmp_SYS(relative.substr(0, last).c_str(), "ger") == 0) {
    std::string path = base + relative.substr(last + 1);
    if (Exists(path, identity)) {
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
// kKeyLineSize - 1 bytes), where the next line starts, its number and the
// level.
struct KeyPlace {
  int64_t position;
  int32_t line;
  int16_t level;
};

struct MessageIndex {
  FileIdentity identity;
  std::unordered_map<std::string, KeyPlace> keys;
  // When the file is small: its bytes as they were read, the name its byte
  // file gave itself, and every line of it as a reader hands it out, whole
  // (line n of the file is lines[n]).
  bool kept = false;
  std::shared_ptr<const std::string> bytes;
  std::string name;
  std::vector<std::string> lines;
};

// The bottom layer of a byte file on the kept bytes of a message file:
// read-only, named as the file's own byte file was named, so that a reader
// on it reports what a reader on the file would.
class KeptBytesLayer final : public IBFInterface {
public:
  KeptBytesLayer(AP *ap, std::shared_ptr<const std::string> bytes, std::string name)
      : ap_(ap), bytes_(std::move(bytes)), name_(std::move(name)) {}
  void Destroy() override { delete this; }
  void SetCloseMode(int32_t) override {}
  int16_t sChSize(int64_t) override { return Refuse("sChSize"); }
  const char *pcCoreName() override { return "KeptBytesLayer"; }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  int32_t lRead(void *buffer, int32_t count) override {
    const int64_t size = static_cast<int64_t>(bytes_->size());
    int64_t n = count < size - position_ ? count : size - position_;
    if (n < 0) n = 0;
    if (n > 0) std::memcpy(buffer, bytes_->data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int16_t sCommit() override { return 0; }
  int16_t sDiscard() override { return 0; }
  int64_t xSeek(int64_t offset, int32_t origin) override {
    const int64_t size = static_cast<int64_t>(bytes_->size());
    const int64_t target = origin == 0 ? offset : origin == 1 ? position_ + offset : origin == 2 ? size + offset : -1;
    if (target < 0 || target > size) return -Refuse("xSeek");
    position_ = target;
    return position_;
  }
  int16_t sFlush() override { return 0; }
  int16_t bQueryWrite() override { return 0; }
  int16_t bQueryRead() override { return 1; }
  int16_t sQuery(const char *, void *) override { return 0; }
  const char *pcName() override { return name_.c_str(); }
  int64_t xTell() override { return position_; }
  int32_t lWrite(const void *, int32_t) override { return -Refuse("lWrite"); }

private:
  int16_t Refuse(const char *what) {
    RegistErr_AP(ap_, 10000, "KeptBytesLayer");
    SetParmS_AP(ap_, "%1", what);
    SetParmS_AP(ap_, "%2", "the kept message file is read-only");
    return 1;
  }
  AP *ap_;
  std::shared_ptr<const std::string> bytes_;
  std::string name_;
  int64_t position_ = 0;
};

// A byte file that belongs to the one text reader made on it: the reader
// lets go of its file (the lock word back to 0) when it is destroyed, or
// when it could not be made, and the file then destroys itself.
class ReaderOwnedFile final : public BF {
public:
  ReaderOwnedFile(AP *ap, const IBFInterfacePtr &layer, bool *gone) : BF(ap, layer), gone_(gone) {}
  void SetLock(int16_t value) override {
    BF::SetLock(value);
    if (value != 0) return;
    if (gone_) *gone_ = true;
    Destroy();
  }
  // The maker no longer waits for the answer.
  void Settle() { gone_ = nullptr; }

private:
  bool *gone_;
};

// A text reader on kept bytes, at their start, owning its byte file; null
// (with the reason on the error stack, as for a reader on the file) when
// the text is refused.
RA *KeptReader(AP *ap, const std::shared_ptr<const std::string> &bytes, const std::string &name) {
  IBFInterfacePtr layer = IBFInterface::ipWrap(new KeptBytesLayer(ap, bytes, name));
  bool gone = false;
  auto *file = new ReaderOwnedFile(ap, layer, &gone);
  if (file->iStatus() != 0) {
    file->Destroy();
    return nullptr;
  }
  RA *reader = hCreatBF_RA(ap, file);
  if (!reader) {
    if (!gone) file->Destroy();
    return nullptr;
  }
  file->Settle();
  return reader;
}

// The bytes of a file of at most kKeptFileSize bytes, with the name its
// byte file gives itself: 1 when it holds more (or a read fails), 2 when
// it cannot be opened (the reason on the error stack, as hCreat_RA leaves
// it), else 0.
int16_t ReadSmallFile(AP *ap, const std::string &path, std::string *bytes, std::string *name) {
  IBF *file = IBF::ipCreateFile(ap, path.c_str(), kReadOnly_BF);
  if (!file) return 2;
  *name = file->pcName();
  int16_t status = 0;
  char chunk[16384];
  for (;;) {
    const int32_t got = file->lRead(chunk, sizeof chunk);
    if (got < 0 || static_cast<int64_t>(bytes->size()) + got > kKeptFileSize) {
      status = 1;
      break;
    }
    if (got == 0) break;
    bytes->append(chunk, static_cast<size_t>(got));
  }
  file->Destroy();
  return status;
}

std::mutex &IndexLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::shared_ptr<const MessageIndex>> &Indexes() {
  static auto *indexes = new std::map<std::string, std::shared_ptr<const MessageIndex>>;
  return *indexes;
}

// Reads the lines of a text and records the place after the first key line
// of every key.  A kept file's lines are read in lines long enough for any
// of them (a byte becomes at most three in UTF-8), so that they are kept
// whole; the key line is the first kKeyLineSize - 1 bytes of a line, as the
// key search reads it.
void IndexLines(RA *reader, MessageIndex *index) {
  const size_t lineSize = index->kept ? index->bytes->size() * 3 + 2 : static_cast<size_t>(kKeyLineSize);
  std::vector<char> line(lineSize);
  char keyLine[kKeyLineSize];
  while (sGets_RA(reader, line.data(), static_cast<int32_t>(lineSize)) == 0) {
    const size_t length = std::strlen(line.data());
    if (index->kept) index->lines.emplace_back(line.data(), length);
    const size_t keyLength = length < sizeof keyLine - 1 ? length : sizeof keyLine - 1;
    std::memcpy(keyLine, line.data(), keyLength);
    keyLine[keyLength] = 0;
    const char *word = keyLine + std::strspn(keyLine, " \t");
    std::string key(word, std::strcspn(word, " \t:="));
    if (key.empty() || index->keys.count(key)) continue;
    KeyPlace place{0, 0, LevelOf(keyLine)};
    Tell_RA(reader, &place.position, &place.line);
    index->keys.emplace(std::move(key), place);
  }
}

// Reads the whole file as a key search would: a small one into memory, once,
// and its index from those bytes; a large one through a reader on the file.
std::shared_ptr<const MessageIndex> BuildIndex(AP *ap, const std::string &path, const FileIdentity &identity) {
  auto index = std::make_shared<MessageIndex>();
  index->identity = identity;
  RA *reader = nullptr;
  if (identity.Known() && identity.size <= kKeptFileSize) {
    auto bytes = std::make_shared<std::string>();
    const int16_t status = ReadSmallFile(ap, path, bytes.get(), &index->name);
    if (status == 2) return nullptr;
    // A file that grew past the limit since the search looked at it is read
    // through a reader on every look-up.
    if (status == 0) {
      index->kept = true;
      index->bytes = std::move(bytes);
      reader = KeptReader(ap, index->bytes, index->name);
      if (!reader) return nullptr;
    }
  }
  if (!reader) {
    reader = hCreat_RA(ap, path.c_str());
    if (!reader) return nullptr;
  }
  IndexLines(reader, index.get());
  Destr_RA(reader);
  return index;
}

// The index of the file as the search found it, made when missing or out
// of date; null when the file cannot be read.
std::shared_ptr<const MessageIndex> IndexOf(AP *ap, const std::string &path, const FileIdentity &identity) {
  if (identity.Known()) {
    std::lock_guard<std::mutex> guard(IndexLock());
    auto found = Indexes().find(path);
    if (found != Indexes().end() && found->second->identity == identity) return found->second;
  }
  // A file whose facts are unknown is left to the reader, which reports why
  // it cannot be read.
  std::shared_ptr<const MessageIndex> index = BuildIndex(ap, path, identity);
  if (!index) return nullptr;
  std::lock_guard<std::mutex> guard(IndexLock());
  Indexes()[path] = index;
  return index;
}

// Where an entry was found: the file's path, its index and the key's place.
struct Entry {
  std::string path;
  std::shared_ptr<const MessageIndex> index;
  KeyPlace place{};
};

// Finds the key in a message file.
Search SearchFile(AP *ap, const char *name, int16_t mode, const char *key, Entry *entry) {
  FileIdentity identity;
  if (!FindMessageFile(name, mode, &entry->path, &identity)) return Search::Missing;
  entry->index = IndexOf(ap, entry->path, identity);
  if (!entry->index) return Search::Failed;
  auto place = entry->index->keys.find(key);
  if (place == entry->index->keys.end()) return Search::Missing;
  entry->place = place->second;
  return Search::Found;
}

// Finds the key in the files for the index: the file registered for it,
// the application's own file, then the platform's own file.
Search FindEntry(AP *ap, const char *key, int16_t fileIndex, Entry *entry) {
  Search result = Search::Missing;
  if (fileIndex >= 0 && ap->messageFiles[fileIndex][0]) {
    char name[kNameSize];
    sFileExt_GS(ap->messageFiles[fileIndex], "ger", name, sizeof name, 0);
    LowerASCII(name);
    result = SearchFile(ap, name, 0, key, entry);
  }
  if (result == Search::Missing) {
    char name[kNameSize];
    strcpy_GS(name, ap->name ? ap->name : "", kAppNameBytes + 1);
    strcat_GS(name, ".ger", sizeof name);
    LowerASCII(name);
    result = SearchFile(ap, name, 0, key, entry);
  }
  if (result == Search::Missing) result = SearchFile(ap, "quarlex.ger", 1, key, entry);
  return result;
}

// A reader on the entry's file, standing on the line after the key line;
// null when the file cannot be opened or moved there.
RA *OpenAt(AP *ap, const Entry &entry) {
  RA *opened = hCreat_RA(ap, entry.path.c_str());
  if (!opened) return nullptr;
  if (sSeek_RA(opened, entry.place.position, entry.place.line) != 0) {
    Destr_RA(opened);
    return nullptr;
  }
  return opened;
}

}  // namespace

RA *GetErrAP(AP *ap, const char *key, int16_t fileIndex, int16_t *level) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  Assert_SYS(fileIndex >= -1 && fileIndex <= 9);
  Entry entry;
  if (FindEntry(ap, key, fileIndex, &entry) != Search::Found) return nullptr;
  RA *reader = nullptr;
  if (entry.index->kept) {
    // The kept bytes stand for the file while it shows the search the size,
    // write time and identity it had when they were read.
    reader = KeptReader(ap, entry.index->bytes, entry.index->name);
    if (reader && sSeek_RA(reader, entry.place.position, entry.place.line) != 0) {
      Destr_RA(reader);
      reader = nullptr;
    }
  } else {
    reader = OpenAt(ap, entry);
  }
  if (!reader) return nullptr;
  if (level) *level = entry.place.level;
  return reader;
}

MessageLines_AP::~MessageLines_AP() {
  if (reader_) Destr_RA(reader_);
}

bool MessageLines_AP::Find(AP *ap, const char *key, int16_t fileIndex, int16_t *level) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  Assert_SYS(fileIndex >= -1 && fileIndex <= 9);
  Assert_SYS(reader_ == nullptr && lines_ == nullptr);
  Entry entry;
  if (FindEntry(ap, key, fileIndex, &entry) != Search::Found) return false;
  if (entry.index->kept) {
    // Line numbers count from the first line after a UTF-8 signature, as
    // the kept lines do.
    lines_ = &entry.index->lines;
    next_ = static_cast<size_t>(entry.place.line);
    owner_ = entry.index;
  } else {
    reader_ = OpenAt(ap, entry);
    if (!reader_) return false;
  }
  if (level) *level = entry.place.level;
  return true;
}

int16_t MessageLines_AP::Next(char *buffer, int32_t size) {
  Assert_SYS(buffer != nullptr && size >= 1);
  if (reader_) return sGets_RA(reader_, buffer, size);
  if (!lines_ || next_ >= lines_->size()) {
    buffer[0] = 0;
    return 1;
  }
  const std::string &line = (*lines_)[next_++];
  const size_t length = line.size() < static_cast<size_t>(size) - 1 ? line.size() : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, line.data(), length);
  buffer[length] = 0;
  return 0;
}
