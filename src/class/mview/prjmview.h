// prjmview: the projection block in force in a view, its coordinate
// systems and the view-to-plot transformation.  A 2-D view (and a 3-D view
// without planes) uses its own block; a 3-D view with planes uses the
// block of its default plane.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; a null view, a wrong tag or a broken precondition
// is a fatal assertion.  Each function runs under the view's lock.
#pragma once
#include <cstdint>

struct IPJ;
struct MVIEW;
struct MVIEW_PROJ;

// The block in force: the default plane's (the first plane's when there
// is no default, the last when the default lies beyond the list) in a 3-D
// view with planes, else the view's own.
MVIEW_PROJ *hGetProjectionMVIEW(MVIEW *view);
// Copies the view coordinate system of the block in force into ipj.
int16_t sGetIPJ_MVIEW(MVIEW *view, IPJ *ipj);
// Makes ipj the working coordinate system of the block in force.  A
// writable view then rebuilds its working-to-view transform: none when both
// systems are the same.
int16_t sSetWorkingIPJ_MVIEW(MVIEW *view, IPJ *ipj);
// The view-to-plot matrix that takes the view point (x, y) to the plot
// point (100 sx (x - x0), 100 sy (y - y0)).  Dummy arguments and zero
// scales are fatal.  Always 0.
int16_t sSetTrans_MVIEW(MVIEW *view, double x0, double y0, double sx, double sy);
