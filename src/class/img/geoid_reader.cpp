// Geoid grids of the coordinate-system library are opened as images: the
// images library installs this reader as it starts, so that the lower
// library reads any grid a driver reads (a .gtx geoid through the fallback
// driver) without linking upward.  A grid is opened for reading as Float
// values and copied whole into the pager its caller made.
#include "dat/dat.h"
#include "gs/gs_types.h"
#include "img/img.h"
#include "pj/pj.h"

namespace {

IMG *Image(void *grid) { return static_cast<IMG *>(grid); }

void *Open(AP *ap, const char *path) { return hCreatFile_IMG(ap, kFloat_GS, path, 0); }

void Size(void *grid, int32_t *columns, int32_t *rows) {
  *columns = lNX_IMG(Image(grid));
  *rows = lNY_IMG(Image(grid));
}

int16_t Info(void *grid, double info[5]) {
  IMG_INFO location{};
  if (sGetInfo_IMG(Image(grid), &location) != 0) return 1;
  info[0] = location.dx;
  info[1] = location.dy;
  info[2] = location.x0;
  info[3] = location.y0;
  info[4] = location.rotation;
  return 0;
}

int16_t Copy(void *grid, PG *pager) { return sGetPG_IMG(Image(grid), pager); }

void Close(void *grid) { Destr_IMG(Image(grid)); }

const PJ_GRIDREADER kReader = {Open, Size, Info, Copy, Close};

struct Registrar {
  Registrar() { SetGridReader_PJ(&kReader); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the images library keeps the registrar above.
extern "C" void ZovLinkGeoidReader() {}
