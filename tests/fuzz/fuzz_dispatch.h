// The harnesses of the one fuzzing program: each harness's entry points,
// renamed to its own when it is compiled, and the name it is run by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Harness {
  const char *name;                           // <name> of tests/fuzz/<name>_fuzz.cpp
  int (*one)(const uint8_t *, size_t);        // its LLVMFuzzerTestOneInput
  int (*initialize)(int *, char ***);         // its LLVMFuzzerInitialize, or null
};

// Made by tests/fuzz/CMakeLists.txt (fuzz_harnesses.cpp).
extern const Harness kHarnesses[];
extern const size_t kHarnessCount;

}  // namespace fuzz
