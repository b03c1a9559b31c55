// The maker record: see maker.h.  Everything read is checked against the
// bytes left (in the stream's block, or in the byte file for a bare record)
// before it is used, so a damaged record gives error 26500, never an
// assertion or a read past its end.  The INI lines are taken up to their
// end mark and read from a copy of their own, so the byte file ends up
// right after the record whatever the text reader buffers; text that is
// UTF-8 is read as UTF-8 (the writer writes it without signature), other
// text in the ANSI code page as older writers wrote it.
#include "meta/maker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ini/ini.h"
#include "mp/mp.h"
#include "ra/ra.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"
#include "xdr/xdr.h"
#include "xreg/xreg.h"

namespace {

constexpr int32_t kVersion = 1;
constexpr char kEndOfText = 0x1A;
constexpr const char *kObjectName = "Maker Object";

void AssertMaker(const MAKER *maker) { AssertTag_SYS(maker, kTag_MAKER); }

bool InRange(int32_t number) { return number >= kMinNumber_MAKER && number <= kMaxNumber_MAKER; }

char *CopyText(MP *pool, const char *text) {
  size_t length = std::strlen(text) + 1;
  if (length > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto *copy = static_cast<char *>(IAlloc_MP(pool, static_cast<int32_t>(length), "hCreatMAKER", __FILE__, __LINE__, 0));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

void FreeTexts(MAKER *maker) {
  if (maker->first) Free_MP(maker->pool, maker->first);
  if (maker->second) Free_MP(maker->pool, maker->second);
  maker->first = maker->second = nullptr;
}

void RefuseMakerRecord(AP *ap) {
  RegistErr_AP(ap, 26500, "hCreatS_MAKER");
  SetParmS_AP(ap, "%1", kObjectName);
}

bool ValidUtf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    int need = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
    if (need < 0 || (need > 0 && i + static_cast<size_t>(need) >= text.size())) return false;
    for (int k = 1; k <= need; ++k)
      if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(need) + 1;
  }
  return true;
}

// What a read has taken: the stream, the texts read, the record made.
struct Reading {
  IBF *file;
  AP *ap;
  MP *pool;
  int64_t start;
  SR *stream = nullptr;
  char *first = nullptr;
  char *second = nullptr;
  MAKER *maker = nullptr;

  ~Reading() {
    if (first) Free_MP(pool, first);
    if (second) Free_MP(pool, second);
  }
  // The record takes the stream only once the read has succeeded.
  MAKER *Fail() {
    if (maker) Destr_MAKER(maker);
    if (stream) Destr_SR(stream);
    maker = nullptr;
    stream = nullptr;
    file->xSeek(start, 0);
    return nullptr;
  }
  int64_t Left(int64_t end) const {
    int64_t here = file->xTell();
    return here < 0 ? 0 : std::max<int64_t>(0, end - here);
  }
  // A counted text: its length (at least 1, within what is left) and its
  // bytes, the last of them the zero.  False with 26500 when it does not
  // hold, false alone when the bytes cannot be read or kept.
  bool Text(XDR *xdrs, int64_t end, char **text) {
    int32_t length = 0;
    if (!xdr_GS_INT32(xdrs, &length) || length < 1 || length > Left(end)) {
      RefuseMakerRecord(ap);
      return false;
    }
    *text = static_cast<char *>(IAlloc_MP(pool, length, "hCreatS_MAKER", __FILE__, __LINE__, 0));
    if (!*text) return false;
    if (!xdrBF_getbytes(xdrs, *text, static_cast<uint32_t>(length))) return false;
    if ((*text)[length - 1] != 0) {
      RefuseMakerRecord(ap);
      return false;
    }
    return true;
  }
  // The INI text up to its end mark, which must come before end; the byte
  // file is left right after the mark.
  bool LinesText(int64_t end, std::string *text) {
    char chunk[4096];
    int64_t here = file->xTell();
    while (here >= 0 && here < end) {
      int32_t want = static_cast<int32_t>(std::min<int64_t>(sizeof chunk, end - here));
      int32_t got = file->lRead(chunk, want);
      if (got <= 0) return false;
      const char *mark = static_cast<const char *>(std::memchr(chunk, kEndOfText, static_cast<size_t>(got)));
      if (mark) {
        text->append(chunk, static_cast<size_t>(mark - chunk));
        int64_t after = here + (mark - chunk) + 1;
        return file->xSeek(after, 0) == after;
      }
      text->append(chunk, static_cast<size_t>(got));
      here += got;
    }
    RefuseMakerRecord(ap);
    return false;
  }
  // Reads the lines of text into the record's INI object: as UTF-8 when
  // the stream says its texts are (a long line the INI writer cut may end
  // in part of a character), or when the text is UTF-8 throughout.
  bool Lines(const std::string &text) {
    if (text.empty()) return true;
    bool utf8 = (stream && lGetFlags_SR(stream) == 1) || ValidUtf8(text);
    std::string bytes = utf8 ? "\xEF\xBB\xBF" + text : text;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    // The block holds exactly the text.
    void *block = IAlloc_MP(pool, static_cast<int32_t>(bytes.size()), "hCreatS_MAKER", __FILE__, __LINE__, 0);
    if (!block) return false;
    std::memcpy(block, bytes.data(), bytes.size());
    bool ok = false;
    IBF *lines = IBF::ipCreateMP(block, 0);
    if (lines) {
      RA *reader = hCreatBF_RA(ap, lines);
      if (reader) {
        sReadRA_INI(maker->lines, reader, "");
        Destr_RA(reader);
        ok = true;
      }
      lines->Destroy();
    }
    Free_MP(pool, block);
    return ok;
  }
};

// The registry reaches the record's operations through these.
const MakerHooks_XREG kHooks = {Destr_MAKER, hDup_MAKER, sCopy_MAKER, sSerial_MAKER, hCreatS_MAKER};
struct Registrar {
  Registrar() { SetMakerHooks_XREG(&kHooks); }
} g_registrar;

}  // namespace

MAKER *hCreatMAKER(AP *ap, const char *first, const char *second, int16_t number) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && first != nullptr && second != nullptr);
  Assert_SYS(InRange(number));
  MP *pool = hGethMP_AP(ap);
  auto *maker = static_cast<MAKER *>(IAlloc_MP(pool, sizeof(MAKER), "hCreatMAKER", __FILE__, __LINE__, 0));
  if (!maker) return nullptr;
  *maker = MAKER{ap, pool, nullptr, nullptr, nullptr, nullptr, number, kTag_MAKER};
  maker->first = CopyText(pool, first);
  maker->second = maker->first ? CopyText(pool, second) : nullptr;
  maker->lines = maker->second ? hCreat_INI(ap) : nullptr;
  if (!maker->lines) {
    FreeTexts(maker);
    maker->tag = 0;
    Free_MP(pool, maker);
    return nullptr;
  }
  return maker;
}

MAKER *hCreat_MAKER(AP *ap, const char *first, const char *second, int16_t number, const char *groups,
                    INI *source) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && first != nullptr && second != nullptr && groups != nullptr && source != nullptr);
  Assert_SYS(InRange(number));
  MAKER *maker = hCreatMAKER(ap, first, second, number);
  if (!maker) return nullptr;
  if (sAppend_INI(maker->lines, source, groups) != 0) {
    Destr_MAKER(maker);
    return nullptr;
  }
  return maker;
}

MAKER *hDup_MAKER(MAKER *maker) {
  TRACE_FRAME();
  AssertMaker(maker);
  return hCreat_MAKER(maker->ap, maker->first, maker->second, maker->number, "", maker->lines);
}

int16_t sCopy_MAKER(MAKER *target, MAKER *source) {
  TRACE_FRAME();
  AssertMaker(target);
  AssertMaker(source);
  Assert_SYS(target->ap != nullptr && target->pool != nullptr);
  if (target == source) return 0;
  FreeTexts(target);
  target->first = CopyText(target->pool, source->first);
  if (!target->first) return 1;
  target->second = CopyText(target->pool, source->second);
  if (!target->second) return 1;
  if (sExtCopy_SR(&target->stream, &source->stream) != 0) return 1;
  target->number = source->number;
  return sCopy_INI(target->lines, source->lines) != 0 ? 1 : 0;
}

int16_t sSerial_MAKER(MAKER *maker, IBF *file) {
  TRACE_FRAME();
  Assert_SYS(maker != nullptr && file != nullptr);
  AssertMaker(maker);
  const int64_t start = file->xTell();
  if (!maker->stream) {
    maker->stream = hCreat_SR(maker->ap, "MAKER");
    if (!maker->stream) return 1;
  }
  auto fail = [&]() -> int16_t {
    file->xSeek(start, 0);
    Clean_SR(maker->stream);
    return 1;
  };
  if (sStartWrite_SR(maker->stream, file) || sStartWriteBlock_SR(maker->stream)) return fail();
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
  int32_t header[3] = {static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_MAKER), kVersion};
  auto text = [&](const char *value) {
    size_t n = std::strlen(value) + 1;
    if (n > static_cast<size_t>(INT32_MAX)) return false;
    int32_t length = static_cast<int32_t>(n);
    return xdr_GS_INT32(&xdrs, &length) && xdrBF_putbytes(&xdrs, value, static_cast<uint32_t>(length));
  };
  int16_t number = maker->number;
  if (!xdr_GS_INT32(&xdrs, &header[0]) || !xdr_GS_INT32(&xdrs, &header[1]) || !xdr_GS_INT32(&xdrs, &header[2]) ||
      !text(maker->first) || !xdr_GS_INT16(&xdrs, &number) || !text(maker->second))
    return fail();
  WA *writer = hCreatBF_WA(maker->ap, file, 1);
  if (!writer) return fail();
  sWriteWA_INI(maker->lines, writer, "");
  Destr_WA(writer);
  const char end = kEndOfText;
  if (!xdrBF_putbytes(&xdrs, &end, 1)) return fail();
  if (sEndWriteBlock_SR(maker->stream) || sEndWrite_SR(maker->stream)) return fail();
  return 0;
}

MAKER *hCreatS_MAKER(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Reading r{file, ap, hGethMP_AP(ap), file->xTell()};
  if (r.start < 0) return nullptr;
  int64_t end = file->xSeek(static_cast<int64_t>(0), 2);
  if (end < 0 || file->xSeek(r.start, 0) != r.start) return r.Fail();
  r.stream = hCreatBF_SR(file, "MAKER");
  if (r.stream) {
    if (sStartRead_SR(r.stream, file) || sStartReadBlock_SR(r.stream)) return r.Fail();
    end = std::min(end, r.stream->readBlockStart + r.stream->readBlockLength);
  }
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_DECODE_GS, 0);
  int32_t header[3] = {};
  if (r.Left(end) < 12 || !xdr_GS_INT32(&xdrs, &header[0]) || !xdr_GS_INT32(&xdrs, &header[1]) ||
      !xdr_GS_INT32(&xdrs, &header[2]) || static_cast<uint32_t>(header[0]) != kObjectMarker_XDR ||
      static_cast<uint32_t>(header[1]) != kTag_MAKER || (header[2] != 0 && header[2] != 1)) {
    RefuseMakerRecord(ap);
    return r.Fail();
  }
  if (!r.Text(&xdrs, end, &r.first)) return r.Fail();
  int16_t number = 0;
  if (r.Left(end) < 2 || !xdr_GS_INT16(&xdrs, &number) || !InRange(number)) {
    RefuseMakerRecord(ap);
    return r.Fail();
  }
  if (header[2] == 1 && !r.Text(&xdrs, end, &r.second)) return r.Fail();
  r.maker = hCreatMAKER(ap, r.first, r.second ? r.second : "", number);
  if (!r.maker) return r.Fail();
  std::string lines;
  if (!r.LinesText(end, &lines) || !r.Lines(lines)) return r.Fail();
  if (r.stream) {
    if (sEndReadBlock_SR(r.stream) || sEndRead_SR(r.stream)) return r.Fail();
    r.maker->stream = r.stream;
  }
  MAKER *made = r.maker;
  r.maker = nullptr;
  r.stream = nullptr;
  return made;
}

void Destr_MAKER(MAKER *maker) {
  TRACE_FRAME();
  AssertMaker(maker);
  if (maker->stream) Destr_SR(maker->stream);
  FreeTexts(maker);
  Destr_INI(maker->lines);
  maker->tag = 0;
  Free_MP(maker->pool, maker);
}

// Referenced by the library's link options so that every program that links
// the metadata library keeps the registrar above.
extern "C" void ZovLinkMakerRecord() {}
