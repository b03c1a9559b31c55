// The line-pattern file reader on any text: the lines are read into a
// table that holds the standard patterns (a refused file leaves an error
// record), then the table is written and read back with the same classes
// and patterns.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "lpt/lpt.h"
#include "maps_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("patterns.lpt", data, size);
  LPT *lpt = hCreatLPT(ap);
  if (!lpt || sRefresh_LPT(lpt) != 0) std::abort();
  ClearErr_AP(ap);
  if (sReadFileLPT(lpt, path.c_str()) != 0 && sNumErrors_AP(ap) == 0) __builtin_trap();
  const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_LPT(lpt, out); });
  IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
  LPT *again = hCreatS_LPT(in);
  if (!again || again->patternCount != lpt->patternCount || again->classCount != lpt->classCount) std::abort();
  Destr_LPT(again);
  in->Destroy();
  Destr_LPT(lpt);
  ClearErr_AP(ap);
  return 0;
}
