// Hooks of the benchmarks' main program, run after the process attach and
// before its detach.
#pragma once

void BenchSetUp();
void BenchTearDown();
