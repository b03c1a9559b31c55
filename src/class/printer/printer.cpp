// Printer set-up: the selection's blocks, its validity against the print
// system, copying and the "PRINTER" stream.
#include "printer/printer.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "port/port_utf16.h"
#include "printer/printer_layout.h"
#include "printer/printer_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace pl = printer_layout;

namespace {

// The format version that sSerial_PRINTER writes into the header and that hCreatS_PRINTER
// requires, rejecting any other value with 25301.
constexpr int32_t kVersion = 1;
// Each stored block is at least one byte and at most 64 KiB.
constexpr int32_t kMaxBlock = 64 * 1024;

// Every public entry point calls this first, so a null pointer or a record whose first word is not
// kTag_PRINTER stops on an assertion.
void Check(const PRINTER *printer) { AssertTag_SYS(printer, kTag_PRINTER); }

// Reads a little-endian 16-bit value: the bytes 0x34, 0x12 at offset at give 0x1234.
uint16_t Word(const uint8_t *block, int32_t at) {
  return static_cast<uint16_t>(block[at] | (block[at + 1] << 8));
}
// Stores the low byte first, matching Word; only the low 16 bits of value are kept.
void PutWord(uint8_t *block, int32_t at, uint32_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}
// The low half goes at at and the high half at at+2, so a 32-bit field is two little-endian words.
void PutLong(uint8_t *block, int32_t at, uint32_t value) {
  PutWord(block, at, value & 0xFFFF);
  PutWord(block, at + 2, value >> 16);
}

// The wide text from the character offset up to its terminator, which must
// lie inside the block's size bytes (maxChars bounds it further); false
// when it does not.
bool WideText(const uint8_t *block, int32_t size, int32_t charOffset, int32_t maxChars, std::u16string *text) {
  text->clear();
  for (int32_t i = 0; i < maxChars; ++i) {
    // The byte offset is computed in 64 bits so that a large character offset read from a block
    // cannot overflow before the size check. For example, charOffset 4 and i 0 give byte 8.
    const int64_t at = (static_cast<int64_t>(charOffset) + i) * 2;
    if (at + 2 > size) return false;
    const char16_t c = Word(block, static_cast<int32_t>(at));
    if (c == 0) return true;
    text->push_back(c);
  }
  // Reaching maxChars without a zero counts as unterminated, so a full 32-character field with no
  // terminator is rejected.
  return false;
}

void PutWide(uint8_t *block, int32_t at, const std::u16string &text) {
  for (size_t i = 0; i < text.size(); ++i) PutWord(block, at + static_cast<int32_t>(2 * i), text[i]);
}

// A failed conversion gives an empty string rather than a partial one; Narrow does the same in the
// other direction.
std::u16string Wide(const std::string &utf8) {
  std::u16string out;
  if (!port::Utf8ToUtf16(utf8, &out)) out.clear();
  return out;
}
std::string Narrow(const std::u16string &wide) {
  std::string out;
  if (!port::Utf16ToUtf8(wide, &out)) out.clear();
  return out;
}

// Whether the blocks are a selection's: a device mode whose device name is
// terminated inside its field and whose public part fits the block, device
// names whose three texts start inside the block and end there.
bool BlocksHold(const uint8_t *mode, int32_t modeSize, const uint8_t *names, int32_t namesSize) {
  std::u16string text;
  if (!WideText(mode, modeSize, 0, pl::kDeviceNameChars, &text)) return false;
  if (namesSize < pl::kNamesHeader) return false;
  for (int32_t field : {pl::kDriverOffset, pl::kDeviceOffset, pl::kOutputOffset}) {
    // Offsets count wide characters, so offset*2 is the byte position. One that lands inside the
    // 8-byte header is refused, because it would point at the offsets themselves.
    const int32_t offset = Word(names, field);
    if (offset * 2 < pl::kNamesHeader || !WideText(names, namesSize, offset, namesSize, &text)) return false;
  }
  return true;
}

uint8_t *Zeroed(MP *mp, int32_t size, const char *function) {
  // Zero-filled, so fields left unset and the terminator after each stored text read as zero.
  auto *block = static_cast<uint8_t *>(IAlloc_MP(mp, size, function, __FILE__, __LINE__, 0));
  if (block) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

// Frees whichever blocks exist and leaves both pointers null and both sizes 0, so a second call
// does nothing.
void FreeBlocks(PRINTER *printer) {
  if (printer->devMode) Free_MP(printer->mp, printer->devMode);
  if (printer->devNames) Free_MP(printer->mp, printer->devNames);
  printer->devMode = printer->devNames = nullptr;
  printer->devModeSize = printer->devNamesSize = 0;
}

}  // namespace

bool sBlocksOfQueue_PRINTER(MP *mp, const PrinterQueue_PRINTER &queue, bool isDefault, uint8_t **mode,
                            int32_t *modeSize, uint8_t **names, int32_t *namesSize) {
  const std::u16string name = Wide(queue.name);
  // Truncated to 31 characters so that the zeroed 32nd character terminates the device mode's name
  // field; the names block keeps the full name.
  std::u16string shortName = name.substr(0, pl::kDeviceNameChars - 1);
  std::u16string form = Wide(queue.media).substr(0, pl::kDeviceNameChars - 1);
  const std::u16string driver = u"CUPS";
  // The texts follow the header: driver "CUPS" at character 4, the device at 9, and for a
  // 7-character name the output at 17. That gives nSize 2*(17+1) = 36 bytes, whose empty output
  // text is the final zero word.
  const int32_t driverAt = pl::kNamesHeader / 2;
  const int32_t deviceAt = driverAt + static_cast<int32_t>(driver.size()) + 1;
  const int32_t outputAt = deviceAt + static_cast<int32_t>(name.size()) + 1;
  const int32_t nSize = 2 * (outputAt + 1);
  // Bounding the block to 64 KiB also keeps every character offset within the 16-bit fields that
  // store it.
  if (nSize > kMaxBlock) return false;
  uint8_t *m = Zeroed(mp, pl::kDeviceModeSize, "sBlocksOfQueue_PRINTER");
  uint8_t *n = Zeroed(mp, nSize, "sBlocksOfQueue_PRINTER");
  if (!m || !n) {
    if (m) Free_MP(mp, m);
    if (n) Free_MP(mp, n);
    return false;
  }
  PutWide(m, pl::kDeviceName, shortName);
  PutWord(m, pl::kSpecVersion, pl::kSpecVersionValue);
  PutWord(m, pl::kSize, pl::kDeviceModeSize);
  PutWord(m, pl::kDriverExtra, 0);
  // The paper fields only for a sheet the print system told.
  const bool sheet = queue.width > 0 && queue.length > 0;
  PutLong(m, pl::kFields,
          pl::kFieldOrientation | pl::kFieldFormName |
              (sheet ? pl::kFieldPaperSize | pl::kFieldPaperLength | pl::kFieldPaperWidth : 0));
  PutWord(m, pl::kOrientation, static_cast<uint16_t>(queue.landscape ? pl::kLandscape : pl::kPortrait));
  int16_t paper = 0;
  // Sizes are in hundredths of a millimetre: exactly 210x297 mm is A4 and 215.9x279.4 mm is
  // Letter. Anything else stays paper 0, custom.
  if (queue.width == 21000 && queue.length == 29700) paper = pl::kPaperA4;
  if (queue.width == 21590 && queue.length == 27940) paper = pl::kPaperLetter;
  PutWord(m, pl::kPaperSize, static_cast<uint16_t>(paper));
  // Rounds hundredths to the nearest tenth and clamps to the 16-bit field: 29700 becomes
  // (29700+5)/10 = 2970.
  auto tenths = [](int32_t hundredths) { return static_cast<uint16_t>(std::clamp((hundredths + 5) / 10, 1, 32767)); };
  if (sheet) {
    PutWord(m, pl::kPaperLength, tenths(queue.length));
    PutWord(m, pl::kPaperWidth, tenths(queue.width));
  }
  PutWide(m, pl::kFormName, form);
  PutWord(n, pl::kDriverOffset, static_cast<uint16_t>(driverAt));
  PutWord(n, pl::kDeviceOffset, static_cast<uint16_t>(deviceAt));
  PutWord(n, pl::kOutputOffset, static_cast<uint16_t>(outputAt));
  // Nothing is written at outputAt; the zero-filled block already holds the empty output text.
  PutWord(n, pl::kDefault, isDefault ? 1 : 0);
  PutWide(n, driverAt * 2, driver);
  PutWide(n, deviceAt * 2, name);
  *mode = m;
  *modeSize = pl::kDeviceModeSize;
  *names = n;
  *namesSize = nSize;
  return true;
}

bool sQueueOfBlocks_PRINTER(const PRINTER *printer, PrinterQueue_PRINTER *queue) {
  if (!printer->devMode || !printer->devNames) return false;
  queue->name = sDeviceName_PRINTER(printer);
  std::u16string form;
  if (printer->devModeSize >= pl::kFormName + 2 * pl::kDeviceNameChars &&
      WideText(printer->devMode, printer->devModeSize, pl::kFormName / 2, pl::kDeviceNameChars, &form))
    queue->media = Narrow(form);
  double w = 0, h = 0;
  if (sPaperSize_PRINTER(printer, &w, &h) == 0) {
    // Converts millimetres back to hundredths with rounding, so 297.0 mm gives 29700.
    queue->width = static_cast<int32_t>(w * 100 + 0.5);
    queue->length = static_cast<int32_t>(h * 100 + 0.5);
    queue->landscape = Word(printer->devMode, pl::kOrientation) == pl::kLandscape;
    // sPaperSize_PRINTER reports the sheet as it lies on the page, so a landscape selection is
    // swapped back to the sheet's own width and length.
    if (queue->landscape) std::swap(queue->width, queue->length);
  }
  return true;
}

namespace {

// The default destination's blocks into the selection, replacing none:
// the caller has freed the old ones.
bool TakeDefault(PRINTER *printer) {
  PrinterQueue_PRINTER queue;
  if (!CurrentSystem_PRINTER().defaultQueue(&queue)) return false;
  // The outputs are written only on success, so on failure the selection's pointers stay as the
  // caller left them.
  return sBlocksOfQueue_PRINTER(printer->mp, queue, true, &printer->devMode, &printer->devModeSize,
                                &printer->devNames, &printer->devNamesSize);
}

void NoDefault(AP *ap, const char *function) { RegistErr_AP(ap, 27301, function); }

}  // namespace

std::string sDeviceName_PRINTER(const PRINTER *printer) {
  Check(printer);
  std::u16string name;
  if (!printer->devNames || printer->devNamesSize < pl::kNamesHeader ||
      !WideText(printer->devNames, printer->devNamesSize, Word(printer->devNames, pl::kDeviceOffset),
                printer->devNamesSize, &name))
    return std::string();
  return Narrow(name);
}

int16_t sPaperSize_PRINTER(const PRINTER *printer, double *widthMm, double *heightMm) {
  Check(printer);
  Assert_SYS(widthMm != nullptr && heightMm != nullptr);
  const uint8_t *m = printer->devMode;
  if (!m || printer->devModeSize < pl::kPaperWidth + 2) return 1;
  const uint32_t fields = Word(m, pl::kFields) | (static_cast<uint32_t>(Word(m, pl::kFields + 2)) << 16);
  const uint32_t both = pl::kFieldPaperLength | pl::kFieldPaperWidth;
  // Both dimensions are stored in tenths of a millimetre: 2100 and 2970 give 210 and 297 mm.
  const double width = Word(m, pl::kPaperWidth) / 10.0, length = Word(m, pl::kPaperLength) / 10.0;
  if ((fields & both) != both || width <= 0 || length <= 0) return 1;
  // Landscape swaps only when the orientation field is marked set. An A4 landscape sheet is
  // reported as 297 wide and 210 high.
  const bool landscape = (fields & pl::kFieldOrientation) && Word(m, pl::kOrientation) == pl::kLandscape;
  *widthMm = landscape ? length : width;
  *heightMm = landscape ? width : length;
  return 0;
}

int16_t sEnsureValid_PRINTER(PRINTER *printer) {
  TRACE_FRAME();
  Check(printer);
  if (printer->devMode && printer->devNames) {
    const std::string name = sDeviceName_PRINTER(printer);
    // A selection is kept only when it names a destination that the print system reports as
    // existing and accepting jobs; an empty name always falls through to the default.
    if (!name.empty() && CurrentSystem_PRINTER().opens(name.c_str())) return 0;
    RegistErr_AP(printer->ap, 27306, "sEnsureValid_PRINTER");
    std::string shown = name;
    // The device name shown in the 27306 message is cut to at most 260 bytes.
    if (shown.size() > 260) shown.resize(260);
    SetParmS_AP(printer->ap, "%1", shown.c_str());
  }
  // Reached when either block is missing or the printer no longer opens. The blocks are dropped
  // and the default destination is taken in their place.
  FreeBlocks(printer);
  if (TakeDefault(printer)) return 0;
  // TakeDefault writes nothing on failure; this leaves the selection empty, with sizes 0, before
  // 27301 is returned.
  FreeBlocks(printer);
  NoDefault(printer->ap, "sEnsureValid_PRINTER");
  return 1;
}

PRINTER *hCreat_PRINTER(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *printer = static_cast<PRINTER *>(IAlloc_MP(mp, sizeof(PRINTER), "hCreat_PRINTER", __FILE__, __LINE__, 0));
  if (!printer) return nullptr;
  // Zeroing leaves stream and both blocks null, which Destr_PRINTER relies on when the default
  // destination cannot be taken.
  std::memset(printer, 0, sizeof *printer);
  printer->tag = kTag_PRINTER;
  printer->ap = ap;
  printer->mp = mp;
  printer->image = pIcon_PRINTER();
  if (!TakeDefault(printer)) {
    NoDefault(ap, "hCreat_PRINTER");
    Destr_PRINTER(printer);
    return nullptr;
  }
  return printer;
}

void Destr_PRINTER(PRINTER *printer) {
  TRACE_FRAME();
  Check(printer);
  FreeBlocks(printer);
  if (printer->stream) Destr_SR(printer->stream);
  printer->tag = 0;
  Free_MP(printer->mp, printer);
}

int16_t fTestHandle_PRINTER(const void *handle) {
  int32_t word = 0;
  // The tag is the first field of PRINTER, so a readable first word equal to it is taken as a
  // selection.
  return sSafeRead_SYS(handle, &word) == 0 && static_cast<uint32_t>(word) == kTag_PRINTER ? 1 : 0;
}

int16_t sGenDisplayText_PRINTER(PRINTER *printer, char *text, int32_t size) {
  TRACE_FRAME();
  Check(printer);
  Assert_SYS(text != nullptr && size > 0);
  if (sEnsureValid_PRINTER(printer) != 0) return 1;
  std::u16string name;
  // Reads the name from the device mode's 32-character field, which may hold the 31-character
  // shortened form rather than the full name in the device names.
  WideText(printer->devMode, printer->devModeSize, 0, pl::kDeviceNameChars, &name);
  const std::string utf8 = Narrow(name);
  // Copies at most size-1 bytes so that there is always room for the terminator.
  const size_t n = std::min(utf8.size(), static_cast<size_t>(size - 1));
  std::memcpy(text, utf8.data(), n);
  text[n] = '\0';
  return 0;
}

int16_t sCopy_PRINTER(PRINTER *dst, PRINTER *src) {
  TRACE_FRAME();
  Assert_SYS(dst != nullptr && src != nullptr);
  Check(dst);
  Check(src);
  // The source is validated first and may have its blocks replaced by the default's before they
  // are copied.
  if (sEnsureValid_PRINTER(src) != 0) return 1;
  if (dst == src) return 0;
  uint8_t *mode = Zeroed(dst->mp, src->devModeSize, "sCopy_PRINTER");
  uint8_t *names = Zeroed(dst->mp, src->devNamesSize, "sCopy_PRINTER");
  // Both allocations and the stream copy come before dst's blocks are freed, so a failure here
  // leaves dst's blocks as they were.
  if (!mode || !names || sExtCopy_SR(&dst->stream, &src->stream) != 0) {
    if (mode) Free_MP(dst->mp, mode);
    if (names) Free_MP(dst->mp, names);
    return 1;
  }
  // The last byte of each block is left from the zero fill: it is the extra terminator byte that
  // the stream does not carry.
  std::memcpy(mode, src->devMode, static_cast<size_t>(src->devModeSize - 1));
  std::memcpy(names, src->devNames, static_cast<size_t>(src->devNamesSize - 1));
  FreeBlocks(dst);
  dst->devMode = mode;
  dst->devModeSize = src->devModeSize;
  dst->devNames = names;
  dst->devNamesSize = src->devNamesSize;
  return 0;
}

int16_t sSerial_PRINTER(PRINTER *printer, IBF *bf) {
  TRACE_FRAME();
  Check(printer);
  Assert_SYS(bf != nullptr);
  if (sEnsureValid_PRINTER(printer) != 0) return 1;
  // The header holds the object marker, the tag, the version and both block lengths without their
  // trailing terminator byte.
  int32_t words[5] = {static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_PRINTER), kVersion,
                      printer->devModeSize - 1, printer->devNamesSize - 1};
  const int64_t origin = bf->xTell();
  // The stream is created on the first write and kept in the selection for later writes.
  if (!printer->stream && !(printer->stream = hCreat_SR(printer->ap, "PRINTER"))) return 1;
  XDR xdrs{};
  bool coder = false;
  // Every failure ends the coder if it was started, moves the byte file back to where the write
  // began and clears the stream's partial state.
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(printer->stream);
    return 1;
  };
  if (sStartWrite_SR(printer->stream, bf) != 0 || sStartWriteBlock_SR(printer->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!HeaderWords_MAPS(&xdrs, words, 5)) return fail();
  // The blocks follow the header as raw bytes, device mode first, matching the order
  // hCreatS_PRINTER reads them in.
  if (bf->sWrite(printer->devMode, words[3]) != 0 || bf->sWrite(printer->devNames, words[4]) != 0) return fail();
  if (sEndWriteBlock_SR(printer->stream) != 0 || sEndWrite_SR(printer->stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

PRINTER *hCreatS_PRINTER(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  MP *mp = hGethMP_AP(ap);
  const int64_t origin = bf->xTell();
  // A null stream means a bare body: the block start and end calls are skipped and the header is
  // read straight from the file.
  SR *stream = hCreatBF_SR(bf, "PRINTER");
  XDR xdrs{};
  bool coder = false;
  uint8_t *mode = nullptr, *names = nullptr;
  PRINTER *printer = nullptr;
  // Releases whatever has been acquired so far and puts the file back at its starting position.
  auto fail = [&]() -> PRINTER * {
    if (coder) EndCoder_MAPS(&xdrs);
    if (mode) Free_MP(mp, mode);
    if (names) Free_MP(mp, names);
    if (printer) Destr_PRINTER(printer);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  // Used for contents that are not a selection's, as opposed to read or allocation failures, which
  // return through fail without an error code.
  auto bad = [&]() -> PRINTER * {
    RegistErr_AP(ap, 25301, "hCreatS_PRINTER");
    SetParmS_AP(ap, "%1", "PRINTER");
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  coder = true;
  int32_t words[5] = {};
  if (!HeaderWords_MAPS(&xdrs, words, 5) || static_cast<uint32_t>(words[0]) != kObjectMarker_XDR ||
      static_cast<uint32_t>(words[1]) != kTag_PRINTER || words[2] != kVersion)
    return bad();
  // Both lengths must fit what the block (or, bare, the file) still holds
  // before anything is allocated for them.
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  if (left < 0) return fail();
  const int32_t modeLength = words[3], namesLength = words[4];
  if (modeLength < 1 || modeLength > kMaxBlock || namesLength < 1 || namesLength > kMaxBlock ||
      static_cast<int64_t>(modeLength) + namesLength > left)
    return bad();
  // One extra zeroed byte per block, so a text ending at the stored data's last byte is still
  // terminated for BlocksHold and later reads.
  mode = Zeroed(mp, modeLength + 1, "hCreatS_PRINTER");
  names = Zeroed(mp, namesLength + 1, "hCreatS_PRINTER");
  if (!mode || !names || bf->sRead(mode, modeLength) != 0 || bf->sRead(names, namesLength) != 0) return fail();
  if (!BlocksHold(mode, modeLength + 1, names, namesLength + 1)) return bad();
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_MAPS(&xdrs);
  coder = false;
  // Creation takes the default destination first, so a read fails when the print system has none.
  // Those default blocks are then discarded in favour of the ones read.
  if (!(printer = hCreat_PRINTER(ap))) return fail();
  FreeBlocks(printer);
  printer->devMode = mode;
  printer->devModeSize = modeLength + 1;
  printer->devNames = names;
  printer->devNamesSize = namesLength + 1;
  // The printer now owns the blocks; clearing the locals keeps fail from freeing them a second
  // time.
  mode = names = nullptr;
  // A stored printer that no longer opens is replaced by the default here, with warning 27306.
  if (sEnsureValid_PRINTER(printer) != 0) return fail();
  // The stream is attached only on success, so fail's Destr_PRINTER never reaches it and fail
  // destroys it separately.
  printer->stream = stream;
  return printer;
}
