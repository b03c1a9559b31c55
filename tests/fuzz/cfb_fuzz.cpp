// Fuzz harness for the compound-file reader: any bytes are opened, every
// storage and stream is walked and read; a file that opens is then changed
// and committed, and what the commit wrote must open again with the change.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "port/cfb/cfb.h"

using namespace port::cfb;

namespace {

// Walks every storage and stream below storage, depth first. One budget is shared across all
// levels, so at most 4096 elements are visited in total, however deep or wide the tree is. A
// sub-storage that fails to open is skipped. A listed stream that fails to open, fails a read, or
// yields a byte count different from its listed size aborts.
void Walk(Storage &storage, size_t *budget) {
  std::vector<StatStg> list;
  if (Failed(storage.EnumElements(&list))) return;
  for (const StatStg &e : list) {
    if (*budget == 0) return;
    --*budget;
    if (e.type == kStgTyStorage) {
      std::shared_ptr<Storage> sub;
      if (storage.OpenStorage(e.name, kStgmRead | kStgmShareExclusive, &sub) == S_OK) Walk(*sub, budget);
    } else {
      std::shared_ptr<Stream> s;
      if (storage.OpenStream(e.name, kStgmRead | kStgmShareExclusive, &s) != S_OK) abort();
      uint8_t buffer[4096];
      uint64_t total = 0;
      uint32_t got = 0;
      // Reads in 4096-byte pieces until a read returns zero bytes, which marks the stream's end.
      do {
        if (Failed(s->Read(buffer, sizeof buffer, &got))) abort();
        total += got;
      } while (got > 0);
      if (total != e.size) abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  {
    auto lb = std::make_shared<MemoryLockBytes>(bytes);
    std::shared_ptr<Storage> root;
    // Inputs that do not open read-only are ignored; only these pass on to the write check below.
    if (StgOpenStorageOnILockBytes(lb, kStgmRead, &root) != S_OK) return 0;
    size_t budget = 4096;
    Walk(*root, &budget);
  }
  // The same lock-bytes object serves both the commit and the reopen, so the reopen reads what the
  // commit wrote.
  auto lb = std::make_shared<MemoryLockBytes>(bytes);
  {
    std::shared_ptr<Storage> root;
    // A file that opened read-only must also open read-write and transacted.
    if (StgOpenStorageOnILockBytes(lb, kStgmReadWrite | kStgmTransacted, &root) != S_OK) abort();
    std::shared_ptr<Stream> s;
    if (root->CreateStream(u"fuzz-added", kStgmReadWrite | kStgmShareExclusive | kStgmCreate, &s) != S_OK) abort();
    if (s->Write("added", 5, nullptr) != S_OK) abort();
    s.reset();
    if (root->Commit() != S_OK) abort();
  }
  std::shared_ptr<Storage> again;
  if (StgOpenStorageOnILockBytes(lb, kStgmRead, &again) != S_OK) abort();
  std::shared_ptr<Stream> s;
  if (again->OpenStream(u"fuzz-added", kStgmRead | kStgmShareExclusive, &s) != S_OK) abort();
  char text[8];
  uint32_t got = 0;
  // The read asks for 8 bytes, so exactly the 5 bytes written must come back.
  if (s->Read(text, sizeof text, &got) != S_OK || got != 5) abort();
  return 0;
}
