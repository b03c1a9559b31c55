// Rendering of an aggregate: the layers started together, each output line
// combined from the layers' lines by the render mode, and the end.
#include "agg/agg_render.h"

#include <cstring>

#include "agg/agg.h"
#include "agg/agg_line.h"
#include "agg/agg_render_local.h"
#include "ap/ap.h"
#include "gs/gs.h"
#include "lay/lay.h"
#include "mp/mp.h"
#include "mp/mp_bytes.h"
#include "port/draw/draw_xpd.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// count blocks of blockBytes from the aggregate's pool; a size beyond the
// pool's 32-bit block sizes is refused as the pool refuses one.
void *pAllocLineAGG(AGG *agg, int32_t blocks, int32_t blockBytes, const char *function) {
  return pAllocBytes_MP(agg->pool, int64_t{blocks > 0 ? blocks : 1} * blockBytes, function, __FILE__, __LINE__);
}

void FreeLines(AGG *agg) {
  Free_MP(agg->pool, agg->accumulator);
  Free_MP(agg->pool, agg->composite);
  Free_MP(agg->pool, agg->layerLine);
  agg->accumulator = nullptr;
  agg->composite = nullptr;
  agg->layerLine = nullptr;
}

// The layer's next line in the aggregate's colour model.
int16_t sLayerLine(AGG *agg, int16_t index, uint8_t *line) {
  AGG_LAYER &entry = agg->layers[index];
  if (sNextLine_LAY(entry.lay, reinterpret_cast<uint32_t *>(line)) != 0) return 1;
  if (entry.model != agg->model) ConvertModelAGG(static_cast<int16_t>(entry.model), agg->model, line, agg->width);
  return 0;
}

void Output(const AGG *agg, const uint8_t *line, uint8_t *output, int32_t blocks) {
  switch (agg->model) {
    case kHSV_AGG:
      OutHSVAGG(line, output, blocks);
      break;
    case kCMY_AGG:
      OutCMYAGG(line, output, blocks);
      break;
    default:
      OutRGBAGG(line, output, blocks);
      break;
  }
}

}  // namespace

int16_t sStartRendering_AGG(AGG *agg, const double rect[4], int32_t width, int32_t height, IPJ *target,
                            int16_t noAutoscale) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr && rect != nullptr);
  AssertTag_SYS(agg, kTag_AGG);
  Assert_SYS(!agg->rendering);
  bool started[kMaxLayers_AGG] = {};
  const int32_t blocks = Blocks_AGG(width);
  agg->width = width;
  agg->accumulator = static_cast<uint32_t *>(pAllocLineAGG(agg, blocks, 4 * kBlockBytes_AGG, "sStartRendering_AGG"));
  agg->composite = static_cast<uint32_t *>(pAllocLineAGG(agg, blocks, kBlockBytes_AGG, "sStartRendering_AGG"));
  agg->layerLine = static_cast<uint32_t *>(pAllocLineAGG(agg, blocks, kBlockBytes_AGG, "sStartRendering_AGG"));
  bool ok = agg->accumulator && agg->composite && agg->layerLine;
  for (int16_t i = 0; ok && i < agg->layerCount; ++i) {
    AGG_LAYER &entry = agg->layers[i];
    entry.model = sQueryColorModel_LAY(entry.lay);
    // A transform without a colour model colours as RGB.
    if (entry.model == 0) entry.model = kRGB_AGG;
    const int16_t use = sQueryUseITR_LAY(entry.lay);
    if (use == -1) {
      ok = false;
      break;
    }
    // A band that delivers colours delivers them as RGB.
    if (use == 0) entry.model = kRGB_AGG;
    if (sStartRendering_LAY(entry.lay, rect, width, height, target, noAutoscale) != 0) {
      ok = false;
      break;
    }
    started[i] = true;
  }
  if (!ok) {
    for (int16_t i = 0; i < agg->layerCount; ++i)
      if (started[i]) EndRendering_LAY(agg->layers[i].lay);
    FreeLines(agg);
    return 1;
  }
  agg->rendering = 1;
  return 0;
}

int16_t sNextLine_AGG(AGG *agg, uint8_t *output) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr && output != nullptr);
  AssertTag_SYS(agg, kTag_AGG);
  Assert_SYS(agg->rendering);
  const int32_t blocks = Blocks_AGG(agg->width);
  auto *layerLine = reinterpret_cast<uint8_t *>(agg->layerLine);
  auto *composite = reinterpret_cast<uint8_t *>(agg->composite);
  if (agg->layerCount == 1) {
    // The single layer's line as it is: uncovered pixels keep their bytes.
    if (sLayerLine(agg, 0, layerLine) != 0) return 1;
    Output(agg, layerLine, output, blocks);
    return 0;
  }
  const bool mean = agg->renderMode == 1 || agg->renderMode == 2;
  if (mean) std::memset(agg->accumulator, 0, static_cast<size_t>(blocks) * 4 * kBlockBytes_AGG);
  std::memset(composite, 0, static_cast<size_t>(blocks) * kBlockBytes_AGG);
  for (int16_t i = 0; i < agg->layerCount; ++i) {
    if (sLayerLine(agg, i, layerLine) != 0) return 1;
    ClearEmptyAGG(layerLine, blocks);
    if (mean)
      AccumulateAGG(layerLine, agg->accumulator, blocks);
    else
      AddLayerAGG(layerLine, composite, blocks);
  }
  if (agg->renderMode == 2 && agg->layerCount > 0)
    MeanAllAGG(agg->accumulator, composite, blocks, agg->layerCount);
  else if (mean)
    // Without layers nothing is covered: both means give an empty line.
    MeanCoveredAGG(agg->accumulator, composite, blocks);
  Output(agg, composite, output, blocks);
  return 0;
}

void EndRendering_AGG(AGG *agg) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr);
  AssertTag_SYS(agg, kTag_AGG);
  Assert_SYS(agg->rendering);
  for (int16_t i = 0; i < agg->layerCount; ++i) EndRendering_LAY(agg->layers[i].lay);
  FreeLines(agg);
  agg->rendering = 0;
}

int16_t sRenderXPD_AGG(AGG *agg, const char *name, port::draw::Xpd *target, IPJ *targetIPJ) {
  TRACE_FRAME();
  return sRenderTargetAGG(agg, name, target, targetIPJ);
}
