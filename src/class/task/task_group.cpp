// The group task: an ordered group of tasks read as one.  Only its reader
// exists; the group is no TASK, so a task stream that names the group
// reader as its creator is refused by the task reader.
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "task/task.h"
#include "task/task_local.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
constexpr const char *kStreamName = "TaskGroup";
// The smallest stream form a member task can have: its 24-byte object
// header and three one-byte texts.
constexpr int32_t kLeastTaskBytes = 27;

}  // namespace

GROUPTASK *hCreat_GROUPTASK(AP *ap, int32_t count, TASK **tasks) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && count > 0 && tasks != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *group = static_cast<GROUPTASK *>(
      IAlloc_MP(pool, static_cast<int32_t>(sizeof(GROUPTASK)), "hCreat_GROUPTASK", __FILE__, __LINE__, 0));
  if (!group) return nullptr;
  const int64_t bytes = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(TASK *));
  group->tasks = bytes <= INT32_MAX ? static_cast<TASK **>(IAlloc_MP(pool, static_cast<int32_t>(bytes),
                                                                     "hCreat_GROUPTASK", __FILE__, __LINE__, 0))
                                    : nullptr;
  if (!group->tasks) {
    Free_MP(pool, group);
    return nullptr;
  }
  std::memcpy(group->tasks, tasks, static_cast<size_t>(bytes));
  group->ap = ap;
  group->pool = pool;
  group->stream = nullptr;
  group->count = count;
  group->tag = kTag_GROUPTASK;
  return group;
}

void Destr_GROUPTASK(GROUPTASK *group) {
  TRACE_FRAME();
  AssertTag_SYS(group, kTag_GROUPTASK);
  for (int32_t i = 0; i < group->count; ++i)
    if (group->tasks[i]) Destr_TASK(group->tasks[i]);
  if (group->stream) Destr_SR(group->stream);
  Free_MP(group->pool, group->tasks);
  group->tag = 0;
  Free_MP(group->pool, group);
}

GROUPTASK *hCreatS_GROUPTASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  const int64_t start = file->xTell();
  SR *stream = hCreatBF_SR(file, kStreamName);
  GROUPTASK *group = nullptr;
  TASK **tasks = nullptr;
  int32_t count = 0;
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    GS_HEADER4 header = {};
    ok = xdr_GS_HEADER4(&x, &header) == 1 && header.v[0] == kMarker &&
         static_cast<uint32_t>(header.v[1]) == kTag_GROUPTASK && header.v[2] == 0;
    xdrBF_destroy(&x);
    // The count is refused when it is not positive, beyond the cap, or more
    // than the bytes left could hold, before the array is had.
    count = header.v[3];
    const int64_t left = task_detail::BytesLeft(file);
    ok = ok && count > 0 && count <= kMostGroupTasks &&
         (left < 0 || static_cast<int64_t>(count) * kLeastTaskBytes <= left);
    if (!ok) task_detail::RefuseHeader(ap, "hCreatS_GROUPTASK", kStreamName);
  }
  if (ok) {
    tasks = static_cast<TASK **>(IAlloc_MP(pool, count * static_cast<int32_t>(sizeof(TASK *)), "hCreatS_GROUPTASK",
                                           __FILE__, __LINE__, 0));
    ok = tasks != nullptr;
    if (ok) std::memset(tasks, 0, static_cast<size_t>(count) * sizeof(TASK *));
    for (int32_t i = 0; ok && i < count; ++i) ok = (tasks[i] = hCreatS_TASK(file)) != nullptr;
    if (ok) {
      group = hCreat_GROUPTASK(ap, count, tasks);
      ok = group != nullptr;
      if (ok) std::memset(tasks, 0, static_cast<size_t>(count) * sizeof(TASK *));
    }
  }
  if (tasks) {
    for (int32_t i = 0; i < count; ++i)
      if (tasks[i]) Destr_TASK(tasks[i]);
    Free_MP(pool, tasks);
  }
  if (ok && stream) {
    ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
    if (ok) {
      group->stream = stream;
      stream = nullptr;
    }
  }
  if (stream) Destr_SR(stream);
  if (ok) return group;
  if (group) Destr_GROUPTASK(group);
  file->xSeek(start, 0);
  return nullptr;
}
