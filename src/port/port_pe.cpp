/*
 * Parses Portable Executable headers and walks their resource tree. A PeImage reads either from a
 * borrowed byte span or from an open file descriptor. ParseHeaders fills the headers, and
 * IndexSections builds a sorted piece table that RvaToOffset searches to turn relative addresses
 * into file offsets. The resource readers resolve every directory, name and data entry through
 * that translation, and one NameBudget caps name copying for a whole walk. ReadFixedFileInfo walks
 * all resources, picks one version resource and decodes its fixed record.
 */
#include "port/port_pe.h"

#include <fcntl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_set>

#include "port/port_bytes.h"
#include "port/port_fdio.h"
#include "port/port_fileops.h"

namespace port {
namespace {

// Set in an entry's name field for a string name and in its data field for a subdirectory; the low
// 31 bits are an offset from the resource directory's start.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kDataEntrySize = 16;
// Thirteen 32-bit fields, as ParseVersionInfo reads them.
constexpr size_t kFixedFileInfoSize = 52;

// Reads bytes at an address inside the resource directory.
bool ReadRsrc(const PeImage &image, uint32_t base, uint32_t offset, void *out, uint32_t size) {
  // Refuses offsets whose sum with base would wrap 32 bits.
  if (offset > UINT32_MAX - base) return false;
  uint64_t at;
  return image.RvaToOffset(base + offset, size, &at) && image.ReadAt(at, out, size);
}

// What one walk may copy of name text: a name that many entries share is
// copied for each of them, so the copies are bounded by the file's size
// rather than by the number of entries times the longest name.
class NameBudget {
public:
  // Example: a 1 MiB image allows 16 MiB plus 1 MiB of name bytes, charged at two bytes per UTF-16
  // unit.
  explicit NameBudget(const PeImage &image) : left_(16 * image.size() + (1u << 20)) {}
  bool Take(uint64_t units) {
    // A refused take leaves the budget unchanged.
    if (units * 2 > left_) return false;
    left_ -= units * 2;
    return true;
  }

private:
  uint64_t left_;
};

PeStatus ReadName(const PeImage &image, uint32_t base, uint32_t offset, std::u16string *text,
                  NameBudget &budget) {
  uint8_t length[2];
  if (!ReadRsrc(image, base, offset, length, 2)) return PeStatus::BadResourceDirectory;
  const uint32_t units = Le16(length);
  // Charged before the text is sized, so a length of up to 65535 units cannot cause a large
  // allocation once the budget is spent.
  if (!budget.Take(units)) return PeStatus::TooManyEntries;
  // The units are read straight into the text, and put in host order where
  // that is not little-endian.
  text->resize(units);
  // A zero-length name reads nothing and yields an empty text.
  if (units && !ReadRsrc(image, base, offset + 2, text->data(), units * 2u)) {
    text->clear();
    return PeStatus::BadResourceDirectory;
  }
  if constexpr (std::endian::native != std::endian::little)
    for (char16_t &unit : *text) unit = static_cast<char16_t>(Le16(reinterpret_cast<const uint8_t *>(&unit)));
  return PeStatus::Ok;
}

}  // namespace

const char *PeStatusText(PeStatus status) {
  switch (status) {
    case PeStatus::Ok: return "success";
    case PeStatus::Unreadable: return "the file cannot be read";
    case PeStatus::Truncated: return "the file ends inside its headers";
    case PeStatus::NotMz: return "not a program file (no MZ header)";
    case PeStatus::BadHeaderOffset: return "the PE header offset lies outside the file";
    case PeStatus::NotPe: return "no PE signature";
    case PeStatus::BadOptionalHeader: return "the optional header is damaged";
    case PeStatus::BadSectionTable: return "the section table runs past the end of the file";
    case PeStatus::NoResources: return "the file has no resources";
    case PeStatus::BadAddress: return "an address lies outside the file's sections";
    case PeStatus::BadResourceDirectory: return "the resource directory is damaged";
    case PeStatus::ResourceLoop: return "the resource directory loops";
    case PeStatus::TooManyEntries: return "the resource directory has too many entries";
    case PeStatus::NotFound: return "no such resource";
    case PeStatus::BadVersionInfo: return "the version resource is damaged";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown status";
}

PeImage::~PeImage() {
  if (fd_ >= 0) Ops().close(fd_);
}

// The span is only viewed, so its bytes must outlive the image; a descriptor left from an earlier
// ParseFile is closed first.
PeStatus PeImage::Parse(std::span<const uint8_t> bytes) {
  if (fd_ >= 0) Ops().close(fd_);
  fd_ = -1;
  bytes_ = bytes;
  size_ = bytes.size();
  return ParseHeaders();
}

PeStatus PeImage::ParseFile(const std::string &path) {
  if (fd_ >= 0) Ops().close(fd_);
  bytes_ = {};
  size_ = 0;
  // Reset before opening, so a failed open leaves no headers from an earlier parse.
  headers_ = PeHeaders();
  const int fd = RetryInterrupted([&] { return Ops().open(path.c_str(), O_RDONLY, 0); });
  fd_ = fd >= 0 ? fd : -1;
  if (fd_ < 0) return PeStatus::Unreadable;
  FileFacts facts;
  // Only regular files are parsed, and size_ comes from their stat size.
  if (RetryInterrupted([&] { return Ops().fstat(fd_, &facts); }) != 0 || facts.kind != FileKind::Regular)
    return PeStatus::Unreadable;
  size_ = static_cast<uint64_t>(facts.size);
  return ParseHeaders();
}

bool PeImage::ReadAt(uint64_t offset, void *out, size_t size) const {
  // Written as two comparisons so that offset + size cannot overflow; an offset past size_ fails
  // the first.
  if (offset > size_ || size > size_ - offset) return false;
  if (size == 0) return true;
  if (fd_ < 0) {
    std::memcpy(out, bytes_.data() + offset, size);
    return true;
  }
  // Fewer bytes than asked: the file shrank under us.
  return port::ReadAt(fd_, static_cast<int64_t>(offset), out, static_cast<int64_t>(size)) ==
         static_cast<int64_t>(size);
}

const uint8_t *PeImage::PointerAt(uint64_t offset, size_t size) const {
  // Null for file-backed images, which hold no bytes in memory, and for ranges past the end.
  if (fd_ >= 0 || offset > size_ || size > size_ - offset) return nullptr;
  return bytes_.data() + offset;
}

namespace {

// A zero virtual size falls back to the raw size; a section with both sizes zero is left out of
// the index.
uint32_t Extent(const PeSection &s) { return s.virtualSize ? s.virtualSize : s.rawSize; }

}  // namespace

// Example: section 0 at 0x1000 with extent 0x2000 and section 1 at 0x2000 with extent 0x2000 give
// pieces at 0x1000 (owner 0), 0x2000 (owner 0, first in the table), 0x3000 (owner 1) and 0x4000
// (owner -1).
void PeImage::IndexSections() {
  pieceStarts_.clear();
  pieceOwners_.clear();
  // Every start and end of a section, then a sweep that keeps the sections
  // covering the current piece ordered by their place in the table.
  struct Event {
    uint64_t at;
    bool start;
    int32_t section;
  };
  std::vector<Event> events;
  const auto &sections = headers_.sections;
  for (size_t i = 0; i < sections.size(); ++i) {
    const uint32_t extent = Extent(sections[i]);
    if (extent == 0) continue;
    const uint64_t from = sections[i].virtualAddress;
    events.push_back({from, true, static_cast<int32_t>(i)});
    events.push_back({from + extent, false, static_cast<int32_t>(i)});
  }
  std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) { return a.at < b.at; });
  std::set<int32_t> covering;
  for (size_t i = 0; i < events.size();) {
    const uint64_t at = events[i].at;
    // All events at one address are applied before the piece is recorded, so a section ending
    // where another starts leaves no piece between them.
    for (; i < events.size() && events[i].at == at; ++i) {
      if (events[i].start) covering.insert(events[i].section);
      else covering.erase(events[i].section);
    }
    pieceStarts_.push_back(at);
    // -1 marks a gap that no section covers.
    pieceOwners_.push_back(covering.empty() ? -1 : *covering.begin());
  }
}

bool PeImage::RvaToOffset(uint32_t rva, uint32_t length, uint64_t *offset) const {
  // The first section in table order that covers rva.
  auto piece = std::upper_bound(pieceStarts_.begin(), pieceStarts_.end(), static_cast<uint64_t>(rva));
  if (piece == pieceStarts_.begin()) return false;
  const int32_t owner = pieceOwners_[static_cast<size_t>(piece - pieceStarts_.begin() - 1)];
  if (owner < 0) return false;
  const PeSection &s = headers_.sections[static_cast<size_t>(owner)];
  const uint32_t extent = Extent(s);
  // Cannot underflow, as the owning section starts at or before rva.
  const uint64_t delta = rva - s.virtualAddress;
  // Only what the file holds: the part of the extent within the raw data.
  const uint64_t held = std::min<uint64_t>(extent, s.rawSize);
  // Example: raw size 0x200, extent 0x1000, delta 0x1F0 and length 0x20 reach 0x210 and are
  // refused.
  if (delta + length > held) return false;
  const uint64_t at = static_cast<uint64_t>(s.rawOffset) + delta;
  // The section's raw range may itself claim more than the file has.
  if (at > size_ || length > size_ - at) return false;
  *offset = at;
  return true;
}

PeStatus PeImage::ParseHeaders() {
  // Cleared first so that a failed parse leaves empty headers and no section index.
  headers_ = PeHeaders();
  pieceStarts_.clear();
  pieceOwners_.clear();
  uint8_t dos[64];
  if (size_ < 2) return PeStatus::Truncated;
  if (!ReadAt(0, dos, 2)) return PeStatus::Unreadable;
  if (dos[0] != 'M' || dos[1] != 'Z') return PeStatus::NotMz;
  // The full 64-byte DOS header is needed because the PE header's offset is read from 0x3C.
  if (!ReadAt(0, dos, sizeof dos)) return PeStatus::Truncated;
  const uint32_t ntOffset = Le32(dos + 0x3C);
  // Room for the signature and the file header.
  if (ntOffset == 0 || ntOffset >= size_ || size_ - ntOffset < 24) return PeStatus::BadHeaderOffset;
  uint8_t nt[24];
  if (!ReadAt(ntOffset, nt, sizeof nt)) return PeStatus::Unreadable;
  if (std::memcmp(nt, "PE\0\0", 4) != 0) return PeStatus::NotPe;
  PeHeaders h;
  h.ntOffset = ntOffset;
  h.machine = Le16(nt + 4);
  const uint16_t sectionCount = Le16(nt + 6);
  h.optionalHeaderSize = Le16(nt + 20);
  h.characteristics = Le16(nt + 22);

  const uint64_t optionalAt = static_cast<uint64_t>(ntOffset) + 24;
  // At least the 2-byte magic must be there before it is read.
  if (h.optionalHeaderSize < 2) return PeStatus::BadOptionalHeader;
  std::vector<uint8_t> opt(h.optionalHeaderSize);
  if (!ReadAt(optionalAt, opt.data(), opt.size())) return PeStatus::Truncated;
  h.magic = Le16(opt.data());
  size_t directoriesAt;
  // The two magics differ in the image base's width and in where the data directories begin; the
  // directory count is the 32-bit field just before them, and the fields after the image base are
  // read at the same offsets for both.
  if (h.magic == kPeMagic32) {
    if (opt.size() < 96) return PeStatus::BadOptionalHeader;
    h.imageBase = Le32(&opt[28]);
    directoriesAt = 96;
  } else if (h.magic == kPeMagic64) {
    if (opt.size() < 112) return PeStatus::BadOptionalHeader;
    h.imageBase = Le64(&opt[24]);
    directoriesAt = 112;
  } else {
    return PeStatus::BadOptionalHeader;
  }
  h.sectionAlignment = Le32(&opt[32]);
  h.fileAlignment = Le32(&opt[36]);
  h.sizeOfImage = Le32(&opt[56]);
  h.sizeOfHeaders = Le32(&opt[60]);
  h.subsystem = Le16(&opt[68]);
  const uint32_t declared = Le32(&opt[directoriesAt - 4]);
  const size_t fits = (opt.size() - directoriesAt) / 8;
  // Example: a PE32 optional header of 224 bytes fits (224 - 96) / 8 = 16 directories; a smaller
  // declared count wins, and never more than 16 are kept.
  const size_t count = std::min<size_t>({declared, fits, 16});
  for (size_t i = 0; i < count; ++i)
    h.dataDirectories.push_back(
        PeDataDirectory{Le32(&opt[directoriesAt + 8 * i]), Le32(&opt[directoriesAt + 8 * i + 4])});

  const uint64_t tableAt = optionalAt + h.optionalHeaderSize;
  // At most 65535 sections of 40 bytes each, so this product cannot overflow.
  const uint64_t tableSize = 40ull * sectionCount;
  if (tableAt > size_ || tableSize > size_ - tableAt) return PeStatus::BadSectionTable;
  std::vector<uint8_t> table(tableSize);
  if (!ReadAt(tableAt, table.data(), table.size())) return PeStatus::Unreadable;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t *s = &table[40u * i];
    PeSection section;
    // A name uses up to 8 bytes and has no terminator when all 8 are filled.
    section.name.assign(reinterpret_cast<const char *>(s), strnlen(reinterpret_cast<const char *>(s), 8));
    section.virtualSize = Le32(s + 8);
    section.virtualAddress = Le32(s + 12);
    section.rawSize = Le32(s + 16);
    section.rawOffset = Le32(s + 20);
    section.characteristics = Le32(s + 36);
    h.sections.push_back(std::move(section));
  }
  headers_ = std::move(h);
  // Must follow the assignment, because the index is built from headers_.sections.
  IndexSections();
  return PeStatus::Ok;
}

// Checks that the directory's 16-byte header maps into the file, so callers can use the base
// address as a valid start.
PeStatus ResourceDirectoryRva(const PeImage &image, uint32_t *rva) {
  const auto &dirs = image.headers().dataDirectories;
  if (dirs.size() <= kPeResourceDirectoryIndex || dirs[kPeResourceDirectoryIndex].rva == 0)
    return PeStatus::NoResources;
  *rva = dirs[kPeResourceDirectoryIndex].rva;
  uint64_t at;
  if (!image.RvaToOffset(*rva, kDirectoryHeaderSize, &at)) return PeStatus::BadAddress;
  return PeStatus::Ok;
}

namespace {

// Reads one directory table: the header gives the counts of named and numbered entries, which
// follow it as 8-byte records, named ones first.
PeStatus ReadDirectory(const PeImage &image, uint32_t offset, PeResourceDirectory *directory,
                       NameBudget &budget) {
  uint32_t base;
  if (PeStatus s = ResourceDirectoryRva(image, &base); s != PeStatus::Ok) return s;
  uint8_t head[kDirectoryHeaderSize];
  if (!ReadRsrc(image, base, offset, head, sizeof head)) return PeStatus::BadResourceDirectory;
  PeResourceDirectory dir;
  dir.namedCount = Le16(head + 12);
  dir.idCount = Le16(head + 14);
  const uint32_t count = static_cast<uint32_t>(dir.namedCount) + dir.idCount;
  // The whole entry array must be in the file before anything is allocated
  // for it, so a huge count in a small file is refused here.
  std::vector<uint8_t> raw;
  if (count) {
    // Computed in 64 bits so base + offset + 16 cannot wrap before the range check.
    const uint64_t entriesRva = static_cast<uint64_t>(base) + offset + kDirectoryHeaderSize;
    uint64_t entriesAt;
    // count is at most 131070, so count * 8 fits 32 bits; an array the sections do not hold is
    // reported as too many entries.
    if (entriesRva > UINT32_MAX ||
        !image.RvaToOffset(static_cast<uint32_t>(entriesRva), count * static_cast<uint32_t>(kDirectoryEntrySize),
                           &entriesAt))
      return PeStatus::TooManyEntries;
    raw.resize(count * kDirectoryEntrySize);
    if (!image.ReadAt(entriesAt, raw.data(), raw.size())) return PeStatus::BadResourceDirectory;
  }
  dir.entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t nameField = Le32(&raw[i * kDirectoryEntrySize]);
    const uint32_t dataField = Le32(&raw[i * kDirectoryEntrySize + 4]);
    PeDirectoryEntry e;
    if (nameField & kHighBit) {
      e.name.isString = true;
      // A failed name read abandons the whole directory.
      if (PeStatus s = ReadName(image, base, nameField & ~kHighBit, &e.name.text, budget); s != PeStatus::Ok)
        return s;
    } else {
      // Numbered names must fit 16 bits.
      if (nameField > 0xFFFF) return PeStatus::BadResourceDirectory;
      e.name.id = static_cast<uint16_t>(nameField);
    }
    e.isDirectory = (dataField & kHighBit) != 0;
    e.offset = dataField & ~kHighBit;
    dir.entries.push_back(std::move(e));
  }
  *directory = std::move(dir);
  return PeStatus::Ok;
}

}  // namespace

// Each single directory read gets a fresh budget.
PeStatus ReadResourceDirectory(const PeImage &image, uint32_t offset, PeResourceDirectory *directory) {
  NameBudget budget(image);
  return ReadDirectory(image, offset, directory, budget);
}

PeStatus ReadResourceDataEntry(const PeImage &image, uint32_t offset, PeDataEntry *entry) {
  uint32_t base;
  if (PeStatus s = ResourceDirectoryRva(image, &base); s != PeStatus::Ok) return s;
  uint8_t raw[kDataEntrySize];
  if (!ReadRsrc(image, base, offset, raw, sizeof raw)) return PeStatus::BadResourceDirectory;
  PeDataEntry e;
  e.rva = Le32(raw);
  e.size = Le32(raw + 4);
  e.codePage = Le32(raw + 8);
  // Translated for size bytes, so the whole resource must lie within one section's file data.
  if (!image.RvaToOffset(e.rva, e.size, &e.fileOffset)) {
    // A resource of size 0 may sit at the very end of its section.
    if (e.size != 0 || !image.RvaToOffset(e.rva - 1, 1, &e.fileOffset)) return PeStatus::BadAddress;
    ++e.fileOffset;
  }
  *entry = e;
  return PeStatus::Ok;
}

// Walks the three levels of type, name and language; every language entry must be a data entry
// with a numbered name, and each yields one resource.
PeStatus WalkResources(const PeImage &image, std::vector<PeResource> *resources) {
  resources->clear();
  std::unordered_set<uint32_t> visited;
  NameBudget budget(image);
  auto enter = [&](uint32_t offset, PeResourceDirectory *dir) {
    // Any directory offset reached twice is refused, which catches cycles and also a subdirectory
    // that two entries share.
    if (!visited.insert(offset).second) return PeStatus::ResourceLoop;
    return ReadDirectory(image, offset, dir, budget);
  };
  PeResourceDirectory types;
  if (PeStatus s = enter(0, &types); s != PeStatus::Ok) return s;
  for (const PeDirectoryEntry &type : types.entries) {
    if (!type.isDirectory) return PeStatus::BadResourceDirectory;
    PeResourceDirectory names;
    if (PeStatus s = enter(type.offset, &names); s != PeStatus::Ok) return s;
    for (const PeDirectoryEntry &name : names.entries) {
      if (!name.isDirectory) return PeStatus::BadResourceDirectory;
      PeResourceDirectory languages;
      if (PeStatus s = enter(name.offset, &languages); s != PeStatus::Ok) return s;
      for (const PeDirectoryEntry &language : languages.entries) {
        if (language.isDirectory || language.name.isString) return PeStatus::BadResourceDirectory;
        // Checked before each push, so the list never grows past kPeMaxResources.
        if (resources->size() >= kPeMaxResources) return PeStatus::TooManyEntries;
        // Each resource holds its own copy of the type's and the name's text.
        if (!budget.Take(type.name.text.size() + name.name.text.size())) return PeStatus::TooManyEntries;
        PeResource r;
        r.type = type.name;
        r.name = name.name;
        r.language = language.name.id;
        if (PeStatus s = ReadResourceDataEntry(image, language.offset, &r.data); s != PeStatus::Ok) return s;
        resources->push_back(std::move(r));
      }
    }
  }
  return PeStatus::Ok;
}

// The block starts with 16-bit length, value length and type fields, then the key text; the fixed
// record follows, aligned to 4 bytes from the block's start.
PeStatus ParseVersionInfo(std::span<const uint8_t> block, PeFixedFileInfo *info) {
  if (block.size() < 6) return PeStatus::BadVersionInfo;
  const size_t length = Le16(block.data());
  const size_t valueLength = Le16(block.data() + 2);
  // From here on, the declared length bounds every read rather than the block's size.
  if (length < 6 || length > block.size()) return PeStatus::BadVersionInfo;
  static const char16_t kKey[] = u"VS_VERSION_INFO";
  const size_t keyUnits = sizeof kKey / 2;  // with the terminator
  if (6 + keyUnits * 2 > length) return PeStatus::BadVersionInfo;
  for (size_t i = 0; i < keyUnits; ++i)
    if (Le16(block.data() + 6 + 2 * i) != kKey[i]) return PeStatus::BadVersionInfo;
  // Example: 16 key units with the terminator end at 6 + 32 = 38, which rounds up to 40.
  const size_t valueAt = (6 + keyUnits * 2 + 3) & ~size_t(3);
  if (valueLength < kFixedFileInfoSize || valueAt + kFixedFileInfoSize > length)
    return PeStatus::BadVersionInfo;
  const uint8_t *v = block.data() + valueAt;
  PeFixedFileInfo f;
  uint32_t *fields[] = {&f.signature,        &f.structVersion,    &f.fileVersionMS, &f.fileVersionLS,
                        &f.productVersionMS, &f.productVersionLS, &f.fileFlagsMask, &f.fileFlags,
                        &f.fileOS,           &f.fileType,         &f.fileSubtype,   &f.fileDateMS,
                        &f.fileDateLS};
  // Each field is a little-endian 32-bit value, taken in the order of the pointer array.
  for (size_t i = 0; i < 13; ++i) *fields[i] = Le32(v + 4 * i);
  if (f.signature != kPeFixedFileInfoSignature) return PeStatus::BadVersionInfo;
  *info = f;
  return PeStatus::Ok;
}

PeStatus ReadFixedFileInfo(const PeImage &image, PeFixedFileInfo *info) {
  std::vector<PeResource> resources;
  if (PeStatus s = WalkResources(image, &resources); s != PeStatus::Ok) return s;
  const PeResource *chosen = nullptr;
  // Lower rank wins: name 1 in language 0 ranks 0, name 1 in another language 1, another name in
  // language 0 ranks 2, and anything else 3; on a tie the first one found is kept.
  auto better = [](const PeResource &candidate, const PeResource *current) {
    if (!current) return true;
    auto rank = [](const PeResource &r) {
      return (r.name.isString || r.name.id != 1 ? 2 : 0) + (r.language != 0 ? 1 : 0);
    };
    return rank(candidate) < rank(*current);
  };
  for (const PeResource &r : resources)
    if (!r.type.isString && r.type.id == kPeTypeVersion && better(r, chosen)) chosen = &r;
  if (!chosen) return PeStatus::NotFound;
  // A version block's length is a 16-bit count: no more is ever needed.
  std::vector<uint8_t> block(std::min<uint32_t>(chosen->data.size, 0xFFFF));
  if (!image.ReadAt(chosen->data.fileOffset, block.data(), block.size())) return PeStatus::Unreadable;
  return ParseVersionInfo(block, info);
}

// The image closes its file when it goes out of scope.
PeStatus ReadFileFixedFileInfo(const std::string &path, PeFixedFileInfo *info) {
  PeImage image;
  if (PeStatus s = image.ParseFile(path); s != PeStatus::Ok) return s;
  return ReadFixedFileInfo(image, info);
}

}  // namespace port
