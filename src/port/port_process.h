// Portability layer: starting and watching other programs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/port_sync.h"

namespace port {

// Splits a Windows-form command line into arguments with the Windows rules:
// blanks and tabs separate arguments outside double quotes; 2n backslashes
// before a quote give n backslashes and the quote toggles quoting; 2n+1
// give n backslashes and a literal quote; a doubled quote inside quotes is
// a literal quote; other backslashes stand as they are.
std::vector<std::string> SplitCommandLine(const std::string &commandLine);

// One argument of a command line and the bytes [begin, end) of the line
// that give it.
struct CommandLineArgument {
  std::string text;
  size_t begin = 0;
  size_t end = 0;
};
std::vector<CommandLineArgument> SplitCommandLineWithPlaces(const std::string &commandLine);

// The form of one argument that SplitCommandLine gives back exactly, when
// it stands between blanks (or at either end of a line): the text as it is
// when it is not empty and holds no blank, tab or double quote (unless
// always is set), else in double quotes with every quote escaped and the
// backslashes before an escaped or the closing quote doubled.
std::string QuoteCommandLineArgument(const std::string &argument, bool always = false);

struct Process;

// Starts argv[0] (searched on PATH when it has no "/") with the arguments,
// in folder when it is not empty.  Standard input comes from /dev/null when
// detached is set.  Null when the program cannot be started.
Process *StartProcess(const std::vector<std::string> &argv, const std::string &folder, bool detached);
// Reads the state without waiting: false when the state cannot be read.
// A finished program's exit status 194 is reported as 3010, the code of a
// successful installation that asks for a restart (exit statuses are only
// eight bits here).
bool QueryProcess(Process *process, bool *running, uint32_t *exitCode);
// Waits up to milliseconds (kInfinite for ever); true when it has ended.
bool WaitProcess(Process *process, uint32_t milliseconds);
int32_t ProcessIdOf(const Process *process);
void CloseProcess(Process *process);

// Opens a document or folder with the desktop's default program.  True when
// the opener started.
bool ShellOpen(const std::string &path);

// Restart of the machine.  The hook receives the request; without one, the
// system manager is asked to reboot, except in test mode (the environment
// variable QUARLEX_TEST_MODE begins with "1"), where the request is only
// counted and reported on standard error.
using RestartHook = std::function<bool()>;
void SetRestartHook(RestartHook hook);
bool RequestRestart();
// Requests counted in test mode.
uint32_t RecordedRestartRequests();

}  // namespace port
