// The record descriptors of the drawing-object stream, one per record
// type that has a fixed payload.
#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "mobj/mobj.h"

namespace {

constexpr FDR kNone[] = {{0, 0, 0}};
constexpr FDR kText[] = {{kAscii_FDR, 0, 1}, {0, 0, 0}};
constexpr FDR kColour[] = {{kUInt8_FDR, 0, 4}, {0, 0, 0}};
constexpr FDR kInt16[] = {{kInt16_FDR, 0, 1}, {0, 0, 0}};
constexpr FDR kInt32[] = {{kInt32_FDR, 0, 1}, {0, 0, 0}};
constexpr FDR kInt32x2[] = {{kInt32_FDR, 0, 2}, {0, 0, 0}};
constexpr FDR kLineStyle[] = {
    {kInt32_FDR, offsetof(MOBJ_LINESTYLE, style), 1}, {kIEEE64_FDR, offsetof(MOBJ_LINESTYLE, size), 1}, {0, 0, 0}};
constexpr FDR kCylinder[] = {
    {kIEEE64_FDR, offsetof(MOBJ_CYLINDER3D, v), 8}, {kInt32_FDR, offsetof(MOBJ_CYLINDER3D, n), 1}, {0, 0, 0}};
constexpr FDR kDouble1[] = {{kIEEE64_FDR, 0, 1}, {0, 0, 0}};
constexpr FDR kDouble2[] = {{kIEEE64_FDR, 0, 2}, {0, 0, 0}};
constexpr FDR kDouble3[] = {{kIEEE64_FDR, 0, 3}, {0, 0, 0}};
constexpr FDR kDouble4[] = {{kIEEE64_FDR, 0, 4}, {0, 0, 0}};
constexpr FDR kDouble5[] = {{kIEEE64_FDR, 0, 5}, {0, 0, 0}};
constexpr FDR kDouble6[] = {{kIEEE64_FDR, 0, 6}, {0, 0, 0}};
constexpr FDR kDouble7[] = {{kIEEE64_FDR, 0, 7}, {0, 0, 0}};
constexpr FDR kDouble9[] = {{kIEEE64_FDR, 0, 9}, {0, 0, 0}};
constexpr FDR kDouble16[] = {{kIEEE64_FDR, 0, 16}, {0, 0, 0}};

// Sorted by type for the lookup.
constexpr MOBJ_DESC kDescs[] = {
    {kEnd_MOBJ, kNone, 0, 0},
    {kName_MOBJ, kText, 1, 1},
    {kMinExt_MOBJ, kInt32x2, 8, 0},
    {kMaxExt_MOBJ, kInt32x2, 8, 0},
    {kViewToPlot_MOBJ, kDouble16, 128, 0},
    {kAttribute_MOBJ, kInt32, 4, 0},
    {kLineColor_MOBJ, kColour, 4, 0},
    {kLineThick_MOBJ, kDouble1, 8, 0},
    {kLineStyle_MOBJ, kLineStyle, 12, 0},
    {kFillColor_MOBJ, kColour, 4, 0},
    {kClipMode_MOBJ, kInt32, 4, 0},
    {kFontName_MOBJ, kText, 1, 1},
    {kFontSize_MOBJ, kDouble1, 8, 0},
    {kFontAngle_MOBJ, kInt32, 4, 0},
    {kFontColor_MOBJ, kColour, 4, 0},
    {kFontRef_MOBJ, kInt32, 4, 0},
    {kBaseAttrib_MOBJ, kInt32, 4, 0},
    {kSymbName_MOBJ, kText, 1, 1},
    {kSymbNumber_MOBJ, kInt32, 4, 0},
    {kSymbSize_MOBJ, kDouble1, 8, 0},
    {kSymbAngle_MOBJ, kInt32, 4, 0},
    {kSymbColor_MOBJ, kColour, 4, 0},
    {kSymbFill_MOBJ, kColour, 4, 0},
    {kPatNumber_MOBJ, kInt16, 2, 0},
    {kPatSize_MOBJ, kDouble1, 8, 0},
    {kPatThick_MOBJ, kDouble1, 8, 0},
    {kPatAngle_MOBJ, kInt32, 4, 0},
    {kPatStyle_MOBJ, kInt16, 2, 0},
    {kPatDensity_MOBJ, kDouble1, 8, 0},
    {kPatBackColor_MOBJ, kColour, 4, 0},
    {kLineSmooth_MOBJ, kInt16, 2, 0},
    {kImpliedZ_MOBJ, kDouble1, 8, 0},
    {kTransparency_MOBJ, kDouble1, 8, 0},
    {kExtClipRegion_MOBJ, kInt32, 4, 0},
    {kFreezeScale_MOBJ, kDouble1, 8, 0},
    {kGroupValue1_MOBJ, kDouble1, 8, 0},
    {kGroupValue2_MOBJ, kDouble1, 8, 0},
    {kGroupFlags_MOBJ, kInt32, 4, 0},
    {kGroup3DMatrix_MOBJ, kDouble16, 128, 0},
    {k3DMinZ_MOBJ, kDouble1, 8, 0},
    {k3DMaxZ_MOBJ, kDouble1, 8, 0},
    {kDefinePlane3D_MOBJ, kDouble9, 72, 0},
    {kDefineViewerPlane3D_MOBJ, kDouble3, 24, 0},
    {kDefineViewerAxis3D_MOBJ, kDouble6, 48, 0},
    {kDefinePlaneAxis3D_MOBJ, kDouble6, 48, 0},
    {kDefinePlaneAngle3D_MOBJ, kDouble6, 48, 0},
    {kGroup_MOBJ, kNone, 0, 0},
    {kLine_MOBJ, kDouble4, 32, 0},
    {kPolyLine_MOBJ, kDouble2, 16, 16},
    {kPolygon_MOBJ, kDouble2, 16, 16},
    {kRectangle_MOBJ, kDouble4, 32, 0},
    {kSymbol_MOBJ, kDouble2, 16, 0},
    {kPolySymbol_MOBJ, kDouble2, 16, 16},
    {kEllipse_MOBJ, kDouble5, 40, 0},
    {kArc_MOBJ, kDouble7, 56, 0},
    {kChord_MOBJ, kDouble7, 56, 0},
    {kSegment_MOBJ, kDouble7, 56, 0},
    {kNoMessage_MOBJ, kNone, 0, 0},
    {kPoint3D_MOBJ, kDouble3, 24, 0},
    {kSphere3D_MOBJ, kDouble4, 32, 0},
    {kBox3D_MOBJ, kDouble6, 48, 0},
    {kCylinder3D_MOBJ, kCylinder, 68, 0},
};

static_assert(std::is_sorted(std::begin(kDescs), std::end(kDescs),
                             [](const MOBJ_DESC &a, const MOBJ_DESC &b) { return a.type < b.type; }));

// Every setter looks its record's descriptor up: an index by type (-1 for
// a type without one) answers at once.
constexpr int32_t kLastType = std::end(kDescs)[-1].type;
constexpr auto kIndex = [] {
  std::array<int8_t, kLastType + 1> index{};
  index.fill(-1);
  for (size_t i = 0; i < std::size(kDescs); ++i) index[static_cast<size_t>(kDescs[i].type)] = static_cast<int8_t>(i);
  return index;
}();
static_assert(std::size(kDescs) <= 127);

}  // namespace

const MOBJ_DESC *pObjDesc_MVIEW(int32_t type) {
  if (type < 0 || type > kLastType) return nullptr;
  const int8_t at = kIndex[static_cast<size_t>(type)];
  return at < 0 ? nullptr : &kDescs[at];
}
