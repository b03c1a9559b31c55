// Portability layer: a core-style dump of the running process.
//
// The dump is an ELF core file that gdb and readelf read: a note segment
// with the process and thread status (registers from the fault's context
// when one is given) and the files the mappings come from, a load segment
// for every mapping, and the bytes of the stack around the stack pointer,
// copied through /proc/self/mem so that unreadable pages do not fault.
#pragma once
#include <cstdint>
#include <string>

namespace port {

// context: the ucontext_t of a signal handler, or null for the caller's own
// registers.  The file is created exclusively (an existing file is not
// replaced).  False, with a reason in why, when no dump could be written.
bool WriteCoreDump(const std::string &path, const void *context, std::string *why);
// The same, async-signal-safe: no heap, no lock (its room is one anonymous
// mapping); why gets a static text.
bool WriteCoreDumpNow(const char *path, const void *context, const char **why);

}  // namespace port

namespace port {

// True while a debugger traces the process (async-signal-safe).
bool DebuggerAttached();
// Stops in the debugger (a breakpoint trap).
void BreakIntoDebugger();

}  // namespace port
