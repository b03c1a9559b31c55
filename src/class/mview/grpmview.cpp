// The open group's drawing attributes: one record each in the group's
// stream, the value kept in the group's attribute set.
#include "mview/grpmview.h"

#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gfn/gfn.h"
#include "gs/gs_compare.h"
#include "gs/gs_convert.h"
#include "gs/gs_string.h"
#include "gs/gs_types.h"
#include "map/map.h"
#include "mobj/mobj.h"
#include "mview/mview_local.h"
#include "mview/mview_old.h"
#include "mview/prjmview.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Asserts the view and takes its lock for the setter's whole call.
#define SETTER_ENTRY(view)                   \
  AssertTag_SYS((view), kTag_MVIEW);         \
  TRACE_FRAME_LOCK((view)->hSYNC);           \
  Assert_SYS((view)->lCurGroup >= 0 && (view)->hCurMOBJ != nullptr && (view)->pCurAttrib != nullptr)

// Colour models 0 (none) to 3 travel in the top byte.
bool ValidModel(COL_ANY colour) { return (colour >> 24) <= 3; }

// The setter has checked the view's tag already.
bool ReadOnly(MVIEW *view, const char *function) {
  if (view->sWritable != 0) return false;
  RegistErr_AP(view->hAP, 24579, function);
  return true;
}

// The projection block in force when it takes the value instead of the
// stream (transform state 2), else null.  The setter holds the lock.
MVIEW_PROJ *Redirected(MVIEW *view) {
  MVIEW_PROJ *proj = pProjectionMVIEW(view);
  return proj->lWorkPJSet == 2 ? proj : nullptr;
}

// A record type's descriptor, a constant.
template <int16_t kType>
constexpr const MOBJ_DESC *Desc() {
  constexpr const MOBJ_DESC *desc = pObjDesc_MVIEW(kType);
  static_assert(desc != nullptr);
  return desc;
}

// One record of the value; most go straight into the stream's buffer.
template <int16_t kType, typename T>
int16_t Write(MVIEW *view, const T &value) {
  return sWriteValue_MOBJ(view->hCurMOBJ, Desc<kType>(), value);
}

// The common tail: read-only test, one record, the value kept.
template <int16_t kType, typename T, typename Keep>
int16_t Record(MVIEW *view, const char *function, const T &stored, Keep keep) {
  if (ReadOnly(view, function)) return 1;
  if (Write<kType>(view, stored) != 0) return 1;
  keep(*view->pCurAttrib);
  return 0;
}

// The same for the values a transform-state-2 block takes instead.
template <int16_t kType, typename T, typename Keep, typename Hold>
int16_t RecordOrHold(MVIEW *view, const char *function, const T &stored, Keep keep, Hold hold) {
  if (ReadOnly(view, function)) return 1;
  if (MVIEW_PROJ *proj = Redirected(view)) {
    hold(*proj);
    return 0;
  }
  if (Write<kType>(view, stored) != 0) return 1;
  keep(*view->pCurAttrib);
  return 0;
}

// An angle in degrees as stored: int32 thousandths, the dummy as the int32
// dummy.
int32_t Thousandths(double degrees) { return degrees == GS_R8DM ? GS_S4DM : lDoubletoLong_GS(degrees * 1000.0); }

// Whether the view already found the face missing from this font table.
bool KnownMissing(const MVIEW *view, const GFN *gfn, const char *face) {
  if (view->pMissGFN != gfn) return false;
  for (const auto &missing : view->szMissFace)
    if (std::strcmp(missing, face) == 0) return true;
  return false;
}

// Asks the map's stroke-font table for the face, which loads it when the
// fonts folder has it; errors are dropped, as what it finds does not change
// the setting.  A face found nowhere while the table holds no font (the
// table's placeholder answered) is remembered, so the view does not search
// the folder for it again; the table itself remembers only the last one.
void AskStrokeFont(MVIEW *view, GFN *gfn, const char *face) {
  if (KnownMissing(view, gfn, face)) return;
  const int16_t errors = sNumErrors_AP(view->hAP);
  const int16_t status = sSelect_GFN(gfn, face);
  sClearErrTo_AP(view->hAP, errors);
  // A font file that failed to load is tried again next time.
  const size_t length = std::strlen(face);
  if (status != 0 || gfn->current != &gfn->placeholder || length >= sizeof view->szMissFace[0]) return;
  if (view->pMissGFN != gfn) {
    std::memset(view->szMissFace, 0, sizeof view->szMissFace);
    view->pMissGFN = gfn;
    view->lMissNext = 0;
  }
  std::memcpy(view->szMissFace[view->lMissNext], face, length + 1);
  view->lMissNext = (view->lMissNext + 1) % 2;
}

// The font and symbol name setters.  fallback is the setting read for an
// empty or "DEFAULT" name (null: no default, such a name writes nothing).
int16_t Name(MVIEW *view, const char *function, int16_t type, const char *name, int16_t kind, int16_t weight,
             int16_t italic, int32_t bufferSize, const char *fallback, char *kept) {
  Assert_SYS(name != nullptr);
  if (ReadOnly(view, function)) return 1;
  char text[256] = {};
  if (fallback && (name[0] == '\0' || stricmp_SYS(name, "DEFAULT") == 0)) {
    if (sGetParm_AP(view->hAP, fallback, text, bufferSize) != 0) return 1;
    if (text[0] == '\0') strcpy_GS(text, "Arial(TT)", bufferSize);
  } else {
    strcpy_GS(text, name, bufferSize);
  }
  char face[256] = {};
  if (std::strchr(text, '(')) {
    int32_t charset = 0;
    UnBuildFontName2_GFN(view->hAP, text, &kind, &weight, &italic, &charset, face, sizeof face, 0);
  } else {
    strcpy_GS(face, text, sizeof face);
  }
  if (face[0] == '\0') return 0;
  if (kind == kStrokeFont_MVIEW && view->hMAP) {
    // Loading the stroke font helps the drawing.
    if (GFN *gfn = hGethGFN_MAP(view->hMAP)) AskStrokeFont(view, gfn, face);
  }
  char decorated[512] = {};
  BuildFontName_GFN(face, kind, weight, italic, decorated, sizeof decorated);
  const auto length = static_cast<int32_t>(std::strlen(decorated)) + 1;
  if (sWriteObj_MOBJ(view->hCurMOBJ, pObjDesc_MVIEW(type), decorated, length) != 0) return 1;
  strcpy_GS(kept, decorated, kFontName_MVIEW);
  return 0;
}

}  // namespace

int16_t sAttribute_MVIEW(MVIEW *view, int32_t base) {
  SETTER_ENTRY(view);
  Assert_SYS(base >= -1);
  return Record<kBaseAttrib_MOBJ>(view, __func__, base, [&](MVIEW_ATTRIB &a) { a.BaseAttrib = base; });
}

int16_t sLineColor_MVIEW(MVIEW *view, COL_ANY colour) {
  SETTER_ENTRY(view);
  Assert_SYS(ValidModel(colour));
  return Record<kLineColor_MOBJ>(view, __func__, colour, [&](MVIEW_ATTRIB &a) { a.LineColor = colour; });
}

int16_t sLineThick_MVIEW(MVIEW *view, double thickness) {
  SETTER_ENTRY(view);
  Assert_SYS(thickness >= 0.0);
  return RecordOrHold<kLineThick_MOBJ>(view, __func__, thickness, [&](MVIEW_ATTRIB &a) { a.LineThick = thickness; },
      [&](MVIEW_PROJ &p) { p.dLineThick = thickness; });
}

int16_t sLineStyle_MVIEW(MVIEW *view, int32_t style, double pitch) {
  SETTER_ENTRY(view);
  const MOBJ_LINESTYLE stored{style, pitch > 0.0 && style > 0 ? pitch : 0.0};
  return RecordOrHold<kLineStyle_MOBJ>(view, __func__, stored,
      [&](MVIEW_ATTRIB &a) {
        a.LineStyle = stored.style;
        a.LinePitch = stored.size;
      },
      [&](MVIEW_PROJ &p) {
        p.lLineStyle = style;
        p.dLinePitch = pitch;
      });
}

int16_t sLineSmooth_MVIEW(MVIEW *view, int16_t smoothing) {
  SETTER_ENTRY(view);
  if (ReadOnly(view, __func__)) return 1;
  if (smoothing < 0) smoothing = 0;
  if (smoothing > 2) {
    RegistErr_AP(view->hAP, 24598, __func__);
    return 1;
  }
  if (Write<kLineSmooth_MOBJ>(view, smoothing) != 0) return 1;
  view->pCurAttrib->LineSmooth = smoothing;
  return 0;
}

int16_t sFillColor_MVIEW(MVIEW *view, COL_ANY colour) {
  SETTER_ENTRY(view);
  Assert_SYS(ValidModel(colour));
  return Record<kFillColor_MOBJ>(view, __func__, colour, [&](MVIEW_ATTRIB &a) { a.FillColor = colour; });
}

int16_t sClipMode_MVIEW(MVIEW *view, int32_t mode) {
  SETTER_ENTRY(view);
  return Record<kClipMode_MOBJ>(view, __func__, mode, [&](MVIEW_ATTRIB &a) { a.ClipMode = mode; });
}

int16_t sFontName_MVIEW(MVIEW *view, const char *name, int16_t kind, int16_t weight, int16_t italic) {
  SETTER_ENTRY(view);
  return Name(view, __func__, kFontName_MOBJ, name, kind, weight, italic, 255, "DRAVIK.DEFAULT_MAP_FONT",
              view->pCurAttrib->FontName);
}

int16_t sFontSize_MVIEW(MVIEW *view, double size) {
  SETTER_ENTRY(view);
  if (!(size > 0.0)) {
    RegistErr_AP(view->hAP, 24581, __func__);
    return 1;
  }
  return RecordOrHold<kFontSize_MOBJ>(view, __func__, size, [&](MVIEW_ATTRIB &a) { a.FontSize = size; },
      [&](MVIEW_PROJ &p) { p.dFontSize = size; });
}

int16_t sFontAngle_MVIEW(MVIEW *view, double degrees) {
  SETTER_ENTRY(view);
  Assert_SYS(degrees != GS_R8DM && !std::isnan(degrees));
  if (degrees < -360.0 || degrees > 360.0) degrees = std::fmod(degrees, 360.0);
  const int32_t stored = Thousandths(degrees);
  return RecordOrHold<kFontAngle_MOBJ>(view, __func__, stored, [&](MVIEW_ATTRIB &a) { a.FontAngle = degrees; },
      [&](MVIEW_PROJ &p) { p.dFontAngle = degrees; });
}

int16_t sFontRef_MVIEW(MVIEW *view, int32_t reference) {
  SETTER_ENTRY(view);
  Assert_SYS(static_cast<uint32_t>(reference) <= 8);
  return Record<kFontRef_MOBJ>(view, __func__, reference, [&](MVIEW_ATTRIB &a) { a.FontRef = reference; });
}

int16_t sFontColor_MVIEW(MVIEW *view, COL_ANY colour) {
  SETTER_ENTRY(view);
  Assert_SYS(ValidModel(colour));
  return Record<kFontColor_MOBJ>(view, __func__, colour, [&](MVIEW_ATTRIB &a) { a.FontColor = colour; });
}

int16_t sSymbName_MVIEW(MVIEW *view, const char *name, int16_t kind, int16_t weight, int16_t italic) {
  SETTER_ENTRY(view);
  return Name(view, __func__, kSymbName_MOBJ, name, kind, weight, italic, 256, nullptr, view->pCurAttrib->SymbName);
}

int16_t sSetSymbol_MVIEW(MVIEW *view, int32_t symbol) {
  SETTER_ENTRY(view);
  Assert_SYS(symbol < 0xD800 || symbol > 0xDFFF);
  return Record<kSymbNumber_MOBJ>(view, __func__, symbol, [&](MVIEW_ATTRIB &a) { a.SymbNumber = symbol; });
}

int16_t sSymbSize_MVIEW(MVIEW *view, double size) {
  SETTER_ENTRY(view);
  if (!(size > 0.0)) {
    RegistErr_AP(view->hAP, 24568, __func__);
    SetParmR_AP(view->hAP, "%1", size);
    return 1;
  }
  return RecordOrHold<kSymbSize_MOBJ>(view, __func__, size, [&](MVIEW_ATTRIB &a) { a.SymbSize = size; },
      [&](MVIEW_PROJ &p) { p.dSymbSize = size; });
}

int16_t sSymbAngle_MVIEW(MVIEW *view, double degrees) {
  SETTER_ENTRY(view);
  Assert_SYS(degrees >= -360.0 && degrees <= 360.0);
  const int32_t stored = Thousandths(degrees);
  return RecordOrHold<kSymbAngle_MOBJ>(view, __func__, stored, [&](MVIEW_ATTRIB &a) { a.SymbAngle = degrees; },
      [&](MVIEW_PROJ &p) { p.dSymbAngle = degrees; });
}

int16_t sSymbColor_MVIEW(MVIEW *view, COL_ANY colour) {
  SETTER_ENTRY(view);
  Assert_SYS(ValidModel(colour));
  return Record<kSymbColor_MOBJ>(view, __func__, colour, [&](MVIEW_ATTRIB &a) { a.SymbColor = colour; });
}

int16_t sSymbFill_MVIEW(MVIEW *view, COL_ANY colour) {
  SETTER_ENTRY(view);
  Assert_SYS(ValidModel(colour));
  return Record<kSymbFill_MOBJ>(view, __func__, colour, [&](MVIEW_ATTRIB &a) { a.SymbFill = colour; });
}

int16_t sPatNumber_MVIEW(MVIEW *view, int16_t number) {
  SETTER_ENTRY(view);
  Assert_SYS(number >= -1);
  return Record<kPatNumber_MOBJ>(view, __func__, number, [&](MVIEW_ATTRIB &a) { a.PatNumber = number; });
}

int16_t sPatSize_MVIEW(MVIEW *view, double size) {
  SETTER_ENTRY(view);
  Assert_SYS(size >= 0.0);
  return Record<kPatSize_MOBJ>(view, __func__, size, [&](MVIEW_ATTRIB &a) { a.PatSize = size; });
}

int16_t sPatThick_MVIEW(MVIEW *view, double thickness) {
  SETTER_ENTRY(view);
  Assert_SYS(thickness >= 0.0);
  return Record<kPatThick_MOBJ>(view, __func__, thickness, [&](MVIEW_ATTRIB &a) { a.PatThick = thickness; });
}

int16_t sPatAngle_MVIEW(MVIEW *view, double degrees) {
  SETTER_ENTRY(view);
  Assert_SYS(degrees == GS_R8DM || degrees == -999.0 || (degrees >= -360.0 && degrees <= 360.0));
  return Record<kPatAngle_MOBJ>(view, __func__, Thousandths(degrees), [&](MVIEW_ATTRIB &a) { a.PatAngle = degrees; });
}

int16_t sPatStyle_MVIEW(MVIEW *view, int16_t style) {
  SETTER_ENTRY(view);
  return Record<kPatStyle_MOBJ>(view, __func__, style, [&](MVIEW_ATTRIB &a) { a.PatStyle = style; });
}

int16_t sPatDensity_MVIEW(MVIEW *view, double density) {
  SETTER_ENTRY(view);
  Assert_SYS(density >= 0.0);
  return Record<kPatDensity_MOBJ>(view, __func__, density, [&](MVIEW_ATTRIB &a) { a.PatDensity = density; });
}
