// The registry's change log on any bytes: its header and records are read,
// and every change that reads is replayed.  A header that reads must be the
// one FormatHeader writes for what was read.  Replayed for one key at a time
// (as reads of a large root do, through the log's overlay), the changes
// must give that key exactly as replaying all of them on a whole tree does.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "port/port_regfile.h"
#include "port/port_reglog.h"

namespace {

using port::regfile::Key;

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
constexpr size_t kMaxKeys = 64;

[[noreturn]] void Fail(const char *why) {
  std::fprintf(stderr, "reglog fuzz: %s\n", why);
  std::abort();
}

const Key *Walk(const Key &root, const std::vector<std::string> &names) {
  const Key *key = &root;
  for (const std::string &name : names)
    if (!(key = key->FindSubkey(name))) return nullptr;
  return key;
}

void CollectPaths(const Key &key, std::vector<std::string> &path, std::vector<std::vector<std::string>> *out) {
  if (out->size() >= kMaxKeys) return;
  out->push_back(path);
  for (const auto &[folded, sub] : key.subkeys) {
    path.push_back(sub->name);
    CollectPaths(*sub, path, out);
    path.pop_back();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  port::reglog::Header header;
  if (!port::reglog::ReadHeader(bytes, &header)) return 0;
  // A header that reads is the very one written for its words: no byte of
  // it goes unchecked, so a damaged header never passes for a sound one.
  if (port::reglog::FormatHeader(header) != bytes.substr(0, port::reglog::kHeaderBytes))
    Fail("a header read is not the one written for what it holds");
  const port::reglog::Scan scan = port::reglog::ScanRecords(bytes.substr(port::reglog::kHeaderBytes), header.id, 1);
  if (scan.validBytes > size - port::reglog::kHeaderBytes) Fail("more bytes read than given");
  Key whole;
  port::reglog::Overlay overlay;
  for (std::string_view change : scan.changes) {
    uint64_t foldedSize = 0, sample = 0;
    if (port::reglog::ReadFoldMark(change, &foldedSize, &sample)) continue;
    bool remove = false;
    std::vector<std::string> names;
    if (!port::regfile::ReadChange(change, kRoot, &remove, &names)) continue;
    port::regfile::ApplyChange(change, kRoot, &whole);
    overlay.Add(change, remove, names);
  }
  std::vector<std::vector<std::string>> paths;
  std::vector<std::string> path;
  CollectPaths(whole, path, &paths);
  for (const std::vector<std::string> &names : paths) {
    Key part;
    overlay.Replay(names, kRoot, &part);
    const Key *expected = Walk(whole, names), *got = Walk(part, names);
    if (!got) Fail("a key of the log is missing from its own replay");
    auto x = expected->values().begin(), y = got->values().begin();
    for (; x != expected->values().end() && y != got->values().end(); ++x, ++y)
      if (x->name != y->name || x->type != y->type || x->data != y->data) Fail("a key's values differ");
    if (x != expected->values().end() || y != got->values().end()) Fail("a key's value count differs");
    if (expected->subkeys.size() != got->subkeys.size()) Fail("a key's subkeys differ");
  }
  return 0;
}
