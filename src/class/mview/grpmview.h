// grpmview: the drawing attributes of the open group.  Each setter appends
// one attribute record to the group's drawing-object stream, ahead of the
// objects that use it, and keeps the value in the group's attribute set.
// When the projection block in force has transform state 2, the size,
// angle, line thickness and line style setters keep their value in that
// block instead and write nothing.
//
// Every setter returns 0, or 1 with the reason on the error stack
// (registered under the setter's name): 24579 for a read-only view, 24581
// and 24568 for a font or symbol size not above 0 (tested first), 24598
// for a line smoothing above 2; a failed record write keeps the set as it
// was.  A null view, no open group and values outside the ranges below are
// fatal assertions.  Each runs under the view's lock.
#pragma once
#include <cstdint>

#include "col/col.h"

struct MVIEW;

// Font kinds of the name setters.
enum : int16_t {
  kTrueType_MVIEW = 0,
  kStrokeFont_MVIEW = 1,
};

int16_t sAttribute_MVIEW(MVIEW *view, int32_t base);  // base >= -1
// Colours: models 0 to 3.
int16_t sLineColor_MVIEW(MVIEW *view, COL_ANY colour);
int16_t sLineThick_MVIEW(MVIEW *view, double thickness);  // >= 0
// The pitch is written as 0 unless both pitch and style are above 0.
int16_t sLineStyle_MVIEW(MVIEW *view, int32_t style, double pitch);
// Below 0 counts as 0.
int16_t sLineSmooth_MVIEW(MVIEW *view, int16_t smoothing);
int16_t sFillColor_MVIEW(MVIEW *view, COL_ANY colour);
int16_t sClipMode_MVIEW(MVIEW *view, int32_t mode);
// An empty name or "DEFAULT" takes the setting DRAVIK.DEFAULT_MAP_FONT
// ("Arial(TT)" when it is empty).  A decorated name's qualifiers override
// kind, weight and italic; an empty face writes nothing.  The record and
// the set carry the decorated name in its normal form.
int16_t sFontName_MVIEW(MVIEW *view, const char *name, int16_t kind, int16_t weight, int16_t italic);
int16_t sFontSize_MVIEW(MVIEW *view, double size);
// Not the dummy; outside -360 to 360 it is wrapped (725 becomes 5).
int16_t sFontAngle_MVIEW(MVIEW *view, double degrees);
int16_t sFontRef_MVIEW(MVIEW *view, int32_t reference);  // 0 to 8
int16_t sFontColor_MVIEW(MVIEW *view, COL_ANY colour);
// As sFontName_MVIEW, without a default: an empty name writes nothing.
int16_t sSymbName_MVIEW(MVIEW *view, const char *name, int16_t kind, int16_t weight, int16_t italic);
int16_t sSetSymbol_MVIEW(MVIEW *view, int32_t symbol);  // not 0xD800 to 0xDFFF
int16_t sSymbSize_MVIEW(MVIEW *view, double size);
int16_t sSymbAngle_MVIEW(MVIEW *view, double degrees);  // -360 to 360
int16_t sSymbColor_MVIEW(MVIEW *view, COL_ANY colour);
int16_t sSymbFill_MVIEW(MVIEW *view, COL_ANY colour);
int16_t sPatNumber_MVIEW(MVIEW *view, int16_t number);  // >= -1
int16_t sPatSize_MVIEW(MVIEW *view, double size);        // >= 0
int16_t sPatThick_MVIEW(MVIEW *view, double thickness);  // >= 0
// The dummy, -999 or -360 to 360; the dummy travels as the int32 dummy.
int16_t sPatAngle_MVIEW(MVIEW *view, double degrees);
int16_t sPatStyle_MVIEW(MVIEW *view, int16_t style);
int16_t sPatDensity_MVIEW(MVIEW *view, double density);  // >= 0
