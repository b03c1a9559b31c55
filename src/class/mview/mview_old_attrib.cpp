// A group's working attribute set: its defaults, its validation, and
// opening and closing a group's drawing-object stream.
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_string.h"
#include "mobj/mobj.h"
#include "mview/mview_local.h"
#include "mview/grpmview.h"
#include "mview/mview_old.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vvv.h"

namespace {

// Black in the RGB model, and no colour.
constexpr COL_ANY kBlack = 0x02000000u;
constexpr COL_ANY kNoColour = 0;
// The value sInitAttrib_MVIEW gives to PatAngle, Transparency, Min3DZ, Max3DZ, FreezeScale and the
// two extended values, and the value MakeValidAttrib_MVIEW gives to a PatAngle outside one turn.
constexpr double kDummy = -1e32;
constexpr int16_t kShortDummy = -32767;

// A colour whose model (its top byte) lies above 3 is not one the drawing
// code knows.
bool BadModel(COL_ANY colour) { return (colour >> 24) > 3; }
// NaN compares false, so every test below is written to catch it.
bool NotPositive(double v) { return !(v > 0.0); }
// Each test is true for NaN. For example, OutsideTurn(400) and OutsideTurn(NaN) are true, while
// OutsideTurn(-360) is false.
bool Negative(double v) { return !(v >= 0.0); }
bool OutsideTurn(double v) { return !(v >= -360.0 && v <= 360.0); }

// Reads a font setting into field; an empty one becomes fallback.
int16_t FontSetting(MVIEW *view, const char *key, char *field, const char *fallback) {
  // A failed read makes sInitAttrib_MVIEW return 1 before it sets any numeric field.
  if (sGetParm_AP(view->hAP, key, field, kFontName_MVIEW) != 0) return 1;
  if (field[0] == '\0') strcpy_GS(field, fallback, kFontName_MVIEW);
  return 0;
}

}  // namespace

int16_t sInitAttrib_MVIEW(MVIEW *view, MVIEW_ATTRIB *attrib, double s) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(attrib != nullptr);
  // The two font settings are read before anything else. On a failure, the set may hold a new
  // FontName while every other field keeps its old value.
  if (FontSetting(view, "DRAVIK.DEFAULT_MAP_FONT", attrib->FontName, "default(GFN,MEDIUM,)") != 0 ||
      FontSetting(view, "DRAVIK.DEFAULT_SYMBOL_FONT", attrib->SymbName, "symbols(GFN)") != 0)
    return 1;
  attrib->BaseAttrib = -1;
  attrib->LineColor = kBlack;
  attrib->LineThick = 0.1 * s;
  attrib->LineStyle = 0;
  attrib->LinePitch = 5.0 * s;
  attrib->LineSmooth = 0;
  attrib->FontSize = 2.5 * s;
  attrib->FontAngle = 0.0;
  attrib->FontColor = kBlack;
  attrib->FontRef = 0;
  attrib->SymbNumber = 0;
  attrib->SymbSize = 2.5 * s;
  attrib->SymbAngle = 0.0;
  attrib->SymbColor = kBlack;
  attrib->SymbFill = kNoColour;
  attrib->FillColor = kNoColour;
  attrib->PatNumber = 0;
  // Only PatSize is clamped for a negative scale. With s = -1, PatSize becomes 0 while LineThick
  // becomes -0.1.
  attrib->PatSize = 2.0 * s < 0.0 ? 0.0 : 2.0 * s;
  attrib->PatAngle = kDummy;
  // PatThick and PatDensity do not depend on the scale.
  attrib->PatThick = 0.05;
  attrib->PatDensity = 1.0;
  attrib->PatStyle = kShortDummy;
  attrib->PatBackColor = kNoColour;
  attrib->ClipMode = 0;
  attrib->Transparency = kDummy;
  attrib->Min3DZ = kDummy;
  attrib->Max3DZ = kDummy;
  attrib->ExtClipRegion = -1;
  attrib->FreezeScale = kDummy;
  attrib->ExtAttr355 = kDummy;
  attrib->ExtAttr356 = kDummy;
  attrib->ExtAttrFlags = 0;
  SetEmpty_MATRIX(&attrib->ExtAttrMatrix);
  attrib->ExtAttrMatrixKind = 0;
  return 0;
}

void MakeValidAttrib_MVIEW(MVIEW_ATTRIB *a, double s) {
  Assert_SYS(a != nullptr);
  // Every negative base attribute collapses to -1. For example, -5 becomes -1.
  if (a->BaseAttrib < 0) a->BaseAttrib = -1;
  // A stroke colour with an unknown model falls back to black. The two fill colours at 439 fall
  // back to no colour instead.
  for (COL_ANY *colour : {&a->LineColor, &a->FontColor, &a->SymbColor})
    if (BadModel(*colour)) *colour = kBlack;
  if (Negative(a->LineThick)) a->LineThick = 0.1 * s;
  if (a->LineStyle < 0) a->LineStyle = 0;
  if (Negative(a->LinePitch)) a->LinePitch = 5.0 * s;
  if (a->LineSmooth < 0) a->LineSmooth = 0;
  if (NotPositive(a->FontSize)) a->FontSize = 2.5 * s;
  if (OutsideTurn(a->FontAngle)) a->FontAngle = 0.0;
  // Only reference values 0 to 8 are kept.
  if (a->FontRef < 0 || a->FontRef > 8) a->FontRef = 0;
  // The mask keeps all bits above the low 11, so the test matches exactly the 2048 values 0xD800
  // to 0xDFFF. For example, 0xD9AB becomes 0 and 0xE000 is kept.
  if ((a->SymbNumber & ~0x7FF) == 0xD800) a->SymbNumber = 0;
  if (NotPositive(a->SymbSize)) a->SymbSize = 2.5 * s;
  if (OutsideTurn(a->SymbAngle)) a->SymbAngle = 0.0;
  for (COL_ANY *colour : {&a->SymbFill, &a->FillColor})
    if (BadModel(*colour)) *colour = kNoColour;
  if (a->PatNumber < 0) a->PatNumber = 0;
  if (Negative(a->PatSize)) a->PatSize = 2.0 * s;
  // -999 is kept even though it lies outside one turn.
  if (a->PatAngle != -999.0 && OutsideTurn(a->PatAngle)) a->PatAngle = kDummy;
  if (NotPositive(a->PatThick)) a->PatThick = 0.05;
  if (NotPositive(a->PatDensity)) a->PatDensity = 1.0;
  // kShortDummy is itself negative, so it is the one negative style that passes through again
  // unchanged.
  if (a->PatStyle < 0) a->PatStyle = kShortDummy;
  if (a->ClipMode != 0 && a->ClipMode != 1) a->ClipMode = 0;
}

int16_t sSetAtt_MVIEW(MVIEW *view, const MVIEW_ATTRIB *a) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(a != nullptr);
  // The set is copied first: the writers update the open group's set,
  // which may be the one given.
  const MVIEW_ATTRIB s = *a;
  // The writers run in this fixed order, and || stops at the first failure. The setters before the
  // failing one have already been applied to the open group.
  const bool failed =
      sAttribute_MVIEW(view, s.BaseAttrib) != 0 || sLineColor_MVIEW(view, s.LineColor) != 0 ||
      sLineThick_MVIEW(view, s.LineThick) != 0 || sLineStyle_MVIEW(view, s.LineStyle, s.LinePitch) != 0 ||
      sLineSmooth_MVIEW(view, s.LineSmooth) != 0 || sFontName_MVIEW(view, s.FontName, 1, 2, 0) != 0 ||
      sFontSize_MVIEW(view, s.FontSize) != 0 || sFontAngle_MVIEW(view, s.FontAngle) != 0 ||
      sFontColor_MVIEW(view, s.FontColor) != 0 || sFontRef_MVIEW(view, s.FontRef) != 0 ||
      sSymbName_MVIEW(view, s.SymbName, 1, 2, 0) != 0 || sSetSymbol_MVIEW(view, s.SymbNumber) != 0 ||
      sSymbSize_MVIEW(view, s.SymbSize) != 0 || sSymbAngle_MVIEW(view, s.SymbAngle) != 0 ||
      sSymbColor_MVIEW(view, s.SymbColor) != 0 || sSymbFill_MVIEW(view, s.SymbFill) != 0 ||
      sFillColor_MVIEW(view, s.FillColor) != 0 || sPatNumber_MVIEW(view, s.PatNumber) != 0 ||
      sPatSize_MVIEW(view, s.PatSize) != 0 || sPatAngle_MVIEW(view, s.PatAngle) != 0 ||
      sPatThick_MVIEW(view, s.PatThick) != 0 || sPatDensity_MVIEW(view, s.PatDensity) != 0 ||
      sPatStyle_MVIEW(view, s.PatStyle) != 0 || sClipMode_MVIEW(view, s.ClipMode) != 0;
  return failed ? 1 : 0;
}

void CloseGroupMVIEW(MVIEW *view) {
  CheckMVIEW(view);
  // Safe to call with no group open. The group pointers are cleared because they point into blocks
  // of the two cursors, which are released below.
  view->lCurGroup = -1;
  if (view->hCurMOBJ) Destr_MOBJ(view->hCurMOBJ);
  view->hCurMOBJ = nullptr;
  view->pCurGroup = nullptr;
  view->pCurAttrib = nullptr;
  // Back to the first element: the block that held the closed group is
  // released.
  if (view->hCurGroupVVV) FreeLock_VVV(view->hCurGroupVVV);
  if (view->hCurAttribVVV) FreeLock_VVV(view->hCurAttribVVV);
}

int16_t sSetGroup_MVIEW(MVIEW *view, int32_t index, int16_t mode) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  // The index is checked before anything is closed, so a bad index leaves the open group as it
  // was.
  if (sCheckGroupMVIEW(view, index, "sSetGroup_MVIEW") != 0) return 1;
  Assert_SYS(mode >= 0 && mode <= 3);
  // Opening a group always closes the previous one first, so at most one group's stream is open at
  // a time.
  if (view->lCurGroup >= 0 || view->hCurMOBJ) CloseGroupMVIEW(view);
  auto *group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hCurGroupVVV, index));
  auto *attrib = static_cast<MVIEW_ATTRIB *>(pPtr_VVV(view->hCurAttribVVV, index));
  // On this failure the previous group has already been closed, and no group is open.
  if (!group || !attrib || !view->hViewSBF) return 1;
  // Indexed by mode: modes 1 and 3 pass the same open code, and they differ only by the attribute
  // write below.
  static constexpr int16_t kOpenMode[4] = {4, 1, 0, 1};
  char name[kGroupName_MVIEW];
  // The record's name need not be terminated, so the stream name is its first 31 bytes.
  std::memcpy(name, group->name, sizeof name);
  name[kGroupName_MVIEW - 1] = '\0';
  MOBJ *mobj = hCreatExt_MOBJ(view->hViewSBF, name, kOpenMode[mode]);
  if (!mobj) {
    // Closing again resets the cursor locks taken by the look-ups above.
    CloseGroupMVIEW(view);
    return 1;
  }
  // The open-group state is set only once the stream exists.
  view->pCurGroup = group;
  view->pCurAttrib = attrib;
  view->hCurMOBJ = mobj;
  view->lCurGroup = index;
  if (mode == 1) {
    // The view's scale comes from its stored matrix: a mirrored view's
    // negative or a damaged matrix's scale would make invalid sizes.
    const double scale = std::fabs(view->mViewToPlot.m[0][0]);
    MakeValidAttrib_MVIEW(attrib, std::isfinite(scale) && scale > 0.0 ? scale : 1.0);
    // On failure the group stays open, and its set has already been made valid.
    if (sSetAtt_MVIEW(view, attrib) != 0) return 1;
  }
  return 0;
}
