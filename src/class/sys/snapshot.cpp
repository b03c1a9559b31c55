// The stack snapshot and the text forms of trace stacks.
#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys_local.h"

namespace {

constexpr int32_t kSnapshotText = 16000;

struct Snapshot {
  int32_t depth;
  TraceEntry rows[kTraceStackSize];
  char text[kSnapshotText];
};
Snapshot g_snapshot;

// The snapshot is one per process: two threads that register their first
// error at once would tear it.  Its users take turns; a fatal report, whose
// other threads are suspended (one of them perhaps holding the turn), waits
// only a bounded time and then goes on.
std::atomic<bool> g_snapshotBusy{false};

class SnapshotTurn {
public:
  SnapshotTurn() {
    for (int32_t tries = 0; tries < 200000; ++tries) {
      if (!g_snapshotBusy.exchange(true, std::memory_order_acquire)) {
        held_ = true;
        return;
      }
      port::Sleep(0);
    }
  }
  ~SnapshotTurn() {
    if (held_) g_snapshotBusy.store(false, std::memory_order_release);
  }
  SnapshotTurn(const SnapshotTurn &) = delete;
  SnapshotTurn &operator=(const SnapshotTurn &) = delete;

private:
  bool held_ = false;
};

// Copies a text into the snapshot's text area; once the area is used up
// every further text becomes empty.
const char *Keep(const char *text, int32_t &used) {
  static const char kEmpty[] = "";
  if (!text) text = "";
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // 15,999 characters in all; the last byte stays a terminator.
  if (used + length + 1 > kSnapshotText - 1) return kEmpty;
  char *copy = g_snapshot.text + used;
  std::memcpy(copy, text, static_cast<size_t>(length) + 1);
  used += length + 1;
  return copy;
}

// Appends text when it is shorter than the room left after what the buffer
// already holds.
void AppendIfRoom(char *buffer, int32_t size, const char *text, int32_t length) {
  int32_t used = static_cast<int32_t>(std::strlen(buffer));
  if (length < size - used) std::memcpy(buffer + used, text, static_cast<size_t>(length) + 1);
}

}  // namespace

uint32_t FormatRows_SYS(const TraceEntry *const *rows, int32_t count, char *buffer, int32_t size) {
  int32_t width = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = rows[i]->name ? static_cast<int32_t>(std::strlen(rows[i]->name)) : 0;
    if (n > width) width = n;
  }
  uint32_t crc = 0xFFFFFFFFu;
  char row[2048];
  char path[1040];
  for (int32_t i = 0; i < count; ++i) {
    const char *name = rows[i]->name ? rows[i]->name : "";
    const char *source = rows[i]->path ? rows[i]->path : "";
    if (std::strncmp(source, "$Id:", 4) == 0) {
      source += 4;
      size_t n = std::strcspn(source, "$");
      if (n >= sizeof path) n = sizeof path - 1;
      std::memcpy(path, source, n);
      path[n] = 0;
      source = path;
    }
    crc = ulCRCUpdate_GS(crc, name, static_cast<int32_t>(std::strlen(name)));
    int32_t n = snprintfNoTraceGS(row, sizeof row, "%-*s\t%s\t{%ld}\n", width, name, source,
                                  rows[i]->line);
    if (n < 0 || n >= static_cast<int32_t>(sizeof row)) continue;  // longer than any report room
    AppendIfRoom(buffer, size, row, n);
  }
  return crc;
}

void SnapshotStack_SYS(const TraceStack *stack) {
  SnapshotTurn turn;
  int32_t used = 0;
  int32_t depth = stack ? stack->depth : 0;
  if (depth < 0) depth = 0;
  if (depth > kTraceStackSize) depth = kTraceStackSize;
  g_snapshot.depth = depth;
  for (int32_t i = 0; i < depth; ++i) {
    g_snapshot.rows[i].name = Keep(stack->entries[i].name, used);
    g_snapshot.rows[i].path = Keep(stack->entries[i].path, used);
    g_snapshot.rows[i].line = stack->entries[i].line;
    g_snapshot.rows[i].prog = nullptr;
    g_snapshot.rows[i].lock = nullptr;
  }
}

void SnapshotCurrentStack_SYS() { SnapshotStack_SYS(pEnsureStackTLS_SYS()); }

void FormatSnapshot_SYS(char *buffer, int32_t size) {
  SnapshotTurn turn;
  if (g_snapshot.depth <= 0 || !buffer || size <= 0) return;
  const TraceEntry *rows[kTraceStackSize];
  for (int32_t i = 0; i < g_snapshot.depth; ++i) rows[i] = &g_snapshot.rows[i];
  uint32_t crc = FormatRows_SYS(rows, g_snapshot.depth, buffer, size);
  unsigned char bytes[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                            static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
  char code[16];
  BytetoBase32_GS(bytes, 4, code, sizeof code);
  char line[40];
  int32_t n = snprintfNoTraceGS(line, sizeof line, "\nAbortCode=%s\n", code);
  AppendIfRoom(buffer, size, line, n);
}

void FormatCurrentStack_SYS(char *buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  TraceStack *stack = pEnsureStackTLS_SYS();
  const TraceEntry *rows[kTraceStackSize];
  int32_t depth = stack->depth;
  for (int32_t i = 0; i < depth; ++i) rows[i] = &stack->entries[i];
  FormatRows_SYS(rows, depth, buffer, size);
}

void FormatErrorStack_SYS(char *buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  AP *ap = pPeekGlobAP_AP();
  APTLS *block = ap ? pGetTLS_AP(ap) : nullptr;
  if (!block) return;
  for (int32_t i = block->errorCount - 1; i >= 0; --i) {
    char line[1100];
    const APERRREC &record = block->errors[i];
    int32_t n = snprintfNoTraceGS(line, sizeof line, "%s \tError: %d\n", record.function ? record.function : "",
                                  static_cast<int>(record.number));
    if (n > 0) AppendIfRoom(buffer, size, line, n);
  }
}
