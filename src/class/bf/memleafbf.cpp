// The calls both memory leaves share: reading, moving and writing within the
// data; only growing the block is the leaf's own.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/membf.h"
#include "sys/sys.h"

MemLeafBF::MemLeafBF(const char *className, const ClassId_BF &id, int32_t mode)
    : ZovBase(className), className_(className), expectedId_(&id), mode_(mode), id_(id) {}

// expectedId_ points at the id the leaf passed in, so that id must outlive the leaf.
void MemLeafBF::CheckId() const { Assert_SYS(id_ == *expectedId_); }
void MemLeafBF::Destroy() { delete this; }
void MemLeafBF::SetCloseMode(int32_t mode) { closeMode_ = mode; }
IBFInterfacePtr MemLeafBF::ipGetChild() { return IBFInterfacePtr(); }

std::string MemLeafBF::Where(const char *member) const { return std::string(className_) + "::" + member; }

void MemLeafBF::ApplyOpenMode() {
  // Append places the position at the end; the two write modes set the size to 0, so the old bytes
  // can no longer be read although the block keeps them.
  if (mode_ == kAppendOnly_BF) {
    position_ = size_;
  } else if (mode_ == kWriteNew_BF || mode_ == kWriteOnly_BF) {
    size_ = 0;
  }
}

bool MemLeafBF::bRefuseReadOnly(const char *function) {
  if (mode_ != kReadOnly_BF) return false;
  RegistErr_AP(ap_, 20609, function);
  SetParmS_AP(ap_, "%1", name_.c_str());
  return true;
}

const char *MemLeafBF::pcCoreName() {
  CheckId();
  return "";
}

const char *MemLeafBF::pcName() {
  CheckId();
  return name_.c_str();
}

int32_t MemLeafBF::lRead(void *buffer, int32_t count) {
  CheckId();
  // Clamps count to the bytes between position and size, never below 0; with size 10, position 8
  // and count 5 it copies 2.
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size_ - position_));
  if (n > 0) std::memcpy(buffer, pcBytes() + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int16_t MemLeafBF::sCommit() {
  CheckId();
  return 0;
}
int16_t MemLeafBF::sDiscard() {
  CheckId();
  return 0;
}
int16_t MemLeafBF::sFlush() {
  CheckId();
  return 0;
}

int64_t MemLeafBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  // Origin 0 counts from the start, 1 from the position, 2 from the end, and any other origin
  // targets 0; the end itself is allowed, and a failure leaves the position unchanged.
  int64_t target = origin == 0 ? offset : origin == 1 ? position_ + offset : origin == 2 ? size_ + offset : 0;
  if (target < 0 || target > size_) {
    RegistErr_AP(ap_, 20601, Where("xSeek").c_str());
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", offset);
    SetParmI_AP(ap_, "%3", static_cast<int16_t>(origin));
    SetParmS_AP(ap_, "%4", "Beyond Range");
    return -1;
  }
  position_ = target;
  return position_;
}

int16_t MemLeafBF::bQueryWrite() {
  CheckId();
  return mode_ == kReadOnly_BF ? 0 : 1;
}

int16_t MemLeafBF::bQueryRead() {
  CheckId();
  return mode_ == kWriteOnly_BF || mode_ == kAppendOnly_BF ? 0 : 1;
}

int64_t MemLeafBF::xTell() {
  CheckId();
  return position_;
}

int32_t MemLeafBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (bRefuseReadOnly(Where("lWrite").c_str())) return -1;
  if (count <= 0) return 0;
  // Growth goes through the leaf's own sChSize, which may leave the size above position + count
  // (MemBF adds its zero byte); pcBytes is read only afterwards because growth can move the bytes.
  if (position_ + count > size_ && sChSize(position_ + count) != 0) return -1;
  std::memcpy(pcBytes() + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}
