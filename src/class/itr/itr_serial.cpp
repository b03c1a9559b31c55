// The "ITR" stream of the colour transform and its XML form.  Block 1 holds
// the header, the zone colours and limits, the transform record (version 1
// on) and the parameter block (version 2 on); block 2 the data limits,
// block 3 a brightness, block 4 the whole shading origin grid name, of
// which the record keeps only 128 bytes.  Data written without a stream
// holds block 1 alone, bare.  Written at version 2, read at versions 0 to 3.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_filename.h"
#include "itr/itr_local.h"
#include "mp/mp.h"
#include "reg/reg.h"
#include "sr/sr.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

using itr_detail::Check;
using itr_detail::Verify;

namespace {

// Written in the header. The reader accepts any version from 0 up to kLastVersion and reads the
// version-dependent parts by "at least" tests, so a version-3 stream is read like a version-2 one.
constexpr int32_t kVersion = 2;
constexpr int32_t kLastVersion = 3;
// The fixed record holds only this many bytes of the shading origin name. Block 4 carries the
// whole name with its length, and on reading it overrides the record's copy.
constexpr int32_t kRecordName = 128;

// The shading origin grid as the stream stores it: a name inside the
// storage that holds the stream loses its storage part; any other name is
// made relative to the folder of the file written.
void StoredName(ITR *itr, IBF *bf, const char *storage, char *out) {
  std::memset(out, 0, kNameSize_ITR);
  const char *name = itr->shadeOrigin;
  if (bIsInStorage_AP(itr->ap, name)) {
    char key[kNameSize_ITR], inner[kNameSize_ITR];
    ParseStorageName_AP(itr->ap, name, key, sizeof key, inner, sizeof inner);
    // The storage part is compared without regard to case. Only a name in the very storage being
    // written loses its storage part, and FullName gives such a name the storage it is read from.
    if (stricmp_SYS(key, storage) == 0)
      MakeStorageName_AP(itr->ap, "", inner, out, kNameSize_ITR);
    else
      strcpy_GS(out, name, kNameSize_ITR);
  } else {
    // The core name of the byte file is the base here, and FullName resolves the relative name
    // against the same core name on reading.
    GetRelPathNameToFile_GS(name, bf->pcCoreName(), out, kNameSize_ITR);
  }
  // Whatever the helpers left past the terminator is zeroed, because the record copies a fixed 128
  // bytes of this buffer into the stream.
  const size_t used = std::strlen(out);
  std::memset(out + used, 0, kNameSize_ITR - used);
}

// The reverse: a storage name without its storage part gets the storage the
// stream was read from; a name beginning with "." is taken relative to the
// folder of the file read.
void FullName(ITR *itr, IBF *bf, const char *storage, const char *name, char *out) {
  if (bIsInStorage_AP(itr->ap, name)) {
    char key[kNameSize_ITR], inner[kNameSize_ITR];
    ParseStorageName_AP(itr->ap, name, key, sizeof key, inner, sizeof inner);
    // An empty storage key is what StoredName leaves for a name inside the storage being written,
    // so it is given the storage the stream is read from.
    if (key[0] == '\0')
      MakeStorageName_AP(itr->ap, storage, inner, out, kNameSize_ITR);
    else
      strcpy_GS(out, name, kNameSize_ITR);
  } else {
    GetFullPathNameToFile_GS(name, bf->pcCoreName(), out, kNameSize_ITR);
  }
}

// Owns the XDR coder of one call and destroys it on every return path, including the early
// failures. It does so only once Start has run, since a zero-initialised XDR has no operations to
// call.
struct Coder {
  XDR xdrs{};
  bool open = false;
  void Start(IBF *bf, int32_t op, int32_t flags) {
    xdrBF_create(&xdrs, bf, op, flags);
    open = true;
  }
  ~Coder() {
    if (open && xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
  }
};

}  // namespace

// Writes four blocks through the stream kept in itr->stream, made on first use. Any failure
// rewinds the byte file to where the stream began, cleans the stream and gives 1.
int16_t sSerialEx_ITR(ITR *itr, IBF *bf, const char *storage) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(bf != nullptr && storage != nullptr);
  const int32_t n = itr->zones;
  // The header words are the marker, type, version, colour model and zone count. The reader checks
  // the first three and refuses a negative count.
  GS_HEADER5 header{{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kITR, kVersion, itr->colorModel, n}};
  char stored[kNameSize_ITR];
  StoredName(itr, bf, storage, stored);
  ITR_RECORD record{};
  record.i = itr->model;
  std::memcpy(record.d, itr->parameters, sizeof record.d);
  record.sub.d[0] = itr->shadeInclination;
  record.sub.d[1] = itr->shadeDeclination;
  record.sub.d[2] = itr->shadeScale;
  // A name longer than the record is cut here. The reader's 129-byte buffer terminates the copy,
  // and block 4 carries the name whole.
  std::memcpy(record.sub.text, stored, kRecordName);
  GS_FLOAT64X2 limits{{itr->dataMinimum, itr->dataMaximum}};

  // Kept so that fail can seek back over a half-written stream.
  const int64_t origin = bf->xTell();
  if (!itr->stream && !(itr->stream = hCreat_SR(itr->ap, "ITR"))) return 1;
  Coder coder;
  auto fail = [&]() -> int16_t {
    bf->xSeek(origin, 0);
    Clean_SR(itr->stream);
    return 1;
  };
  if (sStartWrite_SR(itr->stream, bf) != 0 || sStartWriteBlock_SR(itr->stream) != 0) return fail();
  coder.Start(bf, XDR_ENCODE_GS, 0);
  XDR *x = &coder.xdrs;
  if (!xdr_GS_HEADER5(x, &header)) return fail();
  if (n > 0) {
    // Colours that all lack the presence flag are written as displayed.
    bool present = false;
    for (int32_t k = 0; k < n; ++k) present = present || (itr->colors[k] >> 24) != 0;
    if (!present) InverseReset_ITR(itr);
    // A transform of n zones is laid out as n colours of 4 bytes and n+1 limits of 8 bytes, 12n+8
    // bytes in all. For n = 10 that is 40 + 88 = 128 bytes, which is exactly the size the reader
    // checks against the bytes left. With no zones neither array is written.
    if (!xdr_vector(x, itr->colors, static_cast<uint32_t>(n), 4, xdr_GS_UINT32) ||
        !xdr_vector(x, itr->levels, static_cast<uint32_t>(n + 1), 8, xdr_GS_FLOAT64))
      return fail();
  }
  // Block 1 closes with the record and the parameter block. sSerial_REG writes the parameter block
  // through the byte file itself, and the reader takes it back with hCreatS_REG from version 2 on.
  if (!xdr_ITR_RECORD(x, &record) || sSerial_REG(itr->reg, bf) != 0 || sEndWriteBlock_SR(itr->stream) != 0)
    return fail();
  if (sStartWriteBlock_SR(itr->stream) != 0 || !xdr_GS_FLOAT64X2(x, &limits) ||
      sEndWriteBlock_SR(itr->stream) != 0)
    return fail();
  if (n == 0 && itr->requestedBright != 0) InverseReset_ITR(itr);
  // Block 3 holds the base brightness when there are no zones and the requested brightness
  // otherwise. The reader puts the value back into the same field by the same zone test.
  double brightness = n == 0 ? itr->baseBright : itr->requestedBright;
  if (sStartWriteBlock_SR(itr->stream) != 0 || !xdr_GS_FLOAT64(x, &brightness) ||
      sEndWriteBlock_SR(itr->stream) != 0)
    return fail();
  // The length counts the terminator: "a.grd" gives 6. The reader refuses a length of 0 or less.
  int32_t length = static_cast<int32_t>(std::strlen(stored)) + 1;
  if (sStartWriteBlock_SR(itr->stream) != 0 || !xdr_GS_INT32(x, &length) ||
      !xdr_vector(x, stored, static_cast<uint32_t>(length), 1, xdr_GS_UINT8) ||
      sEndWriteBlock_SR(itr->stream) != 0 || sEndWrite_SR(itr->stream) != 0)
    return fail();
  return 0;
}

// With an empty storage, a name keeps its storage part unless that part is itself empty.
int16_t sSerial_ITR(ITR *itr, IBF *bf) { return sSerialEx_ITR(itr, bf, ""); }

// Reads a stream "ITR", or bare data holding block 1 alone when no stream is found. On failure it
// gives 1 with the byte file rewound, and bad adds record 25321. Fields read before the failing
// step stay in the transform.
int16_t sLoadBF_ITR(ITR *itr, IBF *bf, const char *storage) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(bf != nullptr && storage != nullptr);
  AP *ap = itr->ap;
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "ITR");
  char *block4 = nullptr;
  Coder coder;
  auto fail = [&]() -> int16_t {
    if (block4) Free_MP(itr->mp, block4);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return 1;
  };
  auto bad = [&]() -> int16_t {
    RegistErr_AP(ap, 25321, "sLoadBF_ITR");
    SetParmS_AP(ap, "%1", "ITR");
    return fail();
  };
  // The bytes the current block (bare: the file) still holds.
  auto left = [&]() { return xBytesLeft_SR(stream, bf); };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // A flags value of 1 selects the current string coding; any other value selects legacy strings.
  coder.Start(bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  XDR *x = &coder.xdrs;

  GS_HEADER5 header{};
  // The marker, the type and the version range must all match, and the zone count must not be
  // negative. Otherwise the data is refused as not a transform.
  if (!xdr_GS_HEADER5(x, &header) || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR ||
      header.v[1] != xdr_type::kITR || header.v[2] < 0 || header.v[2] > kLastVersion || header.v[4] < 0)
    return bad();
  const int32_t version = header.v[2];
  const int32_t n = header.v[4];
  itr->colorModel = static_cast<int16_t>(header.v[3]);
  if (n > 0) {
    // Zones beyond what a transform holds are skipped; all of them must
    // lie in what is left to read.
    if (int64_t{n} * 12 + 8 > left()) return bad();
    // The arrays are sized to the kept count before decoding into them. For each skipped zone, 4
    // bytes are sought over after the colours and 8 bytes after the limits. Of the n+1 limits in
    // the stream, count+1 are read.
    const int32_t count = std::min<int32_t>(n, kMaxZones_ITR);
    const int64_t skipped = n - count;
    if (sSetSize_ITR(itr, static_cast<int16_t>(count)) != 0) return fail();
    if (!xdr_vector(x, itr->colors, static_cast<uint32_t>(count), 4, xdr_GS_UINT32)) return bad();
    bf->xSeek(bf->xTell() + skipped * 4, 0);
    if (!xdr_vector(x, itr->levels, static_cast<uint32_t>(count + 1), 8, xdr_GS_FLOAT64)) return bad();
    bf->xSeek(bf->xTell() + skipped * 8, 0);
  }
  char full[kNameSize_ITR];
  // Version-0 data has no record, so the model becomes explicit while the parameters and shading
  // keep their values.
  if (version >= 1) {
    ITR_RECORD record{};
    if (!xdr_ITR_RECORD(x, &record)) return bad();
    itr->model = static_cast<int16_t>(record.i);
    std::memcpy(itr->parameters, record.d, sizeof itr->parameters);
    itr->shadeInclination = record.sub.d[0];
    itr->shadeDeclination = record.sub.d[1];
    itr->shadeScale = record.sub.d[2];
    // The extra byte stays zero and ends a name that fills all 128 bytes.
    char name[kRecordName + 1] = {};
    std::memcpy(name, record.sub.text, kRecordName);
    FullName(itr, bf, storage, name, full);
    strcpy_GS(itr->shadeOrigin, full, kNameSize_ITR);
  } else {
    itr->model = kExplicit_ITR;
  }
  // The new parameter block replaces the old one only after it has been read whole, so a failure
  // keeps the old block.
  if (version >= 2) {
    REG *reg = hCreatS_REG(bf);
    if (!reg) return fail();
    Destr_REG(itr->reg);
    itr->reg = reg;
  }
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    // Blocks 2 to 4 are read only while the stream reports more. A stream with fewer blocks
    // therefore loads, and the fields of the missing blocks keep their values.
    for (int32_t block = 2; block <= 4 && bQueryMoreBlocks_SR(stream); ++block) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      if (block == 2) {
        GS_FLOAT64X2 limits{};
        if (!xdr_GS_FLOAT64X2(x, &limits)) return bad();
        itr->dataMinimum = limits.v[0];
        itr->dataMaximum = limits.v[1];
      } else if (block == 3) {
        // A brightness that is no number cannot be applied to colours.
        double brightness = 0;
        if (!xdr_GS_FLOAT64(x, &brightness) || std::isnan(brightness)) return bad();
        (n == 0 ? itr->baseBright : itr->requestedBright) = brightness;
      } else {
        int32_t length = 0;
        // The length is checked against the bytes left before anything is allocated, so a corrupt
        // length cannot ask for more than the block holds.
        if (!xdr_GS_INT32(x, &length) || length <= 0 || length > left()) return bad();
        block4 = static_cast<char *>(IAlloc_MP(itr->mp, length, "sLoadBF_ITR", __FILE__, __LINE__, 0));
        if (!block4) return fail();
        if (bf->sRead(block4, length) != 0) return bad();
        char name[kNameSize_ITR] = {};
        // The name runs up to the first zero byte, or takes the whole block when there is none. It
        // is cut to kNameSize_ITR - 1 bytes so that it stays terminated.
        const void *end = std::memchr(block4, 0, static_cast<size_t>(length));
        const size_t used = end ? static_cast<size_t>(static_cast<const char *>(end) - block4)
                                : static_cast<size_t>(length);
        std::memcpy(name, block4, std::min<size_t>(used, kNameSize_ITR - 1));
        Free_MP(itr->mp, block4);
        block4 = nullptr;
        FullName(itr, bf, storage, name, full);
        strcpy_GS(itr->shadeOrigin, full, kNameSize_ITR);
      }
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
    // The stream read replaces any the transform had, and sSerialEx_ITR writes through it next.
    if (itr->stream) Destr_SR(itr->stream);
    itr->stream = stream;
  }
  // The base brightness may have come from the stream: it must leave the
  // combined brightness a number.
  itr->baseBright = std::clamp(itr->baseBright, -1.0, 1.0);
  // The requested brightness, either from block 3 or as it was before, is applied again over the
  // loaded colours.
  SetBright_ITR(itr, itr->requestedBright);
  return 0;
}

// The new transform uses the byte file's application handle and is destroyed if loading fails. On
// success it takes the byte file's name.
ITR *hCreatSEx_ITR(IBF *bf, const char *storage) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr && storage != nullptr);
  ITR *itr = hCreat_ITR(bf->hGethAP());
  if (!itr) return nullptr;
  if (sLoadBF_ITR(itr, bf, storage) != 0) {
    Destr_ITR(itr);
    return nullptr;
  }
  strcpy_GS(itr->name, bf->pcName(), kNameSize_ITR);
  return itr;
}

ITR *hCreatS_ITR(IBF *bf) { return hCreatSEx_ITR(bf, ""); }

int16_t sWriteXML_ITR(ITR *itr, XML *xml) {
  TRACE_FRAME();
  Check(itr);
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "ITR");
  WriteFullStartTag_XML(xml, "Header");
  WriteItemShort_XML(xml, "ColorModel", itr->colorModel);
  WriteItemDouble_XML(xml, "Min", itr->dataMinimum);
  WriteItemDouble_XML(xml, "Max", itr->dataMaximum);
  WriteItemDouble_XML(xml, "ActualBrightness", itr->baseBright);
  WriteItemDouble_XML(xml, "Brightness", itr->requestedBright);
  if (sWriteItemREG_XML(xml, "REG", itr->reg) != 0) return 1;
  WriteFullStartTag_XML(xml, "Model");
  WriteItemDoubleArray_XML(xml, "Parameters", itr->parameters, 4);
  WriteFullStartTag_XML(xml, "Shade");
  WriteItemDouble_XML(xml, "Inclination", itr->shadeInclination);
  WriteItemDouble_XML(xml, "Declination", itr->shadeDeclination);
  WriteItemDouble_XML(xml, "Scale", itr->shadeScale);
  char origin[kNameSize_ITR];
  // The XML holds the origin grid in local relative form, unlike the stream, which holds it
  // relative to the file.
  GetRelLocalName_GS(itr->shadeOrigin, origin, sizeof origin);
  WriteItem_XML(xml, "OriginGrid", origin);
  WriteEndTag_XML(xml, "Shade");
  WriteEndTag_XML(xml, "Model");
  WriteEndTag_XML(xml, "Header");
  WriteFullStartTag_XML(xml, "Colors");
  for (int32_t k = 0; k < itr->zones; ++k) {
    const uint32_t c = itr->colors[k];
    // A colour without the presence flag is written as 0. For any other colour the top byte
    // carries the colour model instead of the flag: 0x01FF0000 with model 2 becomes 0x02FF0000.
    const uint32_t value = (c >> 24) == 0 ? 0u : (c & 0x00FFFFFFu) | static_cast<uint32_t>(itr->colorModel) << 24;
    WriteItemCOLANY_XML(xml, "Color", value);
  }
  WriteEndTag_XML(xml, "Colors");
  if (itr->zones > 0) {
    WriteFullStartTag_XML(xml, "Levels");
    // The limits are written only when there are zones, zones+1 of them. The "Colors" element
    // above is written even when it is empty.
    for (int32_t k = 0; k <= itr->zones; ++k) WriteItemDouble_XML(xml, "Color", itr->levels[k]);
    WriteEndTag_XML(xml, "Levels");
  }
  WriteEndTag_XML(xml, "ITR");
  return 0;
}

int16_t sWriteItemITR_XML(XML *xml, const char *name, ITR *itr) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr && name != nullptr);
  Check(itr);
  WriteStartObjectItem_XML(xml, name, "ITR");
  if (sWriteXML_ITR(itr, xml) != 0) return 1;
  WriteEndTag_XML(xml, "Item");
  return 0;
}
