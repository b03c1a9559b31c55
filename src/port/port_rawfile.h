// Portability layer: plain file input and output by descriptor, for code that
// copies bytes between files and must know exactly what happened to each read
// and write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace port {

class RawFile {
public:
  enum class OpenResult { Ok, Exists, Failed };

  RawFile() = default;
  ~RawFile();
  RawFile(RawFile &&other) noexcept;
  RawFile &operator=(RawFile &&other) noexcept;
  RawFile(const RawFile &) = delete;
  RawFile &operator=(const RawFile &) = delete;

  // Opens an existing file (a platform name, "\" or "/") for reading.
  OpenResult OpenRead(const std::string &name);
  // Creates a new file for writing, exclusively: never through a symbolic
  // link, never over an existing name (Exists), with the given permissions.
  OpenResult CreateNew(const std::string &name, uint32_t mode = 0600);

  bool IsOpen() const { return fd_ >= 0; }
  // Reads up to size bytes at an offset: the count read, 0 at the end of the
  // file, -1 on an error.
  int64_t ReadAt(uint64_t offset, void *out, size_t size);
  // Writes all bytes at the current position; false on an error.
  bool Write(const void *data, size_t size);
  // Closes the file; false when closing reported an error (data not written).
  bool Close();

private:
  int fd_ = -1;
};

}  // namespace port
