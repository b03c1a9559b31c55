// Progress entry points: each forwards to the calling thread's progress
// host; the console host prints to the application object's "stdout"
// writer.
#include <cstdint>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// The calling thread's host, or null when the thread has no block.
APPROGHOST *Host(AP *ap) {
  // Also null when the application object has no thread-local storage set up yet.
  if (!ap || !ap->tls) return nullptr;
  APTLS *block = pGetTLS_AP(ap);
  return block ? &block->host : nullptr;
}

// The title field is 80 bytes, and longer names are cut by strcpy_GS.
void CopyTitle(char *title, const char *text) { strcpy_GS(title, text, 80); }

// The standard-output writer exists only when the byte-file library made it.
void Write(AP *ap, const char *text) {
  // The "stdout" writer is set only when storage hooks exist, so the hooks pointer is not checked
  // again here.
  if (ap->stdoutWriter) pStorageHooks_AP()->puts(ap->stdoutWriter, text);
}

void Flush(AP *ap) {
  if (ap->stdoutWriter) pStorageHooks_AP()->flush(ap->stdoutWriter);
}

// The 79 blanks cover the console line, so a shorter new title leaves no characters from the old
// one.
constexpr char kBlankLine[] = "\r                                                                               \r";
static_assert(sizeof kBlankLine == 82, "79 blanks between two carriage returns");

// "\r" (or the blanked line), the title, a blank, the last percentage as
// Short value text and "% completed...".
void WritePercentLine(AP *ap, APPROGHOST *host, bool clear) {
  char number[64];
  int16_t percent = host->consoleLastPercent;
  sFormatStr_GS(number, sizeof number, &percent, kShort_GS, kFormatPlain_GS, 0);
  Write(ap, clear ? kBlankLine : "\r");
  Write(ap, host->consoleTitle);
  Write(ap, " ");
  Write(ap, number);
  Write(ap, "% completed...");
}

}  // namespace

// Returns the host's result, or 0 when the thread has no host or the host has no switch.
int16_t sProgress_AP(AP *ap, int16_t on) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(on == 0 || on == 1);
  APPROGHOST *host = Host(ap);
  if (!host || !host->progress) return 0;
  return host->progress(host->user, on);
}

void ProgName_AP(AP *ap, int32_t traceIndex, const char *name, int16_t mode) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // The cast to unsigned turns a negative mode into a large value, so only modes 0..3 pass.
  Assert_SYS(static_cast<uint16_t>(mode) <= 3);
  APPROGHOST *host = Host(ap);
  if (host && host->name) host->name(host->user, traceIndex, name, mode);
}

void ProgUpdate_AP(AP *ap, int32_t traceIndex, int16_t percent) {
  TRACE_FRAME();
  // Clamped to 0..100 before forwarding; for example, 150 gives 100.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  APPROGHOST *host = Host(ap);
  if (host && host->update) host->update(host->user, traceIndex, percent);
}

void ProgUpdateL_AP(AP *ap, int32_t traceIndex, int32_t count, int32_t total) {
  TRACE_FRAME();
  // Totals below 1 report nothing, which also avoids dividing by zero below.
  if (total < 1) return;
  APPROGHOST *host = Host(ap);
  if (host && host->updateL) {
    host->updateL(host->user, traceIndex, count, total);
    return;
  }
  // The product is taken in 64 bits, because a count above 21474836 times 100 overflows 32 bits.
  // For example, 3 of 8 gives 300 / 8 = 37.
  int64_t percent = static_cast<int64_t>(count) * 100 / total;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  ProgUpdate_AP(ap, traceIndex, static_cast<int16_t>(percent));
}

void ProgUpdateXL_AP(AP *ap, int32_t traceIndex, int64_t count, int64_t total) {
  TRACE_FRAME();
  // Larger totals are scaled to 2147483646. A count of half the total gives about 1073741823,
  // which ProgUpdateL_AP turns into 50%.
  if (total > 2147483647LL) {
    constexpr int32_t kScaledTotal = 2147483646;
    double scaled = static_cast<double>(count) / static_cast<double>(total) * 2147483646.0;
    // Keep the cast defined for counts outside 0..total.
    if (!(scaled > -2147483648.0)) scaled = -2147483648.0;
    if (scaled > 2147483647.0) scaled = 2147483647.0;
    ProgUpdateL_AP(ap, traceIndex, static_cast<int32_t>(scaled), kScaledTotal);
  } else if (total >= 1) {
    // A total below 1 reports nothing, and a count outside the 32-bit range
    // is held at its end of it rather than cut to its low bits, which could
    // make any number of it.
    if (count > INT32_MAX) count = INT32_MAX;
    if (count < INT32_MIN) count = INT32_MIN;
    ProgUpdateL_AP(ap, traceIndex, static_cast<int32_t>(count), static_cast<int32_t>(total));
  }
}

int16_t bCheckStop_AP(AP *ap, int32_t traceIndex) {
  TRACE_FRAME();
  APPROGHOST *host = Host(ap);
  if (!host || !host->checkStop) return 0;
  // With no host or no stop check, the answer is "don't stop".
  return host->checkStop(host->user, traceIndex);
}

void StartCommunication_AP(AP *ap, int32_t traceIndex, void *object, ABORTCOMMFUNC_AP abort) {
  TRACE_FRAME();
  APPROGHOST *host = Host(ap);
  if (host && host->startCommunication) host->startCommunication(host->user, traceIndex, object, abort);
}

void EndCommunication_AP(AP *ap, int32_t traceIndex, int32_t bytes) {
  TRACE_FRAME();
  APPROGHOST *host = Host(ap);
  if (host && host->endCommunication) host->endCommunication(host->user, traceIndex, bytes);
}

// The calling thread must have a block. If progress, name or update is missing, the console host
// is installed instead, with ap as its user and no optional callbacks. Otherwise every callback,
// including null optional ones, replaces the previous set.
void SetProg_AP(AP *ap, void *user, PROGONFUNC_AP progress, PROGNAMEFUNC_AP name,
                PROGUPDATEFUNC_AP update, PROGUPDATELFUNC_AP updateL, CHECKSTOPFUNC_AP checkStop,
                PROGRESERVEDFUNC_AP reserved, STARTCOMMFUNC_AP startCommunication,
                ENDCOMMFUNC_AP endCommunication) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  APPROGHOST *host = Host(ap);
  Assert_SYS(host != nullptr);
  if (!progress || !name || !update) {
    host->user = ap;
    host->progress = AP_sProgress_AP;
    host->name = AP_ProgName_AP;
    host->update = AP_ProgUpdate_AP;
    host->updateL = nullptr;
    host->checkStop = nullptr;
    host->reserved = nullptr;
    host->startCommunication = nullptr;
    host->endCommunication = nullptr;
    return;
  }
  host->user = user;
  host->progress = progress;
  host->name = name;
  host->update = update;
  host->updateL = updateL;
  host->checkStop = checkStop;
  host->reserved = reserved;
  host->startCommunication = startCommunication;
  host->endCommunication = endCommunication;
}

// Turning on a host that is already on keeps its title and percentage. Turning it off always ends
// the line, even when it was never on.
int16_t AP_sProgress_AP(void *user, int16_t on) {
  TRACE_FRAME();
  auto *ap = static_cast<AP *>(user);
  APPROGHOST *host = Host(ap);
  if (!host) return 0;
  if (on == 0) {
    host->consoleOn = 0;
    Write(ap, "\n");
    Flush(ap);
  } else if (!host->consoleOn) {
    host->consoleOn = 1;
    host->consoleLastPercent = 0;
    CopyTitle(host->consoleTitle, ap->name ? ap->name : "");
  }
  return 0;
}

// Modes 2 and 3 show the title followed by "...". Mode 2 starts a new line and mode 3 overwrites
// the current one. Both set the last percentage to -1, which stops percentage updates until a name
// of mode 0 or 1 starts a new line at 0%.
void AP_ProgName_AP(void *user, int32_t, const char *name, int16_t mode) {
  TRACE_FRAME();
  auto *ap = static_cast<AP *>(user);
  APPROGHOST *host = Host(ap);
  if (!host || !host->consoleOn) return;
  CopyTitle(host->consoleTitle, name ? name : "");
  if (mode == 3) {
    host->consoleLastPercent = -1;
    Write(ap, kBlankLine);
    Write(ap, host->consoleTitle);
    Write(ap, "...");
  } else if (mode == 2) {
    host->consoleLastPercent = -1;
    Write(ap, "\n");
    Write(ap, host->consoleTitle);
    Write(ap, "...");
  } else {
    if (host->consoleLastPercent == -1 || mode == 1) {
      host->consoleLastPercent = 0;
      Write(ap, "\n");
    }
    WritePercentLine(ap, host, true);
  }
  Flush(ap);
}

void AP_ProgUpdate_AP(void *user, int32_t, int16_t percent) {
  TRACE_FRAME();
  auto *ap = static_cast<AP *>(user);
  APPROGHOST *host = Host(ap);
  if (!host || !host->consoleOn) return;
  // A repeated percentage writes nothing, and neither does any update while a mode 2 or 3 title is
  // shown.
  if (percent == host->consoleLastPercent || host->consoleLastPercent == -1) return;
  host->consoleLastPercent = percent;
  // Only a carriage return is written here, not the blank line, because the title is unchanged and
  // only the number is rewritten.
  WritePercentLine(ap, host, false);
  Flush(ap);
}
