/*
 * Keeps a ledger of the references held to one object. sAdd_REF records each reference, with the
 * object, the caller's line, the thread and a six-deep caller chain, in a growable array of
 * records; Del_REF frees a record's slot for reuse, and lCount_REF counts the records still in
 * use. One SYNC lock guards the array in each of these calls. Destr_REF runs Check_REF first,
 * which ends the process with a report listing every remaining reference, so every Del_REF has to
 * come before Destr_REF.
 */
#include "ref/ref.h"

#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

// Set in each live ledger by hCreat_REF and cleared by Destr_REF; AssertREF checks it on every
// entry point.
constexpr uint32_t kTag_REF = 0x52454698;
// Number of caller names and lines kept per record.
constexpr int32_t kCallers = 6;
// Byte size of each of the two text buffers Check_REF builds its report in.
constexpr int32_t kTextSize = 16000;

// A caller name fills its 16 bytes without a terminator, so Row copies it into a 17-byte buffer; a
// zero first byte marks an unused caller entry.
struct Record {
  void *object;  // null: a free slot
  int32_t line;
  uint32_t thread;
  char names[kCallers][16];
  int32_t lines[kCallers];
};

}  // namespace

struct REF {
  AP *ap;
  MP *mp;
  SYNC *sync;
  // Records in the array, used or free; it grows by one only when no free slot is left.
  int32_t slots;
  Record *records;
  uint32_t tag;
};

namespace {

void AssertREF(REF *ref) { AssertTag_SYS(ref, kTag_REF); }

// One report row: the caller chain, each name cut to 16 characters with its
// line, then the record's line, thread and object.
void Row(const Record &record, char *row, int32_t size) {
  row[0] = 0;
  bool first = true;
  for (int32_t i = 0; i < kCallers; ++i) {
    if (record.names[i][0] == 0) continue;
    char name[17];
    std::memcpy(name, record.names[i], 16);
    name[16] = 0;
    char part[64];
    snprintf_GS(part, sizeof part, "%s%s(%ld)", first ? "" : ",", name, record.lines[i]);
    strcat_GS(row, part, size);
    first = false;
  }
  char tail[128];
  snprintf_GS(tail, sizeof tail, " - Line %ld Thread %lx Object %lx\n", record.line, record.thread,
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.object)));
  strcat_GS(row, tail, size);
}

}  // namespace

REF *hCreat_REF(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  auto *ref = static_cast<REF *>(IAlloc_MP(ap->mp, sizeof(REF), "hCreat_REF", __FILE__, __LINE__, 0));
  if (!ref) return nullptr;
  ref->ap = ap;
  ref->mp = ap->mp;
  ref->slots = 0;
  ref->records = nullptr;
  // When the lock cannot be made, the block goes back to the pool and the tag is never set.
  ref->sync = hCreat_SYNC();
  if (!ref->sync) {
    Free_MP(ap->mp, ref);
    return nullptr;
  }
  ref->tag = kTag_REF;
  return ref;
}

void Destr_REF(REF *ref) {
  TRACE_FRAME();
  AssertREF(ref);
  Check_REF(ref);
  Destr_SYNC(ref->sync);
  if (ref->records) Free_MP(ref->mp, ref->records);
  ref->tag = 0;
  Free_MP(ref->mp, ref);
}

int16_t sAdd_REF(REF *ref, void *object, int32_t line) {
  TRACE_FRAME();
  AssertREF(ref);
  Assert_SYS(object != nullptr);
  Lock_SYNC(ref->sync);
  int32_t slot = 0;
  while (slot < ref->slots && ref->records[slot].object) ++slot;
  if (slot == ref->slots) {
    if (!ref->records) {
      ref->records = static_cast<Record *>(IAlloc_MP(ref->mp, sizeof(Record), "sAdd_REF", __FILE__, __LINE__, 0));
      if (!ref->records) {
        Unlock_SYNC(ref->sync);
        return 1;
      }
    } else {
      void *grown = ref->records;
      // Grows by exactly one record, with the byte size computed in 32 bits; on failure the old
      // array and count stay as they were.
      if (IRealloc_MP(ref->mp, &grown, static_cast<int32_t>(sizeof(Record)) * (ref->slots + 1), 0) != 0) {
        Unlock_SYNC(ref->sync);
        return 1;
      }
      ref->records = static_cast<Record *>(grown);
    }
    ++ref->slots;
  }
  Record &record = ref->records[slot];
  record.object = object;
  record.line = line;
  record.thread = port::CurrentThreadId();
  GetCallerNames_SYS(record.names, record.lines, kCallers);
  Unlock_SYNC(ref->sync);
  return 0;
}

void Del_REF(REF *ref, void *object) {
  TRACE_FRAME();
  AssertREF(ref);
  Assert_SYS(object != nullptr);
  Lock_SYNC(ref->sync);
  // Only the first matching record is cleared, so an object added twice takes two slots and needs
  // two Del_REF calls.
  for (int32_t i = 0; i < ref->slots; ++i) {
    if (ref->records[i].object == object) {
      ref->records[i].object = nullptr;
      Unlock_SYNC(ref->sync);
      return;
    }
  }
  Unlock_SYNC(ref->sync);
  // Reached only when no record matches; the lock is released before the fatal assertion.
  Assert_SYS(!"object holds no reference");
}

int32_t lCount_REF(REF *ref) {
  TRACE_FRAME();
  AssertREF(ref);
  Lock_SYNC(ref->sync);
  int32_t count = 0;
  for (int32_t i = 0; i < ref->slots; ++i) count += ref->records[i].object != nullptr;
  Unlock_SYNC(ref->sync);
  return count;
}

void Check_REF(REF *ref) {
  TRACE_FRAME();
  AssertREF(ref);
  Lock_SYNC(ref->sync);
  // With no reference left, nothing is reported.
  if (lCount_REF(ref) == 0) {
    Unlock_SYNC(ref->sync);
    return;
  }
  char *stack = static_cast<char *>(std::malloc(kTextSize));
  char *errors = static_cast<char *>(std::malloc(kTextSize));
  // If either heap buffer is missing, the report carries only a note instead of stacks and
  // references.
  if (stack && errors) {
    SuspendOtherThreads_SYS();
    DumpAllStacks_SYS(stack, kTextSize);
    // The report parks the threads again once it has prepared what it
    // writes; until then they run, so that no lock stays held.
    ResumeOtherThreads_SYS();
    FormatErrorStack_SYS(errors, kTextSize);
    strcat_GS(stack, "\n\nObject References Left\n", kTextSize);
    // One row per record in use, appended to the stack text.
    for (int32_t i = 0; i < ref->slots; ++i) {
      if (!ref->records[i].object) continue;
      char row[1024];
      Row(ref->records[i], row, sizeof row);
      strcat_GS(stack, row, kTextSize);
    }
    WriteAbortReport_SYS("Object References", "Object destroyed with existing references.", stack, errors,
                         kReportFatalDump_SYS, nullptr);
  } else {
    WriteAbortReport_SYS("Object References", "Object destroyed with existing references.",
                         "Unable To Allocate Memory for Stack", "", kReportFatalDump_SYS, nullptr);
  }
  // Only a debugger's request brings the report back here.
  std::free(stack);
  std::free(errors);
  Unlock_SYNC(ref->sync);
}
