#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "ap/ap.h"
#include "bf/membf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_gmem.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kMPId = {0x69BECB99, 0x3D81, 0x4A74, {0x80, 0x3A, 0x34, 0x67, 0x53, 0x7C, 0x44, 0x87}};
constexpr int64_t kMaxBlock = 0x7FFFFFFF;
// The least block a growth makes, so that the first small writes do not
// each move the data.
constexpr int64_t kMinBlock = 256;
// The pool refuses blocks above 160 MiB; a growth past this moves the data
// into a mapping of its own instead of falling back to exact steps, each of
// which would copy all the data.
constexpr int64_t kPoolMostMPBF = int64_t{128} << 20;

}  // namespace

MPBF::MPBF(void *block, int32_t mode) : MemLeafBF("MPBF", kMPId, mode) {
  TRACE_FRAME();
  if (!block) {
    block_ = static_cast<unsigned char *>(IAlloc_MP(mp_, 0, "MPBF::MPBF", __FILE__, __LINE__, kBucket_MP));
  } else {
    block_ = static_cast<unsigned char *>(block);
    size_ = lSize_MP(mp_, block);
  }
  capacity_ = exact_ = size_;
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
  ApplyOpenMode();
}

MPBF::~MPBF() {
  TRACE_FRAME();
  CheckId();
  if (map_) {
    // Nobody can hold a mapping: it goes with the file.
    port::MemUnlock(map_);
    port::MemFree(map_);
    return;
  }
  if (!block_) return;
  if (closeMode_ == 1) {
    Free_MP(mp_, block_);
  } else {
    Trim();
  }
}

bool MPBF::bGrowMapping(int64_t bytes) {
  if (!map_) {
    void *handle = port::MemAlloc(port::kMemMoveable, static_cast<size_t>(bytes));
    if (!handle) return false;
    auto *to = static_cast<unsigned char *>(port::MemLock(handle));
    if (!to) {
      port::MemFree(handle);
      return false;
    }
    std::memcpy(to, block_, static_cast<size_t>(std::min(exact_, capacity_)));
    Free_MP(mp_, block_);
    block_ = nullptr;
    map_ = handle;
    mapped_ = to;
  } else {
    port::MemUnlock(map_);
    const bool grown = port::MemReAlloc(map_, static_cast<size_t>(bytes), 0) != nullptr;
    mapped_ = static_cast<unsigned char *>(port::MemLock(map_));
    if (!grown) return false;
  }
  capacity_ = bytes;
  return true;
}

bool MPBF::bBackToPool() {
  // The pool says itself when the data is beyond its largest block.
  void *block = IAlloc_MP(mp_, static_cast<int32_t>(exact_), "MPBF::sQuery", __FILE__, __LINE__, 0);
  if (!block) {
    RegistErr_AP(ap_, 20606, "MPBF::sQuery");
    SetParmS_AP(ap_, "%1", name_.c_str());
    SetParmX_AP(ap_, "%2", exact_);
    SetParmS_AP(ap_, "%3", "Out of Memory");
    return false;
  }
  std::memcpy(block, mapped_, static_cast<size_t>(exact_));
  port::MemUnlock(map_);
  port::MemFree(map_);
  map_ = nullptr;
  mapped_ = nullptr;
  block_ = static_cast<unsigned char *>(block);
  capacity_ = exact_;
  return true;
}

bool MPBF::bReserve(int64_t capacity, bool geometric) {
  if (capacity > kMaxBlock) return false;
  if (capacity > capacity_) {
    // Spare room is a convenience: when the larger room cannot be had, the
    // exact one is tried before the growth fails.
    int64_t spare = geometric ? std::min(kMaxBlock, std::max({capacity, capacity_ * 2, kMinBlock})) : capacity;
    if (map_ || spare > kPoolMostMPBF) {
      if (!bGrowMapping(spare) && (spare == capacity || !bGrowMapping(capacity))) return false;
      ++growths_;
      exact_ = std::max(exact_, capacity);
      return true;
    }
    void *moved = block_;
    int16_t errors = sNumErrors_AP(ap_);
    bool grown = spare > capacity && IRealloc_MP(mp_, &moved, static_cast<int32_t>(spare), 0) == 0;
    if (!grown && spare > capacity) sClearErrTo_AP(ap_, errors);
    if (!grown) {
      if (IRealloc_MP(mp_, &moved, static_cast<int32_t>(capacity), 0) != 0) return false;
      spare = capacity;
    }
    block_ = static_cast<unsigned char *>(moved);
    capacity_ = spare;
    ++growths_;
  }
  exact_ = std::max(exact_, capacity);
  return true;
}

void MPBF::Trim() {
  if (map_ || !block_ || capacity_ <= exact_) return;
  void *moved = block_;
  int16_t errors = sNumErrors_AP(ap_);
  // A block that cannot shrink keeps its spare room; its bytes are intact.
  if (IRealloc_MP(mp_, &moved, static_cast<int32_t>(exact_), 0) != 0) {
    sClearErrTo_AP(ap_, errors);
    return;
  }
  block_ = static_cast<unsigned char *>(moved);
  capacity_ = exact_;
}

int16_t MPBF::sQuery(const char *key, void *argument) {
  CheckId();
  Assert_SYS(key != nullptr);
  if (stricmp_SYS(key, "EXIST_MP") == 0) return 1;
  if (stricmp_SYS(key, bf_keys::kMPHandle) == 0) {
    Assert_SYS(argument != nullptr);
    if (map_ && !bBackToPool()) {
      *static_cast<void **>(argument) = nullptr;
      return 0;
    }
    Trim();
    *static_cast<void **>(argument) = block_;
    return 1;
  }
  if (stricmp_SYS(key, bf_keys::kEnlarge) == 0) {
    Assert_SYS(argument != nullptr);
    int64_t amount = *static_cast<const int64_t *>(argument);
    // Room only: a failure shows at the write that needs it.
    if (amount > 0 && amount <= kMaxBlock) {
      int16_t errors = sNumErrors_AP(ap_);
      if (!bReserve(size_ + amount, false)) sClearErrTo_AP(ap_, errors);
    }
    return 0;
  }
  if (stricmp_SYS(key, bf_keys::kGrowths) == 0) {
    Assert_SYS(argument != nullptr);
    *static_cast<int64_t *>(argument) = growths_;
    return 1;
  }
  return 0;
}

// The block grows geometrically and never shrinks below the largest size
// asked for; the data's size is exactly the one given.
int16_t MPBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  if (bRefuseReadOnly("MPBF::sChSize")) return 1;
  if (size < 0 || !bReserve(size, true)) {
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
