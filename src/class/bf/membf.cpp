#include "bf/membf.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_gmem.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kMemId = {0x78C8CE0A, 0xB009, 0x4DAF, {0x82, 0x4A, 0x5C, 0x52, 0xF9, 0xBE, 0x5A, 0x38}};
// A block holds at most what a signed 32-bit size can express.
constexpr int64_t kMaxBlock = 0x7FFFFFFF;

}  // namespace

MemBF::MemBF(void *handle, int32_t mode) : ZovBase("MemBF"), mode_(mode), id_(kMemId) {
  TRACE_FRAME();
  bool created = handle == nullptr;
  if (created) {
    block_ = port::MemAlloc(port::kMemMoveable | port::kMemZeroInit, 10);
  } else {
    block_ = handle;
    size_ = static_cast<int64_t>(port::MemSize(handle));
  }
  char hex[32];
  int32_t value = static_cast<int32_t>(reinterpret_cast<uintptr_t>(block_));
  sFormatStr_GS(hex, sizeof hex, &value, kLong_GS, 6, 0);
  name_ = std::string("MEMORY=") + hex;
  auto fail = [&](const char *why) {
    RegistErr_AP(ap_, 21934, "MemBF::MemBF");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmS_AP(ap_, "%2", pcModeName_BF(mode_));
    SetParmS_AP(ap_, "%3", why);
    word_ = 1;
  };
  // A handle that is not a live block reports size 0 and cannot be locked.
  if (!block_) {
    fail("Invalid Memory");
    return;
  }
  address_ = static_cast<unsigned char *>(port::MemLock(block_));
  if (!address_) {
    // A block made here and unusable goes back at once.
    if (created) port::MemFree(block_);
    block_ = nullptr;
    fail("Unable To Lock");
    return;
  }
  // A terminating zero byte of a block handed in is not data.
  if (!created && size_ >= 1 && address_[size_ - 1] == 0) --size_;
  if (mode_ == kAppendOnly_BF) {
    position_ = size_;
  } else if (mode_ == kWriteNew_BF || mode_ == kWriteOnly_BF) {
    size_ = 0;
  }
}

MemBF::~MemBF() {
  TRACE_FRAME();
  CheckId();
  if (block_) {
    if (address_) port::MemUnlock(block_);
    if (closeMode_ == 1) port::MemFree(block_);
  }
}

void MemBF::CheckId() const { Assert_SYS(id_ == kMemId); }
void MemBF::Destroy() { delete this; }
void MemBF::SetCloseMode(int32_t mode) { closeMode_ = mode; }
IBFInterfacePtr MemBF::ipGetChild() { return IBFInterfacePtr(); }

const char *MemBF::pcCoreName() {
  CheckId();
  return "";
}

const char *MemBF::pcName() {
  CheckId();
  return name_.c_str();
}

int32_t MemBF::lRead(void *buffer, int32_t count) {
  CheckId();
  int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, size_ - position_));
  if (n > 0) std::memcpy(buffer, address_ + position_, static_cast<size_t>(n));
  position_ += n;
  return static_cast<int32_t>(n);
}

int16_t MemBF::sCommit() {
  CheckId();
  return 0;
}
int16_t MemBF::sDiscard() {
  CheckId();
  return 0;
}
int16_t MemBF::sFlush() {
  CheckId();
  return 0;
}

int64_t MemBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  int64_t target = origin == 0 ? offset : origin == 1 ? position_ + offset : origin == 2 ? size_ + offset : 0;
  if (target < 0 || target > size_) {
    RegistErr_AP(ap_, 20601, "MemBF::xSeek");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", offset);
    SetParmI_AP(ap_, "%3", static_cast<int16_t>(origin));
    SetParmS_AP(ap_, "%4", "Beyond Range");
    return -1;
  }
  position_ = target;
  return position_;
}

int16_t MemBF::bQueryWrite() {
  CheckId();
  return mode_ == kReadOnly_BF ? 0 : 1;
}

int16_t MemBF::bQueryRead() {
  CheckId();
  return mode_ == kWriteOnly_BF || mode_ == kAppendOnly_BF ? 0 : 1;
}

int16_t MemBF::sQuery(const char *key, void *argument) {
  CheckId();
  Assert_SYS(key != nullptr);
  if (stricmp_SYS(key, "EXIST_MEM") == 0) return 1;
  if (stricmp_SYS(key, bf_keys::kMemoryHandle) == 0) {
    Assert_SYS(argument != nullptr);
    *static_cast<void **>(argument) = block_;
    return 1;
  }
  return 0;
}

int64_t MemBF::xTell() {
  CheckId();
  return position_;
}

int32_t MemBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (mode_ == kReadOnly_BF) {
    RegistErr_AP(ap_, 20609, "MemBF::lWrite");
    SetParmS_AP(ap_, "%1", name_.c_str());
    return -1;
  }
  if (count <= 0) return 0;
  if (position_ + count > size_ && sChSize(position_ + count) != 0) return -1;
  std::memcpy(address_ + position_, buffer, static_cast<size_t>(count));
  position_ += count;
  return count;
}

// The block always holds one byte more than the size asked for, a zero
// that counts as the last data byte (so that a text kept in the block stays
// terminated); a later write at the old end covers it.
int16_t MemBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(size >= 0);
  if (mode_ == kReadOnly_BF) {
    RegistErr_AP(ap_, 20609, "MemBF::sChSize");
    SetParmS_AP(ap_, "%1", name_.c_str());
    return 1;
  }
  auto fail = [&](const char *why) -> int16_t {
    RegistErr_AP(ap_, 20606, "MemBF::sChSize");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", size + 1);
    SetParmS_AP(ap_, "%3", why);
    return 1;
  };
  if (size + 1 > kMaxBlock) return fail("Out of Memory");
  port::MemUnlock(block_);
  void *moved = port::MemReAlloc(block_, static_cast<size_t>(size + 1), 0);
  unsigned char *address = static_cast<unsigned char *>(port::MemLock(block_));
  if (!address) {
    // The block can no longer be reached: the layer holds no data any more.
    address_ = nullptr;
    size_ = position_ = 0;
    return fail("Unable to Lock");
  }
  address_ = address;
  if (!moved) return fail("Out of Memory");
  address_[size] = 0;
  size_ = size + 1;
  position_ = std::min(position_, size_);
  return 0;
}
