// The resources of type "BINARY" in a program file (the product's installer
// database among them), found by reading the file's PE headers and resource
// directory, and copied straight out of the file.
//
// The resource image is the program's own (carried in its ELF section
// ".zovres", see port/port_resource.h) or a real PE file.  Every offset,
// count, name and data range is checked against the image: an image that
// fails a check is refused, never read past its end.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "port/port_pe.h"

namespace port {
class RawFile;
}

// Where a resource lies in its file: the offset from the start of the file
// (not of the image inside it), and its size in bytes.
struct BinaryResourcePlace {
  uint64_t fileOffset = 0;
  uint32_t size = 0;
};

// Resource name, as stored (upper case), to its place.  An entry once
// present is not replaced.
using BinaryResourceTable = std::map<std::u16string, BinaryResourcePlace>;

// The program's table, empty until the first scan.
BinaryResourceTable &ProgramBinaryResources();

// The running program's file: the copy reads from it, and the scan of it
// uses the program's mapped resource image.
extern const char kRunningProgramFile[];

// Names are copied up to this many characters.
constexpr size_t kMaxBinaryResourceName = 259;
// The smallest optional header accepted (that of a 32-bit image).
constexpr uint16_t kMinOptionalHeaderSize = 224;
// The copy moves this many bytes at a time.
constexpr size_t kCopyChunk = 8192;

// The offset in the image of a relative virtual address, when a section holds
// length bytes from there within its raw data and the image: the section
// whose virtual address <= rva < virtual address + extent (its virtual size,
// or its raw size when that is 0).  False when no section does.
bool RvaToPointer(const port::PeImage &image, uint32_t rva, uint32_t length, uint64_t *offset);

// Adds the "BINARY" resources of the image, which starts at imageOffset in
// its file, to the table: the first language of each resource named by text
// (those named by number are skipped).  0 on success, 1 when the image fails
// a check (the entries recorded before the failure stay).
int ScanBinaryResources(const port::PeImage &image, uint64_t imageOffset, BinaryResourceTable &table);
// The same for a file: the running program (kRunningProgramFile), another
// program carrying a ".zovres" section, or a PE file.
int ScanBinaryResources(const std::string &file, BinaryResourceTable &table);

// The form names are stored in: a to z turned to upper case, every blank
// turned to "_".
std::u16string BinaryResourceKey(const std::u16string &name);

// A file that could not be opened, read or written; exists is set when the
// target of a copy was there already.
struct SetupFileError {
  std::string path;
  bool exists = false;
};

// Copies the named resource (in any case, blanks for underscores) from the
// open source file into a new target file, created exclusively (an existing
// file is never replaced or truncated), in chunks of kCopyChunk bytes.
// Returns 1 when the name is not in the table, 0 after a complete copy.
// Throws SetupFileError when the target cannot be made or written or the
// source ends before the resource does; a partial target is removed.
int ExtractBinaryResource(const std::u16string &name, port::RawFile &source, const std::u16string &target,
                          const BinaryResourceTable &table);
