// The band object: creation, destruction, the stream "BAND", its XML form
// and the queries the layer makes before rendering.
#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "band/band.h"
#include "band/band_local.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "mp/mp_bytes.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "xdr/xdr.h"
#include "xiua/xiua.h"
#include "xml/xml.h"

namespace {

// The installed layer operations; SetLayerOps_BAND swaps them atomically and returns the previous
// ones.
std::atomic<const LAYEROPS_BAND *> layerOps{nullptr};

const LAYEROPS_BAND &Ops() {
  const LAYEROPS_BAND *ops = layerOps.load();
  // Bands exist only inside layers: the layer module installs its
  // operations before any band is made.
  Assert_SYS(ops != nullptr);
  return *ops;
}

// The five header integers at four bytes each in XDR, checked before decoding so the decoder stays
// inside the block.
constexpr int32_t kHeaderBytes = 20;
constexpr int32_t kVersion = 0;

// Skips null blocks, so buffers never allocated need no check at the call site.
void Free(BAND *band, void *block) {
  if (block) Free_MP(band->pool, block);
}

}  // namespace

const LAYEROPS_BAND *SetLayerOps_BAND(const LAYEROPS_BAND *ops) { return layerOps.exchange(ops); }

void AssertBAND(const BAND *band) {
  Assert_SYS(band != nullptr);
  Assert_SYS(band->tag == kTag_BAND);
}

void ReleaseRenderingBAND(BAND *band) {
  // Each buffer is freed and its pointer nulled, so a second release frees nothing twice.
  void **blocks[] = {reinterpret_cast<void **>(&band->rawRow),     reinterpret_cast<void **>(&band->convert),
                     reinterpret_cast<void **>(&band->longs),
                     reinterpret_cast<void **>(&band->nearRow),    reinterpret_cast<void **>(&band->rowA),
                     reinterpret_cast<void **>(&band->rowB),       reinterpret_cast<void **>(&band->xSteps),
                     reinterpret_cast<void **>(&band->ySteps),     reinterpret_cast<void **>(&band->xFractions),
                     reinterpret_cast<void **>(&band->yFractions), reinterpret_cast<void **>(&band->strip),
                     reinterpret_cast<void **>(&band->packedRow)};
  for (void **block : blocks) {
    Free(band, *block);
    *block = nullptr;
  }
  // The index of an entry read through a view serves the next rendering.
  if (!band->view.bytes) {
    Free(band, band->rowIndex);
    band->rowIndex = nullptr;
  }
  band->stripRow = nullptr;
  band->packedBytes = 0;
  band->packedHeld = 0;
  // The open cache entry is closed even when the view is kept.
  if (band->cacheFile) band->cacheFile->Destroy();
  band->cacheFile = nullptr;
  if (band->toImage) Destr_PJ(band->toImage);
  band->toImage = nullptr;
}

void *pAllocBAND(BAND *band, int64_t count, int64_t size) {
  Assert_SYS(count >= 0 && size > 0);
  // A product past 64 bits is named as the largest size.
  const int64_t bytes = count > INT64_MAX / size ? INT64_MAX : count * size;
  return pAllocBytes_MP(band->pool, bytes > 0 ? bytes : 1, "pAllocBAND", __FILE__, __LINE__);
}

BAND *hCreat_BAND(LAY *lay, const char *gridName) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && gridName != nullptr);
  const LAYEROPS_BAND &ops = Ops();
  AP *ap = ops.hGethAP(lay);
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *band = static_cast<BAND *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(BAND)), "hCreat_BAND", __FILE__,
                                             __LINE__, 0));
  if (!band) return nullptr;
  // Zeroing leaves every owned pointer null and every flag clear, so destruction and release free
  // only what was later set.
  std::memset(static_cast<void *>(band), 0, sizeof(BAND));
  band->ap = ap;
  band->pool = pool;
  band->lay = lay;
  band->cache = hGethCACHE_AP(ap);
  // Marks that no connection has recorded a file-time sum yet.
  band->recordedTime = -1.0e32;
  // No row has been interpolated yet.
  band->lastInterpRow = kDummy_BAND;
  band->tag = kTag_BAND;
  GetAbsoluteName_GS(gridName, band->gridName, kNameSize_BAND);
  // When the layer refuses the band, its tag is cleared before it is freed, so any stale handle
  // fails AssertBAND.
  if (ops.sAddBand(lay, band) != 0) {
    band->tag = 0;
    Free_MP(pool, band);
    return nullptr;
  }
  return band;
}

void Destr_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  // The band leaves the layer first; its data, rendering buffers and view are then released before
  // the objects it owns.
  Ops().sRemoveBand(band->lay, band);
  DisconnectDataBAND(band);
  ReleaseRenderingBAND(band);
  DropViewBAND(band);
  if (band->imageIpj) Destr_IPJ(band->imageIpj);
  if (band->stream) Destr_SR(band->stream);
  if (band->reprojTarget) Destr_IPJ(band->reprojTarget);
  if (band->rowVector) Destr_VV(band->rowVector);
  band->tag = 0;
  Free_MP(band->pool, band);
}

BAND *hCreatSEx_BAND(LAY *lay, IBF *bf, const char *mapName, IBF *altBf) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && bf != nullptr && mapName != nullptr);
  AP *ap = Ops().hGethAP(lay);
  // The start position, which fail restores so the caller can try another reader.
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "BAND");
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> BAND * {
    if (coder) EndCoder_XDR(&xdrs);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto damaged = [&]() -> BAND * {
    RegistErr_AP(ap, 25301, "hCreatSEx_BAND");
    SetParmS_AP(ap, "%1", "Band");
    return fail();
  };
  // With no serial-stream wrapper the object is read as a bare stream.
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  const int32_t flags = lGetFlags_SR(stream);
  // Flag value 1 decodes strings in the current form; any other value uses the legacy string form.
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, flags == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  // Inside a stream the object lies within its block; the decoder would
  // otherwise run on into the next one.
  if (stream && xBytesLeft_SR(stream, bf) < kHeaderBytes) return damaged();
  GS_HEADER5 header{};
  // Checks the marker, the type, version 0 and a name length below kNameSize_BAND; for example,
  // 1039 is accepted and leaves room for the terminator, while 1040 is rejected.
  if (!xdr_GS_HEADER5(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kMarker_BAND) ||
      header.v[1] != xdr_type::kBAND || header.v[2] != kVersion || header.v[4] < 0 ||
      header.v[4] >= kNameSize_BAND)
    return damaged();
  const int32_t length = header.v[4];
  char name[kNameSize_BAND] = {};
  // A name that runs past its block, or past the end of a bare stream, is
  // a damaged header like any other.
  if (stream && xBytesLeft_SR(stream, bf) < length) return damaged();
  if (bf->lRead(name, length) != length) return damaged();
  name[length] = '\0';
  // When flag bit 0 is clear and xiu8_ValidateStr does not return -1, the name is converted with
  // ACP2strcpy_GS through a second buffer and copied back.
  if ((flags & 1) == 0 && xiu8_ValidateStr(name) != -1) {
    char converted[kNameSize_BAND];
    ACP2strcpy_GS(converted, name, kNameSize_BAND);
    strcpy_GS(name, converted, kNameSize_BAND);
  }
  HandleGridNameInMap(ap, name, kNameSize_BAND, mapName, bf, altBf);
  // The block is closed before the band is made, so a failure here leaves no band behind.
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_XDR(&xdrs);
  coder = false;
  BAND *band = hCreat_BAND(lay, name);
  if (!band) return fail();
  // The band takes ownership of the stream; Destr_BAND destroys it.
  band->stream = stream;
  band->renderMode = static_cast<int16_t>(header.v[3]);
  return band;
}

int16_t sWriteXML_BAND(BAND *band, XML *xml) {
  TRACE_FRAME();
  AssertBAND(band);
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "BAND");
  WriteFullStartTag_XML(xml, "Header");
  WriteItemShort_XML(xml, "RenderMode", band->renderMode);
  char name[kNameSize_BAND];
  char folder[kNameSize_BAND] = {};
  // Storage grids are written with an empty storage part, grids under the VEVUZID folder as a
  // fixed placeholder text, and any other grid as a name relative to the local folder.
  if (bIsInStorage_AP(band->ap, band->gridName)) {
    char key[kNameSize_BAND], inner[kNameSize_BAND];
    ParseStorageName_AP(band->ap, band->gridName, key, kNameSize_BAND, inner, kNameSize_BAND);
    MakeStorageName_AP(band->ap, "", inner, name, kNameSize_BAND);
  } else if (sGetEnv_SYS("VEVUZID", folder, kNameSize_BAND) == 0 && folder[0] != '\0' &&
             strnicmp_SYS(band->gridName, folder, static_cast<int32_t>(std::strlen(folder))) == 0) {
    strcpy_GS(name, "BAND in VEVUZID Folder", kNameSize_BAND);
  } else {
    GetRelLocalName_GS(band->gridName, name, kNameSize_BAND);
  }
  WriteItem_XML(xml, "Name", name);
  WriteEndTag_XML(xml, "Header");
  WriteEndTag_XML(xml, "BAND");
  return 0;
}

int16_t sWriteItemBAND_XML(XML *xml, const char *name, BAND *band) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr && name != nullptr);
  AssertBAND(band);
  WriteStartObjectItem_XML(xml, name, "BAND");
  sWriteXML_BAND(band, xml);
  WriteEndTag_XML(xml, "Item");
  return 0;
}

int16_t sQuerySize_BAND(BAND *band, double rect[4], IPJ *target) {
  TRACE_FRAME();
  AssertBAND(band);
  // A size query may not run during rendering, because verifying the cache can reconnect the data.
  Assert_SYS(rect != nullptr && !band->rendering);
  // The target is borrowed only for the verify step and is cleared whatever its outcome.
  band->target = target;
  const int16_t status = sVerifyCacheBAND(band);
  band->target = nullptr;
  if (status != 0) return 1;
  // Example: origin 100, cell 10 and 3 columns put cell centres at 100, 110 and 120, giving edges
  // at 95 and 100 + 2.5 x 10 = 125.
  rect[0] = band->originX - band->cellX / 2.0;
  rect[1] = band->originY - band->cellY / 2.0;
  rect[2] = band->originX + (band->columns - 0.5) * band->cellX;
  rect[3] = band->originY + (band->rows - 0.5) * band->cellY;
  return 0;
}

namespace {
// Connects once to learn the render mode and the row order; 1 when the
// data cannot be connected.
int16_t Learn(BAND *band) {
  // Nothing to learn when the band is already connected or its render mode was already read from
  // the data.
  if (band->connected || band->renderModeKnown) return 0;
  if (sConnectDataBAND(band) != 0) return 1;
  // The connection was needed only to learn the mode and row order, so it is dropped at once.
  DisconnectDataBAND(band);
  return 0;
}
}  // namespace

int16_t sQueryRend_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  if (Learn(band) != 0) return -1;
  return band->renderMode;
}

int16_t bInverted_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  // A failed connection is ignored here; the flag keeps its last value, which is 0 on a new band.
  Learn(band);
  return band->inverted;
}
