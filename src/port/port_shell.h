// Portability layer: what the shell's "open" needs beyond starting a
// process (port_process.h).
#pragma once
#include <cstdint>
#include <string>

namespace port {

// A regular file that this process may run: executable, and a binary
// program or a script ("#!").
bool IsProgram(const std::string &name);
// A file or folder that this process may read.
bool CanRead(const std::string &name);
// A regular file with any execute permission bit set.
bool HasExecuteBit(const std::string &name);

struct Process;
// Lets a started process run on without a waiter; it is reaped in the
// background when it ends, and the handle is closed then.
void ReapInBackground(Process *process);

// Opens a document, folder or URL with the desktop's opener, as ShellOpen
// does, and waits until the opener has ended.  False when the opener cannot
// be started; otherwise *exitCode is its exit code (0 success, 2 a missing
// file, 3 no program for the type, 4 the program failed).
bool ShellOpenWait(const std::string &target, uint32_t *exitCode);

}  // namespace port
