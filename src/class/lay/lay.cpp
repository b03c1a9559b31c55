// The layer object: creation, destruction, its bands, the queries an
// aggregate makes before rendering, the stream "LAY1" and its XML form.
#include "lay/lay.h"

#include <cstring>

#include "agg/agg.h"
#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

namespace {

constexpr int32_t kVersion = 1;
constexpr double kDummyTime = -1.0e32;

void AssertLAY(const LAY *lay) {
  Assert_SYS(lay != nullptr);
  Assert_SYS(lay->tag == kTag_LAY);
}

AP *BandAP(LAY *lay) { return hGethAP_LAY(lay); }

// The layer operations bands use to reach the layer that holds them.
constexpr LAYEROPS_BAND kBandOps{BandAP, sAddBand_LAY, sRemoveBand_LAY};

void InstallBandOps() {
  // Bands reach their layer only through these; installing them with the
  // first layer keeps the band module below this one.
  SetLayerOps_BAND(&kBandOps);
}

void DropStatistics(LAY *lay) {
  if (lay->st) Destr_ST(lay->st);
  lay->st = nullptr;
}

}  // namespace

// The layer's memory comes from its application's pool. The band operations are installed again
// with every layer.
LAY *hCreat_LAY(AGG *agg) {
  TRACE_FRAME();
  AP *ap = hGethAP_AGG(agg);
  MP *pool = hGethMP_AP(ap);
  auto *lay =
      static_cast<LAY *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(LAY)), "hCreat_LAY", __FILE__, __LINE__, 0));
  if (!lay) return nullptr;
  // Zeroing leaves every pointer null and every count 0, and Destr_LAY relies on this to skip
  // members that were never set.
  std::memset(static_cast<void *>(lay), 0, sizeof(LAY));
  lay->ap = ap;
  lay->pool = pool;
  lay->agg = agg;
  lay->cacheTime = kDummyTime;
  lay->tag = kTag_LAY;
  InstallBandOps();
  lay->itr = hCreat_ITR(ap);
  if (!lay->itr || sAddLayer_AGG(agg, lay) != 0) {
    if (lay->itr) Destr_ITR(lay->itr);
    // The tag is cleared before the memory is freed, so a handle kept to this memory fails the tag
    // assertion.
    lay->tag = 0;
    Free_MP(pool, lay);
    return nullptr;
  }
  // Until a rendering makes a rescaled copy, the transform the rendering reads is the layer's own.
  lay->currentItr = lay->itr;
  return lay;
}

void Destr_LAY(LAY *lay) {
  TRACE_FRAME();
  AssertLAY(lay);
  // The layer leaves its aggregate before any of its members are destroyed.
  sRemoveLayer_AGG(lay->agg, lay);
  Destr_ITR(lay->itr);
  lay->itr = nullptr;
  // Each band removes itself from the layer as it goes.
  while (lay->bandCount > 0) Destr_BAND(lay->bands[lay->bandCount - 1]);
  if (lay->stream) Destr_SR(lay->stream);
  DropStatistics(lay);
  if (lay->extraction) {
    // The extraction file is a temporary: deleted as it is closed.
    lay->extraction->SetCloseMode(1);
    lay->extraction->Destroy();
  }
  if (lay->line) Free_MP(lay->pool, lay->line);
  if (lay->cache) Free_MP(lay->pool, lay->cache);
  if (lay->renderItr) Destr_ITR(lay->renderItr);
  lay->tag = 0;
  Free_MP(lay->pool, lay);
}

AP *hGethAP_LAY(LAY *lay) {
  AssertLAY(lay);
  return lay->ap;
}

ITR *hGetITR_LAY(LAY *lay) {
  AssertLAY(lay);
  Assert_SYS(lay->itr != nullptr);
  return lay->itr;
}

int16_t sAddBand_LAY(LAY *lay, BAND *band) {
  TRACE_FRAME();
  AssertLAY(lay);
  Assert_SYS(band != nullptr && !lay->rendering);
  if (lay->bandCount >= kMaxBands_LAY) {
    RegistErr_AP(lay->ap, 25300, "sAddBand_LAY");
    SetParmL_AP(lay->ap, "%1", kMaxBands_LAY);
    return 1;
  }
  lay->bands[lay->bandCount++] = band;
  DropStatistics(lay);
  return 0;
}

int16_t sRemoveBand_LAY(LAY *lay, BAND *band) {
  TRACE_FRAME();
  AssertLAY(lay);
  Assert_SYS(band != nullptr && !lay->rendering);
  for (int16_t i = 0; i < lay->bandCount; ++i) {
    if (lay->bands[i] != band) continue;
    // The band order changes. Removing band 0 of three puts band 2 first, and the first band is
    // the one sQueryUseITR_LAY consults.
    lay->bands[i] = lay->bands[lay->bandCount - 1];
    lay->bands[--lay->bandCount] = nullptr;
    DropStatistics(lay);
    return 0;
  }
  return 1;
}

void BeginExtents_LAY(double rect[4]) {
  // Any real rectangle replaces these starting values. EndExtents_LAY looks for 1.0e32 still in
  // place to know that nothing was gathered.
  rect[0] = rect[1] = 1.0e32;
  rect[2] = rect[3] = -9.0e31;
}

void GrowExtents_LAY(double rect[4], const double add[4]) {
  if (add[0] < rect[0]) rect[0] = add[0];
  if (add[1] < rect[1]) rect[1] = add[1];
  if (add[2] > rect[2]) rect[2] = add[2];
  if (add[3] > rect[3]) rect[3] = add[3];
}

void EndExtents_LAY(double rect[4], int32_t count) {
  if (count == 0 || rect[0] == 1.0e32) rect[0] = rect[1] = rect[2] = rect[3] = 0.0;
}

int16_t sQuerySize_LAY(LAY *lay, double rect[4], IPJ *target) {
  TRACE_FRAME();
  AssertLAY(lay);
  Assert_SYS(rect != nullptr && !lay->rendering);
  BeginExtents_LAY(rect);
  for (int16_t i = 0; i < lay->bandCount; ++i) {
    double band[4];
    // A failing band fails the whole query and leaves the rectangle partly gathered.
    if (sQuerySize_BAND(lay->bands[i], band, target) != 0) return 1;
    GrowExtents_LAY(rect, band);
  }
  EndExtents_LAY(rect, lay->bandCount);
  return 0;
}

int16_t sQueryColorModel_LAY(LAY *lay) {
  AssertLAY(lay);
  Assert_SYS(!lay->rendering);
  return sGetColor_ITR(lay->itr);
}

int16_t sQueryUseITR_LAY(LAY *lay) {
  TRACE_FRAME();
  AssertLAY(lay);
  if (lay->bandCount == 0) {
    // Nothing to render from: refused with a record so that the caller's
    // start fails cleanly.
    RegistErr_AP(lay->ap, 25308, "sQueryUseITR_LAY");
    return -1;
  }
  const int16_t mode = sQueryRend_BAND(lay->bands[0]);
  if (mode == -1) return -1;
  // Rendering mode 2 means the band delivers colours, so no transform is used; any other mode
  // except -1 means values to colour.
  return mode == 2 ? 0 : 1;
}

int16_t sWriteXML_LAY(LAY *lay, XML *xml) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && xml != nullptr);
  WriteFullStartTag_XML(xml, "LAY");
  WriteFullStartTag_XML(xml, "Header");
  if (sWriteItemITR_XML(xml, "ITR", lay->itr) != 0) return 1;
  // Statistics are written only when the layer holds them, because they are optional.
  if (lay->st && sWriteItemST_XML(xml, "ST", lay->st) != 0) return 1;
  WriteEndTag_XML(xml, "Header");
  WriteFullStartTag_XML(xml, "Bands");
  for (int16_t i = 0; i < lay->bandCount; ++i)
    if (sWriteItemBAND_XML(xml, "Band", lay->bands[i]) != 0) return 1;
  WriteEndTag_XML(xml, "Bands");
  WriteEndTag_XML(xml, "LAY");
  return 0;
}

int16_t sWriteItemLAY_XML(XML *xml, const char *name, LAY *lay) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr && name != nullptr);
  AssertLAY(lay);
  WriteStartObjectItem_XML(xml, name, "LAY");
  if (sWriteXML_LAY(lay, xml) != 0) return 1;
  WriteEndTag_XML(xml, "Item");
  return 0;
}

LAY *hCreatSEx_LAY(AGG *agg, IBF *bf, const char *mapName, IBF *altBf) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr && bf != nullptr && mapName != nullptr);
  AP *ap = hGethAP_AGG(agg);
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "LAY");
  XDR xdrs{};
  bool coder = false;
  LAY *lay = nullptr;
  auto fail = [&]() -> LAY * {
    if (coder) EndCoder_XDR(&xdrs);
    if (lay) {
      // The layer does not own the stream until the read succeeds.
      lay->stream = nullptr;
      Destr_LAY(lay);
    }
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // A flags value of 1 selects the current string coding; any other value selects legacy strings.
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER5 header{};
  // Only version 1 is accepted here, and any other version fails with 25301.
  if (!xdr_GS_HEADER5(&xdrs, &header) || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR ||
      header.v[1] != xdr_type::kLAY || header.v[2] != kVersion || header.v[4] < 0) {
    RegistErr_AP(ap, 25301, "hCreatSEx_LAY");
    SetParmS_AP(ap, "%1", "Layer");
    return fail();
  }
  // The transform follows the header directly, and mapName serves as the storage for its shading
  // origin name.
  ITR *itr = hCreatSEx_ITR(bf, mapName);
  if (!itr) return fail();
  lay = hCreat_LAY(agg);
  if (!lay) {
    Destr_ITR(itr);
    return fail();
  }
  // The default transform made with the layer gives way to the transform that was read.
  Destr_ITR(lay->itr);
  lay->itr = lay->currentItr = itr;
  // The fourth header word is the statistics flag.
  if (header.v[3] != 0) {
    lay->st = hCreatS_ST(bf);
    if (!lay->st) return fail();
  }
  // Each band registers itself with the layer as it is read.
  for (int32_t i = 0; i < header.v[4]; ++i)
    if (!hCreatSEx_BAND(lay, bf, mapName, altBf)) return fail();
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_XDR(&xdrs);
  // The layer owns the stream only from here on; before this point fail destroys it separately.
  lay->stream = stream;
  return lay;
}
