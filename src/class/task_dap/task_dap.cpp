// The data-access metadata-process task: its object, record, creator and
// maker.
#include "task_dap/task_dap.h"

#include "ap/ap.h"
#include "bf/bf.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "task/task.h"
#include "task/task_local.h"
#include "xdr/xdr.h"

// The runner is the plain "DAP:MetaProcess" reference. The creator's function part is the name the
// task link table lists for hCreateS_DAP_MetaProcess_TASK.
const char *const kDapTypeName_TASK = "DAPMetaProcess";
const char *const kDapCreator_TASK = "zovtask.dll:@hCreateS_DAP_MetaProcess_TASK@4";
const char *const kDapRunner_TASK = "DAP:MetaProcess";

namespace {

constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);

void DestroyData(void *data) { Destr_DAP_MetaProcess_TASK(static_cast<DAP_MetaProcess_TASK *>(data)); }
int16_t SerialData(void *data, IBF *file) {
  return sSerial_DAP_MetaProcess_TASK(static_cast<DAP_MetaProcess_TASK *>(data), file);
}
// This stream adapter is given to the TASK only for a streaming object. It forwards the caller's
// context to the caller's stream function.
int16_t StreamData(void *data, IBF *file) {
  return sStream_DAP_MetaProcess_TASK(static_cast<DAP_MetaProcess_TASK *>(data), file);
}

// Wraps the object; a failed wrap destroys it.
TASK *Wrap(DAP_MetaProcess_TASK *object, bool streaming) {
  TASK *task = hCreat_TASK(object->ap, kDapTypeName_TASK, kDapCreator_TASK, kDapRunner_TASK, object, DestroyData,
                           SerialData, streaming ? StreamData : nullptr);
  if (!task) Destr_DAP_MetaProcess_TASK(object);
  return task;
}

}  // namespace

DAP_MetaProcess_TASK *hCreat_DAP_MetaProcess_TASK(AP *ap, META *meta, void *context, DapStreamFn stream,
                                                  DapContextDestroyFn destroyContext) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && meta != nullptr);
  MP *pool = hGethMP_AP(ap);
  // The object starts with no stream and with ownsMeta and streaming both 0. It keeps the context,
  // stream function and context destroyer as given; callers that hand over the store set ownsMeta
  // afterwards.
  auto *object = static_cast<DAP_MetaProcess_TASK *>(IAlloc_MP(
      pool, static_cast<int32_t>(sizeof(DAP_MetaProcess_TASK)), "hCreat_DAP_MetaProcess_TASK", __FILE__, __LINE__, 0));
  if (!object) return nullptr;
  *object = DAP_MetaProcess_TASK{kTag_DAP_MetaProcess_TASK, ap, pool, nullptr, meta, 0, 0, context, stream,
                                 destroyContext};
  return object;
}

void Destr_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object) {
  TRACE_FRAME();
  AssertTag_SYS(object, kTag_DAP_MetaProcess_TASK);
  // The store is released only when owned, then the record stream, then the context through the
  // caller's destroyer. A context with no destroyer is left to its owner.
  if (object->ownsMeta && object->meta) Destr_META(object->meta);
  if (object->stream) Destr_SR(object->stream);
  if (object->destroyContext) object->destroyContext(object->context);
  object->tag = 0;
  Free_MP(object->pool, object);
}

int16_t sSerial_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(object, kTag_DAP_MetaProcess_TASK);
  Assert_SYS(file != nullptr);
  // The third header value tells a reader whether streamed data follows: 1 when the object has a
  // stream function, else 0. The store's own record follows the header inside the same block.
  GS_HEADER3 header = {{kMarker, static_cast<int32_t>(kTag_DAP_MetaProcess_TASK), object->streamFn ? 1 : 0}};
  const int64_t start = file->xTell();
  // The stream is made on the first write and kept on the object. A failure seeks back to the
  // record's start and cleans the stream.
  if (!object->stream) {
    object->stream = hCreat_SR(object->ap, kDapTypeName_TASK);
    if (!object->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  const bool ok = sStartWrite_SR(object->stream, file) == 0 && sStartWriteBlock_SR(object->stream) == 0 &&
                  xdr_GS_HEADER3(&x, &header) == 1 && sSerial_META(object->meta, file) == 0 &&
                  sEndWriteBlock_SR(object->stream) == 0 && sEndWrite_SR(object->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  file->xSeek(start, 0);
  Clean_SR(object->stream);
  return 1;
}

int16_t sStream_DAP_MetaProcess_TASK(DAP_MetaProcess_TASK *object, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(object, kTag_DAP_MetaProcess_TASK);
  Assert_SYS(file != nullptr && object->streamFn != nullptr);
  // Any nonzero result from the caller's function is reported as 1.
  return object->streamFn(object->context, file) != 0 ? 1 : 0;
}

DAP_MetaProcess_TASK *hCreatS_DAP_MetaProcess_TASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  const int64_t start = file->xTell();
  SR *stream = hCreatBF_SR(file, kDapTypeName_TASK);
  DAP_MetaProcess_TASK *object = nullptr;
  META *meta = nullptr;
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    GS_HEADER3 header = {};
    // Unlike the message and group records, the third value is not checked for zero, since it
    // carries the streaming flag.
    ok = xdr_GS_HEADER3(&x, &header) == 1 && header.v[0] == kMarker &&
         static_cast<uint32_t>(header.v[1]) == kTag_DAP_MetaProcess_TASK;
    xdrBF_destroy(&x);
    if (!ok) task_detail::RefuseHeader(ap, "hCreatS_DAP_MetaProcess_TASK", kDapTypeName_TASK);
    // The store is read right after the header. Until the object takes it (ownsMeta set, local
    // pointer cleared), a failure destroys it below.
    ok = ok && (meta = hCreatS_META(file)) != nullptr;
    ok = ok && (object = hCreat_DAP_MetaProcess_TASK(ap, meta, nullptr, nullptr, nullptr)) != nullptr;
    if (ok) {
      object->ownsMeta = 1;
      meta = nullptr;
      // Only the low 16 bits of the announced flag are kept. A read object has no stream function
      // or context of its own.
      object->streaming = static_cast<uint16_t>(static_cast<uint32_t>(header.v[2]) & 0xFFFFu);
    }
  }
  if (meta) Destr_META(meta);
  if (ok && stream) {
    ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
    if (ok) {
      object->stream = stream;
      stream = nullptr;
    }
  }
  if (stream) Destr_SR(stream);
  if (ok) return object;
  if (object) Destr_DAP_MetaProcess_TASK(object);
  file->xSeek(start, 0);
  return nullptr;
}

TASK *hCreateS_DAP_MetaProcess_TASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr && file->hGethAP() != nullptr);
  DAP_MetaProcess_TASK *object = hCreatS_DAP_MetaProcess_TASK(file);
  if (!object) return nullptr;
  return Wrap(object, object->streaming != 0);
}

TASK *hDAP_MetaProcess_TASK(AP *ap, META *meta, int16_t ownsMeta, void *context, DapStreamFn stream,
                            DapContextDestroyFn destroyContext) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && meta != nullptr);
  DAP_MetaProcess_TASK *object = hCreat_DAP_MetaProcess_TASK(ap, meta, context, stream, destroyContext);
  if (!object) {
    // The maker's contract: what it was given is gone on failure.
    if (ownsMeta) Destr_META(meta);
    if (destroyContext) destroyContext(context);
    return nullptr;
  }
  // ownsMeta is set only after creation succeeds, so a failed creation destroys an owned store
  // directly above rather than through the object.
  object->ownsMeta = ownsMeta ? 1 : 0;
  // Streaming follows whether a stream function was given, which is the same test
  // sSerial_DAP_MetaProcess_TASK uses for its header flag.
  return Wrap(object, stream != nullptr);
}
