// Colour transform: creation, colour model, zone count, brightness, copy and
// display text.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "col/col.h"
#include "gs/gs.h"
#include "itr/itr_local.h"
#include "mp/mp.h"
#include "reg/reg.h"
#include "sr/sr.h"
#include "trace.h"

using itr_detail::Check;
using itr_detail::Verify;

namespace {

double Clamp1(double value) { return std::clamp(value, -1.0, 1.0); }

// Each component is scaled in fixed point, where a multiplier of 256 is 1.0, and the result is
// held to 0..255 so that it cannot wrap. For example, component 200 with multiplier 128 and offset
// 127 gives (200*128)>>8 = 100, plus 127, which is 227.
uint8_t Scale(uint32_t component, int32_t multiplier, int32_t offset) {
  const int32_t value = ((static_cast<int32_t>(component) * multiplier) >> 8) + offset;
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// The brightness kernels: component' = ((component * M) >> 8) + O on bytes
// 0 to 2, byte 1 or byte 2 of count colours; byte 3 is never changed.
void ScaleColorsITR(uint32_t *colours, int32_t count, int32_t offset, int32_t multiplier) {
  // Bytes 0 to 2 are each scaled alike, and the 0xFF000000 mask carries byte 3 through unchanged.
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t c = colours[i];
    colours[i] = (c & 0xFF000000u) | Scale(c & 0xFF, multiplier, offset) |
                 static_cast<uint32_t>(Scale((c >> 8) & 0xFF, multiplier, offset)) << 8 |
                 static_cast<uint32_t>(Scale((c >> 16) & 0xFF, multiplier, offset)) << 16;
  }
}

// Only byte 1 is scaled. AdjustBright_ITR picks this kernel for HSV colours when the current
// brightness is above 0.
void ScaleColor1ITR(uint32_t *colours, int32_t count, int32_t offset, int32_t multiplier) {
  for (int32_t i = 0; i < count; ++i)
    colours[i] = (colours[i] & 0xFFFF00FFu) |
                 static_cast<uint32_t>(Scale((colours[i] >> 8) & 0xFF, multiplier, offset)) << 8;
}

// Only byte 2 is scaled. This is the HSV kernel for a brightness of 0 or below.
void ScaleColor2ITR(uint32_t *colours, int32_t count, int32_t offset, int32_t multiplier) {
  for (int32_t i = 0; i < count; ++i)
    colours[i] = (colours[i] & 0xFF00FFFFu) |
                 static_cast<uint32_t>(Scale((colours[i] >> 16) & 0xFF, multiplier, offset)) << 16;
}

}  // namespace

// The memset leaves zero zones, colour model 0 and zero brightness. The shade and data limits
// become the dummy, the guard words are set so that later calls can catch overruns, and a failed
// REG frees the object again.
ITR *hCreat_ITR(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *itr = static_cast<ITR *>(IAlloc_MP(mp, sizeof(ITR), "hCreat_ITR", __FILE__, __LINE__, 0));
  if (!itr) return nullptr;
  std::memset(itr, 0, sizeof *itr);
  itr->ap = ap;
  itr->mp = mp;
  itr->reg = hCreat_REG(ap);
  if (!itr->reg) {
    Free_MP(mp, itr);
    return nullptr;
  }
  itr->brightMultiplier = 1.0;
  itr->shadeInclination = itr->shadeDeclination = itr->shadeScale = GS_R8DM;
  itr->dataMinimum = itr->dataMaximum = GS_R8DM;
  strcpy_GS(itr->name, "N/A", kNameSize_ITR);
  itr->longLevels[0] = kNoLongZones_ITR;
  itr->guard1 = itr->guard2 = itr->guard3 = itr->guard4 = itr->guard5 = kGuard_ITR;
  itr->tag = kTag_ITR;
  return itr;
}

void Destr_ITR(ITR *itr) {
  TRACE_FRAME();
  Verify(itr);
  if (itr->stream) Destr_SR(itr->stream);
  Destr_REG(itr->reg);
  // The tag is zeroed before the memory goes back to the pool, so the freed block no longer starts
  // with kTag_ITR.
  itr->tag = 0;
  Free_MP(itr->mp, itr);
}

int16_t fTestHandle_ITR(const void *pointer) {
  int32_t word = 0;
  // sSafeRead_SYS reads the first word without faulting on a bad pointer, and only a readable word
  // equal to kTag_ITR gives 1.
  return sSafeRead_SYS(pointer, &word) == 0 && static_cast<uint32_t>(word) == kTag_ITR ? 1 : 0;
}

int16_t sGetColor_ITR(ITR *itr) {
  Verify(itr);
  return itr->colorModel;
}

int16_t sSetColor_ITR(ITR *itr, int16_t model) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(model >= 0 && model <= 3);
  if (model == itr->colorModel) return 0;
  for (int32_t k = 0; k < itr->zones; ++k) {
    // Byte 3 is replaced with the old model so that ConvertCOLANY_COL knows what it converts from.
    // Only the first `zones` colours are converted.
    COL_ANY colour = (itr->colors[k] & 0x00FFFFFFu) | static_cast<uint32_t>(itr->colorModel) << 24;
    ConvertCOLANY_COL(&colour, static_cast<uint16_t>(model));
    itr->colors[k] = colour;
  }
  itr->colorModel = model;
  // Offset and multiplier depend on the model, so the brightness is worked out again under the new
  // model.
  SetBright_ITR(itr, itr->requestedBright);
  return 0;
}

int16_t sSetSize_ITR(ITR *itr, int16_t zones) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(zones >= 0);
  if (zones > kMaxZones_ITR) {
    RegistErr_AP(itr->ap, 25334, "sSetSize_ITR");
    SetParmI_AP(itr->ap, "%1", zones);
    SetParmI_AP(itr->ap, "%2", kMaxZones_ITR);
    return 1;
  }
  const int16_t current = itr->zones;
  if (zones > current) {
    // New upper limits start at GS_R8MX. Growing from 3 to 5 zones fills levels[3] to levels[5],
    // and growing from 0 starts at levels[1].
    std::fill(itr->levels + std::max<int32_t>(current, 1), itr->levels + zones + 1, GS_R8MX);
    // From no zones, colours are cleared and zones is set before SetBright_ITR so that it rebuilds
    // the working colours. Then levels[0] becomes the lower sentinel.
    if (current == 0) {
      std::fill(itr->colors, itr->colors + 256, 0u);
      itr->zones = zones;
      SetBright_ITR(itr, itr->requestedBright);
      itr->levels[0] = GS_R8MN;
    }
  }
  itr->zones = zones;
  // Shrinking keeps the higher entries but caps the last kept zone at GS_R8MX.
  if (zones > 0) itr->levels[zones] = GS_R8MX;
  return 0;
}

void GetModel_ITR(ITR *itr, int16_t *model, double *parameters) {
  Verify(itr);
  Assert_SYS(model != nullptr);
  *model = itr->model;
  // The caller's buffer must hold four doubles. It is left untouched when the model is 0.
  if (parameters && itr->model != 0) std::memcpy(parameters, itr->parameters, sizeof itr->parameters);
}

void SetShade_ITR(ITR *itr, const ITR_SHADE *shade) {
  Verify(itr);
  Assert_SYS(shade != nullptr);
  itr->shadeInclination = shade->inclination;
  itr->shadeDeclination = shade->declination;
  itr->shadeScale = shade->scale;
  std::memset(itr->shadeOrigin, 0, sizeof itr->shadeOrigin);
  const void *end = std::memchr(shade->origin, 0, sizeof shade->origin);
  // The origin is taken up to its first zero byte, or, with none, all but its last byte. It is
  // then cut to leave room for the terminator.
  const size_t n = end ? static_cast<size_t>(static_cast<const char *>(end) - shade->origin) : sizeof shade->origin - 1;
  std::memcpy(itr->shadeOrigin, shade->origin, std::min(n, sizeof itr->shadeOrigin - 1));
}

void SetLimits_ITR(ITR *itr, double minimum, double maximum) {
  Check(itr);
  itr->dataMinimum = minimum;
  itr->dataMaximum = maximum;
}

// Moves base toward 1 or -1 by the adjustment's fraction of the remaining distance. Base 0.5 with
// 0.5 gives 0.75; with -0.5 it gives 0.5 - 0.5*1.5 = -0.25.
double dEffectBright(double base, double adjustment) {
  if (adjustment > 0) return base + adjustment * (1.0 - base);
  if (adjustment < 0) return base + adjustment * (1.0 + base);
  return base;
}

void SetBright_ITR(ITR *itr, double brightness) {
  TRACE_FRAME();
  Verify(itr);
  // The dummy, and a brightness that is no number, change nothing.
  if (brightness == GS_R8DM || std::isnan(brightness)) return;
  itr->requestedBright = Clamp1(brightness);
  const double c = Clamp1(dEffectBright(itr->baseBright, itr->requestedBright));
  itr->currentBright = c;
  // In RGB, brightening adds 255c and scales by 1 - c. At c = 0.25 the offset is 63.75 and the
  // multiplier 0.75, so 255 becomes (255*192)>>8 + 63 = 254. Model 0 keeps its old offset and
  // multiplier.
  if (itr->colorModel == kRGB_COL) {
    itr->brightOffset = c >= 0 ? 255.0 * c : 0.0;
    itr->brightMultiplier = c >= 0 ? 1.0 - c : 1.0 + c;
  } else if (itr->colorModel == kHSV_COL || itr->colorModel == kCMY_COL) {
    itr->brightOffset = c >= 0 ? 0.0 : -255.0 * c;
    itr->brightMultiplier = c >= 0 ? 1.0 - c : 1.0 + c;
  }
  if (itr->zones > 0) {
    // The working colours are rebuilt from the stored ones on each call, so repeated calls never
    // stack brightness. The stored colours stay unchanged.
    std::memcpy(itr->working, itr->colors, sizeof itr->working);
    if (c != 0) AdjustBright_ITR(itr, itr->working, 256);
  }
}

double dGetCurBright_ITR(ITR *itr) {
  Verify(itr);
  return itr->currentBright;
}

void Reset_ITR(ITR *itr) { SetBright_ITR(itr, 0.0); }

void InverseReset_ITR(ITR *itr) {
  TRACE_FRAME();
  Verify(itr);
  // Without zones, the brightness folds into baseBright. With zones, the adjusted working colours
  // become the stored colours. Either way the requested brightness then returns to 0.
  if (itr->zones == 0)
    itr->baseBright = Clamp1(dEffectBright(itr->baseBright, itr->requestedBright));
  else
    std::memcpy(itr->colors, itr->working, sizeof itr->colors);
  itr->requestedBright = 0.0;
}

void AdjustBright_ITR(ITR *itr, uint32_t *colours, int32_t count) {
  Verify(itr);
  Assert_SYS(colours != nullptr && count >= 0);
  // Both values are cut toward zero to int16, so the fraction of an offset such as 63.75 is lost.
  const auto multiplier = static_cast<int16_t>(256.0 * itr->brightMultiplier);
  const auto offset = static_cast<int16_t>(itr->brightOffset);
  switch (itr->colorModel) {
    case kHSV_COL:
      // The HSV byte to scale is chosen by the sign of the current brightness. Model 0 changes no
      // colour.
      if (itr->currentBright > 0)
        ScaleColor1ITR(colours, count, offset, multiplier);
      else
        ScaleColor2ITR(colours, count, offset, multiplier);
      break;
    case kRGB_COL:
    case kCMY_COL:
      ScaleColorsITR(colours, count, offset, multiplier);
      break;
    default:
      break;
  }
}

void InvertColors_ITR(ITR *itr) {
  Verify(itr);
  // Fills the working colours with the stored ones, then swaps bytes 0 and 2 of each zone and sets
  // byte 3 to 0xFF. Any brightness in the working colours is replaced, and the stored colours stay
  // as they are.
  std::memcpy(itr->working, itr->colors, sizeof itr->working);
  for (int32_t k = 0; k < itr->zones; ++k) {
    const uint32_t c = itr->working[k];
    itr->working[k] = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  }
}

int16_t sGenDisplayText_ITR(ITR *itr, char *text, int32_t size) {
  Check(itr);
  Assert_SYS(text != nullptr && size > 0);
  char count[32];
  const int16_t zones = itr->zones;
  sFormatStr_GS(count, sizeof count, &zones, kShort_GS, 0, 0);
  static constexpr const char *kModels[] = {"", " HSV", " RGB", " CMY"};
  strcpy_GS(text, count, size);
  // Model 0 adds no name, so 3 zones with no model read "3 Zones".
  if (itr->colorModel >= 0 && itr->colorModel <= 3) strcat_GS(text, kModels[itr->colorModel], size);
  strcat_GS(text, " Zones", size);
  return 0;
}

int16_t sCopy_ITR(ITR *destination, ITR *source) {
  TRACE_FRAME();
  Verify(destination);
  Verify(source);
  Assert_SYS(destination->reg != nullptr && source->reg != nullptr);
  if (destination == source) return 0;
  // The whole object, but for what the destination owns: its application
  // object and pool, its parameter block and its kept stream.
  AP *ap = destination->ap;
  MP *mp = destination->mp;
  REG *reg = destination->reg;
  SR *stream = destination->stream;
  // The byte copy also carries the tag and guard words, whose values both objects share. The
  // destination's own pointers are then put back, so nothing owned is shared.
  std::memcpy(static_cast<void *>(destination), source, sizeof *destination);
  destination->ap = ap;
  destination->mp = mp;
  destination->reg = reg;
  destination->stream = stream;
  // Zones is set to 0 so that sSetSize_ITR takes the fresh-start path and clears the colours
  // before the source's colours are copied in.
  destination->zones = 0;
  if (sSetSize_ITR(destination, source->zones) != 0) return 1;
  if (destination->zones > 0) {
    std::memcpy(destination->colors, source->colors, sizeof destination->colors);
    SetBright_ITR(destination, source->requestedBright);
    // Levels are copied after sSetSize_ITR, which has overwritten them with sentinels.
    std::memcpy(destination->levels, source->levels, sizeof destination->levels);
  }
  // A failure here or below returns 1 with the destination's fields already copied.
  if (sCopy_REG(destination->reg, source->reg) != 0) return 1;
  if (sExtCopy_SR(&destination->stream, &source->stream) != 0) return 1;
  destination->dataMinimum = source->dataMinimum;
  destination->dataMaximum = source->dataMaximum;
  destination->requestedBright = source->requestedBright;
  return 0;
}
