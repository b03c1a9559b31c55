// Portability layer: the steps of a fatal report that run while the other
// threads are parked.  Every call here is async-signal-safe: it allocates
// nothing, takes no lock and uses only open, write, close, unlink, lstat,
// alarm and _exit on text the caller prepared.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

// The factor by which waits on another thread's answer grow in a
// ThreadSanitizer build, which delivers signals late.
#if defined(__SANITIZE_THREAD__)
constexpr uint32_t kSanitizerScale = 20;
#else
constexpr uint32_t kSanitizerScale = 1;
#endif

// Creates a new report file at an operating-system path (no link followed,
// mode 0600); a stale file of that name, not a folder, is removed first.
// Returns the descriptor, or -1.
int CreateReportFile(const char *osPath);
void CloseReportFile(int fd);
// Creates a file that does not exist yet (no link followed, mode 0600);
// -1 when it exists or cannot be made.
int CreateNewFile(const char *osPath);
// Creates a folder; nothing when it exists.
void MakeReportFolder(const char *osPath);

// Writes a terminated text to standard error; nothing when it is null.
void WriteStdErrorText(const char *text);

// Ends the process at once with the code: no exit handlers, no flushing.
[[noreturn]] void EndProcessNow(int code);

// The watchdog of a fatal report: when it is not disarmed within the given
// seconds, message (which must stay valid) goes to standard error and the
// process ends with code.  Arming again restarts the time.
void ArmFatalWatchdog(uint32_t seconds, const char *message, int code);
void DisarmFatalWatchdog();

}  // namespace port
