// Shared pieces of the fuzz harnesses: the platform attached once, inputs as
// terminated texts, and a private folder for harnesses that read files.
#pragma once
#include <stdlib.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "sys/sys.h"

namespace fuzz {

const std::string &Folder();

// Attaches the process to the platform, once, with its registry and user
// folder in the private folder.
inline void Attach() {
  static const bool attached = [] {
    setenv("QUARLEX_REGISTRY_DIR", (Folder() + "/registry").c_str(), 1);
    setenv("QUARLEX2", (Folder() + "/user").c_str(), 1);
    setenv("VEVUZID", Folder().c_str(), 1);
    std::filesystem::create_directories(Folder() + "/user");
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
    return true;
  }();
  (void)attached;
}

// The input as a zero-terminated text (a zero inside ends it early).
inline std::string Text(const uint8_t *data, size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

// The input as UTF-16 little-endian units; an odd last byte is dropped.
inline std::u16string Utf16(const uint8_t *data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return text;
}

// A fresh private folder for this process, removed at exit.
inline const std::string &Folder() {
  static const std::string folder = [] {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zovfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    static struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    } remover{pattern};
    return pattern;
  }();
  return folder;
}

// Writes the input to a file of the private folder and gives its path.
inline std::string WriteInput(const std::string &name, const uint8_t *data, size_t size) {
  std::string path = Folder() + "/" + name;
  FILE *file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// The application object of a harness, made once after attaching.
inline AP *SharedAp() {
  static AP *ap = [] {
    Attach();
    AP *made = hCreateSharedAP("fz", "1.0");
    if (!made) std::abort();
    return made;
  }();
  return ap;
}

// The input handed to a stream layer's read callback, at most piece bytes a
// call.
struct Source {
  const uint8_t *data;
  size_t size, at;
  size_t piece = SIZE_MAX;
  static int16_t Read(void *user, int32_t *count, void *buffer) {
    auto *self = static_cast<Source *>(user);
    size_t n = std::min<size_t>({static_cast<size_t>(*count), self->piece, self->size - self->at});
    std::memcpy(buffer, self->data + self->at, n);
    self->at += n;
    *count = static_cast<int32_t>(n);
    return 0;
  }
};

}  // namespace fuzz
