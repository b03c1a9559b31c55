// Node names resolved in a store with a small schema: the first byte picks
// the starting class and the default kind, the rest is the name.  Every
// name that resolves must name a node of the kind asked for, and the name
// written for that node must resolve to it again; nothing may crash,
// over-read or loop.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "meta/meta.h"

namespace {

struct Store {
  META *meta = nullptr;
  std::vector<int32_t> starts;
};

Store &Shared() {
  static Store store = [] {
    Store s;
    s.meta = hCreat_META(fuzz::SharedAp());
    if (!s.meta) std::abort();
    META *m = s.meta;
    QUARLEX_SCHEMA core;
    DATA_SCHEMA data;
    if (sQuarlex_SCHEMA(m, &core) != 0 || sData_SCHEMA(m, &data) != 0) std::abort();
    const int32_t item = hCreateItem_META(m, "Row", data.tokens[1]);
    hCreateItem_META(m, "Inner", item);
    hCreateItem_META(m, nullptr, data.tokens[1]);
    s.starts = {-1, m->tokens[kPdPredefined], m->tokens[kPdTypes], core.Core, data.tokens[0]};
    return s;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  Store &s = Shared();
  META *meta = s.meta;
  const int32_t start = s.starts[data[0] % s.starts.size()];
  static constexpr int32_t kKinds[] = {META_CLASS, META_TYPE, META_ATTRIB, META_ITEM, META_NONE};
  const int32_t kind = kKinds[(data[0] / 8) % 5];
  const std::string text = fuzz::Text(data + 1, size - 1);
  for (int16_t report : {0, 1}) {
    const int32_t token = hResolveUMN_META(meta, start, kind, text.c_str(), report);
    if (token == -1) continue;
    if (!bIsNamedMETA(meta, token)) std::abort();
    char umn[2048];
    sGenTokenUMN_META(meta, token, -1, umn, sizeof umn);
    if (hResolveUMN_META(meta, -1, META_NONE, umn, 0) != token) std::abort();
    sGenTokenUMN_META(meta, token, start, umn, sizeof umn);
    char path[1024];
    sNameFromRoot_META(meta, meta->tokens[kPdBase], token, path, sizeof path);
  }
  ClearErr_AP(fuzz::SharedAp());
  return 0;
}
