// The stack snapshot and the text forms of trace stacks.
#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_sigsafe.h"
#include "sys/sys_local.h"

namespace {

constexpr int32_t kSnapshotText = 16000;

// The rows keep the stack's text pointers, which point to constant texts of
// the program, and the text area's limit is applied to them the first time
// the snapshot is formatted: a snapshot costs a copy of three words per row,
// and the texts a report shows are those that copies into the area would
// have kept.
struct Snapshot {
  int32_t depth;
  bool limited;  // the area's limit has been applied to the rows
  TraceEntry rows[kTraceStackSize];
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
    // A thread that holds the others parked tries once: a parked holder
    // would never give the turn back.
    int32_t limit = t_parkedOthers_SYS ? 1 : 200000;
    for (int32_t tries = 0; tries < limit; ++tries) {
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

// A text as the snapshot's text area of kSnapshotText bytes would hold it:
// names and paths go in one after the other, each terminated, and once the
// area is used up every further text becomes empty.
const char *Keep(const char *text, int32_t &used) {
  static const char kEmpty[] = "";
  if (!text) text = kEmpty;
  int32_t length = static_cast<int32_t>(std::strlen(text));
  // 15,999 characters in all; the last byte stays a terminator.
  if (used + length + 1 > kSnapshotText - 1) return kEmpty;
  used += length + 1;
  return text;
}

// Applies the text area's limit to the rows, once per snapshot.
void LimitSnapshot() {
  if (g_snapshot.limited) return;
  int32_t used = 0;
  for (int32_t i = 0; i < g_snapshot.depth; ++i) {
    g_snapshot.rows[i].name = Keep(g_snapshot.rows[i].name, used);
    g_snapshot.rows[i].path = Keep(g_snapshot.rows[i].path, used);
  }
  g_snapshot.limited = true;
}

// A writer that goes on after the text of a caller's buffer.
port::SigSafeWriter After(char *buffer, int32_t size) {
  return port::SigSafeWriter::After(buffer, size > 0 ? static_cast<size_t>(size) : 0);
}

}  // namespace

thread_local bool t_parkedOthers_SYS = false;

void DecimalText_SYS(int64_t value, char *text) {
  // "-9223372036854775808" and its terminator.
  port::SigSafeWriter(text, 21).Decimal(value);
}

// The rows are built in place, without the formatter and without a row
// buffer of their own: a row of any length is appended whenever it fits
// the room left, and the fatal report can run this with the other threads
// parked.
uint32_t FormatRows_SYS(const TraceEntry *const *rows, int32_t count, char *buffer, int32_t size) {
  int32_t width = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = rows[i]->name ? static_cast<int32_t>(std::strlen(rows[i]->name)) : 0;
    if (n > width) width = n;
  }
  uint32_t crc = 0xFFFFFFFFu;
  port::SigSafeWriter out = After(buffer, size);
  for (int32_t i = 0; i < count; ++i) {
    const char *name = rows[i]->name ? rows[i]->name : "";
    const char *source = rows[i]->path ? rows[i]->path : "";
    size_t sourceLength = std::strlen(source);
    if (std::strncmp(source, "$Id:", 4) == 0) {
      source += 4;
      sourceLength = std::strcspn(source, "$");
    }
    size_t nameLength = std::strlen(name);
    crc = ulCRCUpdate_GS(crc, name, static_cast<int32_t>(nameLength));
    char line[24];
    port::SigSafeWriter number(line);
    number.Decimal(rows[i]->line);
    size_t padded = nameLength < static_cast<size_t>(width) ? static_cast<size_t>(width) : nameLength;
    // name padded to the width, tab, path, tab, "{line}", newline
    size_t length = padded + 1 + sourceLength + 1 + 1 + number.Size() + 1 + 1;
    if (length > out.Room()) continue;
    out.Text(name, nameLength).Repeat(' ', padded - nameLength).Char('\t').Text(source, sourceLength);
    out.Text("\t{").Text(line, number.Size()).Text("}\n");
  }
  return crc;
}

void SnapshotStack_SYS(const TraceStack *stack) {
  SnapshotTurn turn;
  int32_t depth = stack ? stack->depth : 0;
  if (depth < 0) depth = 0;
  if (depth > kTraceStackSize) depth = kTraceStackSize;
  g_snapshot.depth = depth;
  g_snapshot.limited = false;
  for (int32_t i = 0; i < depth; ++i) {
    g_snapshot.rows[i].name = stack->entries[i].name;
    g_snapshot.rows[i].path = stack->entries[i].path;
    g_snapshot.rows[i].line = stack->entries[i].line;
  }
}

void SnapshotCurrentStack_SYS() { SnapshotStack_SYS(pEnsureStackTLS_SYS()); }

void FormatSnapshot_SYS(char *buffer, int32_t size) {
  SnapshotTurn turn;
  if (g_snapshot.depth <= 0 || !buffer || size <= 0) return;
  LimitSnapshot();
  const TraceEntry *rows[kTraceStackSize];
  for (int32_t i = 0; i < g_snapshot.depth; ++i) rows[i] = &g_snapshot.rows[i];
  uint32_t crc = FormatRows_SYS(rows, g_snapshot.depth, buffer, size);
  unsigned char bytes[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                            static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
  char code[16];
  BytetoBase32_GS(bytes, 4, code, sizeof code);
  char line[40];
  port::SigSafeWriter text(line);
  text.Text("\nAbortCode=").Text(code).Char('\n');
  After(buffer, size).Whole(line, text.Size());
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
  port::SigSafeWriter out(buffer, static_cast<size_t>(size));
  AP *ap = pPeekGlobAP_AP();
  APTLS *block = ap ? pGetTLS_AP(ap) : nullptr;
  if (!block) return;
  // A line goes in whole or not at all; a line too long for its own room
  // is left out.
  for (int32_t i = block->errorCount - 1; i >= 0; --i) {
    char line[1100];
    port::SigSafeWriter text(line);
    const APERRREC &record = block->errors[i];
    text.Text(record.function).Text(" \tError: ").Decimal(static_cast<int>(record.number)).Char('\n');
    if (!text.Truncated()) out.Whole(line, text.Size());
  }
}
