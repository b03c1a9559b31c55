// The text writer on the standard streams.  Writers on files come with the
// byte files they write through; until those are linked in, a writer can
// only be made on "stdout" or "stderr".
#include "wa/wa.h"

#include <cstring>
#include <new>
#include <string>

#include "port/port_stdio.h"
#include "sys/sys.h"

struct WA {
  port::StdStream stream;
  std::string buffer;
};

namespace {
constexpr size_t kFlushAt = 4096;
}

WA *hCreat_WA(AP *, const char *name, int16_t, int16_t) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  port::StdStream stream;
  if (std::strcmp(name, "stdout") == 0) stream = port::StdStream::Output;
  else if (std::strcmp(name, "stderr") == 0) stream = port::StdStream::Error;
  else return nullptr;
  return new (std::nothrow) WA{stream, std::string()};
}

void Putb_WA(WA *writer, const void *bytes, int32_t count) {
  TRACE_FRAME();
  Assert_SYS(writer != nullptr);
  if (count <= 0) return;
  writer->buffer.append(static_cast<const char *>(bytes), static_cast<size_t>(count));
  if (writer->buffer.size() >= kFlushAt) sFlush_WA(writer);
}

void Puts_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  Putb_WA(writer, text, static_cast<int32_t>(std::strlen(text)));
}

void Putslf_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  Puts_WA(writer, text);
  Putb_WA(writer, "\n", 1);
}

void Putlfs_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  Putb_WA(writer, "\n", 1);
  Puts_WA(writer, text);
}

int16_t sFlush_WA(WA *writer) {
  TRACE_FRAME();
  Assert_SYS(writer != nullptr);
  bool ok = port::WriteStd(writer->stream, writer->buffer.data(), writer->buffer.size());
  writer->buffer.clear();
  return ok ? 0 : 1;
}

void Destr_WA(WA *writer) {
  TRACE_FRAME();
  if (!writer) return;
  sFlush_WA(writer);
  delete writer;
}
