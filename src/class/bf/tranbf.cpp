#include "bf/tranbf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "ap/ap.h"
#include "gs/gs.h"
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
  FreeSlabs();
  FreeLent();
  if (table_) Free_MP(mp_, table_);
  child_.reset();
}

void TranBF::CheckId() const { Assert_SYS(id_ == kTranId); }

void TranBF::SetReconnect(uint8_t flag) { child_->sQuery(bf_keys::kSupportReconnect, &flag); }

namespace {

// Grows *block of *capacity elements of size bytes to hold at least count,
// by doubling, so that a file growing a page at a time moves its tables a
// logarithmic number of times.  0 success, 1 failure (the block stays).
int16_t GrowBlock(MP *mp, void **block, int32_t *capacity, int32_t count, int32_t size, const char *function) {
  if (count <= *capacity) return 0;
  const int32_t most = INT32_MAX / size;
  if (count > most) return 1;
  int32_t wanted = *capacity > most / 2 ? most : std::max(count, std::max(*capacity * 2, 16));
  void *grown = *block;
  if (!grown) {
    grown = IAlloc_MP(mp, wanted * size, function, __FILE__, __LINE__, 0);
    if (!grown) return 1;
  } else if (IRealloc_MP(mp, &grown, wanted * size, 0) != 0) {
    return 1;
  }
  *block = grown;
  *capacity = wanted;
  return 0;
}

}  // namespace

int16_t TranBF::sResizeTable(int32_t count, int32_t fill) {
  if (count < 1) return 1;
  int32_t kept = table_ ? std::min(pageCount_, count) : 0;
  for (int32_t p = kept; p < pageCount_; ++p) ReleaseLent(table_[p]);
  void *block = table_;
  if (GrowBlock(mp_, &block, &tableCapacity_, count, static_cast<int32_t>(sizeof(int32_t)), "TranBF::sResizeTable") != 0)
    return 1;
  table_ = static_cast<int32_t *>(block);
  for (int32_t p = kept; p < count; ++p) table_[p] = fill;
  pageCount_ = count;
  return 0;
}

int16_t TranBF::sReservePage() {
  if (used_ / kSlabPages < slabCount_) return 0;
  void *block = slabs_;
  if (GrowBlock(mp_, &block, &slabCapacity_, slabCount_ + 1, static_cast<int32_t>(sizeof(uint8_t *)), "TranBF::sReservePage") != 0)
    return 1;
  slabs_ = static_cast<uint8_t **>(block);
  // Each page of a slab is written whole when it is first used (the
  // caller's bytes, the child's, zeros), and no page is read before, so the
  // pool's fill would only be overwritten.
  void *slab = IAlloc_MP(mp_, kSlabPages * kPage, "TranBF::sReservePage", __FILE__, __LINE__, kNoFill_MP);
  if (!slab) return 1;
  slabs_[slabCount_++] = static_cast<uint8_t *>(slab);
  return 0;
}

void TranBF::FreeLent() {
  if (lent_) Free_MP(mp_, lent_);
  lent_ = nullptr;
  lentCount_ = lentCapacity_ = 0;
  std::vector<std::shared_ptr<const void>>().swap(owners_);
  std::vector<int32_t>().swap(ownerPages_);
}

void TranBF::ReleaseLent(int32_t entry) {
  if (entry > kLent) return;
  const int32_t owner = lent_[kLent - entry].owner;
  if (--ownerPages_[static_cast<size_t>(owner)] == 0) owners_[static_cast<size_t>(owner)].reset();
}

void TranBF::FreeSlabs() {
  for (int32_t i = 0; i < slabCount_; ++i) Free_MP(mp_, slabs_[i]);
  if (slabs_) Free_MP(mp_, slabs_);
  slabs_ = nullptr;
  slabCount_ = slabCapacity_ = 0;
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
  // A lent page the cut ends in becomes a held one, whose bytes past the
  // new end are cleared below.
  if (size < size_ && size % kPage != 0 && table_[pages - 1] <= kLent) {
    if (sReservePage() != 0) return 1;
    std::memcpy(pPage(used_), pBytes(table_[pages - 1]), kPage);
    ReleaseLent(table_[pages - 1]);
    table_[pages - 1] = used_++;
  }
  if (pages != pageCount_ && sResizeTable(pages, kZeros) != 0) return 1;
  if (size < valid_) valid_ = size;
  // A held page's bytes past the end are kept zero, so a cut clears them
  // and a growth finds them zero already.
  bool cut = size < size_;
  size_ = size;
  int32_t tail = static_cast<int32_t>(size % kPage);
  int32_t last = pageCount_ - 1;
  if (cut && tail != 0 && table_[last] >= 0)
    std::memset(pPage(table_[last]) + tail, 0, static_cast<size_t>(kPage - tail));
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
      // The following pages that are the child's too come in the same read.
      for (int32_t next = page + 1; chunk < left && table_[next] == kChild; ++next)
        chunk = static_cast<int32_t>(std::min<int64_t>(left, int64_t{chunk} + kPage));
      int64_t fromChild = std::clamp<int64_t>(valid_ - position_, 0, chunk);
      if (fromChild > 0 && !bReadChild(position_, out + done, static_cast<int32_t>(fromChild))) return -1;
      std::memset(out + done + fromChild, 0, static_cast<size_t>(chunk - fromChild));
    } else {
      std::memcpy(out + done, pBytes(entry) + offset, static_cast<size_t>(chunk));
    }
    position_ += chunk;
    done += chunk;
    left -= chunk;
  }
  return done;
}

int32_t TranBF::lStartWrite(int32_t count) {
  if (position_ < 0) {
    TRACE_FRAME();
    SeekOutOfRange_BF(ap_, "TranBF::lWrite", pcName(), position_, 1);
    return -1;
  }
  if (count <= 0) return 0;
  if (position_ + count > size_ && sChSize(position_ + count) != 0) return -1;
  return 1;
}

int16_t TranBF::sWriteHeld(int32_t page, int32_t offset, const uint8_t *in, int32_t chunk) {
  int32_t entry = table_[page];
  if (entry < 0) {
    // Copy on first write; a page written whole needs nothing of before.
    if (sReservePage() != 0) return 1;
    uint8_t *element = pPage(used_);
    if (chunk < kPage) {
      if (entry <= kLent) {
        std::memcpy(element, pBytes(entry), kPage);
      } else {
        int64_t start = static_cast<int64_t>(page) * kPage;
        int64_t fromChild = entry == kChild ? std::clamp<int64_t>(valid_ - start, 0, kPage) : 0;
        if (fromChild > 0 && !bReadChild(start, element, static_cast<int32_t>(fromChild))) return 1;
        std::memset(element + fromChild, 0, static_cast<size_t>(kPage - fromChild));
      }
    }
    ReleaseLent(entry);
    entry = table_[page] = used_++;
  }
  std::memcpy(pPage(entry) + offset, in, static_cast<size_t>(chunk));
  return 0;
}

int32_t TranBF::lWritePages(const uint8_t *in, int32_t count, int32_t owner) {
  int32_t done = 0;
  while (done < count) {
    int32_t page = static_cast<int32_t>(position_ / kPage);
    int32_t offset = static_cast<int32_t>(position_ % kPage);
    int32_t chunk = std::min(count - done, kPage - offset);
    // A whole page that is not held yet points into the lent block.
    if (owner >= 0 && chunk == kPage && table_[page] < 0) {
      void *block = lent_;
      if (GrowBlock(mp_, &block, &lentCapacity_, lentCount_ + 1, static_cast<int32_t>(sizeof(Lent)),
                    "TranBF::lWriteKept") != 0)
        return -1;
      lent_ = static_cast<Lent *>(block);
      lent_[lentCount_] = {in + done, owner};
      ++ownerPages_[static_cast<size_t>(owner)];
      ReleaseLent(table_[page]);
      table_[page] = kLent - lentCount_++;
    } else if (sWriteHeld(page, offset, in + done, chunk) != 0) {
      return -1;
    }
    position_ += chunk;
    done += chunk;
  }
  return done;
}

int32_t TranBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  const int32_t start = lStartWrite(count);
  if (start <= 0) return start;
  return lWritePages(static_cast<const uint8_t *>(buffer), count, -1);
}

int32_t TranBF::lWriteKept(const void *buffer, int32_t count, const std::shared_ptr<const void> &owner) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  // Less than a page covers no page whole.
  if (!owner || count < kPage) return lWrite(buffer, count);
  const int32_t start = lStartWrite(count);
  if (start <= 0) return start;
  int32_t index = -1;  // without room to keep the block it is copied
  try {
    owners_.reserve(owners_.size() + 1);
    ownerPages_.reserve(owners_.size() + 1);
    owners_.push_back(owner);
    ownerPages_.push_back(0);
    index = static_cast<int32_t>(owners_.size()) - 1;
  } catch (const std::bad_alloc &) {
  }
  const int32_t done = lWritePages(static_cast<const uint8_t *>(buffer), count, index);
  // A block no page ended up pointing into is not kept.
  if (index >= 0 && ownerPages_.back() == 0) {
    owners_.pop_back();
    ownerPages_.pop_back();
  }
  return done;
}

int16_t TranBF::sCommit() {
  TRACE_FRAME();
  CheckId();
  if (!child_->bQueryWrite() || child_->sQuery(bf_keys::kInvalidFile, nullptr) != 0) return 0;
  SetReconnect(0);
  int16_t status = 0;
  // The child's bytes past valid_ were cut away and are zeros now where no
  // page is held: the child is cut there first, so that growing it again
  // gives zeros instead of bringing the old bytes back.
  if ((valid_ < committed_ && child_->sChSize(valid_) != 0) || child_->sChSize(size_) != 0) {
    status = 1;
  } else {
    committed_ = valid_ = size_;
    int32_t page = 0;
    while (page < pageCount_ && status == 0) {
      int32_t entry = table_[page];
      if (!bHeldOrLent(entry)) {
        ++page;
        continue;
      }
      // Held pages that follow in the file and in their slab go in one
      // write, and so do lent pages that follow in the file and in their
      // block (up to a bound that keeps the count within a transfer).
      int32_t run = 1;
      if (entry >= 0) {
        while (page + run < pageCount_ && table_[page + run] == entry + run && (entry + run) % kSlabPages != 0) ++run;
      } else {
        constexpr int32_t kLentRun = 4096;
        const auto first = reinterpret_cast<uintptr_t>(pBytes(entry));
        while (page + run < pageCount_ && run < kLentRun && table_[page + run] <= kLent &&
               reinterpret_cast<uintptr_t>(pBytes(table_[page + run])) == first + static_cast<uintptr_t>(run) * kPage)
          ++run;
      }
      int64_t start = static_cast<int64_t>(page) * kPage;
      int64_t count = std::min<int64_t>(int64_t{run} * kPage, committed_ - start);
      page += run;
      if (count <= 0) continue;
      if (child_->xSeek(start, 0) == -1 || child_->lWrite(pBytes(entry), static_cast<int32_t>(count)) != count)
        status = 1;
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
  FreeSlabs();
  FreeLent();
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
    if (!bHeldOrLent(entry) || start >= committed_) continue;
    int32_t count = static_cast<int32_t>(std::min<int64_t>(kPage, committed_ - start));
    if (!bReadChild(start, scratch, count)) return 0;
    if (std::memcmp(scratch, pBytes(entry), static_cast<size_t>(count)) != 0) return 1;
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
