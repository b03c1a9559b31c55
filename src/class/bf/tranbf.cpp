#include "bf/tranbf.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ma/ma.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kTranId = {0x93E462A9, 0x7BE4, 0x4766, {0xAB, 0xDB, 0x3F, 0x03, 0xCF, 0x2C, 0x54, 0x28}};

int32_t PagesFor(int64_t size) {
  int64_t pages = (size + TranBF::kPage - 1) / TranBF::kPage;
  return static_cast<int32_t>(std::max<int64_t>(1, pages));
}

}  // namespace

TranBF::TranBF(const IBFInterfacePtr &child) : ZovBase("TranBF"), child_(child), id_(kTranId) {
  TRACE_FRAME();
  if (child_->sQuery(bf_keys::kExistTran, nullptr) != 0) {
    word_ = 1;
    return;
  }
  store_ = hCreat_MA(ap_, 1);
  if (!store_) {
    word_ = 1;
    return;
  }
  position_ = child_->xTell();
  if (child_->xSeek(0, 2) == -1) {
    word_ = 1;
    return;
  }
  committed_ = valid_ = size_ = child_->xTell();
  if (size_ < 0) {
    word_ = 1;
    return;
  }
  if (position_ < 0 || position_ > size_) position_ = 0;
  if (sResizeTable(PagesFor(size_), kChild) != 0) {
    word_ = 1;
    return;
  }
  SetReconnect(1);
}

TranBF::~TranBF() {
  TRACE_FRAME();
  CheckId();
  if (word_ == 0) sCommit();
  if (store_) Destr_MA(store_);
  if (table_) Free_MP(mp_, table_);
  child_.reset();
}

void TranBF::CheckId() const { Assert_SYS(id_ == kTranId); }

void TranBF::SetReconnect(uint8_t flag) { child_->sQuery(bf_keys::kSupportReconnect, &flag); }

int16_t TranBF::sResizeTable(int32_t count, int32_t fill) {
  if (count < 1 || count > INT32_MAX / static_cast<int32_t>(sizeof(int32_t))) return 1;
  int32_t bytes = count * static_cast<int32_t>(sizeof(int32_t));
  int32_t kept = table_ ? std::min(pageCount_, count) : 0;
  void *block = table_;
  if (!block) {
    block = IAlloc_MP(mp_, bytes, "TranBF::sResizeTable", __FILE__, __LINE__, 0);
    if (!block) return 1;
  } else if (IRealloc_MP(mp_, &block, bytes, 0) != 0) {
    return 1;
  }
  table_ = static_cast<int32_t *>(block);
  for (int32_t p = kept; p < count; ++p) table_[p] = fill;
  pageCount_ = count;
  return 0;
}

void TranBF::Destroy() { delete this; }
void TranBF::SetCloseMode(int32_t mode) { child_->SetCloseMode(mode); }
const char *TranBF::pcCoreName() { return child_->pcCoreName(); }
const char *TranBF::pcName() { return child_->pcName(); }
IBFInterfacePtr TranBF::ipGetChild() { return child_; }
int16_t TranBF::bQueryWrite() { return 1; }
int16_t TranBF::bQueryRead() { return 1; }
int16_t TranBF::sFlush() { return child_->sFlush(); }

bool TranBF::bReadChild(int64_t offset, void *buffer, int32_t count) {
  if (child_->xSeek(offset, 0) == -1) return false;
  int32_t got = child_->lRead(buffer, count);
  if (got == count) return true;
  if (got != -1) {
    // The committed bytes are no longer all there: the file was cut.
    TRACE_FRAME();
    ShortRead_BF(ap_, "TranBF::bReadChild", pcName(), count, got);
  }
  return false;
}

int64_t TranBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  Assert_SYS(origin >= 0 && origin <= 2);
  int64_t target = origin == 0 ? offset : (origin == 1 ? position_ + offset : size_ + offset);
  if ((origin == 1 && position_ < 0) || target < 0 || target > size_) {
    TRACE_FRAME();
    SeekOutOfRange_BF(ap_, "TranBF::xSeek", pcName(), offset, origin);
    position_ = -1;
    return -1;
  }
  position_ = target;
  return target;
}

int64_t TranBF::xTell() {
  CheckId();
  return position_;
}

int16_t TranBF::sChSize(int64_t size) {
  CheckId();
  if (size < 0) return 1;
  int32_t pages = PagesFor(size);
  if (pages != pageCount_ && sResizeTable(pages, kZeros) != 0) return 1;
  if (size < valid_) valid_ = size;
  size_ = size;
  int32_t tail = static_cast<int32_t>(size % kPage);
  int32_t last = pageCount_ - 1;
  if (tail != 0 && table_[last] >= 0) {
    auto *page = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(table_[last])));
    std::memset(page + tail, 0, static_cast<size_t>(kPage - tail));
    UnLockElem_MA(store_, static_cast<uint32_t>(table_[last]), 1);
  }
  return 0;
}

int32_t TranBF::lRead(void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (position_ < 0) {
    TRACE_FRAME();
    SeekOutOfRange_BF(ap_, "TranBF::lRead", pcName(), position_, 1);
    return -1;
  }
  if (position_ >= size_ || count <= 0) return 0;
  int64_t left = std::min<int64_t>(count, size_ - position_);
  auto *out = static_cast<uint8_t *>(buffer);
  int32_t done = 0;
  while (left > 0) {
    int32_t page = static_cast<int32_t>(position_ / kPage);
    int32_t offset = static_cast<int32_t>(position_ % kPage);
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, kPage - offset));
    int32_t entry = table_[page];
    if (entry == kZeros) {
      std::memset(out + done, 0, static_cast<size_t>(chunk));
    } else if (entry == kChild) {
      std::memset(out + done, 0, static_cast<size_t>(chunk));
      int64_t fromChild = std::min<int64_t>(chunk, valid_ - position_);
      if (fromChild > 0 && !bReadChild(position_, out + done, static_cast<int32_t>(fromChild))) return -1;
    } else {
      auto *element = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(entry)));
      std::memcpy(out + done, element + offset, static_cast<size_t>(chunk));
      UnLockElem_MA(store_, static_cast<uint32_t>(entry), 0);
    }
    position_ += chunk;
    done += chunk;
    left -= chunk;
  }
  return done;
}

int32_t TranBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (position_ < 0) {
    TRACE_FRAME();
    SeekOutOfRange_BF(ap_, "TranBF::lWrite", pcName(), position_, 1);
    return -1;
  }
  if (count <= 0) return 0;
  if (position_ + count > size_ && sChSize(position_ + count) != 0) return -1;
  const auto *in = static_cast<const uint8_t *>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t page = static_cast<int32_t>(position_ / kPage);
    int32_t offset = static_cast<int32_t>(position_ % kPage);
    int32_t chunk = std::min(count - done, kPage - offset);
    int32_t entry = table_[page];
    uint8_t *element;
    if (entry < 0) {
      // Copy on first write.
      if (ReDim_MA(store_, static_cast<uint32_t>(used_) + 1) != 0) return -1;
      element = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(used_)));
      std::memset(element, 0, kPage);
      int64_t start = static_cast<int64_t>(page) * kPage;
      int64_t fromChild = std::min<int64_t>(kPage, valid_ - start);
      if (entry == kChild && fromChild > 0 && !bReadChild(start, element, static_cast<int32_t>(fromChild))) {
        UnLockElem_MA(store_, static_cast<uint32_t>(used_), 0);
        return -1;
      }
      entry = table_[page] = used_++;
    } else {
      element = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(entry)));
    }
    std::memcpy(element + offset, in + done, static_cast<size_t>(chunk));
    UnLockElem_MA(store_, static_cast<uint32_t>(entry), 1);
    position_ += chunk;
    done += chunk;
  }
  return done;
}

int16_t TranBF::sCommit() {
  TRACE_FRAME();
  CheckId();
  if (!child_->bQueryWrite() || child_->sQuery(bf_keys::kInvalidFile, nullptr) != 0) return 0;
  SetReconnect(0);
  int16_t status = 0;
  if (child_->sChSize(size_) != 0) {
    status = 1;
  } else {
    committed_ = valid_ = size_;
    for (int32_t page = 0; page < pageCount_ && status == 0; ++page) {
      int32_t entry = table_[page];
      if (entry < 0) continue;
      int64_t start = static_cast<int64_t>(page) * kPage;
      int64_t count = std::min<int64_t>(kPage, committed_ - start);
      if (count <= 0) continue;
      auto *element = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(entry)));
      bool ok = child_->xSeek(start, 0) != -1 && child_->lWrite(element, static_cast<int32_t>(count)) == count;
      UnLockElem_MA(store_, static_cast<uint32_t>(entry), 0);
      if (!ok) status = 1;
    }
    // A commit is made permanent: the bytes are handed to the storage.
    if (status == 0 && child_->sFlush() != 0) status = 1;
  }
  SetReconnect(1);
  return status;
}

int16_t TranBF::sDiscard() {
  TRACE_FRAME();
  CheckId();
  if (child_->sQuery(bf_keys::kInvalidFile, nullptr) != 0) return 0;
  if (sResizeTable(PagesFor(committed_), kChild) != 0) return 1;
  if (ReDim_MA(store_, 1) != 0) return 1;
  used_ = 0;
  for (int32_t p = 0; p < pageCount_; ++p) table_[p] = kChild;
  size_ = valid_ = committed_;
  position_ = 0;
  return 0;
}

int16_t TranBF::bModified() {
  TRACE_FRAME();
  CheckId();
  uint8_t scratch[kPage];
  for (int32_t page = 0; page < pageCount_; ++page) {
    int32_t entry = table_[page];
    int64_t start = static_cast<int64_t>(page) * kPage;
    if (entry < 0 || start >= committed_) continue;
    int32_t count = static_cast<int32_t>(std::min<int64_t>(kPage, committed_ - start));
    if (!bReadChild(start, scratch, count)) return 0;
    auto *element = static_cast<uint8_t *>(pLockElem_MA(store_, static_cast<uint32_t>(entry)));
    bool differs = std::memcmp(scratch, element, static_cast<size_t>(count)) != 0;
    UnLockElem_MA(store_, static_cast<uint32_t>(entry), 0);
    if (differs) return 1;
  }
  return 0;
}

int16_t TranBF::sQuery(const char *key, void *argument) {
  Assert_SYS(key != nullptr);
  CheckId();
  if (stricmp_SYS(key, bf_keys::kExistTran) == 0) return 1;
  if (stricmp_SYS(key, bf_keys::kTranModified) == 0) return bModified();
  if (stricmp_SYS(key, bf_keys::kTranChangesLost) == 0) return child_->bQueryWrite() ? 0 : 1;
  return child_->sQuery(key, argument);
}

IBFInterfacePtr IBFInterface::ipCreateTran(const IBFInterfacePtr &child) {
  TRACE_FRAME();
  Assert_SYS(child.get() != nullptr);
  auto *layer = new TranBF(child);
  if (layer->iStatus() != 0) {
    layer->Destroy();
    return IBFInterfacePtr();
  }
  return ipWrap(layer);
}
