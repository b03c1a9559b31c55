// window: the clip polygons that limit a view's drawing, and their render
// areas: plain arrays of vertex counts and vertices, one polygon after the
// other, that a renderer walks without touching polygon objects.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; null arguments, a wrong tag or a polygon missing
// from its set are fatal assertions.  Both run under the view's lock.
#pragma once
#include <cstdint>

struct MVIEW;
struct MVIEW_CLIPAREA;
struct PPLY;

// Empties the area (freeing its arrays) and builds it from the polygon
// set.  A set without polygons gives zero counts and two empty blocks.  On
// failure the area holds the counts and vertex counts of the polygons done
// and no vertices; its holder frees it as always.
int16_t sSetupClipAreaMVIEW(MVIEW *view, PPLY *set, MVIEW_CLIPAREA *area);
// Frees the area's arrays and zeroes its counts.
void EmptyClipAreaMVIEW(MVIEW *view, MVIEW_CLIPAREA *area);
// The polygon set that clips the view's current drawing, the default
// plane's (first plane's when there is none, last when beyond the list) in
// a 3-D view with planes, else the view's own, given the view coordinate
// system of its projection block on every call.  Null when that fails.
PPLY *hGetPPLY_MVIEW(MVIEW *view);
