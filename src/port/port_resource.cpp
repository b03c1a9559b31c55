/*
 * Finds a resource image in an ELF file's named section, or takes a whole file or a byte span as
 * the image. It indexes the image through PeImage and WalkResources and answers lookups by type,
 * name and language. Fd holds one descriptor opened through a FileOps table, and ReadAt reads
 * exact, bounded ranges through it. FindElfSectionFd checks each header field against the file
 * size before use. FromBytes and FromFile copy the image into owned memory. ProgramResources maps
 * the running program's section once, under a once_flag, into an image kept for the process's life
 * with its status beside it.
 */
#include "port/port_resource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "port/port_bytes.h"
#include "port/port_fileops.h"
#include "port/port_utf16.h"

namespace port {
namespace {

// Files read whole into memory are bounded by this.
constexpr uint64_t kMaxImageFileBytes = 1ull << 30;
// ELF limits that no sound program reaches.
constexpr uint64_t kMaxElfSections = 1u << 20;
// Bounds the name table's size before a vector of that size is allocated.
constexpr uint64_t kMaxElfNameTable = 16u << 20;

// A file open for reading through a table of file operations: the one in
// force for files that callers name, the real one for the program's own
// image (see ProgramResources).
class Fd {
public:
  // The open is retried when interrupted; a failure leaves fd_ negative, which the destructor
  // skips. ops_ is held by reference, so the table must outlive the Fd.
  Fd(const FileOps &ops, const char *path)
      : ops_(ops), fd_(RetryInterrupted([&] { return ops.open(path, O_RDONLY, 0); })) {}
  ~Fd() {
    if (fd_ >= 0) ops_.close(fd_);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  // The descriptor, negative when the open failed.
  int get() const { return fd_; }
  const FileOps &ops() const { return ops_; }
  // What the open file is; false when it is not open or cannot say.
  bool Facts(FileFacts *facts) const {
    return fd_ >= 0 && RetryInterrupted([&] { return ops_.fstat(fd_, facts); }) == 0;
  }
  // The size of a regular file; false for anything else.
  bool RegularSize(uint64_t *size) const {
    FileFacts facts;
    // Requiring a regular file keeps pipes and devices, whose size means nothing here, from being
    // read as images.
    if (!Facts(&facts) || facts.kind != FileKind::Regular) return false;
    *size = static_cast<uint64_t>(facts.size);
    return true;
  }

private:
  const FileOps &ops_;
  int fd_;
};

// The range is checked without overflow: offset first, then size against the remainder. For
// fileSize 100, offset 90 and size 16, 16 > 10 refuses before any read. pread may return fewer
// bytes, so the loop continues. A return of zero or less fails, including an early end of file.
bool ReadAt(const Fd &fd, uint64_t fileSize, uint64_t offset, void *out, size_t size) {
  if (offset > fileSize || size > fileSize - offset) return false;
  auto *p = static_cast<uint8_t *>(out);
  size_t done = 0;
  while (done < size) {
    int64_t n = RetryInterrupted([&] {
      return fd.ops().pread(fd.get(), p + done, size - done, static_cast<int64_t>(offset + done));
    });
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool FindElfSectionFd(const Fd &fd, uint64_t fileSize, std::string_view wanted, uint64_t *offset, uint64_t *size,
                      std::string *error) {
  // 64 bytes hold the larger, 64-bit ELF header, so the second read reuses this buffer.
  uint8_t ident[64] = {};
  if (!ReadAt(fd, fileSize, 0, ident, 16) || std::memcmp(ident, "\x7f" "ELF", 4) != 0) {
    *error = "not an ELF file";
    return false;
  }
  // ELF class byte: 1 is 32-bit, 2 is 64-bit. Byte 5 equal to 1 marks little-endian data.
  const bool is64 = ident[4] == 2;
  if ((ident[4] != 1 && ident[4] != 2) || ident[5] != 1) {
    *error = "not a little-endian ELF file";
    return false;
  }
  const size_t headerSize = is64 ? 64 : 52;
  if (!ReadAt(fd, fileSize, 0, ident, headerSize)) {
    *error = "ELF header truncated";
    return false;
  }
  uint64_t shoff = is64 ? Le64(ident + 0x28) : Le32(ident + 0x20);
  const uint32_t entsize = Le16(ident + (is64 ? 0x3A : 0x2E));
  uint64_t shnum = Le16(ident + (is64 ? 0x3C : 0x30));
  uint32_t shstrndx = Le16(ident + (is64 ? 0x3E : 0x32));
  const uint32_t minEntry = is64 ? 64 : 40;
  if (shoff == 0) {
    *error = "no section headers";
    return false;
  }
  // Entries must be at least the standard size so every sectionField read stays inside one entry.
  // Larger entries are allowed and stepped over by entsize.
  if (entsize < minEntry || shoff > fileSize || fileSize - shoff < entsize) {
    *error = "section headers outside the file";
    return false;
  }
  // Field offsets inside one section header differ between the 32- and 64-bit layouts.
  auto sectionField = [&](const uint8_t *s, int field) -> uint64_t {
    // field: 0 name, 1 type, 2 offset, 3 size, 4 link
    switch (field) {
      case 0: return Le32(s);
      case 1: return Le32(s + 4);
      case 2: return is64 ? Le64(s + 24) : Le32(s + 16);
      case 3: return is64 ? Le64(s + 32) : Le32(s + 20);
      default: return Le32(s + (is64 ? 40 : 24));
    }
  };
  // Counts too large for the header live in the first section header.
  if (shnum == 0 || shstrndx == 0xFFFF) {
    // With ELF extended numbering, entry 0's size field holds the section count and its link field
    // holds the name table index.
    std::vector<uint8_t> first(entsize);
    if (!ReadAt(fd, fileSize, shoff, first.data(), entsize)) {
      *error = "section headers outside the file";
      return false;
    }
    if (shnum == 0) shnum = sectionField(first.data(), 3);
    if (shstrndx == 0xFFFF) shstrndx = static_cast<uint32_t>(sectionField(first.data(), 4));
  }
  // The count must fit between shoff and the end of the file. For fileSize 10000, shoff 9000 and
  // entsize 64, at most 15 entries are allowed, so the table vector is never larger than the file.
  if (shnum == 0 || shnum > kMaxElfSections || shnum > (fileSize - shoff) / entsize) {
    *error = "section count does not fit the file";
    return false;
  }
  if (shstrndx >= shnum) {
    *error = "section name table index out of range";
    return false;
  }
  std::vector<uint8_t> table(shnum * entsize);
  if (!ReadAt(fd, fileSize, shoff, table.data(), table.size())) {
    *error = "section headers unreadable";
    return false;
  }
  // The name table's own section header, which gives where the names lie in the file.
  const uint8_t *names = &table[shstrndx * entsize];
  const uint64_t namesOffset = sectionField(names, 2), namesSize = sectionField(names, 3);
  if (namesSize == 0 || namesSize > kMaxElfNameTable || namesOffset > fileSize ||
      namesSize > fileSize - namesOffset) {
    *error = "section name table outside the file";
    return false;
  }
  std::vector<char> strtab(namesSize);
  if (!ReadAt(fd, fileSize, namesOffset, strtab.data(), strtab.size())) {
    *error = "section name table unreadable";
    return false;
  }
  for (uint64_t i = 0; i < shnum; ++i) {
    const uint8_t *s = &table[i * entsize];
    const uint64_t nameAt = sectionField(s, 0);
    // A name offset outside the table, or a name with no terminator inside it, skips that section
    // instead of failing the search.
    if (nameAt >= namesSize) continue;
    const size_t room = namesSize - nameAt;
    const size_t length = strnlen(&strtab[nameAt], room);
    if (length == room) continue;  // not terminated inside the table
    if (std::string_view(&strtab[nameAt], length) != wanted) continue;
    const uint64_t at = sectionField(s, 2), bytes = sectionField(s, 3);
    // The first section with the wanted name decides the result. If its data has no bytes in the
    // file or lies outside it, the search fails without looking further.
    if (sectionField(s, 1) == 8 /* SHT_NOBITS */ || at > fileSize || bytes > fileSize - at) {
      *error = "section data outside the file";
      return false;
    }
    *offset = at;
    *size = bytes;
    return true;
  }
  *error = "no section " + std::string(wanted);
  return false;
}

// A requested name or type as a directory name.
PeResourceName Requested(const char16_t *p) {
  // Small-integer pointers become ids, and "#" followed by digits becomes a number. For "#70000"
  // the digits run out with v at 70000, which exceeds 0xFFFF, so the text stays a string. The
  // in-loop check stops accumulation before it can grow further. A lone "#" is a string.
  PeResourceName n;
  if (IsIntResource(p)) {
    n.id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
    return n;
  }
  std::u16string_view text(p);
  if (text.size() > 1 && text[0] == u'#') {
    uint32_t v = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9' || v > 0xFFFF) {
        digits = false;
        break;
      }
      v = v * 10 + (c - u'0');
    }
    if (digits && v <= 0xFFFF) {
      n.id = static_cast<uint16_t>(v);
      return n;
    }
  }
  n.isString = true;
  n.text.assign(text);
  return n;
}

// A string never equals a number. Strings must match in length, then in each code unit after
// AsciiUpper.
bool SameName(const PeResourceName &a, const PeResourceName &b) {
  if (a.isString != b.isString) return false;
  if (!a.isString) return a.id == b.id;
  if (a.text.size() != b.text.size()) return false;
  for (size_t i = 0; i < a.text.size(); ++i)
    if (AsciiUpper(a.text[i]) != AsciiUpper(b.text[i])) return false;
  return true;
}

// g_program is set only when indexing succeeds and is never freed. The status reads NotFound until
// the once-block has run.
std::once_flag g_programOnce;
ResourceImage *g_program = nullptr;
PeStatus g_programStatus = PeStatus::NotFound;

}  // namespace

bool FindElfSection(const std::string &path, std::string_view name, uint64_t *offset, uint64_t *size,
                    std::string *error) {
  // Goes through Ops(), the table in force, unlike ProgramResources.
  Fd fd(Ops(), path.c_str());
  uint64_t fileSize = 0;
  if (!fd.RegularSize(&fileSize)) {
    *error = "cannot open " + path;
    return false;
  }
  return FindElfSectionFd(fd, fileSize, name, offset, size, error);
}

ResourceImage::~ResourceImage() {
  // Only the program's image has a mapping; owned_ is released by its vector.
  if (mapping_) munmap(mapping_, mappingSize_);
}

// Parses the PE image over bytes_, then walks its resource directory into resources_; the first
// failure is the result.
PeStatus ResourceImage::Index() {
  if (PeStatus s = pe_.Parse(bytes_); s != PeStatus::Ok) return s;
  return WalkResources(pe_, &resources_);
}

// The bytes are copied, so the caller's buffer may go. bytes_ views owned_, which stays put
// because the image lives on the heap and cannot be copied.
std::unique_ptr<ResourceImage> ResourceImage::FromBytes(std::span<const uint8_t> bytes, PeStatus *status) {
  std::unique_ptr<ResourceImage> image(new ResourceImage);
  image->owned_.assign(bytes.begin(), bytes.end());
  image->bytes_ = image->owned_;
  *status = image->Index();
  if (*status != PeStatus::Ok) image.reset();
  return image;
}

// Unreadable is the default for every early return. A file with the ELF magic must carry the
// section, else the result is NotFound; any other file is taken whole as the image.
std::unique_ptr<ResourceImage> ResourceImage::FromFile(const std::string &path, PeStatus *status) {
  *status = PeStatus::Unreadable;
  Fd fd(Ops(), path.c_str());
  uint64_t fileSize = 0;
  if (!fd.RegularSize(&fileSize)) return nullptr;
  uint64_t offset = 0, size = fileSize;
  std::string error;
  uint8_t magic[4] = {};
  if (ReadAt(fd, fileSize, 0, magic, 4) && std::memcmp(magic, "\x7f" "ELF", 4) == 0 &&
      !FindElfSectionFd(fd, fileSize, kResourceSectionName, &offset, &size, &error)) {
    *status = PeStatus::NotFound;
    return nullptr;
  }
  // An image above 1 GiB is refused before it is allocated, with the status still Unreadable.
  if (size > kMaxImageFileBytes) return nullptr;
  std::unique_ptr<ResourceImage> image(new ResourceImage);
  image->owned_.resize(size);
  if (!ReadAt(fd, fileSize, offset, image->owned_.data(), size)) return nullptr;
  image->bytes_ = image->owned_;
  image->filePath_ = path;
  image->fileOffset_ = offset;
  *status = image->Index();
  if (*status != PeStatus::Ok) image.reset();
  return image;
}

const ResourceImage *ProgramResources() {
  std::call_once(g_programOnce, [] {
    // Read once for the life of the process, also for the texts of fatal
    // reports, so never through a table a test may have replaced: a fault
    // injected into this one reading would stay for every later test.
    const char *self = "/proc/self/exe";
    Fd fd(RealFileOps(), self);
    // Stays Unreadable until the section is found; an mmap failure below returns with this status
    // and g_program null.
    g_programStatus = PeStatus::Unreadable;
    FileFacts facts;
    if (!fd.Facts(&facts)) return;
    const uint64_t fileSize = static_cast<uint64_t>(facts.size);
    uint64_t offset, size;
    std::string error;
    if (!FindElfSectionFd(fd, fileSize, kResourceSectionName, &offset, &size, &error)) {
      g_programStatus = PeStatus::NotFound;
      return;
    }
    // The running program's file cannot be written while it runs, so a
    // mapping of it cannot lose its pages.
    const long page = sysconf(_SC_PAGESIZE);
    // mmap needs a page-aligned offset. With a page of 4096 and offset 10000, start is 8192, the
    // mapping is 1808 + size bytes long, and bytes_ begins 1808 bytes into it.
    const uint64_t start = offset / static_cast<uint64_t>(page) * static_cast<uint64_t>(page);
    const size_t length = static_cast<size_t>(offset - start + size);
    std::unique_ptr<ResourceImage> image(new ResourceImage);
    // An empty section is not mapped; bytes_ stays empty and Index runs on it.
    if (size) {
      void *map = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), static_cast<off_t>(start));
      if (map == MAP_FAILED) return;
      image->mapping_ = map;
      image->mappingSize_ = length;
      image->bytes_ = std::span<const uint8_t>(static_cast<const uint8_t *>(map) + (offset - start), size);
    }
    image->filePath_ = self;
    image->fileOffset_ = offset;
    g_programStatus = image->Index();
    // On any other status the image and its mapping are destroyed here, and call_once does not run
    // again.
    if (g_programStatus == PeStatus::Ok) g_program = image.release();
  });
  return g_program;
}

PeStatus ProgramResourcesStatus() {
  // Ensures the once-block has run before its status is read.
  ProgramResources();
  return g_programStatus;
}

// Returns the first entry in resources() order with exactly this language, type and name.
const ResourceInfo *FindResourceEx(const ResourceImage *module, const char16_t *name, const char16_t *type,
                                   uint16_t language) {
  if (!module) module = ProgramResources();
  if (!module || !name || !type) return nullptr;
  const PeResourceName n = Requested(name), t = Requested(type);
  for (const PeResource &r : module->resources())
    if (r.language == language && SameName(r.type, t) && SameName(r.name, n)) return &r;
  return nullptr;
}

const ResourceInfo *FindResource(const ResourceImage *module, const char16_t *name, const char16_t *type) {
  if (!module) module = ProgramResources();
  if (!module || !name || !type) return nullptr;
  const PeResourceName n = Requested(name), t = Requested(type);
  const PeResource *best = nullptr;
  // Rank 0 is neutral, 1 is US English and 2 is any other language. Starting at 3 takes any first
  // match, and the strict < keeps the earliest entry of each rank.
  int bestRank = 3;
  for (const PeResource &r : module->resources()) {
    if (!SameName(r.type, t) || !SameName(r.name, n)) continue;
    const int rank = r.language == kLangNeutral ? 0 : r.language == kLangEnglishUs ? 1 : 2;
    if (rank < bestRank) {
      best = &r;
      bestRank = rank;
    }
  }
  return best;
}

// The resource's data offset is relative to the image, so the resource must come from this module,
// or from the program's image when module is null.
const void *LoadResource(const ResourceImage *module, const ResourceInfo *resource) {
  if (!module) module = ProgramResources();
  if (!module || !resource) return nullptr;
  // The walk checked that the data lies within the image.
  return module->bytes().data() + resource->data.fileOffset;
}

const void *LockResource(const void *loaded) { return loaded; }

// The size comes from the resource alone; the module plays no part.
uint32_t SizeofResource(const ResourceImage *module, const ResourceInfo *resource) {
  (void)module;
  return resource ? resource->data.size : 0;
}

}  // namespace port
