// The text writer.  Files are written through the run-time library's files
// until the byte files it is meant to write through are linked in; the
// standard streams go through the port layer.  Text is written as the UTF-8
// bytes it is; line ends are CR LF.
#include "wa/wa.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "port/port_file.h"
#include "port/port_stdio.h"
#include "sys/sys.h"

namespace {
constexpr uint32_t kTagWA = 0x20204157;  // "WA  "
constexpr size_t kBufferSize = 4096;
}  // namespace

struct WA {
  std::FILE *file;  // null for a standard stream
  port::StdStream stream;
  std::string buffer;
  uint32_t tag;
};

WA *hCreat_WA(AP *, const char *name, int16_t mode, int16_t) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  Assert_SYS(mode == 0 || mode == 1);
  std::FILE *file = nullptr;
  port::StdStream stream = port::StdStream::Output;
  if (std::strcmp(name, "stdout") == 0) {
    stream = port::StdStream::Output;
  } else if (std::strcmp(name, "stderr") == 0) {
    stream = port::StdStream::Error;
  } else {
    file = std::fopen(port::OsPath(name).c_str(), mode == 0 ? "wb" : "ab");
    if (!file) return nullptr;
  }
  WA *writer = new (std::nothrow) WA{file, stream, std::string(), kTagWA};
  if (!writer && file) std::fclose(file);
  return writer;
}

static bool WriteOut(WA *writer) {
  bool ok = writer->file ? std::fwrite(writer->buffer.data(), 1, writer->buffer.size(), writer->file) ==
                               writer->buffer.size()
                         : port::WriteStd(writer->stream, writer->buffer.data(), writer->buffer.size());
  if (ok) writer->buffer.clear();
  return ok;
}

int16_t Putb_WA(WA *writer, const void *bytes, int32_t count) {
  TRACE_FRAME();
  Assert_SYS(writer != nullptr && writer->tag == kTagWA);
  Assert_SYS(bytes != nullptr);
  if (count <= 0) return 0;
  writer->buffer.append(static_cast<const char *>(bytes), static_cast<size_t>(count));
  if (writer->buffer.size() >= kBufferSize && !WriteOut(writer)) return 1;
  return 0;
}

int16_t Puts_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  return Putb_WA(writer, text, static_cast<int32_t>(std::strlen(text)));
}

int16_t Putlf_WA(WA *writer) {
  TRACE_FRAME();
  return Putb_WA(writer, "\r\n", 2);
}

int16_t Putslf_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  if (Puts_WA(writer, text) != 0) return 1;
  return Putlf_WA(writer);
}

int16_t Putlfs_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  if (Putlf_WA(writer) != 0) return 1;
  return Puts_WA(writer, text);
}

int16_t sFlush_WA(WA *writer) {
  TRACE_FRAME();
  Assert_SYS(writer != nullptr && writer->tag == kTagWA);
  if (!WriteOut(writer)) return 1;
  if (writer->file && std::fflush(writer->file) != 0) return 1;
  return 0;
}

void Destr_WA(WA *writer) {
  TRACE_FRAME();
  if (!writer) return;
  Assert_SYS(writer->tag == kTagWA);
  WriteOut(writer);
  if (writer->file) std::fclose(writer->file);
  delete writer;
}
