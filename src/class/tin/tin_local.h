// Module-internal helpers of the network: whole-vector transfers between a
// vector and contiguous memory, and the progress rhythm of the stages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ap/ap.h"
#include "vv/vv.h"

struct TIN;

namespace tin_local {

// Reads every element of vv (in its own type) into out.
template <typename T>
int16_t ReadAll(VV *vv, std::vector<T> &out) {
  const int32_t n = Len_VV(vv);
  out.resize(static_cast<size_t>(n));
  if (n == 0) return 0;
  struct Walk {
    T *base;
  } walk{out.data()};
  return sFastProcess_VV(
      vv, &walk,
      [](void *user, void *run, int32_t count, int32_t first, int32_t) -> int16_t {
        auto *w = static_cast<Walk *>(user);
        __builtin_memcpy(w->base + first, run, sizeof(T) * static_cast<size_t>(count));
        return 0;
      },
      0, n, 0);
}

// Sets vv's length to count and stores the elements (in its own type).
template <typename T>
int16_t WriteAll(VV *vv, const T *data, int32_t count) {
  if (SetLn_VV(vv, count)) return 1;
  if (count == 0) return 0;
  struct Walk {
    const T *base;
  } walk{data};
  return sFastProcess_VV(
      vv, &walk,
      [](void *user, void *run, int32_t n, int32_t first, int32_t) -> int16_t {
        auto *w = static_cast<Walk *>(user);
        __builtin_memcpy(run, w->base + first, sizeof(T) * static_cast<size_t>(n));
        return 0;
      },
      0, count, 1);
}

// Flips every edge of the network's triangles (neighbour fields filled)
// whose far node lies strictly inside the circle of the triangle across it,
// by the exact in-circle sign on the node coordinates x, y (by node
// number), until none is left; the triangles keep the smallest node first
// and their neighbours.  Triangles that need no flip are not rewritten.
// 1 on a vector service failure.
int16_t FlipToDelaunay(TIN *tin, const std::vector<double> &x, const std::vector<double> &y);

// A stage's progress: items i where the interval (N / 150, below 2 meaning
// every item) divides i report i of N and ask for a cancel.
class Progress {
public:
  Progress(AP *ap, int32_t level) : ap_(ap), level_(level) {}
  void Stage(const char *name, int32_t total) {
    ProgName_AP(ap_, level_, name, 1);
    ProgUpdate_AP(ap_, level_, 0);
    Items(total);
  }
  void Items(int32_t total) {
    total_ = total;
    interval_ = static_cast<int32_t>(static_cast<double>(total) * 0.006666666666666667);
    if (interval_ < 2) interval_ = 0;
  }
  // True when the user asked to stop.
  bool Step(int32_t i) {
    if (interval_ != 0 && i % interval_ != 0) return false;
    ProgUpdateL_AP(ap_, level_, i, total_);
    return bCheckStop_AP(ap_, level_) != 0;
  }
  void Done() { ProgUpdate_AP(ap_, level_, 100); }
  AP *ap() const { return ap_; }
  int32_t level() const { return level_; }

private:
  AP *ap_;
  int32_t level_;
  int32_t total_ = 0;
  int32_t interval_ = 0;
};

}  // namespace tin_local
