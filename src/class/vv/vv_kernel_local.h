// Helpers the interpolation kernels share (vv_kernel.cpp).
#pragma once
#include <cstdint>

#include "vv/vv.h"
#include "vv/vvv.h"

// Checks the kernel preconditions (vv_kernel.h) and returns m.
int32_t KernelDataLengthVV(VVV *x, VVV *y, VVV *out, int32_t n);
// Index of the first of X[0..m-1] above x0, -1 when none is.
int32_t FirstAboveVV(VVV *x, int32_t m, double x0);
// Element index of a Double vector by its cursor (the dummy when its block
// cannot be had).
double ReadVV(VVV *cursor, int32_t index);

// Has evaluator.Run(values, count, first, x0, dx) write the values at the
// positions (first + i) * dx + x0, i = 0..count-1, for every contiguous run
// of out's vector in order.  1 when the evaluator reports a failure (its
// `failed` member) or a block cannot be had.
template <typename Evaluator>
int16_t WriteOutputsVV(VVV *out, int32_t n, double x0, double dx, Evaluator *evaluator) {
  if (n == 0) return 0;
  struct Context {
    Evaluator *evaluator;
    double x0;
    double dx;
  } context{evaluator, x0, dx};
  FASTVV_FUNC write = [](void *user, void *run, int32_t count, int32_t first, int32_t) -> int16_t {
    auto *c = static_cast<Context *>(user);
    c->evaluator->Run(static_cast<double *>(run), count, first, c->x0, c->dx);
    return c->evaluator->failed ? 1 : 0;
  };
  return sFastProcess_VV(hGetVV_VVV(out), &context, write, 0, n, 1);
}

// Reads data points in order, a block of X and of Y at a time: a cursor
// keeps the block it handed out locked until its next access.
struct DataStreamVV {
  VVV *x;
  VVV *y;
  int32_t next;  // index of the next point
  int32_t m;
  const double *px = nullptr;
  const double *py = nullptr;
  int32_t leftX = 0;
  int32_t leftY = 0;

  DataStreamVV(VVV *xc, VVV *yc, int32_t from, int32_t count) : x(xc), y(yc), next(from), m(count) {}
  ~DataStreamVV() {
    FreeLock_VVV(x);
    FreeLock_VVV(y);
  }
  bool More() const { return next < m; }
  // The next point; false when a block cannot be had.
  bool Next(double *xv, double *yv) {
    if (leftX == 0 && !Refill(x, &px, &leftX)) return false;
    if (leftY == 0 && !Refill(y, &py, &leftY)) return false;
    *xv = *px++;
    *yv = *py++;
    --leftX;
    --leftY;
    ++next;
    return true;
  }

private:
  // The elements from `next` that lie contiguous behind the cursor's
  // address of it.
  bool Refill(VVV *cursor, const double **p, int32_t *left) {
    *p = static_cast<const double *>(pPtr_VVV(cursor, next));
    if (!*p) return false;
    VV *vv = hGetVV_VVV(cursor);
    int32_t run = m - next;
    if (!pGetMemory_VV(vv)) {
      int32_t perBlock = lElementsPerBlock_VV(vv);
      int32_t inBlock = perBlock - next % perBlock;
      if (inBlock < run) run = inBlock;
    }
    *left = run;
    return true;
  }
};
