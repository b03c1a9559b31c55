// The text writer.  Text collects in a 4096-byte buffer in the handle and
// goes to the byte file's top layer one block at a time; the conversions of
// encodings 0 and 4 work in the handle's own buffers, so writing allocates
// nothing.
#include "wa/wa.h"

#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "port/port_codepage.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kBufferSize = 4096;
// UTF-8 converted at one time: at most as many UTF-16 units, and at most
// twice as many bytes in a double-byte code page, which both buffers hold.
constexpr int32_t kPieceSize = kBufferSize / 2;

}  // namespace

struct WA {
  AP *ap;
  IBF *file;
  int16_t ownsFile;
  char text[kBufferSize];
  char ansi[kBufferSize];
  char16_t utf16[kBufferSize];
  int32_t ansiLength;
  int32_t utf16Length;
  int32_t room;
  char *writePosition;
  int16_t encoding;
  // The first bytes of a UTF-8 character that the last block cut off; they
  // are converted together with the rest of the character.
  char carry[4];
  int32_t carryLength;
  uint32_t tag;
};

namespace {

void AssertWriter(const WA *writer) { AssertTag_SYS(writer, kTag_WA); }

IBFInterface *Layer(WA *writer) { return writer->file->ipGetInterface().get(); }

bool WriteRaw(WA *writer, const void *bytes, int32_t count) {
  if (count <= 0) return true;
  return Layer(writer)->lWrite(bytes, count) == count;
}

// The bytes a UTF-8 sequence with this first byte has; 1 for a byte that
// begins none.
int32_t SequenceLength(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Where the last whole character of bytes[0..count) ends: count, or the
// start of a sequence that the bytes cut short.
int32_t WholeEnd(const char *bytes, int32_t count) {
  for (int32_t back = 1; back <= 3 && back <= count; ++back) {
    auto byte = static_cast<uint8_t>(bytes[count - back]);
    if (IsContinuation(byte)) continue;
    return SequenceLength(byte) > back ? count - back : count;
  }
  return count;
}

// Converts whole UTF-8 characters (at most kPieceSize bytes) and writes them.
bool WritePiece(WA *writer, const char *bytes, int32_t count) {
  if (count <= 0) return true;
  writer->utf16Length = port::MultiByteToWide(port::kCodePageUtf8, bytes, count, writer->utf16, kBufferSize);
  if (writer->utf16Length <= 0) return false;
  if (writer->encoding == 4) {
    uint8_t pair[2];
    char out[kBufferSize];
    int32_t n = 0;
    for (int32_t i = 0; i < writer->utf16Length; ++i) {
      pair[0] = static_cast<uint8_t>(writer->utf16[i] & 0xFF);
      pair[1] = static_cast<uint8_t>(writer->utf16[i] >> 8);
      if (n == kBufferSize) {
        if (!WriteRaw(writer, out, n)) return false;
        n = 0;
      }
      std::memcpy(out + n, pair, 2);
      n += 2;
    }
    return WriteRaw(writer, out, n);
  }
  writer->ansiLength =
      port::WideToMultiByte(port::kCodePageAnsi, writer->utf16, writer->utf16Length, writer->ansi, kBufferSize);
  if (writer->ansiLength <= 0) return false;
  return WriteRaw(writer, writer->ansi, writer->ansiLength);
}

// Converts and writes count UTF-8 bytes in pieces that end on whole
// characters; the cut-off start of a character at the end is carried to
// the next block unless final is set.
bool WriteConverted(WA *writer, const char *bytes, int32_t count, bool final) {
  char carry[4];
  int32_t carryLength = writer->carryLength;
  std::memcpy(carry, writer->carry, sizeof carry);
  int32_t at = 0;
  if (carryLength > 0) {
    int32_t need = SequenceLength(static_cast<uint8_t>(carry[0])) - carryLength;
    while (need > 0 && at < count && IsContinuation(static_cast<uint8_t>(bytes[at]))) {
      carry[carryLength++] = bytes[at++];
      --need;
    }
    if (need > 0 && at == count && !final) {
      // Still not whole: keep waiting for the rest.
      std::memcpy(writer->carry, carry, sizeof carry);
      writer->carryLength = carryLength;
      return true;
    }
    if (!WritePiece(writer, carry, carryLength)) return false;
    carryLength = 0;
  }
  int32_t end = final ? count : at + WholeEnd(bytes + at, count - at);
  while (at < end) {
    int32_t piece = end - at;
    if (piece > kPieceSize) {
      piece = kPieceSize;
      // Never split a character between two pieces.
      while (piece > 1 && IsContinuation(static_cast<uint8_t>(bytes[at + piece]))) --piece;
    }
    if (!WritePiece(writer, bytes + at, piece)) return false;
    at += piece;
  }
  writer->carryLength = count - end;
  std::memcpy(writer->carry, bytes + end, static_cast<size_t>(count - end));
  return true;
}

// Writes one block (at most 4096 bytes) in the writer's encoding.
bool WriteBlock(WA *writer, const char *bytes, int32_t count, bool final) {
  Assert_SYS(count <= kBufferSize);
  if (writer->encoding == 0 || writer->encoding == 4) return WriteConverted(writer, bytes, count, final);
  return WriteRaw(writer, bytes, count);
}

// Writes what the buffer holds; it is empty afterwards unless that fails.
bool WriteBuffer(WA *writer, bool final) {
  int32_t used = kBufferSize - writer->room;
  if (!WriteBlock(writer, writer->text, used, final)) return false;
  writer->room = kBufferSize;
  writer->writePosition = writer->text;
  return true;
}

void FreeWriter(WA *writer) {
  writer->file->SetLock(0);
  if (writer->ownsFile) writer->file->Destroy();
  writer->tag = 0;
  Free_MP(hGethMP_AP(writer->ap), writer);
}

// The encoding an append follows: the file's own signature decides for
// encodings 0 and 2.  -1 (with error 20107) when the file holds a text the
// writer cannot extend.
int16_t AppendEncoding(AP *ap, const char *name, int16_t encoding) {
  if ((encoding != 0 && encoding != 2) || !sFileExist_SYS(name)) return encoding;
  int16_t errors = sNumErrors_AP(ap);
  IBF *probe = IBF::ipCreateFile(name, kReadOnly_BF);
  if (probe) {
    uint8_t first[5];
    if (probe->sRead(first, sizeof first) == 0) {
      int32_t length = 0;
      const char *signature = pcGetUnicodeSignature(first, sizeof first, &length);
      if (!signature) {
        encoding = 0;
      } else if (std::strcmp(signature, "UTF-8") == 0) {
        encoding = 3;
      } else {
        probe->Destroy();
        sClearErrTo_AP(ap, errors);
        RegistErr_AP(ap, 20107, "hCreat_WA");
        SetParmS_AP(ap, "%1", name);
        SetParmS_AP(ap, "%2", signature);
        return -1;
      }
    }
    probe->Destroy();
  }
  sClearErrTo_AP(ap, errors);
  return encoding;
}

}  // namespace

WA *hCreatBF_WA(AP *ap, IBF *file, int16_t encoding) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && file != nullptr);
  Assert_SYS(file->iGetLock() == 0);
  Assert_SYS(encoding >= 0 && encoding <= 4);
  auto *writer = static_cast<WA *>(IAlloc_MP(hGethMP_AP(ap), sizeof(WA), "hCreatBF_WA", __FILE__, __LINE__, 0));
  if (!writer) return nullptr;
  std::memset(writer, 0, sizeof(WA));
  writer->ap = ap;
  writer->file = file;
  writer->room = kBufferSize;
  writer->writePosition = writer->text;
  writer->encoding = encoding;
  writer->tag = kTag_WA;
  file->SetLock(1);
  if (encoding == 2) Putb_WA(writer, "\xEF\xBB\xBF", 3);
  return writer;
}

WA *hCreat_WA(AP *ap, const char *name, int16_t mode, int16_t encoding) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  Assert_SYS(mode == 0 || mode == 1);
  if (mode == 1) {
    encoding = AppendEncoding(ap, name, encoding);
    if (encoding < 0) return nullptr;
  }
  IBF *file = IBF::ipCreateFile(ap, name, mode == 0 ? kWriteOnly_BF : kAppendOnly_BF);
  if (!file) return nullptr;
  WA *writer = hCreatBF_WA(ap, file, encoding);
  if (!writer) {
    file->Destroy();
    return nullptr;
  }
  writer->ownsFile = 1;
  return writer;
}

void Destr_WA(WA *writer) {
  TRACE_FRAME();
  AssertWriter(writer);
  WriteBuffer(writer, true);
  FreeWriter(writer);
}

int16_t Putb_WA(WA *writer, const void *bytes, int32_t count) {
  TRACE_FRAME();
  AssertWriter(writer);
  Assert_SYS(bytes != nullptr);
  const char *from = static_cast<const char *>(bytes);
  while (count > 0) {
    if (writer->room == 0 && !WriteBuffer(writer, false)) return 1;
    int32_t n = count < writer->room ? count : writer->room;
    std::memcpy(writer->writePosition, from, static_cast<size_t>(n));
    writer->writePosition += n;
    writer->room -= n;
    from += n;
    count -= n;
    // A full buffer goes out at once.
    if (writer->room == 0 && !WriteBuffer(writer, false)) return 1;
  }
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
  AssertWriter(writer);
  if (!WriteBuffer(writer, false)) return 1;
  return Layer(writer)->sCommit() == 0 ? 0 : 1;
}

void PutXMLSafeString_WA(WA *writer, const char *text) {
  TRACE_FRAME();
  AssertWriter(writer);
  Assert_SYS(text != nullptr);
  const char *from = text;
  for (const char *p = text; *p; ++p) {
    const char *entity = nullptr;
    switch (*p) {
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: continue;
    }
    Putb_WA(writer, from, static_cast<int32_t>(p - from));
    Puts_WA(writer, entity);
    from = p + 1;
  }
  Puts_WA(writer, from);
}

const char *pcNameWA(WA *writer) {
  AssertWriter(writer);
  return writer->file->pcName();
}
