/*
 * Finds the resources of type "BINARY" in a PE resource image, records where each lies in its
 * file, and copies one of them out into a new file. A file is scanned by one of three routes: the
 * running program's mapped resource image, an ELF section read whole into memory, or a PE file
 * parsed directly. All three end in ScanBinaryResources on a parsed image, together with the file
 * offset of that image. The resulting table maps names to places in the file, and
 * ExtractBinaryResource looks up a name's key there and reads from a source file the caller has
 * already opened.
 */
#include "binary_resources.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "port/port_file.h"
#include "port/port_rawfile.h"
#include "port/port_resource.h"
#include "setup_files.h"

namespace {

// A program's resource section read whole is bounded by this.
constexpr uint64_t kMaxImageBytes = 1ull << 30;

bool IsBinaryType(const port::PeDirectoryEntry &entry) {
  return entry.name.isString && entry.name.text == u"BINARY";
}

// Reads the section in a loop because ReadAt may return fewer bytes than asked; a zero or negative
// read means the file ended early or failed, and the scan returns 1.
int ScanSectionOfProgram(const std::string &file, uint64_t offset, uint64_t size, BinaryResourceTable &table) {
  // The cap is checked before the vector is allocated, so a huge section size never reaches the
  // allocation.
  if (size > kMaxImageBytes) return 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  port::RawFile in;
  if (in.OpenRead(file) != port::RawFile::OpenResult::Ok) return 1;
  for (size_t done = 0; done < bytes.size();) {
    const int64_t n = in.ReadAt(offset + done, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return 1;
    done += static_cast<size_t>(n);
  }
  port::PeImage image;
  if (image.Parse(bytes) != port::PeStatus::Ok) return 1;
  // The section's file offset is passed as imageOffset, so the recorded places are positions in
  // the file, not in the section.
  return ScanBinaryResources(image, offset, table);
}

}  // namespace

const char kRunningProgramFile[] = "/proc/self/exe";

BinaryResourceTable &ProgramBinaryResources() {
  static BinaryResourceTable table;
  return table;
}

bool RvaToPointer(const port::PeImage &image, uint32_t rva, uint32_t length, uint64_t *offset) {
  return image.RvaToOffset(rva, length, offset);
}

int ScanBinaryResources(const port::PeImage &image, uint64_t imageOffset, BinaryResourceTable &table) {
  if (image.headers().optionalHeaderSize < kMinOptionalHeaderSize) return 1;
  port::PeResourceDirectory types;
  if (port::ReadResourceDirectory(image, 0, &types) != port::PeStatus::Ok) return 1;

  // The type: among the named entries, the first named "BINARY".
  const port::PeDirectoryEntry *binary = nullptr;
  // Named entries precede numbered ones in a resource directory, so only the first namedCount
  // entries are searched; the entries.size bound stops the loop when the count claims more entries
  // than were read.
  for (size_t i = 0; i < types.namedCount && i < types.entries.size() && binary == nullptr; ++i) {
    if (IsBinaryType(types.entries[i])) binary = &types.entries[i];
  }
  // A "BINARY" entry that leads straight to data instead of a directory is refused.
  if (binary == nullptr || !binary->isDirectory) return 1;
  port::PeResourceDirectory names;
  if (port::ReadResourceDirectory(image, binary->offset, &names) != port::PeStatus::Ok) return 1;

  for (size_t i = 0; i < names.namedCount && i < names.entries.size(); ++i) {
    const port::PeDirectoryEntry &name = names.entries[i];
    if (!name.name.isString) continue;
    // Names are cut at kMaxBinaryResourceName characters, so two names sharing their first 259
    // characters give one key, and emplace keeps the first of them.
    const std::u16string key = name.name.text.substr(0, kMaxBinaryResourceName);
    // A name leads to its language directory, whose first entry is taken; a
    // data entry in the name's place is taken as it is.
    uint32_t dataOffset = name.offset;
    if (name.isDirectory) {
      port::PeResourceDirectory languages;
      if (port::ReadResourceDirectory(image, name.offset, &languages) != port::PeStatus::Ok) return 1;
      // Only the first language is used; an empty language directory or a nested directory fails
      // the whole scan, and entries already added stay in the table.
      if (languages.entries.empty() || languages.entries[0].isDirectory) return 1;
      dataOffset = languages.entries[0].offset;
    }
    port::PeDataEntry data;
    if (port::ReadResourceDataEntry(image, dataOffset, &data) != port::PeStatus::Ok) return 1;
    // Keeps the sum below from wrapping past the largest uint64_t.
    if (data.fileOffset > std::numeric_limits<uint64_t>::max() - imageOffset) return 1;
    // emplace never overwrites, so a key already present from an earlier scan or a duplicate name
    // keeps its first place.
    table.emplace(key, BinaryResourcePlace{imageOffset + data.fileOffset, data.size});
  }
  return 0;
}

int ScanBinaryResources(const std::string &file, BinaryResourceTable &table) {
  // Only the exact text "/proc/self/exe" takes this route; any other spelling of the same file is
  // read from disk.
  if (file == kRunningProgramFile) {
    const port::ResourceImage *program = port::ProgramResources();
    if (program == nullptr) return 1;
    port::PeImage image;
    if (image.Parse(program->bytes()) != port::PeStatus::Ok) return 1;
    return ScanBinaryResources(image, program->fileOffset(), table);
  }
  uint64_t offset = 0, size = 0;
  std::string error;
  // When no such ELF section is found, the file is parsed as a PE image starting at offset 0.
  if (port::FindElfSection(file, port::kResourceSectionName, &offset, &size, &error))
    return ScanSectionOfProgram(file, offset, size, table);
  port::PeImage image;
  if (image.ParseFile(file) != port::PeStatus::Ok) return 1;
  return ScanBinaryResources(image, 0, table);
}

std::u16string BinaryResourceKey(const std::u16string &name) {
  std::u16string key = name;
  for (char16_t &c : key) {
    // Only ASCII letters and blanks change: "my data" becomes "MY_DATA".
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c == u' ') c = u'_';
  }
  return key;
}

int ExtractBinaryResource(const std::u16string &name, port::RawFile &source, const std::u16string &target,
                          const BinaryResourceTable &table) {
  const auto found = table.find(BinaryResourceKey(name));
  if (found == table.end()) return 1;
  const BinaryResourcePlace place = found->second;
  const std::string targetPath = setup::SystemPath(target);

  port::RawFile out;
  switch (out.CreateNew(targetPath)) {
    case port::RawFile::OpenResult::Ok:
      break;
    case port::RawFile::OpenResult::Exists:
      // exists is set to true here, so the caller can tell an existing target apart from one that
      // could not be created.
      throw SetupFileError{targetPath, true};
    case port::RawFile::OpenResult::Failed:
      throw SetupFileError{targetPath, false};
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t done = 0;
  bool ok = true;
  while (ok && done < place.size) {
    // Each pass asks for at most one chunk: a 20000-byte resource is read as 8192, 8192 and 3616
    // bytes.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, place.size - done));
    const int64_t got = source.ReadAt(place.fileOffset + done, chunk.data(), want);
    // A source that ends before the resource does is damaged, not short.
    ok = got > 0 && out.Write(chunk.data(), static_cast<size_t>(got));
    done += ok ? static_cast<uint64_t>(got) : 0;
  }
  // Close runs even after a failure, so the file is always closed; a failed close also fails the
  // copy.
  ok = out.Close() && ok;
  if (!ok) {
    port::RemoveFile(targetPath);
    throw SetupFileError{targetPath, false};
  }
  return 0;
}
