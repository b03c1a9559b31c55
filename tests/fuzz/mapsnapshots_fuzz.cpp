// The snapshot list's reader on any bytes, wrapped in the "SNAPSHOTS"
// stream or bare: a refused input leaves the byte file where it was and
// the list as it was (with 25321 "Snapshots" or the stream layer's
// record); a list that reads holds terminated texts, is written again and
// reads back with the same entries.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "map/map.h"
#include "maps_fuzz.h"
#include "sr/sr.h"
#include "vv/vv.h"

namespace {

struct List {
  MAP map{};
  explicit List(AP *ap) {
    map.ap = ap;
    map.tag = kTag_MAP;
    map.snapshots = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(SNAPSHOT_MAP)), 0);
    if (!map.snapshots) std::abort();
  }
  ~List() {
    Destr_VV(map.snapshots);
    if (map.snapshotStream) Destr_SR(map.snapshotStream);
  }
  SNAPSHOT_MAP At(int32_t i) {
    SNAPSHOT_MAP entry;
    if (GetE_VV(map.snapshots, i, &entry) != 0) std::abort();
    return entry;
  }
};

bool Same(const SNAPSHOT_MAP &a, const SNAPSHOT_MAP &b) {
  return std::strcmp(a.first, b.first) == 0 && std::strcmp(a.second, b.second) == 0 &&
         std::memcmp(a.rectangle, b.rectangle, sizeof a.rectangle) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  List list(ap);
  const double kept[4] = {1, 2, 3, 4};
  if (sAddSnapshot_MAP(&list.map, "kept", "entry", kept) != 0) std::abort();
  if (sReadSnapshots_MAP(&list.map, file) != 0) {
    if (file->xTell() != 0 || Len_VV(list.map.snapshots) != 1 || sNumErrors_AP(ap) == 0) std::abort();
  } else {
    const int32_t n = Len_VV(list.map.snapshots);
    for (int32_t i = 0; i < n; ++i) {
      const SNAPSHOT_MAP entry = list.At(i);
      if (!std::memchr(entry.first, 0, sizeof entry.first) || !std::memchr(entry.second, 0, sizeof entry.second))
        std::abort();
    }
    const std::string written = fuzz::Written([&](IBF *out) { return sWriteSnapshots_MAP(&list.map, out); });
    IBF *in = fuzz::MemoryFile(written.data(), written.size());
    List again(ap);
    if (sReadSnapshots_MAP(&again.map, in) != 0 || Len_VV(again.map.snapshots) != n) std::abort();
    for (int32_t i = 0; i < n; ++i)
      if (!Same(again.At(i), list.At(i))) std::abort();
    in->Destroy();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
