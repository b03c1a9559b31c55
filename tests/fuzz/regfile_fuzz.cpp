// The registry file parser on any bytes.  What it reads, written out and
// read again, reads completely and writes out the same text.
//
// The same bytes are indexed as a large root's file is (SectionIndex), read
// in short pieces of changing length so that lines and wrapped values are
// cut between reads.  The index must find the damage the parser finds, and
// every key the parser gives, asked for through the index (as spelled and
// in other case, with and without its subkeys), must come back with the
// same values in the same order and the same subkey names; keys the file
// does not hold must not come back.  A copy of the bytes changed in place
// after the index was built may be refused, never crash.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "port/port_regfile.h"

namespace {

using port::regfile::Key;
using port::regfile::SectionIndex;

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
// Keys asked for through the index, at most.
constexpr size_t kMaxKeys = 64;

[[noreturn]] void Fail(const char *why) {
  std::fprintf(stderr, "regfile fuzz: %s\n", why);
  std::abort();
}

// Reads bytes as a file, each read giving at most a length that changes
// from read to read.
port::regfile::ReadPiece Reader(std::string_view bytes) {
  auto turn = std::make_shared<size_t>(0);
  return [bytes, turn](uint64_t offset, char *buffer, size_t count) -> int64_t {
    if (offset >= bytes.size()) return 0;
    const size_t most = 1 + (*turn)++ % 37;
    const size_t n = std::min({count, most, bytes.size() - static_cast<size_t>(offset)});
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  };
}

// Whole reads, as LoadKey asks for them (it reads sections, not pieces).
port::regfile::ReadPiece WholeReader(std::string_view bytes) {
  return [bytes](uint64_t offset, char *buffer, size_t count) -> int64_t {
    if (offset >= bytes.size()) return 0;
    const size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, n);
    return static_cast<int64_t>(n);
  };
}

const Key *Walk(const Key &root, const std::vector<std::string> &names) {
  const Key *key = &root;
  for (const std::string &name : names)
    if (!(key = key->FindSubkey(name))) return nullptr;
  return key;
}

bool SameValues(const Key &a, const Key &b) {
  auto x = a.values().begin(), y = b.values().begin();
  for (; x != a.values().end() && y != b.values().end(); ++x, ++y)
    if (x->name != y->name || x->type != y->type || x->data != y->data) return false;
  return x == a.values().end() && y == b.values().end();
}

bool SameSubkeyNames(const Key &a, const Key &b) {
  if (a.subkeys.size() != b.subkeys.size()) return false;
  for (auto x = a.subkeys.begin(), y = b.subkeys.begin(); x != a.subkeys.end(); ++x, ++y)
    if (x->first != y->first || x->second->name != y->second->name) return false;
  return true;
}

// The paths of the tree's keys, the root first, parents before children.
void CollectPaths(const Key &key, std::vector<std::string> &path, std::vector<std::vector<std::string>> *out) {
  if (out->size() >= kMaxKeys) return;
  out->push_back(path);
  for (const auto &[folded, sub] : key.subkeys) {
    path.push_back(sub->name);
    CollectPaths(*sub, path, out);
    path.pop_back();
  }
}

std::vector<std::string> OtherCase(std::vector<std::string> names) {
  for (std::string &name : names)
    for (char &c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return names;
}

void CheckIndex(std::string_view bytes, const Key &whole, size_t unreadable) {
  SectionIndex index;
  size_t indexUnreadable = 0;
  const SectionIndex::Result result = index.Build(bytes.size(), Reader(bytes), kRoot, &indexUnreadable);
  if (result == SectionIndex::Result::NotIndexable) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE)
      Fail("refused a file that is not UTF-16");
    return;
  }
  if (result == SectionIndex::Result::ReadFailed) Fail("read failed");
  if (indexUnreadable != unreadable) Fail("the index counts other unreadable lines than the parser");
  if ((result == SectionIndex::Result::Damaged) != (unreadable != 0)) Fail("damage found by one only");
  if (result != SectionIndex::Result::Indexed) return;

  std::vector<std::vector<std::string>> paths;
  std::vector<std::string> path;
  CollectPaths(whole, path, &paths);
  const auto read = WholeReader(bytes);
  for (const std::vector<std::string> &names : paths) {
    const Key *expected = Walk(whole, names);
    for (const std::vector<std::string> &asked : {names, OtherCase(names)}) {
      for (const bool withSubkeys : {false, true}) {
        Key part;
        if (!index.LoadKey(asked, withSubkeys, read, &part)) Fail("a key of an unchanged file was refused");
        const Key *got = Walk(part, asked);
        if (!got) Fail("a key the file holds is missing");
        if (!SameValues(*expected, *got)) Fail("a key's values differ");
        if (withSubkeys && !SameSubkeyNames(*expected, *got)) Fail("a key's subkeys differ");
      }
    }
    // A key the file does not hold, below one it does.
    std::vector<std::string> missing = names;
    missing.push_back("Missing Key");
    if (!expected->FindSubkey(missing.back())) {
      Key part;
      if (!index.LoadKey(missing, true, read, &part)) Fail("a missing key of an unchanged file was refused");
      if (Walk(part, missing)) Fail("a key the file does not hold came back");
    }
  }

  // The file changed in place after it was indexed: any answer but a crash.
  std::string changed(bytes);
  if (!changed.empty()) {
    changed[changed.size() / 2] ^= 0x5B;
    for (const std::vector<std::string> &names : paths) {
      Key part;
      index.LoadKey(names, true, WholeReader(changed), &part);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  Key first;
  const size_t unreadable = port::regfile::ParseRegFile(bytes, kRoot, &first);
  const std::string text = port::regfile::FormatRegFile(first, kRoot);
  Key second;
  if (port::regfile::ParseRegFile(text, kRoot, &second) != 0) Fail("the written text does not read");
  if (port::regfile::FormatRegFile(second, kRoot) != text) Fail("the written text reads differently");
  CheckIndex(bytes, first, unreadable);
  return 0;
}
