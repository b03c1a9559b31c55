// The transaction layer: changes are kept aside in 4096-byte pages until
// they are committed; the layer below is not written between commits.
#pragma once
#include "bf/bf_local.h"

struct MA;

class TranBF : public IBFInterface, public ZovBase {
public:
  explicit TranBF(const IBFInterfacePtr &child);
  ~TranBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS
  virtual int16_t bModified();

  static constexpr int32_t kPage = 4096;
  static constexpr int32_t kChild = -2;  // page entry: the child's bytes
  static constexpr int32_t kZeros = -1;  // page entry: a new page of zeros
  // Test view of the page table.
  int32_t lPageCount() const { return pageCount_; }
  int32_t lPageEntry(int32_t page) const { return table_[page]; }

private:
  void CheckId() const;
  int16_t sResizeTable(int32_t count, int32_t fill);
  // Reads count bytes of the child at offset; false on a failed seek or a
  // short read.
  bool bReadChild(int64_t offset, void *buffer, int32_t count);
  void SetReconnect(uint8_t flag);

  IBFInterfacePtr child_;
  MA *store_ = nullptr;
  int64_t committed_ = 0;
  int64_t valid_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int32_t pageCount_ = 0;
  int32_t *table_ = nullptr;
  int32_t used_ = 0;
  ClassId_BF id_;
};
