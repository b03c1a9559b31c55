// The map stream's record reader on any bytes, as a "MAP" drawing-object
// stream: what it reads leaves a terminated map name, a refused stream
// leaves its error record, and the font and pattern tables it made (a
// second record replacing the first) are all released with the map.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "gfn/gfn.h"
#include "lpt/lpt.h"
#include "map/map.h"
#include "maps_fuzz.h"
#include "pat/pat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  static MAP map;  // its name field is large: kept out of the stack
  std::memset(&map, 0, sizeof map);
  map.ap = ap;
  map.tag = kTag_MAP;
  ClearErr_AP(ap);
  const int16_t status = sReadMapRecords_MAP(&map, file);
  if (std::memchr(map.localName, 0, sizeof map.localName) == nullptr) std::abort();
  if (status != 0 && sNumErrors_AP(ap) == 0) std::abort();
  if (map.gfn) Destr_GFN(map.gfn);
  if (map.lpt) Destr_LPT(map.lpt);
  if (map.pat) Destr_PAT(map.pat);
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
