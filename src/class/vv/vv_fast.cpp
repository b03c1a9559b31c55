// Block walkers: a caller function sees each contiguous run of elements in
// place, one call per run of up to a whole block.
#include <array>

#include "ap/ap.h"
#include "ma/ma.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"

namespace {

// Walks n vectors in step from start over count elements, calling
// call(runs, length, first, type) for each run that crosses no block
// boundary of any vector.
template <size_t N, typename Call>
int16_t Walk(const std::array<VV *, N> &vvs, const std::array<int32_t, N> &modified, int32_t start, int32_t count,
             Call call) {
  VV *lead = vvs[0];
  // The lead vector sets the length that every other vector must match; an empty lead returns 0
  // before start is checked, so any start passes on an empty vector.
  if (lead->length == 0) return 0;
  // A count of -1 means from start to the end, e.g. length 10 and start 4 give count 6.
  if (count == -1) count = lead->length - start;
  Assert_SYS(start >= 0 && start < lead->length && count >= 0 && int64_t{start} + count <= lead->length);
  bool same = true;
  for (VV *vv : vvs) {
    Assert_SYS(vv->length == lead->length);
    same = same && vv->type == lead->type;
  }
  // The type handed to the caller is the shared element type only when every vector has it, and 0
  // otherwise.
  int32_t type = same ? lead->type : 0;
  std::array<int32_t, N> block{}, offset{};
  std::array<char *, N> base{};
  for (size_t k = 0; k < N; ++k) {
    // Block and offset are kept per vector because each vector may hold a different number of
    // elements per block.
    block[k] = start / vvs[k]->perBlock;
    offset[k] = start % vvs[k]->perBlock;
  }
  auto release = [&](size_t k) {
    // A null base means the block is not locked; the modified flag decides whether the memory
    // manager treats the block as written.
    if (base[k]) UnLockElem_MA(vvs[k]->ma, static_cast<uint32_t>(block[k]), static_cast<int16_t>(modified[k] != 0));
    base[k] = nullptr;
  };
  auto releaseAll = [&] {
    for (size_t k = 0; k < N; ++k) release(k);
  };
  while (count > 0) {
    // The run is cut to the smallest room left in any current block: with perBlock 100 and 64 and
    // start 90, the rooms are 10 and 38, so n is 10.
    int32_t n = count;
    for (size_t k = 0; k < N; ++k) {
      if (!base[k]) {
        // A block is locked only when none is held, so a block left open by a run that ended
        // mid-block is reused.
        base[k] = static_cast<char *>(pLockElem_MA(vvs[k]->ma, static_cast<uint32_t>(block[k])));
        if (!base[k]) {
          // A block the memory manager cannot load stops the walk as a
          // failing function would.
          releaseAll();
          RegistErr_AP(lead->ap, 20320, "sFastProcess_VV");
          return 1;
        }
      }
      int32_t room = vvs[k]->perBlock - offset[k];
      if (room < n) n = room;
    }
    std::array<void *, N> runs{};
    for (size_t k = 0; k < N; ++k) runs[k] = base[k] + int64_t{offset[k]} * vvs[k]->elementSize;
    // A nonzero return from the caller ends the walk with 1 after unlocking, but no error is
    // registered for it.
    int16_t stop = call(runs, n, start, type);
    if (stop != 0) {
      releaseAll();
      return 1;
    }
    for (size_t k = 0; k < N; ++k) {
      offset[k] += n;
      // Only a block used to its end is released and the next one taken; a block ending mid-run
      // cannot happen because n never exceeds the room.
      if (offset[k] == vvs[k]->perBlock) {
        release(k);
        ++block[k];
        offset[k] = 0;
      }
    }
    count -= n;
    start += n;
  }
  releaseAll();
  return 0;
}

}  // namespace

int16_t sFastProcess_VV(VV *vv, void *user, FASTVV_FUNC func, int32_t start, int32_t count, int32_t modified) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(func != nullptr);
  // modified nonzero makes every unlocked block count as written.
  return Walk<1>({vv}, {modified}, start, count, [&](const std::array<void *, 1> &r, int32_t n, int32_t first, int32_t type) {
    return func(user, r[0], n, first, type);
  });
}

int16_t sFastProcessEx2_VV(VV *vv1, VV *vv2, void *user, FASTVV_FUNC2 func, int32_t start, int32_t count,
                           int32_t modified1, int32_t modified2) {
  TRACE_FRAME();
  AssertVV(vv1);
  AssertVV(vv2);
  Assert_SYS(func != nullptr);
  return Walk<2>({vv1, vv2}, {modified1, modified2}, start, count,
                 [&](const std::array<void *, 2> &r, int32_t n, int32_t first, int32_t type) {
                   return func(user, r[0], r[1], n, first, type);
                 });
}

int16_t sFastProcessEx3_VV(VV *vv1, VV *vv2, VV *vv3, void *user, FASTVV_FUNC3 func, int32_t start, int32_t count,
                           int32_t modified1, int32_t modified2, int32_t modified3) {
  TRACE_FRAME();
  AssertVV(vv1);
  AssertVV(vv2);
  AssertVV(vv3);
  Assert_SYS(func != nullptr);
  return Walk<3>({vv1, vv2, vv3}, {modified1, modified2, modified3}, start, count,
                 [&](const std::array<void *, 3> &r, int32_t n, int32_t first, int32_t type) {
                   return func(user, r[0], r[1], r[2], n, first, type);
                 });
}

int16_t sFastProcessEx4_VV(VV *vv1, VV *vv2, VV *vv3, VV *vv4, void *user, FASTVV_FUNC4 func, int32_t start,
                           int32_t count, int32_t modified1, int32_t modified2, int32_t modified3,
                           int32_t modified4) {
  TRACE_FRAME();
  AssertVV(vv1);
  AssertVV(vv2);
  AssertVV(vv3);
  AssertVV(vv4);
  Assert_SYS(func != nullptr);
  return Walk<4>({vv1, vv2, vv3, vv4}, {modified1, modified2, modified3, modified4}, start, count,
                 [&](const std::array<void *, 4> &r, int32_t n, int32_t first, int32_t type) {
                   return func(user, r[0], r[1], r[2], r[3], n, first, type);
                 });
}
