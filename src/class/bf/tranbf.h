// The transaction layer: changes are kept aside in 4096-byte pages until
// they are committed; the layer below is not written between commits.
// The pages live in slabs of 16 taken from the memory pool in the order
// they are first written, so a run of pages written in file order is one
// run of memory and reaches the layer below in one write at the commit.
// A block written through lWriteKept, which its owner keeps unchanged, is
// not copied: the whole pages it covers are lent pages that point into it,
// and it is kept alive until the layer discards its changes or goes.
#pragma once
#include <memory>
#include <vector>

#include "bf/bf_local.h"

class TranBF : public IBFInterface, public ZovBase {
public:
  explicit TranBF(const IBFInterfacePtr &child);
  ~TranBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS
  int32_t lWriteKept(const void *buffer, int32_t count, const std::shared_ptr<const void> &owner) override;
  virtual int16_t bModified();

  static constexpr int32_t kPage = 4096;
  static constexpr int32_t kSlabPages = 16;
  static constexpr int32_t kChild = -2;  // page entry: the child's bytes
  static constexpr int32_t kZeros = -1;  // page entry: a new page of zeros
  // Page entries at or below kLent are lent pages: kLent - entry indexes
  // their bytes.
  static constexpr int32_t kLent = -3;
  // Test view of the page table.
  int32_t lPageCount() const { return pageCount_; }
  int32_t lPageEntry(int32_t page) const { return table_[page]; }

private:
  void CheckId() const;
  int16_t sResizeTable(int32_t count, int32_t fill);
  // The bytes of held page entry.
  uint8_t *pPage(int32_t entry) const {
    return slabs_[entry / kSlabPages] + static_cast<size_t>(entry % kSlabPages) * kPage;
  }
  // The bytes of a held or lent page entry.
  const uint8_t *pBytes(int32_t entry) const { return entry >= 0 ? pPage(entry) : lent_[kLent - entry].bytes; }
  // Writes chunk bytes at offset of page through a held page, made from
  // what the page holds before when it is not one yet; 0 success, 1
  // failure with an error record.
  int16_t sWriteHeld(int32_t page, int32_t offset, const uint8_t *in, int32_t chunk);
  // Checks the position and grows the file for a write of count bytes: 1
  // go on, 0 nothing to write, -1 failure with an error record.
  int32_t lStartWrite(int32_t count);
  // Writes count bytes at the position, page by page; whole pages not held
  // yet are lent from owners_[owner] when owner is not negative.  The count
  // or -1.
  int32_t lWritePages(const uint8_t *in, int32_t count, int32_t owner);
  static bool bHeldOrLent(int32_t entry) { return entry >= 0 || entry <= kLent; }
  void FreeLent();
  // A lent page entry is replaced or dropped: its block goes when no lent
  // page points into it any more.
  void ReleaseLent(int32_t entry);
  // Makes room for held page used_; 0 success, 1 failure with an error
  // record.
  int16_t sReservePage();
  void FreeSlabs();
  // Reads count bytes of the child at offset; false on a failed seek or a
  // short read.
  bool bReadChild(int64_t offset, void *buffer, int32_t count);
  void SetReconnect(uint8_t flag);

  IBFInterfacePtr child_;
  uint8_t **slabs_ = nullptr;
  int32_t slabCount_ = 0;
  int32_t slabCapacity_ = 0;
  int64_t committed_ = 0;
  int64_t valid_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int32_t pageCount_ = 0;
  int32_t *table_ = nullptr;
  int32_t tableCapacity_ = 0;
  int32_t used_ = 0;
  // Each lent page: its bytes and the block (an index of owners_) they lie
  // in.
  struct Lent {
    const uint8_t *bytes;
    int32_t owner;
  };
  Lent *lent_ = nullptr;
  int32_t lentCount_ = 0;
  int32_t lentCapacity_ = 0;
  // The blocks lent pages point into, and how many page entries point into
  // each.
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<int32_t> ownerPages_;
  ClassId_BF id_;
};
