// The transaction layer: changes are kept aside in 4096-byte pages until
// they are committed; the layer below is not written between commits.
// The pages live in slabs of 16 taken from the memory pool in the order
// they are first written, so a run of pages written in file order is one
// run of memory and reaches the layer below in one write at the commit.
#pragma once
#include "bf/bf_local.h"

class TranBF : public IBFInterface, public ZovBase {
public:
  explicit TranBF(const IBFInterfacePtr &child);
  ~TranBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS
  virtual int16_t bModified();

  static constexpr int32_t kPage = 4096;
  static constexpr int32_t kSlabPages = 16;
  static constexpr int32_t kChild = -2;  // page entry: the child's bytes
  static constexpr int32_t kZeros = -1;  // page entry: a new page of zeros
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
  ClassId_BF id_;
};
