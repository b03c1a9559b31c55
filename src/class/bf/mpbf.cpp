#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "ap/ap.h"
#include "bf/membf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kMPId = {0x69BECB99, 0x3D81, 0x4A74, {0x80, 0x3A, 0x34, 0x67, 0x53, 0x7C, 0x44, 0x87}};
constexpr int64_t kMaxBlock = 0x7FFFFFFF;

}  // namespace

MPBF::MPBF(void *block, int32_t mode) : ZovBase("MPBF"), mode_(mode), id_(kMPId) {
  TRACE_FRAME();
  if (!block) {
    block_ = static_cast<unsigned char *>(IAlloc_MP(mp_, 0, "MPBF::MPBF", __FILE__, __LINE__, kBucket_MP));
  } else {
    block_ = static_cast<unsigned char *>(block);
    size_ = lSize_MP(mp_, block);
  }
  capacity_ = size_;
  char text[48];
  snprintf_GS(text, sizeof text, "MP=%" PRIxPTR, reinterpret_cast<uintptr_t>(block_));
  name_ = text;
  if (!block_) {
    RegistErr_AP(ap_, 21934, "MPBF::MPBF");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmS_AP(ap_, "%2", pcModeName_BF(mode_));
    SetParmS_AP(ap_, "%3", "Invalid MP Block");
    word_ = 1;
    return;
  }
  if (mode_ == kAppendOnly_BF) {
    position_ = size_;
  } else if (mode_ == kWriteNew_BF || mode_ == kWriteOnly_BF) {
    size_ = 0;
  }
}

MPBF::~MPBF() {
  TRACE_FRAME();
  CheckId();
  if (closeMode_ == 1 && block_) Free_MP(mp_, block_);
}

void MPBF::CheckId() const { Assert_SYS(id_ == kMPId); }
void MPBF::Destroy() { delete this; }
void MPBF::SetCloseMode(int32_t mode) { closeMode_ = mode; }
IBFInterfacePtr MPBF::ipGetChild() { return IBFInterfacePtr(); }

const char *MPBF::pcCoreName() {
  CheckId();
  return "";
}

const char *MPBF::pcName() {
  CheckId();
  return name_.c_str();
}

int32_t MPBF::lRead(void *buffer, int32_t count) {
  CheckId();
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size_ - position_));
  if (n > 0) std::memcpy(buffer, block_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int16_t MPBF::sCommit() {
  CheckId();
  return 0;
}
int16_t MPBF::sDiscard() {
  CheckId();
  return 0;
}
int16_t MPBF::sFlush() {
  CheckId();
  return 0;
}

int64_t MPBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  int64_t target = origin == 0 ? offset : origin == 1 ? position_ + offset : origin == 2 ? size_ + offset : 0;
  if (target < 0 || target > size_) {
    RegistErr_AP(ap_, 20601, "MPBF::xSeek");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", offset);
    SetParmI_AP(ap_, "%3", static_cast<int16_t>(origin));
    SetParmS_AP(ap_, "%4", "Beyond Range");
    return -1;
  }
  position_ = target;
  return position_;
}

int16_t MPBF::bQueryWrite() {
  CheckId();
  return mode_ == kReadOnly_BF ? 0 : 1;
}

int16_t MPBF::bQueryRead() {
  CheckId();
  return mode_ == kWriteOnly_BF || mode_ == kAppendOnly_BF ? 0 : 1;
}

bool MPBF::bReserve(int64_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > kMaxBlock) return false;
  void *moved = block_;
  if (IRealloc_MP(mp_, &moved, static_cast<int32_t>(capacity), 0) != 0) return false;
  block_ = static_cast<unsigned char *>(moved);
  capacity_ = capacity;
  return true;
}

int16_t MPBF::sQuery(const char *key, void *argument) {
  CheckId();
  Assert_SYS(key != nullptr);
  if (stricmp_SYS(key, "EXIST_MP") == 0) return 1;
  if (stricmp_SYS(key, bf_keys::kMPHandle) == 0) {
    Assert_SYS(argument != nullptr);
    *static_cast<void **>(argument) = block_;
    return 1;
  }
  if (stricmp_SYS(key, bf_keys::kEnlarge) == 0) {
    Assert_SYS(argument != nullptr);
    int64_t amount = *static_cast<const int64_t *>(argument);
    // Room only: a failure shows at the write that needs it.
    if (amount > 0 && amount <= kMaxBlock) {
      int16_t errors = sNumErrors_AP(ap_);
      if (!bReserve(size_ + amount)) sClearErrTo_AP(ap_, errors);
    }
    return 0;
  }
  return 0;
}

int64_t MPBF::xTell() {
  CheckId();
  return position_;
}

int32_t MPBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (mode_ == kReadOnly_BF) {
    RegistErr_AP(ap_, 20609, "MPBF::lWrite");
    SetParmS_AP(ap_, "%1", name_.c_str());
    return -1;
  }
  if (count <= 0) return 0;
  if (position_ + count > size_ && sChSize(position_ + count) != 0) return -1;
  std::memcpy(block_ + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

// The block grows to exactly the size needed and never shrinks.
int16_t MPBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  if (mode_ == kReadOnly_BF) {
    RegistErr_AP(ap_, 20609, "MPBF::sChSize");
    SetParmS_AP(ap_, "%1", name_.c_str());
    return 1;
  }
  if (size < 0 || !bReserve(size)) {
    RegistErr_AP(ap_, 20606, "MPBF::sChSize");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", size);
    SetParmS_AP(ap_, "%3", "Out of Memory");
    return 1;
  }
  size_ = size;
  position_ = std::min(position_, size_);
  return 0;
}
