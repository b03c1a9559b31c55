// The record descriptors of the drawing-object stream, one per record
// type that has a fixed payload.  A constant table, so that a caller naming
// its record type at compile time has the descriptor, and what the write
// asks of it, as constants.  Included by mobj.h; checked in mobj_desc.cpp.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace mobj_detail {

inline constexpr FDR kNone[] = {{0, 0, 0}};
inline constexpr FDR kText[] = {{kAscii_FDR, 0, 1}, {0, 0, 0}};
inline constexpr FDR kColour[] = {{kUInt8_FDR, 0, 4}, {0, 0, 0}};
inline constexpr FDR kInt16[] = {{kInt16_FDR, 0, 1}, {0, 0, 0}};
inline constexpr FDR kInt32[] = {{kInt32_FDR, 0, 1}, {0, 0, 0}};
inline constexpr FDR kInt32x2[] = {{kInt32_FDR, 0, 2}, {0, 0, 0}};
inline constexpr FDR kLineStyle[] = {
    {kInt32_FDR, offsetof(MOBJ_LINESTYLE, style), 1}, {kIEEE64_FDR, offsetof(MOBJ_LINESTYLE, size), 1}, {0, 0, 0}};
inline constexpr FDR kCylinder[] = {
    {kIEEE64_FDR, offsetof(MOBJ_CYLINDER3D, v), 8}, {kInt32_FDR, offsetof(MOBJ_CYLINDER3D, n), 1}, {0, 0, 0}};
inline constexpr FDR kDouble1[] = {{kIEEE64_FDR, 0, 1}, {0, 0, 0}};
inline constexpr FDR kDouble2[] = {{kIEEE64_FDR, 0, 2}, {0, 0, 0}};
inline constexpr FDR kDouble3[] = {{kIEEE64_FDR, 0, 3}, {0, 0, 0}};
inline constexpr FDR kDouble4[] = {{kIEEE64_FDR, 0, 4}, {0, 0, 0}};
inline constexpr FDR kDouble5[] = {{kIEEE64_FDR, 0, 5}, {0, 0, 0}};
inline constexpr FDR kDouble6[] = {{kIEEE64_FDR, 0, 6}, {0, 0, 0}};
inline constexpr FDR kDouble7[] = {{kIEEE64_FDR, 0, 7}, {0, 0, 0}};
inline constexpr FDR kDouble9[] = {{kIEEE64_FDR, 0, 9}, {0, 0, 0}};
inline constexpr FDR kDouble16[] = {{kIEEE64_FDR, 0, 16}, {0, 0, 0}};

// A descriptor of the table with its plain short payload worked out once
// (see MOBJ_DESC), so that a write need not walk the field list for it.
constexpr MOBJ_DESC Desc(int32_t type, const FDR *fields, int32_t size, int32_t step) {
  const FDR &field = fields[0];
  const bool plain = size > 0 && size <= 8 && field.count > 0 && field.offset == 0 && field.kind != kFiller_FDR &&
                     fields[1].count == 0 && lKindSize_FDR(field.kind) * field.count == size;
  return {type, fields, size, step, plain ? size : 0};
}

// Sorted by type for the lookup.
inline constexpr MOBJ_DESC kDescs[] = {
    Desc(kEnd_MOBJ, kNone, 0, 0),
    Desc(kName_MOBJ, kText, 1, 1),
    Desc(kMinExt_MOBJ, kInt32x2, 8, 0),
    Desc(kMaxExt_MOBJ, kInt32x2, 8, 0),
    Desc(kViewToPlot_MOBJ, kDouble16, 128, 0),
    Desc(kAttribute_MOBJ, kInt32, 4, 0),
    Desc(kLineColor_MOBJ, kColour, 4, 0),
    Desc(kLineThick_MOBJ, kDouble1, 8, 0),
    Desc(kLineStyle_MOBJ, kLineStyle, 12, 0),
    Desc(kFillColor_MOBJ, kColour, 4, 0),
    Desc(kClipMode_MOBJ, kInt32, 4, 0),
    Desc(kFontName_MOBJ, kText, 1, 1),
    Desc(kFontSize_MOBJ, kDouble1, 8, 0),
    Desc(kFontAngle_MOBJ, kInt32, 4, 0),
    Desc(kFontColor_MOBJ, kColour, 4, 0),
    Desc(kFontRef_MOBJ, kInt32, 4, 0),
    Desc(kBaseAttrib_MOBJ, kInt32, 4, 0),
    Desc(kSymbName_MOBJ, kText, 1, 1),
    Desc(kSymbNumber_MOBJ, kInt32, 4, 0),
    Desc(kSymbSize_MOBJ, kDouble1, 8, 0),
    Desc(kSymbAngle_MOBJ, kInt32, 4, 0),
    Desc(kSymbColor_MOBJ, kColour, 4, 0),
    Desc(kSymbFill_MOBJ, kColour, 4, 0),
    Desc(kPatNumber_MOBJ, kInt16, 2, 0),
    Desc(kPatSize_MOBJ, kDouble1, 8, 0),
    Desc(kPatThick_MOBJ, kDouble1, 8, 0),
    Desc(kPatAngle_MOBJ, kInt32, 4, 0),
    Desc(kPatStyle_MOBJ, kInt16, 2, 0),
    Desc(kPatDensity_MOBJ, kDouble1, 8, 0),
    Desc(kPatBackColor_MOBJ, kColour, 4, 0),
    Desc(kLineSmooth_MOBJ, kInt16, 2, 0),
    Desc(kImpliedZ_MOBJ, kDouble1, 8, 0),
    Desc(kTransparency_MOBJ, kDouble1, 8, 0),
    Desc(kExtClipRegion_MOBJ, kInt32, 4, 0),
    Desc(kFreezeScale_MOBJ, kDouble1, 8, 0),
    Desc(kGroupValue1_MOBJ, kDouble1, 8, 0),
    Desc(kGroupValue2_MOBJ, kDouble1, 8, 0),
    Desc(kGroupFlags_MOBJ, kInt32, 4, 0),
    Desc(kGroup3DMatrix_MOBJ, kDouble16, 128, 0),
    Desc(k3DMinZ_MOBJ, kDouble1, 8, 0),
    Desc(k3DMaxZ_MOBJ, kDouble1, 8, 0),
    Desc(kDefinePlane3D_MOBJ, kDouble9, 72, 0),
    Desc(kDefineViewerPlane3D_MOBJ, kDouble3, 24, 0),
    Desc(kDefineViewerAxis3D_MOBJ, kDouble6, 48, 0),
    Desc(kDefinePlaneAxis3D_MOBJ, kDouble6, 48, 0),
    Desc(kDefinePlaneAngle3D_MOBJ, kDouble6, 48, 0),
    Desc(kGroup_MOBJ, kNone, 0, 0),
    Desc(kLine_MOBJ, kDouble4, 32, 0),
    Desc(kPolyLine_MOBJ, kDouble2, 16, 16),
    Desc(kPolygon_MOBJ, kDouble2, 16, 16),
    Desc(kRectangle_MOBJ, kDouble4, 32, 0),
    Desc(kSymbol_MOBJ, kDouble2, 16, 0),
    Desc(kPolySymbol_MOBJ, kDouble2, 16, 16),
    Desc(kEllipse_MOBJ, kDouble5, 40, 0),
    Desc(kArc_MOBJ, kDouble7, 56, 0),
    Desc(kChord_MOBJ, kDouble7, 56, 0),
    Desc(kSegment_MOBJ, kDouble7, 56, 0),
    Desc(kNoMessage_MOBJ, kNone, 0, 0),
    Desc(kPoint3D_MOBJ, kDouble3, 24, 0),
    Desc(kSphere3D_MOBJ, kDouble4, 32, 0),
    Desc(kBox3D_MOBJ, kDouble6, 48, 0),
    Desc(kCylinder3D_MOBJ, kCylinder, 68, 0),
};

// An index by type (-1 for a type without a descriptor).
inline constexpr int32_t kLastType = std::end(kDescs)[-1].type;
constexpr std::array<int8_t, kLastType + 1> MakeIndex() {
  std::array<int8_t, kLastType + 1> index{};
  index.fill(-1);
  for (size_t i = 0; i < std::size(kDescs); ++i) index[static_cast<size_t>(kDescs[i].type)] = static_cast<int8_t>(i);
  return index;
}
inline constexpr std::array<int8_t, kLastType + 1> kIndex = MakeIndex();

}  // namespace mobj_detail

// The descriptor of a record type; null for a type without one.
constexpr const MOBJ_DESC *pObjDesc_MVIEW(int32_t type) {
  if (type < 0 || type > mobj_detail::kLastType) return nullptr;
  const int8_t at = mobj_detail::kIndex[static_cast<size_t>(type)];
  return at < 0 ? nullptr : &mobj_detail::kDescs[at];
}
