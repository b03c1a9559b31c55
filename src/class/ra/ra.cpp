// The text reader: a block of 8192 bytes in the handle, one line per call,
// no allocation per line.  All input goes through the byte file's top
// layer; sequential reading never seeks.
#include "ra/ra.h"

#include <array>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_filename.h"
#include "mp/mp.h"
#include "port/port_codepage.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kBlockSize = 8192;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int32_t kIndexStep = 256;
// Texts above this size report progress while their index is built.
constexpr int64_t kProgressSize = 0x80000;

}  // namespace

struct RA {
  AP *ap;
  IBF *file;
  int32_t currentLine;
  int32_t lineCount;  // -1 until the index is built
  int64_t dataEnd;
  int64_t dataStart;
  int64_t blockPosition;
  int64_t blockOffset;
  int32_t blockLength;
  uint8_t block[kBlockSize];
  int16_t ownsFile;
  int16_t utf8;
  int32_t signatureLength;
  VV *index;  // line n begins at element n (8-byte positions)
  uint32_t tag;
};

namespace {

void AssertReader(const RA *reader) { AssertTag_SYS(reader, kTag_RA); }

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

// The bytes that end a run of plain bytes: the line ends, Ctrl-Z, and
// (without the UTF-8 signature, index 0) the bytes that are converted.
const std::array<std::array<uint8_t, 256>, 2> &StopBytes() {
  static const std::array<std::array<uint8_t, 256>, 2> table = [] {
    std::array<std::array<uint8_t, 256>, 2> t{};
    for (auto &mode : t) mode['\r'] = mode['\n'] = mode[kCtrlZ] = 1;
    for (int b = 0x80; b < 0x100; ++b) t[0][static_cast<size_t>(b)] = 1;
    return t;
  }();
  return table;
}

// The end of the run of plain bytes that begins at p.  Eight bytes at a
// time while none of them is a control byte (or, in ANSI text, a byte of
// 0x80 and above); the table decides byte by byte where one is.
const uint8_t *PlainRunEnd(const uint8_t *p, const uint8_t *end, bool utf8) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const uint8_t *stops = StopBytes()[utf8 ? 1 : 0].data();
  for (;;) {
    while (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      // A byte below 0x20 sets its high bit in the first term (and, being
      // below 0x80, keeps it in ~word).
      uint64_t control = (word - kOnes * 0x20) & ~word & kHighs;
      if (control || (!utf8 && (word & kHighs))) break;
      p += 8;
    }
    const uint8_t *stop = end - p >= 8 ? p + 8 : end;
    while (p < stop && !stops[*p]) ++p;
    if (p < stop || p == end) return p;
  }
}

IBFInterface *Layer(RA *reader) { return reader->file->ipGetInterface().get(); }

int32_t BlockLengthAt(const RA *reader, int64_t position) {
  int64_t rest = reader->dataEnd - position;
  return static_cast<int32_t>(rest < kBlockSize ? (rest > 0 ? rest : 0) : kBlockSize);
}

// Reads the block's length of bytes at the layer's position: 0, 2 when the
// file gives fewer.
int16_t ReadBlock(RA *reader) {
  int32_t got = Layer(reader)->lRead(reader->block, reader->blockLength);
  return got == reader->blockLength ? 0 : 2;
}

// Seeks to position and loads the block there: 0, 1 when the seek fails,
// 2 on a short read.  A block that failed is left empty, so that nothing
// reads it.
int16_t LoadBlockAt(RA *reader, int64_t position) {
  reader->blockPosition = position;
  reader->blockOffset = 0;
  reader->blockLength = BlockLengthAt(reader, position);
  if (Layer(reader)->xSeek(position, 0) != position) {
    reader->blockLength = 0;
    return 1;
  }
  if (reader->blockLength <= 0) return 0;
  int16_t status = ReadBlock(reader);
  if (status != 0) reader->blockLength = 0;
  return status;
}

// Stores a byte while room remains; bytes beyond size - 1 are dropped.
inline void Store(char *buffer, int32_t size, int32_t *stored, char byte) {
  if (*stored < size - 1) buffer[(*stored)++] = byte;
}

// One line into buffer (at most size - 1 bytes): 0, 1 at the end of the
// text, 2 on a short read.
int16_t sReadLineRA(RA *reader, char *buffer, int32_t size) {
  int32_t stored = 0;
  bool consumed = false;  // a byte of this line (its line end included) was taken
  bool cr = false;
  for (;;) {
    if (reader->blockOffset >= reader->blockLength) {
      reader->blockPosition += reader->blockLength;
      reader->blockOffset = 0;
      reader->blockLength = BlockLengthAt(reader, reader->blockPosition);
      if (reader->blockLength == 0) {
        buffer[stored] = 0;
        // A line that was begun counts even when none of its bytes fitted.
        if (!consumed) return 1;
        ++reader->currentLine;
        return 0;
      }
      if (ReadBlock(reader) != 0) {
        // The block is not valid: the next call must not read it.
        reader->blockLength = 0;
        buffer[stored] = 0;
        return 2;
      }
    }
    // Plain bytes are the common case: take a run of them at once.
    if (!cr) {
      const uint8_t *begin = reader->block + reader->blockOffset;
      const uint8_t *end = reader->block + reader->blockLength;
      const uint8_t *p = begin;
      p = PlainRunEnd(p, end, reader->utf8 != 0);
      if (p != begin) {
        int32_t n = static_cast<int32_t>(p - begin);
        int32_t room = size - 1 - stored;
        int32_t take = n < room ? n : (room > 0 ? room : 0);
        std::memcpy(buffer + stored, begin, static_cast<size_t>(take));
        stored += take;
        reader->blockOffset += n;
        consumed = true;
        continue;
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

int16_t sRewindRA(RA *reader) {
  if (LoadBlockAt(reader, reader->dataStart) != 0) return 1;
  reader->currentLine = 0;
  return 0;
}

// Records the start of the next line, growing the index by 256 entries
// when it is full.
// The line starts found by the scan, stored in the index a batch at a
// time: one store of the vector per batch instead of one per line.
struct LineStarts {
  static constexpr int32_t kBatch = 512;
  int32_t capacity = 0;  // the index's length, grown by kIndexStep
  int32_t count = 0;     // starts waiting, the last lines counted
  int64_t starts[kBatch];
};

bool FlushStarts(RA *reader, LineStarts *lines) {
  if (lines->count == 0) return true;
  if (reader->lineCount > lines->capacity) {
    while (reader->lineCount > lines->capacity) lines->capacity += kIndexStep;
    if (SetLn_VV(reader->index, lines->capacity) != 0) return false;
  }
  const int32_t count = lines->count;
  lines->count = 0;
  return SetrVV(reader->index, reader->lineCount - count, count, lines->starts, sEType_VV(reader->index), 0) == 0;
}

bool AddStart(RA *reader, LineStarts *lines, int64_t start) {
  lines->starts[lines->count++] = start;
  ++reader->lineCount;
  return lines->count < LineStarts::kBatch || FlushStarts(reader, lines);
}

// The progress title: "Reading" and the file's base name and extension.
void ProgressTitle(RA *reader, char *title, int32_t size) {
  char name[kNameSize_BF];
  strcpy_GS(name, Layer(reader)->pcName(), sizeof name);
  FILEPARTS_GS parts{};
  FileParts_GS(name, &parts);
  char empty[1] = {0};
  parts.drive = parts.folder = parts.qualifiers = empty;
  char base[kNameSize_BF];
  FileCombineParts_GS(&parts, base, sizeof base);
  snprintf_GS(title, size, "Reading %s", base);
}

// Builds the line index.  Lines are counted from the data start, so that a
// reader made on a file that stood past its first byte numbers the lines it
// reads.  Leaves the reader at line 0; 1 on failure or a stop.
int16_t sPrepRA(RA *reader, int32_t level) {
  Assert_SYS(reader->index == nullptr);
  reader->index = hCreat_VV(reader->ap, -8, 0);
  if (!reader->index) {
    reader->lineCount = -1;
    return 1;
  }
  const bool progress = reader->dataEnd > kProgressSize;
  if (progress) {
    char title[kNameSize_BF + 16];
    ProgressTitle(reader, title, sizeof title);
    ProgName_AP(reader->ap, level, title, 1);
  }
  bool ok = Layer(reader)->xSeek(reader->dataStart, 0) == reader->dataStart;
  LineStarts lines;
  reader->lineCount = 0;
  if (ok) ok = AddStart(reader, &lines, reader->dataStart);
  bool pending = false;
  int64_t dataEnd = reader->dataEnd;
  for (int64_t position = reader->dataStart; ok && position < dataEnd;) {
    reader->blockLength = BlockLengthAt(reader, position);
    if (ReadBlock(reader) != 0) {
      ok = false;
      break;
    }
    if (progress) {
      ProgUpdate_AP(reader->ap, level, static_cast<int16_t>(position * 100 / dataEnd));
      if (bCheckStop_AP(reader->ap, level)) {
        ok = false;
        break;
      }
    }
    for (int32_t i = 0; ok && i < reader->blockLength; ++i) {
      uint8_t byte = reader->block[i];
      if (byte == '\r') {
        pending = true;
        continue;
      }
      if (byte == '\n') {
        ok = AddStart(reader, &lines, position + i + 1);
        pending = false;
        continue;
      }
      if (pending) {
        ok = AddStart(reader, &lines, position + i);
        pending = false;
      }
      if (byte == kCtrlZ) {
        dataEnd = reader->dataEnd = position + i;
        break;
      }
    }
    position += reader->blockLength;
  }
  if (ok) ok = FlushStarts(reader, &lines);
  if (ok) {
    if (progress) ProgUpdate_AP(reader->ap, level, 100);
    int64_t last = 0;
    GetE_VV(reader->index, reader->lineCount - 1, &last);
    if (last >= reader->dataEnd) --reader->lineCount;
    ok = SetLn_VV(reader->index, reader->lineCount) == 0;
  }
  // The block was used for scanning: the reader starts again at line 0.
  if (sRewindRA(reader) != 0) ok = false;
  if (!ok) {
    Destr_VV(reader->index);
    reader->index = nullptr;
    reader->lineCount = -1;
    return 1;
  }
  return 0;
}

// Moves to line n (at least 1) through the index.
int16_t sSeekRA(RA *reader, int32_t n) {
  if (n >= reader->lineCount) {
    RegistErr_AP(reader->ap, 20106, "Lnset_RA");
    SetParmL_AP(reader->ap, "%1", n + 1);
    SetParmS_AP(reader->ap, "%2", Layer(reader)->pcName());
    SetParmL_AP(reader->ap, "%3", reader->lineCount);
    return 1;
  }
  int64_t start = 0;
  if (GetE_VV(reader->index, n, &start) != 0) return 1;
  if (start >= reader->blockPosition && start < reader->blockPosition + reader->blockLength) {
    reader->blockOffset = start - reader->blockPosition;
  } else if (LoadBlockAt(reader, start) != 0) {
    return 1;
  }
  reader->currentLine = n;
  return 0;
}

void FreeReader(RA *reader) {
  reader->file->SetLock(0);
  if (reader->index) Destr_VV(reader->index);
  if (reader->ownsFile) reader->file->Destroy();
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

RA *hCreatBF_RA(AP *ap, IBF *file) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && file != nullptr);
  Assert_SYS(file->iGetLock() == 0);
  auto *reader = static_cast<RA *>(IAlloc_MP(hGethMP_AP(ap), sizeof(RA), "hCreatBF_RA", __FILE__, __LINE__, 0));
  if (!reader) return nullptr;
  std::memset(reader, 0, sizeof(RA));
  reader->lineCount = -1;
  reader->ap = ap;
  reader->file = file;
  file->SetLock(1);
  reader->tag = kTag_RA;

  IBFInterface *layer = Layer(reader);
  reader->dataStart = layer->xTell();
  reader->dataEnd = layer->xSeek(0, 2);
  if (reader->dataStart < 0 || reader->dataEnd < 0 || LoadBlockAt(reader, reader->dataStart) != 0) {
    FreeReader(reader);
    return nullptr;
  }
  if (reader->blockLength <= 0) return reader;  // an empty text

  int32_t length = 0;
  const char *signature = pcGetUnicodeSignature(reader->block, reader->blockLength, &length);
  if (!signature) return reader;
  if (std::strcmp(signature, "UTF-8") != 0) {
    RegistErr_AP(ap, 20107, "hCreatBF_RA");
    SetParmS_AP(ap, "%1", layer->pcName());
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

RA *hCreat_RA(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  IBF *file = IBF::ipCreateFile(ap, name, kReadOnly_BF);
  if (!file) return nullptr;
  RA *reader = hCreatBF_RA(ap, file);
  if (!reader) {
    file->Destroy();
    return nullptr;
  }
  reader->ownsFile = 1;
  return reader;
}

void Destr_RA(RA *reader) {
  TRACE_FRAME();
  AssertReader(reader);
  FreeReader(reader);
}

// No trace frame: this is the per-line path of every text read, and it
// calls nothing that could fail in a way a frame would explain.
int16_t sGets_RA(RA *reader, char *buffer, int32_t size) {
  AssertReader(reader);
  Assert_SYS(buffer != nullptr && size >= 1);
  return sReadLineRA(reader, buffer, size);
}

int32_t Len_RA(RA *reader) {
  TRACE_FRAME();
  AssertReader(reader);
  if (!reader->index && sPrepRA(reader, TraceFrame::lTop() - 1) != 0) return -1;
  return reader->lineCount;
}

int16_t Lnset_RA(RA *reader, int32_t line) {
  TRACE_FRAME();
  AssertReader(reader);
  Assert_SYS(line >= 0);
  if (line == 0) return sRewindRA(reader);
  if (!reader->index && sPrepRA(reader, TraceFrame::lTop() - 1) != 0) return 1;
  return sSeekRA(reader, line);
}

int32_t Lnget_RA(RA *reader) {
  AssertReader(reader);
  return reader->currentLine;
}

int16_t sSrch_RA(RA *reader, int16_t caseSensitive, const char *key, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertReader(reader);
  Assert_SYS(key != nullptr && buffer != nullptr && size >= 1);
  const size_t keyLength = std::strlen(key);
  while (sReadLineRA(reader, buffer, size) == 0) {
    const char *word = buffer + std::strspn(buffer, " \t");
    size_t wordLength = std::strcspn(word, " \t:=");
    if (wordLength != keyLength) continue;
    int32_t n = static_cast<int32_t>(keyLength);
    if ((caseSensitive ? strncmp_SYS(word, key, n) : strnicmp_SYS(word, key, n)) == 0) return 0;
  }
  return 1;
}

int16_t sPercent_RA(RA *reader) {
  AssertReader(reader);
  // An empty text has been read through.
  if (reader->dataEnd <= 0) return 100;
  return static_cast<int16_t>((reader->blockPosition + reader->blockOffset) * 100 / reader->dataEnd);
}

const char *szFile_RA(RA *reader) {
  AssertReader(reader);
  return Layer(reader)->pcName();
}

AP *hGethAP_RA(RA *reader) {
  AssertReader(reader);
  return reader->ap;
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
  int16_t status = LoadBlockAt(reader, position);
  if (status == 0) reader->currentLine = line;
  return status;
}
