// Hooks of the benchmarks' main program, run after the process attach and
// before its detach.
#pragma once
#include <string>
#include <vector>

void BenchSetUp();
void BenchTearDown();

// Runs a program (arguments[0], a full path) with exactly the environment
// given and waits for it; its standard error goes to /dev/null, and its
// standard output into *output, or to /dev/null when output is null.  False
// unless it ended with 0.
bool RunProgram(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
                std::string *output = nullptr);

// A new empty folder for a benchmark's files under $TMPDIR (or /tmp), named
// from prefix; empty when none can be made.
std::string MakeBenchFolder(const char *prefix);
