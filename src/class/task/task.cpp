// The task object: its block, its stream form and its reader, which binds
// the creator named in the stream among the task creators of the task link
// table only.
#include "task/task.h"

#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "task/task_local.h"
#include "xdr/xdr.h"

namespace {

// First header word; a stream whose header does not start with it is refused.
constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);
// Buffer size for the creator reference, which is split into a library part and a function part.
constexpr int32_t kReferenceSize = 1040;

// Counts the closing zero as well: "ab" gives 3.
int32_t TextBytes(const char *text) { return static_cast<int32_t>(std::strlen(text)) + 1; }

// The creator is one of the task creators of the link table; the group
// reader is listed there too, but it makes no TASK and is refused.
bool IsTaskCreator(void (*function)()) {
  const void *group = reinterpret_cast<const void *>(&hCreatS_GROUPTASK);
  // Rows end at a null name; the first row whose function matches decides the result.
  for (const StaticLinkEntry *row = pTaskLinkTable_TASK(); row->name; ++row)
    if (row->function == function) return reinterpret_cast<const void *>(row->function) != group;
  return false;
}

// Error 28900, with the type name as %1 and the creator text as %2.
void CannotLoad(AP *ap, const char *typeName, const char *creator) {
  RegistErr_AP(ap, 28900, "hCreatS_TASK");
  SetParmS_AP(ap, "%1", typeName);
  SetParmS_AP(ap, "%2", creator);
}

}  // namespace

namespace task_detail {

// Returns -1 when the top interface answers EXIST_STREAM with a non-zero value. Callers take a
// negative count as unknown and check the cap only.
int64_t BytesLeft(IBF *file) {
  IBFInterfacePtr top = file->ipGetInterface();
  if (top && top->sQuery("EXIST_STREAM", nullptr) != 0) return -1;
  return file->xLeft();
}

// For example, length 10 with 6 bytes left fails, while with -1 left it passes. Zero or negative
// lengths always fail.
bool TextLengthFits(IBF *file, int32_t length, int32_t cap) {
  if (length < 1 || length > cap) return false;
  const int64_t left = BytesLeft(file);
  return left < 0 || length <= left;
}

// The read must succeed and its last byte must be the zero, so the text ends inside its buffer.
bool ReadStoredText(IBF *file, char *text, int32_t length) {
  return file->sRead(text, length) == 0 && text[length - 1] == 0;
}

void RefuseHeader(AP *ap, const char *function, const char *object) {
  RegistErr_AP(ap, 26000, function);
  SetParmS_AP(ap, "%1", object);
}

}  // namespace task_detail

// One pool block holds the TASK, followed by the type, creator and runner texts in that order, so
// freeing the task frees the texts too. Texts of 5, 10 and 8 bytes give sizeof(TASK)+23 bytes.
TASK *hCreat_TASK(AP *ap, const char *typeName, const char *creator, const char *runner, void *data,
                  TaskDestroyFn destroy, TaskSerialFn serial, TaskStreamFn stream) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && typeName != nullptr && creator != nullptr && runner != nullptr && data != nullptr &&
             destroy != nullptr && serial != nullptr);
  const int32_t typeBytes = TextBytes(typeName), creatorBytes = TextBytes(creator), runnerBytes = TextBytes(runner);
  MP *pool = hGethMP_AP(ap);
  const int64_t size = static_cast<int64_t>(sizeof(TASK)) + typeBytes + creatorBytes + runnerBytes;
  // A total above INT32_MAX cannot be passed to the pool, so it returns null.
  if (size > INT32_MAX) return nullptr;
  auto *task = static_cast<TASK *>(
      IAlloc_MP(pool, static_cast<int32_t>(size), "hCreat_TASK", __FILE__, __LINE__, 0));
  if (!task) return nullptr;
  char *texts = reinterpret_cast<char *>(task + 1);
  task->ap = ap;
  task->pool = pool;
  task->stream = nullptr;
  // -1 marks a task that holds no bound library; Destr_TASK passes the value to the unbind as it
  // stands.
  task->library = -1;
  task->typeName = texts;
  std::memcpy(texts, typeName, static_cast<size_t>(typeBytes));
  task->creator = texts + typeBytes;
  std::memcpy(task->creator, creator, static_cast<size_t>(creatorBytes));
  task->runner = task->creator + creatorBytes;
  std::memcpy(task->runner, runner, static_cast<size_t>(runnerBytes));
  task->data = data;
  task->destroy = destroy;
  // The stream function may be null; only the destroy and serial functions are required.
  task->streamFn = stream;
  task->serial = serial;
  task->key = nullptr;
  task->keyLength = 0;
  task->tag = kTag_TASK;
  return task;
}

void Destr_TASK(TASK *task) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  // The data is destroyed first, then the key is freed and the library unbound, and last the
  // stream object is ended.
  task->destroy(task->data);
  if (task->key) Free_MP(task->pool, task->key);
  UnBindDynamic_SYS(task->ap, task->library);
  if (task->stream) Destr_SR(task->stream);
  // Clearing the tag makes a later AssertTag on the freed block fail.
  task->tag = 0;
  Free_MP(task->pool, task);
}

int16_t fIsStreaming_TASK(TASK *task) {
  AssertTag_SYS(task, kTag_TASK);
  return task->streamFn ? 1 : 0;
}

int16_t sStream_TASK(TASK *task, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(file != nullptr);
  // Without a stream function nothing is written, and the call counts as a success.
  if (!task->streamFn) return 0;
  return task->streamFn(task->data, file) != 0 ? 1 : 0;
}

int16_t sSerial_TASK(TASK *task, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(file != nullptr);
  // Marker, tag, a zero word, then each text's byte count including its zero. The reader checks
  // the first three words and reads the texts by these counts.
  GS_HEADER6 header = {{kMarker, static_cast<int32_t>(kTag_TASK), 0, TextBytes(task->typeName),
                        TextBytes(task->creator), TextBytes(task->runner)}};
  const int64_t start = file->xTell();
  // The stream object is made on the first serialization and kept on the task for later ones.
  if (!task->stream) {
    task->stream = hCreat_SR(task->ap, "TASK");
    if (!task->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  // Each step runs only when every earlier one succeeded; the texts are written right after the
  // header, in header order.
  const bool ok = sStartWrite_SR(task->stream, file) == 0 && sStartWriteBlock_SR(task->stream) == 0 &&
                  xdr_GS_HEADER6(&x, &header) == 1 && file->sWrite(task->typeName, header.v[3]) == 0 &&
                  file->sWrite(task->creator, header.v[4]) == 0 && file->sWrite(task->runner, header.v[5]) == 0 &&
                  task->serial(task->data, file) == 0 && sEndWriteBlock_SR(task->stream) == 0 &&
                  sEndWrite_SR(task->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  // On failure the file goes back to where the write began and the stream object is cleaned.
  file->xSeek(start, 0);
  Clean_SR(task->stream);
  return 1;
}

// Reads the header and texts, binds the library named in the creator text, then calls the bound
// creator on the rest of the file. On success the task owns the binding and the reading stream.
// Otherwise everything taken is released and the file returns to its start.
TASK *hCreatS_TASK(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  Assert_SYS(ap != nullptr);
  const int64_t start = file->xTell();
  MP *pool = hGethMP_AP(ap);
  SR *stream = hCreatBF_SR(file, "TASK");
  char *texts[3] = {nullptr, nullptr, nullptr};
  int32_t library = -1;
  TASK *task = nullptr;
  // Without a stream object, reading goes on with no stream framing.
  bool ok = !stream || (sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    GS_HEADER6 header = {};
    // The third header word must be zero, as the writer puts it.
    ok = xdr_GS_HEADER6(&x, &header) == 1 && header.v[0] == kMarker &&
         static_cast<uint32_t>(header.v[1]) == kTag_TASK && header.v[2] == 0;
    xdrBF_destroy(&x);
    // Each text is checked against the bytes left and a cap before its
    // buffer is had, and must end with its zero.
    for (int i = 0; ok && i < 3; ++i) {
      // Each length includes the text's closing zero, as sSerial_TASK wrote it.
      const int32_t length = header.v[3 + i];
      ok = task_detail::TextLengthFits(file, length, kMostTaskText);
      if (ok) texts[i] = static_cast<char *>(IAlloc_MP(pool, length, "hCreatS_TASK", __FILE__, __LINE__, 0));
      ok = ok && texts[i] && task_detail::ReadStoredText(file, texts[i], length);
    }
    if (!ok) task_detail::RefuseHeader(ap, "hCreatS_TASK", "TASK Object");
  }
  if (ok) {
    // The reference is cut to 1039 bytes and split at its first colon.
    char reference[kReferenceSize];
    // The creator text has the form "library:function"; only its first colon splits it.
    strcpy_GS(reference, texts[1], kReferenceSize);
    char *colon = std::strchr(reference, ':');
    // Error 28901, with the creator text as %1 and the type name as %2.
    if (!colon) {
      RegistErr_AP(ap, 28901, "hCreatS_TASK");
      SetParmS_AP(ap, "%1", texts[1]);
      SetParmS_AP(ap, "%2", texts[0]);
      ok = false;
    } else {
      *colon = 0;
      char function[kReferenceSize];
      strcpy_GS(function, colon + 1, kReferenceSize);
      void (*found)() = nullptr;
      // A binding that succeeds but finds a function other than a task creator is refused too;
      // library keeps whatever binding was made, for the unbind below.
      if (sBindFuncDynamic_SYS(ap, reference, function, &library, &found, 1) != 0 || !IsTaskCreator(found)) {
        CannotLoad(ap, texts[0], texts[1]);
        ok = false;
      } else {
        auto creator = reinterpret_cast<TASK *(*)(IBF *)>(found);
        task = creator(file);
        // An object returned without the task tag counts as a failure.
        ok = task != nullptr && task->tag == kTag_TASK;
        if (task && !ok) task = nullptr;
      }
    }
  }
  if (ok) {
    // The task takes over the binding; library is reset so the unbind below releases one only on
    // failure paths.
    task->library = library;
    library = -1;
    if (stream) {
      ok = sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0;
      if (ok) {
        // A stream object the creator left on the task gives way to the one used for reading.
        if (task->stream) Destr_SR(task->stream);
        task->stream = stream;
        stream = nullptr;
      }
    }
  }
  UnBindDynamic_SYS(ap, library);
  for (char *text : texts)
    if (text) Free_MP(pool, text);
  if (stream) Destr_SR(stream);
  if (ok) return task;
  // Destroying the task also unbinds the library it took over.
  if (task) Destr_TASK(task);
  file->xSeek(start, 0);
  return nullptr;
}

// The old key is freed before the copy is made, so if the allocation fails the task is left
// unsecured and the call returns 1.
int16_t sSecure_TASK(TASK *task, const void *key, int32_t length) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(key != nullptr && length >= 0);
  if (task->key) Free_MP(task->pool, task->key);
  task->key = nullptr;
  task->keyLength = 0;
  // An empty key still gets a block of its own, so that the task counts as
  // secured.
  auto *copy = static_cast<uint8_t *>(IAlloc_MP(task->pool, length > 0 ? length : 1, "sSecure_TASK", __FILE__,
                                                __LINE__, 0));
  if (!copy) return 1;
  if (length > 0) std::memcpy(copy, key, static_cast<size_t>(length));
  task->key = copy;
  task->keyLength = length;
  return 0;
}

int16_t fIsSecure_TASK(TASK *task) {
  AssertTag_SYS(task, kTag_TASK);
  return task->key ? 1 : 0;
}

// Returns null with length 0 when the task is unsecured; an empty key gives a non-null pointer
// with length 0.
const uint8_t *pGetSecureKey_TASK(TASK *task, int32_t *length) {
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(length != nullptr);
  *length = task->key ? task->keyLength : 0;
  return task->key;
}

// Rows end at a null runner. The first row whose runner matches the task's, ignoring case,
// decides: its handler's non-zero result gives 1. With no match the call returns 0 and handled
// stays 0.
int16_t sFilterExec_TASK(const TASKFILTER *table, void *context, TASK *task, void *argument, int32_t *handled) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(handled != nullptr && table != nullptr);
  *handled = 0;
  for (const TASKFILTER *row = table; row->runner; ++row) {
    if (stricmp_SYS(row->runner, task->runner) != 0) continue;
    return row->handler(task->data, context, argument, handled) != 0 ? 1 : 0;
  }
  return 0;
}
