// The text writer, on the run-time library's buffered files until the byte
// files it is to write through exist.
#include "wa/wa.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sys/sys.h"

struct WA {
  std::FILE *file;
  bool owned;
};

// Stand-in: opens through the run-time library, UTF-8 bytes as given; no error records yet.
WA *hCreat_WA(AP *, const char *name, int16_t mode, int16_t) {
  Assert_SYS(name != nullptr);
  Assert_SYS(mode == 0 || mode == 1);
  std::FILE *file = nullptr;
  bool owned = false;
  if (std::strcmp(name, "stdout") == 0) {
    file = stdout;
  } else if (std::strcmp(name, "stderr") == 0) {
    file = stderr;
  } else {
    file = std::fopen(name, mode == 0 ? "wb" : "ab");
    owned = true;
  }
  if (!file) return nullptr;
  WA *writer = new (std::nothrow) WA{file, owned};
  if (!writer && owned) std::fclose(file);
  return writer;
}

// Stand-in: writes the text and CR LF through the run-time library.
int16_t Putslf_WA(WA *writer, const char *text) {
  Assert_SYS(writer != nullptr);
  Assert_SYS(text != nullptr);
  size_t length = std::strlen(text);
  if (std::fwrite(text, 1, length, writer->file) != length) return 1;
  return std::fwrite("\r\n", 1, 2, writer->file) == 2 ? 0 : 1;
}

// Stand-in: flushes and closes the run-time library's file.
void Destr_WA(WA *writer) {
  if (!writer) return;
  if (writer->owned)
    std::fclose(writer->file);
  else
    std::fflush(writer->file);
  delete writer;
}
