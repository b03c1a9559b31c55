// The text reader: a block of 8192 bytes in the handle, one line per call,
// no allocation per line.
#include "ra/ra.h"

#include <array>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_codepage.h"
#include "port/port_error.h"
#include "port/port_file.h"
#include "port/port_fdio.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kBlockSize = 8192;
constexpr int32_t kNameSize = 1040;
constexpr uint8_t kCtrlZ = 0x1A;

}  // namespace

struct RA {
  AP *ap;
  int fd;  // reads a plain file through the port layer for now; byte files come later
  int32_t currentLine;
  int64_t dataEnd;
  int64_t dataStart;
  int64_t blockPosition;
  int64_t blockOffset;
  int32_t blockLength;
  uint8_t block[kBlockSize];
  int16_t ownsFile;
  int16_t utf8;
  int32_t signatureLength;
  char name[kNameSize];
  uint32_t tag;
};

namespace {

void AssertReader(const RA *reader) { Assert_SYS(reader != nullptr && reader->tag == kTagRA); }

// UTF-8 of the bytes 0x80 to 0xFF of the ANSI code page, one entry each.
struct AnsiEntry {
  uint8_t length;
  char bytes[4];
};

const std::array<AnsiEntry, 128> &AnsiTable() {
  static const std::array<AnsiEntry, 128> table = [] {
    std::array<AnsiEntry, 128> t{};
    for (int32_t i = 0; i < 128; ++i) {
      char byte = static_cast<char>(0x80 + i);
      char16_t unit = 0;
      if (port::MultiByteToWide(port::kCodePageAnsi, &byte, 1, &unit, 1) != 1) unit = 0xFFFD;
      int32_t n = port::WideToMultiByte(port::kCodePageUtf8, &unit, 1, t[i].bytes, 4);
      t[i].length = static_cast<uint8_t>(n > 0 ? n : 0);
    }
    return t;
  }();
  return table;
}

// Reads the block at the block position: 0, 1 when the file fails (error
// 20602), 2 when it gives fewer bytes than asked for.
int16_t LoadBlock(RA *reader) {
  int64_t got = port::ReadAt(reader->fd, reader->blockPosition, reader->block, reader->blockLength);
  if (got < 0) {
    int32_t code = port::LastError();
    RegistErr_AP(reader->ap, 20602, "hCreat_RA");
    SetParmS_AP(reader->ap, "%1", reader->name);
    SetParmX_AP(reader->ap, "%2", reader->blockPosition);
    SetParmE_AP(reader->ap, "%3", code);
    return 1;
  }
  return got == reader->blockLength ? 0 : 2;
}

// Points the block at position and loads it; 0 on success.
int16_t LoadBlockAt(RA *reader, int64_t position) {
  reader->blockPosition = position;
  reader->blockOffset = 0;
  int64_t rest = reader->dataEnd - position;
  reader->blockLength = static_cast<int32_t>(rest < kBlockSize ? (rest > 0 ? rest : 0) : kBlockSize);
  if (reader->blockLength <= 0) return 0;
  return LoadBlock(reader);
}

// Stores a byte while room remains; bytes beyond size - 1 are dropped.
inline void Store(char *buffer, int32_t size, int32_t *stored, char byte) {
  if (*stored < size - 1) buffer[(*stored)++] = byte;
}

// One line into buffer (at most size - 1 bytes): 0, 1 at the end of the
// text, 2 on a short read.
int16_t ReadLineRA(RA *reader, char *buffer, int32_t size) {
  int32_t stored = 0;
  bool consumed = false;  // a byte of this line (its line end included) was taken
  bool cr = false;
  for (;;) {
    if (reader->blockOffset >= reader->blockLength) {
      reader->blockPosition += reader->blockLength;
      reader->blockOffset = 0;
      int64_t rest = reader->dataEnd - reader->blockPosition;
      reader->blockLength = static_cast<int32_t>(rest < kBlockSize ? (rest > 0 ? rest : 0) : kBlockSize);
      if (reader->blockLength == 0) {
        buffer[stored] = 0;
        // A line that was begun counts even when none of its bytes fitted.
        if (!consumed) return 1;
        ++reader->currentLine;
        return 0;
      }
      int16_t status = LoadBlock(reader);
      if (status != 0) {
        // The block is not valid: the next call must not read it.
        reader->blockLength = 0;
        buffer[stored] = 0;
        return 2;
      }
    }
    uint8_t byte = reader->block[reader->blockOffset];
    if (byte == '\r') {
      ++reader->blockOffset;
      consumed = cr = true;
      continue;
    }
    if (byte == '\n') {
      ++reader->blockOffset;
      buffer[stored] = 0;
      ++reader->currentLine;
      return 0;
    }
    if (cr) {
      buffer[stored] = 0;
      ++reader->currentLine;
      return 0;
    }
    if (byte == kCtrlZ) {
      buffer[stored] = 0;
      reader->dataEnd = reader->blockPosition + reader->blockOffset;
      reader->blockLength = static_cast<int32_t>(reader->blockOffset);
      continue;
    }
    ++reader->blockOffset;
    consumed = true;
    if (byte >= 0x80 && !reader->utf8) {
      // One character of the ANSI code page; a character that does not fit
      // whole is cut like any other text.
      const AnsiEntry &entry = AnsiTable()[byte - 0x80];
      for (int32_t i = 0; i < entry.length; ++i) Store(buffer, size, &stored, entry.bytes[i]);
    } else {
      Store(buffer, size, &stored, static_cast<char>(byte));
    }
  }
}

void FreeReader(RA *reader) {
  if (reader->ownsFile) port::Close(reader->fd);
  reader->tag = 0;
  Free_MP(hGethMP_AP(reader->ap), reader);
}

}  // namespace

const char *pcGetUnicodeSignature(const uint8_t *bytes, int32_t count, int32_t *length) {
  TRACE_FRAME();
  Assert_SYS(bytes != nullptr && count >= 0);
  // Bytes beyond the text read as 0xA5, which no signature holds.
  uint8_t b[5];
  for (int32_t i = 0; i < 5; ++i) b[i] = i < count ? bytes[i] : 0xA5;
  const char *name = nullptr;
  int32_t n = 0;
  if (b[0] == 0xFE && b[1] == 0xFF) {
    name = "UTF-16BE", n = 2;
  } else if (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0x00 && b[3] == 0x00) {
    name = "UTF-32LE", n = 4;
  } else if (b[0] == 0xFF && b[1] == 0xFE) {
    name = "UTF-16LE", n = 2;
  } else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    name = "UTF-8", n = 3;
  } else if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) {
    name = "UTF-32BE", n = 4;
  } else if (b[0] == 0x0E && b[1] == 0xFE && b[2] == 0xFF) {
    name = "SCSU", n = 3;
  } else if (b[0] == 0xFB && b[1] == 0xEE && b[2] == 0x28) {
    name = "BOCU-1", n = 3;
  } else if (b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76 && b[3] == 0x38 && b[4] == 0x2D) {
    name = "UTF-7", n = 5;
  } else if (b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76 &&
             (b[3] == 0x38 || b[3] == 0x39 || b[3] == 0x2B || b[3] == 0x2F)) {
    name = "UTF-7", n = 4;
  } else if (b[0] == 0xDD && b[1] == 0x73 && b[2] == 0x66 && b[3] == 0x73) {
    name = "UTF-EBCDIC", n = 4;
  }
  if (length) *length = n;
  return name;
}

RA *hCreat_RA(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  int fd = port::OpenShared(name, false, port::kShareRead, port::Disposition::OpenExisting);
  if (fd < 0) {
    int32_t code = port::LastError();
    RegistErr_AP(ap, 21934, "hCreat_RA");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", "ReadOnly");
    SetParmE_AP(ap, "%3", code);
    return nullptr;
  }
  auto *reader = static_cast<RA *>(IAlloc_MP(hGethMP_AP(ap), sizeof(RA), "hCreat_RA", __FILE__, __LINE__, 0));
  if (!reader) {
    port::Close(fd);
    return nullptr;
  }
  std::memset(reader, 0, sizeof(RA));
  reader->ap = ap;
  reader->fd = fd;
  reader->ownsFile = 1;
  reader->tag = kTagRA;
  strcpy_GS(reader->name, name, sizeof reader->name);

  int64_t size = 0;
  if (!port::SizeOf(fd, &size)) {
    FreeReader(reader);
    return nullptr;
  }
  reader->dataStart = 0;
  reader->dataEnd = size;
  if (LoadBlockAt(reader, reader->dataStart) != 0) {
    FreeReader(reader);
    return nullptr;
  }
  if (reader->blockLength <= 0) return reader;  // an empty text

  int32_t length = 0;
  const char *signature = pcGetUnicodeSignature(reader->block, reader->blockLength, &length);
  if (!signature) return reader;
  if (std::strcmp(signature, "UTF-8") != 0) {
    RegistErr_AP(ap, 20107, "hCreat_RA");
    SetParmS_AP(ap, "%1", reader->name);
    SetParmS_AP(ap, "%2", signature);
    FreeReader(reader);
    return nullptr;
  }
  reader->signatureLength = length;
  reader->utf8 = 1;
  reader->dataStart += length;
  if (LoadBlockAt(reader, reader->dataStart) != 0) {
    FreeReader(reader);
    return nullptr;
  }
  return reader;
}

void Destr_RA(RA *reader) {
  TRACE_FRAME();
  AssertReader(reader);
  FreeReader(reader);
}

void Tell_RA(RA *reader, int64_t *position, int32_t *line) {
  AssertReader(reader);
  *position = reader->blockPosition + reader->blockOffset;
  *line = reader->currentLine;
}

int16_t sSeek_RA(RA *reader, int64_t position, int32_t line) {
  TRACE_FRAME();
  AssertReader(reader);
  Assert_SYS(position >= reader->dataStart && position <= reader->dataEnd);
  reader->currentLine = line;
  int16_t status = LoadBlockAt(reader, position);
  // A block that could not be read must not be read from.
  if (status != 0) reader->blockLength = 0;
  return status;
}

int16_t sGets_RA(RA *reader, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertReader(reader);
  Assert_SYS(buffer != nullptr && size >= 1);
  return ReadLineRA(reader, buffer, size);
}

int16_t sSrch_RA(RA *reader, int16_t caseSensitive, const char *key, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertReader(reader);
  Assert_SYS(key != nullptr && buffer != nullptr && size >= 1);
  const size_t keyLength = std::strlen(key);
  while (ReadLineRA(reader, buffer, size) == 0) {
    const char *word = buffer + std::strspn(buffer, " \t");
    size_t wordLength = std::strcspn(word, " \t:=");
    if (wordLength != keyLength) continue;
    int32_t n = static_cast<int32_t>(keyLength);
    if ((caseSensitive ? strncmp_SYS(word, key, n) : strnicmp_SYS(word, key, n)) == 0) return 0;
  }
  return 1;
}
