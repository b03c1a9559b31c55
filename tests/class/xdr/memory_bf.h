// A byte file over a string in memory, for the serialisation tests and the
// fuzz harness: every read, write and seek is counted, and a write limit
// makes writes fail from a given size on.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bf/bf.h"
#include "bf/bfobj.h"

class MemoryLeafTest : public IBFInterface {
public:
  explicit MemoryLeafTest(std::string *bytes) : bytes_(bytes) {}
  void Destroy() override { delete this; }
  void SetCloseMode(int32_t) override {}
  int16_t sChSize(int64_t size) override {
    bytes_->resize(static_cast<size_t>(size));
    return 0;
  }
  const char *pcCoreName() override { return "memory"; }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  int32_t lRead(void *buffer, int32_t count) override {
    ++reads;
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes_->size()) - position_));
    if (n > 0) std::memcpy(buffer, bytes_->data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int16_t sCommit() override { return 0; }
  int16_t sDiscard() override { return 0; }
  int64_t xSeek(int64_t offset, int32_t origin) override {
    ++seeks;
    if (origin == 2 && endRefusals > 0) {
      --endRefusals;
      return -1;
    }
    int64_t base = origin == 2 ? static_cast<int64_t>(bytes_->size()) : origin == 1 ? position_ : 0;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int16_t sFlush() override { return 0; }
  int16_t bQueryWrite() override { return 1; }
  int16_t bQueryRead() override { return 1; }
  int16_t sQuery(const char *key, void *argument) override {
    if (std::string(key) == "BF_ENLARGE") enlargements.push_back(*static_cast<int64_t *>(argument));
    return 0;
  }
  const char *pcName() override { return "memory"; }
  int64_t xTell() override { return position_; }
  int32_t lWrite(const void *buffer, int32_t count) override {
    ++writes;
    writeSizes.push_back(count);
    int64_t room = std::max<int64_t>(0, writeLimit - position_);
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count, room));
    if (bytes_->size() < static_cast<size_t>(position_ + n)) bytes_->resize(static_cast<size_t>(position_ + n));
    if (n > 0) std::memcpy(bytes_->data() + position_, buffer, static_cast<size_t>(n));
    position_ += n;
    return n;
  }

  int reads = 0, writes = 0, seeks = 0;
  std::vector<int32_t> writeSizes;
  std::vector<int64_t> enlargements;
  int64_t writeLimit = INT64_MAX;
  // Seeks to the end refused, from the next one on.  A decoder whose seek
  // to the end is refused does not copy the file ahead and reads it field
  // by field; later users of the end (a stream's tail) are not affected.
  int endRefusals = 0;

private:
  std::string *bytes_;
  int64_t position_ = 0;
};

// The byte file; Destroy() it when done.  leaf, when given, receives the
// leaf for its counters.
inline IBF *MemoryBF(AP *ap, std::string *bytes, MemoryLeafTest **leaf = nullptr) {
  auto *l = new MemoryLeafTest(bytes);
  if (leaf) *leaf = l;
  return new BF(ap, IBFInterface::ipWrap(l));
}
