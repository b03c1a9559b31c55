// The fuzzing engine's entry points for the one program that holds every
// harness.  The program is run through a link named <name>_fuzz; the
// harness of that name is chosen before the engine starts and gets every
// input.  Run under a name no harness has, the program lists the names and
// fails.
#include "fuzz_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const fuzz::Harness *g_harness = nullptr;

// <name> of a program path ".../<name>_fuzz".
std::string HarnessName(const char *program) {
  std::string name = program ? program : "";
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string suffix = "_fuzz";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.erase(name.size() - suffix.size());
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  const std::string name = HarnessName(*argc > 0 ? (*argv)[0] : nullptr);
  for (size_t i = 0; i < fuzz::kHarnessCount; ++i)
    if (name == fuzz::kHarnesses[i].name) g_harness = &fuzz::kHarnesses[i];
  if (!g_harness) {
    std::fprintf(stderr, "No fuzz harness is named \"%s\"; run this program as <name>_fuzz, one of:\n", name.c_str());
    for (size_t i = 0; i < fuzz::kHarnessCount; ++i) std::fprintf(stderr, "  %s_fuzz\n", fuzz::kHarnesses[i].name);
    std::exit(2);
  }
  return g_harness->initialize ? g_harness->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return g_harness->one(data, size); }
