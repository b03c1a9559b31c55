// Order test of a numeric vector: one forward pass over neighbouring pairs,
// run by run over the vector's block memory.
#include <cstdint>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"
#include "vv/vv_local.h"

namespace {

template <typename T>
struct Scan {
  T dummy;
  T previous;
  bool started;
  bool stopped;
  int32_t order;
  int16_t repeat;
};

// Compares neighbouring pairs of T run by run, skipping pairs with a dummy;
// comparisons in T's own arithmetic (signed, unsigned or IEEE, where a NaN
// is neither less nor greater).  Stops the walk at a change of direction.
template <typename T>
int16_t ScanRun(void *user, void *run, int32_t count, int32_t, int32_t) {
  auto *scan = static_cast<Scan<T> *>(user);
  const auto *values = static_cast<const T *>(run);
  int32_t i = 0;
  if (!scan->started) {
    scan->previous = values[0];
    scan->started = true;
    i = 1;
  }
  T before = scan->previous;
  const T dummy = scan->dummy;
  for (; i < count; ++i) {
    T current = values[i];
    if (before != dummy && current != dummy) {
      bool increasing = before < current;
      bool decreasing = current < before;
      if (!increasing && !decreasing) scan->repeat = 1;
      if (scan->order == kOrderNone_VV) {
        if (increasing) scan->order = kOrderIncreasing_VV;
        if (decreasing) scan->order = kOrderDecreasing_VV;
      } else if ((scan->order == kOrderIncreasing_VV && decreasing) ||
                 (scan->order == kOrderDecreasing_VV && increasing)) {
        scan->order = kOrderNone_VV;
        scan->stopped = true;
        return 1;
      }
    }
    before = current;
  }
  scan->previous = before;
  return 0;
}

template <typename T>
int16_t ScanVV(VV *vv, T dummy, int32_t *order, int16_t *repeat) {
  Scan<T> scan{dummy, T{}, false, false, kOrderNone_VV, 0};
  int16_t walked = sFastProcess_VV(vv, &scan, ScanRun<T>, 0, -1, 0);
  if (walked != 0 && !scan.stopped) return 1;
  *order = scan.order;
  *repeat = scan.repeat;
  return 0;
}

}  // namespace

int16_t Order_VV(VV *vv, int32_t *order, int16_t *repeat) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(order != nullptr && repeat != nullptr);
  GS_TYPE type = sEType_VV(vv);
  Assert_SYS(type >= 0 && type <= 9);
  *order = kOrderNone_VV;
  *repeat = 0;
  if (Len_VV(vv) < 2) return 0;
  switch (type) {
    case kChar_GS: return ScanVV<int8_t>(vv, GS_S1DM, order, repeat);
    case kUShort_GS: return ScanVV<uint16_t>(vv, GS_U2DM, order, repeat);
    case kShort_GS: return ScanVV<int16_t>(vv, GS_S2DM, order, repeat);
    case kLong_GS: return ScanVV<int32_t>(vv, GS_S4DM, order, repeat);
    case kFloat_GS: return ScanVV<float>(vv, GS_R4DM, order, repeat);
    case kDouble_GS: return ScanVV<double>(vv, GS_R8DM, order, repeat);
    case kUChar_GS: return ScanVV<uint8_t>(vv, GS_U1DM, order, repeat);
    case kULong_GS: return ScanVV<uint32_t>(vv, GS_U4DM, order, repeat);
    case kXLong_GS: return ScanVV<int64_t>(vv, GS_S8DM, order, repeat);
    default: return ScanVV<uint64_t>(vv, GS_U8DM, order, repeat);
  }
}
