// The drawing of an aggregate into a target, written once over the target's
// type: the drawing target of the drawing layer in the product, a recording
// one in tests.  The target offers sGetParm, bSupportsImage, sClipRect,
// sImageSize, sStartImage, sImageLine and sEndImage as port::draw::Xpd does.
#pragma once
#include <cstdint>

#include "agg/agg.h"
#include "agg/agg_line.h"
#include "agg/agg_render.h"
#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

template <class Target>
int16_t sRenderTargetAGG(AGG *agg, const char *name, Target *target, IPJ *targetIPJ) {
  Assert_SYS(agg != nullptr && name != nullptr && target != nullptr && targetIPJ != nullptr);
  AssertTag_SYS(agg, kTag_AGG);
  AP *ap = agg->ap;
  const int32_t level = BasicTraceFrame<false>::lTop();
  if (target->bSupportsImage() == 0) return 0;
  int32_t noAutoscale = 0;
  if (target->sGetParm("DISABLE_AUTOSCALE", &noAutoscale) != 0) return 1;
  double rect[4];
  if (sQuerySize_AGG(agg, rect, targetIPJ) != 0) return 1;
  if (target->sClipRect(rect) != 0) return 1;
  if (!(rect[0] < rect[2]) || !(rect[1] < rect[3])) return 0;
  int32_t width = 0, height = 0;
  if (target->sImageSize(rect, &width, &height, 1) != 0) return 1;
  if (width <= 0 || height <= 0) return 0;

  char progress[256];
  strcpy_GS(progress, "Drawing: ", sizeof progress);
  strcat_GS(progress, name, sizeof progress);
  ProgName_AP(ap, level, progress, 1);

  const int64_t lineBytes = int64_t{Blocks_AGG(width)} * kBlockBytes_AGG;
  if (lineBytes <= 0) return 0;
  if (lineBytes > INT32_MAX) {
    char text[32];
    snprintf_GS(text, sizeof text, "%I64d", lineBytes);
    RegistErr_AP(ap, 20051, "sRenderXPD_AGG");
    SetParmS_AP(ap, "%1", text);
    SetParmL_AP(ap, "%2", INT32_MAX);
    return 1;
  }
  auto *line = static_cast<uint8_t *>(
      IAlloc_MP(agg->pool, static_cast<int32_t>(lineBytes), "sRenderXPD_AGG", __FILE__, __LINE__, 0));
  if (!line) return 1;
  if (target->sStartImage(rect, width, height, 0) != 0) {
    Free_MP(agg->pool, line);
    return 1;
  }
  const bool started =
      sStartRendering_AGG(agg, rect, width, height, targetIPJ, static_cast<int16_t>(noAutoscale != 0)) == 0;
  bool abandon = !started;
  for (int32_t i = 0; !abandon && i < height; ++i) {
    // Layers may name their own steps while they start.
    if (i == 1) ProgName_AP(ap, level, progress, 1);
    if (i % 10 == 0) {
      ProgUpdateL_AP(ap, level, i, height);
      if (bCheckStop_AP(ap, level)) {
        RegistErr_AP(ap, 11000, "sRenderXPD_AGG");
        abandon = true;
        break;
      }
    }
    abandon = sNextLine_AGG(agg, line) != 0 || target->sImageLine(line) != 0;
  }
  int16_t status = 0;
  if (abandon) {
    status = 1;
    target->sEndImage(1);
  } else {
    ProgUpdate_AP(ap, level, 100);
    if (target->sEndImage(0) != 0) status = 1;
  }
  if (started) EndRendering_AGG(agg);
  Free_MP(agg->pool, line);
  return status;
}
