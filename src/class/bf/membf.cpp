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

MemBF::MemBF(void *handle, int32_t mode) : MemLeafBF("MemBF", kMemId, mode) {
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
  ApplyOpenMode();
}

MemBF::~MemBF() {
  TRACE_FRAME();
  CheckId();
  if (block_) {
    if (address_) port::MemUnlock(block_);
    if (closeMode_ == 1) port::MemFree(block_);
  }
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

// The block always holds one byte more than the size asked for, a zero
// that counts as the last data byte (so that a text kept in the block stays
// terminated); a later write at the old end covers it.
int16_t MemBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(size >= 0);
  if (bRefuseReadOnly("MemBF::sChSize")) return 1;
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
