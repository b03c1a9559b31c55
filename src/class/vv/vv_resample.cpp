// Resampling of a vector of regularly spaced samples onto another regular
// grid, in place.  A sample is a run of width elements (interleaved
// channels).  An unchanged grid or a shift by whole samples moves samples
// without interpolating; otherwise each channel is interpolated linearly
// between neighbouring samples in its own type, and positions outside the
// input or next to a dummy give the dummy.  The result is built aside and
// replaces the input only once it is complete, so a refused or failed call
// leaves the vector as it was.
#include <cmath>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_clean.h"
#include "vv/vv_local.h"

namespace {

constexpr double kDummy = -1.0e32;

struct Grid {
  int64_t n;       // input samples
  int32_t width;   // elements per sample
  double x0, dx, xLast;
  int32_t nNew;
  double x0New, dxNew;
};

// Raw element bytes of a whole vector.
int16_t ReadBytes(VV *vv, std::vector<unsigned char> &out) {
  const int32_t n = vv->length;
  const size_t size = static_cast<size_t>(vv->elementSize);
  out.resize(size * static_cast<size_t>(n));
  if (n == 0) return 0;
  struct Walk {
    unsigned char *base;
    size_t size;
  } walk{out.data(), size};
  return sFastProcess_VV(
      vv, &walk,
      [](void *user, void *run, int32_t count, int32_t first, int32_t) -> int16_t {
        auto *w = static_cast<Walk *>(user);
        std::memcpy(w->base + w->size * static_cast<size_t>(first), run, w->size * static_cast<size_t>(count));
        return 0;
      },
      0, n, 0);
}

int16_t WriteBytes(VV *vv, const std::vector<unsigned char> &in) {
  const size_t size = static_cast<size_t>(vv->elementSize);
  const int32_t n = static_cast<int32_t>(in.size() / size);
  if (SetLn_VV(vv, n)) return 1;
  if (n == 0) return 0;
  struct Walk {
    const unsigned char *base;
    size_t size;
  } walk{in.data(), size};
  return sFastProcess_VV(
      vv, &walk,
      [](void *user, void *run, int32_t count, int32_t first, int32_t) -> int16_t {
        auto *w = static_cast<Walk *>(user);
        std::memcpy(run, w->base + w->size * static_cast<size_t>(first), w->size * static_cast<size_t>(count));
        return 0;
      },
      0, n, 1);
}

// One element's dummy in the vector's type (all zero bytes for strings).
std::vector<unsigned char> DummyElement(VV *vv) {
  std::vector<unsigned char> dummy(static_cast<size_t>(vv->elementSize), 0);
  if (vv->type >= 0) Dummy_GS(dummy.data(), vv->type);
  return dummy;
}

// Where output sample j falls: -1 outside the input, else the input sample
// i at or below it and whether it lies on it.
struct Position {
  int64_t i;
  bool exact;
  double offset;  // x - position of sample i
};
bool Locate(const Grid &g, int32_t j, Position &p) {
  const double x = j * g.dxNew + g.x0New;
  if (x < g.x0 || x > g.xLast) return false;
  const double f = (x - g.x0) * (1.0 / g.dx);
  p.i = static_cast<int64_t>(std::floor(f + 1.0e-7));
  p.exact = std::fabs(static_cast<double>(p.i) - f) < 1.0e-8;
  p.offset = x - (static_cast<double>(p.i) * g.dx + g.x0);
  return true;
}

template <typename T>
T Interpolate(T a, T b, double offset, double dx) {
  if constexpr (typed::kIsReal<T>) {
    return static_cast<T>(static_cast<double>(a) + offset * (1.0 / dx) * (static_cast<double>(b) - static_cast<double>(a)));
  } else if constexpr (sizeof(T) <= 2) {
    const int32_t slope = static_cast<int32_t>(b) - static_cast<int32_t>(a);
    return static_cast<T>(std::trunc(static_cast<double>(a) + offset / dx * slope + 0.5));
  } else {
    // Wide integers: a at its full value (long double holds 64 bits).
    const double slope = static_cast<double>(b) - static_cast<double>(a);
    const long double t = static_cast<long double>(offset / dx * slope) + 0.5L;
    return static_cast<T>(std::trunc(static_cast<long double>(a) + t));
  }
}

// Numeric samples: every channel interpolated on its own.
template <typename T>
void Kernel(const Grid &g, const unsigned char *in, unsigned char *out) {
  const int32_t w = g.width;
  for (int32_t j = 0; j < g.nNew; ++j) {
    Position p;
    if (!Locate(g, j, p)) continue;
    unsigned char *row = out + sizeof(T) * static_cast<size_t>(w) * static_cast<size_t>(j);
    const unsigned char *a = in + sizeof(T) * static_cast<size_t>(w) * static_cast<size_t>(p.i);
    if (p.exact) {
      std::memcpy(row, a, sizeof(T) * static_cast<size_t>(w));
      continue;
    }
    const unsigned char *b = p.i + 1 < g.n ? a + sizeof(T) * static_cast<size_t>(w) : a;
    for (int32_t c = 0; c < w; ++c) {
      const T va = typed::Load<T>(a + sizeof(T) * c), vb = typed::Load<T>(b + sizeof(T) * c);
      if (typed::IsDummyValue(va) || typed::IsDummyValue(vb)) continue;  // stays the dummy
      typed::Store<T>(row + sizeof(T) * c, Interpolate<T>(va, vb, p.offset, g.dx));
    }
  }
}

// Strings and records: the nearest sample, whole rows.
void NearestKernel(const Grid &g, size_t rowBytes, const unsigned char *in, unsigned char *out) {
  for (int32_t j = 0; j < g.nNew; ++j) {
    Position p;
    if (!Locate(g, j, p)) continue;
    int64_t i = p.i;
    if (!p.exact && p.offset > 0.5 * g.dx && i + 1 < g.n) ++i;
    std::memcpy(out + rowBytes * static_cast<size_t>(j), in + rowBytes * static_cast<size_t>(i), rowBytes);
  }
}

void Resample(VV *vv, const Grid &g, const unsigned char *in, unsigned char *out) {
  if (vv->type < 0) {
    NearestKernel(g, static_cast<size_t>(vv->elementSize) * static_cast<size_t>(g.width), in, out);
    return;
  }
  typed::WithType(vv->type, [&](auto tag) { Kernel<decltype(tag)>(g, in, out); });
}

}  // namespace

int16_t sResampleVV(VV *vv, int32_t width, double x0, double dx, double x0New, double dxNew, int32_t nNew,
                    int16_t mode) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(mode == 0 || mode == 1);
  Assert_SYS(width >= 1 && vv->length % width == 0);
  AP *ap = vv->ap;
  if (x0 == kDummy) x0 = 0.0;
  if (x0New == kDummy) x0New = 0.0;
  if (dx == kDummy) dx = 1.0;
  if (dxNew == kDummy) dxNew = 1.0;
  if (!(dx > 0.0)) {
    RegistErr_AP(ap, 20371, "sResampleVV");
    SetParmR_AP(ap, "%1", dx);
    return 1;
  }
  if (!(dxNew > 0.0)) {
    RegistErr_AP(ap, 20372, "sResampleVV");
    SetParmR_AP(ap, "%1", dxNew);
    return 1;
  }
  const int32_t n = vv->length / width;
  const double xLast = x0 + (n - 1) * dx;
  double count = nNew;
  if (nNew < 0) {
    count = n > 0 ? std::floor((xLast - x0New) / dxNew + 1.000001) : 0.0;
    if (!(count >= 0.0)) count = 0.0;
  }
  // Counts are checked in double before they become integers.
  if (count > 2147483647.0 || count * width > 2147483647.0) {
    RegistErr_AP(ap, 20348, "sResampleVV");
    SetParmL_AP(ap, "%1", n);
    SetParmL_AP(ap, "%2", static_cast<int32_t>(vv->elementSize) * width);
    SetParmR_AP(ap, "%3", x0);
    SetParmR_AP(ap, "%4", dx);
    SetParmR_AP(ap, "%5", x0New);
    SetParmR_AP(ap, "%6", dxNew);
    SetParmR_AP(ap, "%7", count * width);
    return 1;
  }
  nNew = static_cast<int32_t>(count);
  const int32_t total = nNew * width;

  if (x0New == x0 && dxNew == dx) {
    if (SetLn_VV(vv, total)) return 1;
    if (nNew > n && sDummyN_VV(vv, n * width, (nNew - n) * width)) return 1;
    return 0;
  }

  std::vector<unsigned char> in;
  if (ReadBytes(vv, in)) return 1;
  const std::vector<unsigned char> dummy = DummyElement(vv);
  const size_t elementBytes = dummy.size();
  std::vector<unsigned char> out(elementBytes * static_cast<size_t>(total));
  for (size_t k = 0; k < static_cast<size_t>(total); ++k) std::memcpy(&out[k * elementBytes], dummy.data(), elementBytes);

  const double shift = (x0New - x0) / dx;
  if (dxNew == dx && std::fabs(std::trunc(shift)) == std::fabs(shift)) {
    if (std::fabs(shift) <= 4.0e18) {
      const int64_t s = static_cast<int64_t>(std::llround(shift));
      if (!(s + nNew < 0 || s > n)) {
        const int64_t d = s < 0 ? -s : 0, f = s < 0 ? 0 : s;
        const int64_t e = std::min<int64_t>(s + nNew, n);
        const size_t rowBytes = elementBytes * static_cast<size_t>(width);
        if (e > f)
          std::memcpy(&out[rowBytes * static_cast<size_t>(d)], &in[rowBytes * static_cast<size_t>(f)],
                      rowBytes * static_cast<size_t>(e - f));
      }
    }
    return WriteBytes(vv, out);
  }

  Grid g{n, width, x0, dx, xLast, nNew, x0New, dxNew};
  Resample(vv, g, in.data(), out.data());
  return WriteBytes(vv, out);
}

int16_t sResample_VV(VV *vv, double x0, double dx, double x0New, double dxNew, int32_t nNew, int16_t mode) {
  TRACE_FRAME();
  return sResampleVV(vv, 1, x0, dx, x0New, dxNew, nNew, mode);
}
