// Portability layer: reader of PE images (the Windows program and library
// format) for their headers, resource directory and version resource.
//
// It reads the resource-only image carried in our own programs and real PE
// files from disk.  Everything is read through bounds-checked copies, never
// by casting pointers into the data: every offset, count, size and name is
// checked against the data it points into, so a damaged file gives a status
// that says what is wrong, never a read past the end, a huge allocation or an
// endless loop.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace port {

enum class PeStatus : uint8_t {
  Ok = 0,
  Unreadable,            // the file cannot be opened or read
  Truncated,             // the data ends inside the headers
  NotMz,                 // no "MZ" at the start
  BadHeaderOffset,       // the new-header offset points outside the data
  NotPe,                 // no "PE\0\0" signature there
  BadOptionalHeader,     // unknown kind, or too small for its own fields
  BadSectionTable,       // the section table runs past the data
  NoResources,           // the image has no resource directory
  BadAddress,            // an address that no section holds within the data
  BadResourceDirectory,  // a directory, entry or name that does not fit
  ResourceLoop,          // a directory reached twice
  TooManyEntries,        // more resources, or more name text, than the reader
                         // accepts for the file's size
  NotFound,              // no such resource
  BadVersionInfo,        // the version resource is damaged
};
const char *PeStatusText(PeStatus status);

struct PeSection {
  std::string name;  // up to 8 bytes, without padding
  uint32_t virtualAddress = 0;
  uint32_t virtualSize = 0;
  uint32_t rawOffset = 0;
  uint32_t rawSize = 0;
  uint32_t characteristics = 0;
};

struct PeDataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

constexpr uint16_t kPeMagic32 = 0x10B;
constexpr uint16_t kPeMagic64 = 0x20B;
constexpr size_t kPeResourceDirectoryIndex = 2;
constexpr uint16_t kPeTypeVersion = 16;  // RT_VERSION
// Walks refuse images with more resources than this.
constexpr size_t kPeMaxResources = 65536;

struct PeHeaders {
  uint32_t ntOffset = 0;  // of the "PE\0\0" signature
  uint16_t machine = 0;
  uint16_t characteristics = 0;
  uint16_t optionalHeaderSize = 0;
  uint16_t magic = 0;  // kPeMagic32 or kPeMagic64
  uint64_t imageBase = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfImage = 0;
  uint32_t sizeOfHeaders = 0;
  uint16_t subsystem = 0;
  std::vector<PeDataDirectory> dataDirectories;  // those present, at most 16
  std::vector<PeSection> sections;
};

// A PE image: over bytes in memory, or over a file read piece by piece.
class PeImage {
public:
  PeImage() = default;
  ~PeImage();
  PeImage(const PeImage &) = delete;
  PeImage &operator=(const PeImage &) = delete;

  // Reads the headers of an image held in memory; the bytes must outlive
  // this object.
  PeStatus Parse(std::span<const uint8_t> bytes);
  // Reads the headers of a file; the file stays open until destruction.
  PeStatus ParseFile(const std::string &path);

  const PeHeaders &headers() const { return headers_; }
  uint64_t size() const { return size_; }

  // Copies size bytes at a file offset; false when they are not all there.
  bool ReadAt(uint64_t offset, void *out, size_t size) const;
  // The data at a file offset when the image is in memory, else null.
  const uint8_t *PointerAt(uint64_t offset, size_t size) const;

  // The file offset that holds a relative virtual address, when a section
  // holds length bytes from there within its raw data and the data itself.
  // A section's extent is its virtual size, or its raw size when the
  // virtual size is 0.
  bool RvaToOffset(uint32_t rva, uint32_t length, uint64_t *offset) const;

private:
  PeStatus ParseHeaders();
  void IndexSections();

  std::span<const uint8_t> bytes_;
  int fd_ = -1;
  uint64_t size_ = 0;
  PeHeaders headers_;
  // The address space cut where any section starts or ends: piece i runs
  // from pieceStarts_[i] to the next start and belongs to the first section
  // (in table order) that covers it, or to none (-1).  An address lookup is
  // then a binary search, however many sections there are.
  std::vector<uint64_t> pieceStarts_;
  std::vector<int32_t> pieceOwners_;
};

// --- Resource directory ----------------------------------------------------

struct PeResourceName {
  bool isString = false;
  uint16_t id = 0;        // when not a string
  std::u16string text;    // when a string, as stored
};

// One entry of one directory level.  Offsets are relative to the start of
// the resource directory, with the high flag bits removed.
struct PeDirectoryEntry {
  PeResourceName name;
  bool isDirectory = false;  // else it leads to a data entry
  uint32_t offset = 0;
};

struct PeResourceDirectory {
  uint16_t namedCount = 0;
  uint16_t idCount = 0;
  std::vector<PeDirectoryEntry> entries;  // namedCount + idCount, in file order
};

struct PeDataEntry {
  uint32_t rva = 0;
  uint32_t size = 0;
  uint32_t codePage = 0;
  uint64_t fileOffset = 0;  // where the data is, checked to lie in the image
};

// The resource directory's own address (from the data directory); NoResources
// when there is none.
PeStatus ResourceDirectoryRva(const PeImage &image, uint32_t *rva);
// One directory level at an offset from the start of the resource directory.
PeStatus ReadResourceDirectory(const PeImage &image, uint32_t offset, PeResourceDirectory *directory);
// A data entry at an offset from the start of the resource directory; its
// data is checked to lie within the image.
PeStatus ReadResourceDataEntry(const PeImage &image, uint32_t offset, PeDataEntry *entry);

struct PeResource {
  PeResourceName type;
  PeResourceName name;
  uint16_t language = 0;
  PeDataEntry data;
};

// Every resource of the three levels type / name / language, in directory
// order.  A directory reached twice, an entry at the wrong level, more than
// kPeMaxResources resources or any entry that does not fit fails the walk.
// The name text a walk (or one directory read) copies is bounded by a
// multiple of the file's size, so names that many entries share cannot make
// it copy more than the file could hold (TooManyEntries).
PeStatus WalkResources(const PeImage &image, std::vector<PeResource> *resources);

// --- Version resource ------------------------------------------------------

struct PeFixedFileInfo {
  uint32_t signature = 0;  // 0xFEEF04BD
  uint32_t structVersion = 0;
  uint32_t fileVersionMS = 0;
  uint32_t fileVersionLS = 0;
  uint32_t productVersionMS = 0;
  uint32_t productVersionLS = 0;
  uint32_t fileFlagsMask = 0;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
  uint32_t fileDateMS = 0;
  uint32_t fileDateLS = 0;
};

constexpr uint32_t kPeFixedFileInfoSignature = 0xFEEF04BD;

// The fixed file information of a VS_VERSIONINFO block (the root block of a
// version resource).
PeStatus ParseVersionInfo(std::span<const uint8_t> block, PeFixedFileInfo *info);
// The fixed file information of an image's version resource: type 16, the
// name 1 when present (else the first name), the neutral language when
// present (else the first language).
PeStatus ReadFixedFileInfo(const PeImage &image, PeFixedFileInfo *info);
PeStatus ReadFileFixedFileInfo(const std::string &path, PeFixedFileInfo *info);

}  // namespace port
