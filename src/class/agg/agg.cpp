// The aggregate object: creation, destruction, the layer table, extents,
// the stream "AGGI" and its XML form.
#include "agg/agg.h"

#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "lay/lay.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

namespace {

// The only stream version that reading accepts.
constexpr int32_t kVersion = 0;

void AssertAGG(const AGG *agg) {
  Assert_SYS(agg != nullptr);
  Assert_SYS(agg->tag == kTag_AGG);
}

}  // namespace

AGG *hCreat_AGG(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *agg =
      static_cast<AGG *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(AGG)), "hCreat_AGG", __FILE__, __LINE__, 0));
  if (!agg) return nullptr;
  // Zeroing leaves no layers, no stream and no line buffers. The model is then set to 2, which
  // lies in the 1 to 3 range that SetModel_AGG accepts.
  std::memset(static_cast<void *>(agg), 0, sizeof(AGG));
  agg->ap = ap;
  agg->pool = pool;
  agg->model = 2;
  agg->tag = kTag_AGG;
  return agg;
}

void Destr_AGG(AGG *agg) {
  TRACE_FRAME();
  AssertAGG(agg);
  // Each layer unregisters itself as it goes.
  while (agg->layerCount > 0) Destr_LAY(agg->layers[agg->layerCount - 1].lay);
  if (agg->stream) Destr_SR(agg->stream);
  // Each of the three line buffers is freed only if it was allocated.
  for (uint32_t *line : {agg->accumulator, agg->composite, agg->layerLine})
    if (line) Free_MP(agg->pool, line);
  agg->tag = 0;
  Free_MP(agg->pool, agg);
}

AP *hGethAP_AGG(AGG *agg) {
  AssertAGG(agg);
  return agg->ap;
}

LAY *hGetLayer_AGG(AGG *agg, int16_t index) {
  AssertAGG(agg);
  // Layer access, model changes and edits to the layer table are refused by assertion while
  // rendering is under way.
  Assert_SYS(!agg->rendering);
  // An index outside the table gives null rather than failing.
  if (index < 0 || index >= agg->layerCount) return nullptr;
  return agg->layers[index].lay;
}

void SetModel_AGG(AGG *agg, int16_t model) {
  AssertAGG(agg);
  Assert_SYS(!agg->rendering && model >= 1 && model <= 3);
  agg->model = model;
}

int16_t sAddLayer_AGG(AGG *agg, LAY *lay) {
  TRACE_FRAME();
  AssertAGG(agg);
  Assert_SYS(lay != nullptr && !agg->rendering);
  // A full table registers error 25300, with the limit as its parameter.
  if (agg->layerCount >= kMaxLayers_AGG) {
    RegistErr_AP(agg->ap, 25300, "sAddLayer_AGG");
    SetParmL_AP(agg->ap, "%1", kMaxLayers_AGG);
    return 1;
  }
  agg->layers[agg->layerCount++] = AGG_LAYER{lay, 0};
  return 0;
}

int16_t sRemoveLayer_AGG(AGG *agg, LAY *lay) {
  TRACE_FRAME();
  AssertAGG(agg);
  Assert_SYS(lay != nullptr && !agg->rendering);
  for (int16_t i = 0; i < agg->layerCount; ++i) {
    if (agg->layers[i].lay != lay) continue;
    // The last entry moves into the gap, so the order of layers is not kept: removing A from A, B,
    // C leaves C, B.
    agg->layers[i] = agg->layers[agg->layerCount - 1];
    agg->layers[--agg->layerCount] = AGG_LAYER{};
    return 0;
  }
  // A layer that is not in the table gives 1.
  return 1;
}

int16_t sQuerySize_AGG(AGG *agg, double rect[4], IPJ *target) {
  TRACE_FRAME();
  AssertAGG(agg);
  Assert_SYS(rect != nullptr && !agg->rendering);
  // Extents are built up over every layer between BeginExtents_LAY and EndExtents_LAY, which
  // receives the layer count. If any layer fails, 1 is returned with rect only partly built.
  BeginExtents_LAY(rect);
  for (int16_t i = 0; i < agg->layerCount; ++i) {
    double layer[4];
    if (sQuerySize_LAY(agg->layers[i].lay, layer, target) != 0) return 1;
    GrowExtents_LAY(rect, layer);
  }
  EndExtents_LAY(rect, agg->layerCount);
  return 0;
}

int16_t sWriteXML_AGG(AGG *agg, XML *xml) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr && xml != nullptr);
  WriteFullStartTag_XML(xml, "AGG");
  WriteFullStartTag_XML(xml, "Header");
  WriteItemShort_XML(xml, "ColorModel", agg->model);
  WriteItemLong_XML(xml, "RenderMode", agg->renderMode);
  WriteEndTag_XML(xml, "Header");
  WriteFullStartTag_XML(xml, "Layers");
  for (int16_t i = 0; i < agg->layerCount; ++i)
    if (sWriteItemLAY_XML(xml, "Layer", agg->layers[i].lay) != 0) return 1;
  WriteEndTag_XML(xml, "Layers");
  WriteEndTag_XML(xml, "AGG");
  return 0;
}

AGG *hCreatSEx_AGG(AP *ap, IBF *bf, const char *mapName, IBF *altBf) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && bf != nullptr && mapName != nullptr);
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "AGG");
  XDR xdrs{};
  bool coder = false;
  AGG *agg = nullptr;
  auto fail = [&]() -> AGG * {
    if (coder) EndCoder_XDR(&xdrs);
    if (agg) Destr_AGG(agg);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // Texts are read as legacy unless the stream's flags are 1.
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER5 header{};
  // The header words are marker, type, version, layer count and colour model. The count must not
  // be negative and the model must be 1 to 3; otherwise error 25301 is registered.
  if (!xdr_GS_HEADER5(&xdrs, &header) || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR ||
      header.v[1] != xdr_type::kAGG || header.v[2] != kVersion || header.v[3] < 0 || header.v[4] < 1 ||
      header.v[4] > 3) {
    RegistErr_AP(ap, 25301, "hCreatSEx_AGG");
    SetParmS_AP(ap, "%1", "Aggregate");
    return fail();
  }
  agg = hCreat_AGG(ap);
  if (!agg) return fail();
  // Each layer registers itself; a 26th is refused by the layer table.
  for (int32_t i = 0; i < header.v[3]; ++i)
    if (!hCreatSEx_LAY(agg, bf, mapName, altBf)) return fail();
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    // An optional second block holds the render mode, clamped to 0 to 2: 5 becomes 2 and -1
    // becomes 0. A block too short for one 32-bit word gives error 25321.
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      int32_t mode = 0;
      if (xBytesLeft_SR(stream, bf) < 4 || !xdr_GS_INT32(&xdrs, &mode)) {
        RegistErr_AP(ap, 25321, "hCreatSEx_AGG");
        SetParmS_AP(ap, "%1", "AGG");
        return fail();
      }
      agg->renderMode = mode < 0 ? 0 : mode > 2 ? 2 : mode;
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
  }
  EndCoder_XDR(&xdrs);
  coder = false;
  // The model is set after reading, while rendering is off, as SetModel_AGG asserts.
  SetModel_AGG(agg, static_cast<int16_t>(header.v[4]));
  // The stream just read is kept by the object and destroyed with it.
  agg->stream = stream;
  return agg;
}

// The same read as hCreatSEx_AGG, with no alternate byte file.
AGG *hCreatS_AGG(AP *ap, IBF *bf, const char *mapName) { return hCreatSEx_AGG(ap, bf, mapName, nullptr); }
