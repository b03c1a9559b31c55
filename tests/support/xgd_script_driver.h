// The scriptable raw-file grid driver of the tests: a driver library whose
// behaviour each test sets through the options of the decorated name, for
// the code that talks to grid drivers.  Linked statically into the test
// programs (registered on demand under a library name of the test's
// choosing) and built as a library of its own that tests copy into the
// platform's folder of program binaries.  Never part of the product.
//
// The file: "ZRAWGRD1", columns and rows (int32), direction and element
// type (int16), 4 bytes of padding, the location (five doubles), the
// scaling (two doubles), then the elements row by row.  The whole grid is
// held in memory and written back when the interface is closed (the
// location and scaling at once with "directflush").
//
// Options (";" or "," separated, "name" alone means "name=1"):
//   flipwrite=1     whole-grid transfers run from the last row to the first
//   order_write=N, readorwrite=N, colordata=N, render=N   long parameters
//   basemultfunc, directflush, hasnoproj, plugin   named capabilities
//   date=D, time=T  the recorded date and time; bandname=TEXT
//   parmlist=1      lists its parameters (COLORDATA, RENDER, BANDNAME and
//                   the raw ones set, copy flag 1; one entry of 2000 bytes)
//   factory=fail    the factory returns none; close=fail  close fails
//   empty=1         a file of 0 columns or rows loads (as an empty grid)
//   types=DIGITS    new grids store only the listed element type codes
//   onlykx=N        new grids take only direction N (1 or -1), or none
// Parameter "TRACE" (get, text) lists the lines transferred, "r<row>" or
// "w<row>" (columns "c<column>"), blank separated.
#pragma once
#include <cstdint>

#include "sys/sys.h"

// The factory under the given library name ("d_tstxgd.dll" ...), in a link
// table for sRegisterStaticModule_SYS; the table lives as long as the
// program and its name is copied.
const StaticLinkEntry *ScriptDriverTable_TEST(const char *library);

// The plug-in operation record the driver hands out under
// "PLUG_IN_SUPPORT_FUNC" with option "plugin": set parameter, query, start,
// next row, end; each takes the record first.
struct SCRIPTPLUGIN_TEST {
  int16_t (*setParm)(SCRIPTPLUGIN_TEST *self, const char *name, const void *value);
  int16_t (*query)(SCRIPTPLUGIN_TEST *self, double *extent, int32_t, int32_t, void *ipj, int32_t *inverted,
                   int32_t *swap);
  int16_t (*start)(SCRIPTPLUGIN_TEST *self, const double *rectangle, int32_t width, int32_t height, void *ipj,
                   int16_t inverted);
  int16_t (*nextRow)(SCRIPTPLUGIN_TEST *self, uint32_t *row);
  int16_t (*end)(SCRIPTPLUGIN_TEST *self);
};
