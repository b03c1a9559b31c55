// The memory leaves: byte files whose bytes live in a movable memory block
// (MemBF) or in a block of the application object's memory pool (MPBF).
// Both grow their block when a write passes the end and, at destruction,
// free it only with close mode 1; otherwise it stays with whoever asked for
// it ("MEMORY_HANDLE", "MP_HANDLE").
#pragma once
#include <string>

#include "bf/bf_local.h"

// What both memory leaves share: the open mode, the name, the data size and
// the position, and every call that only reads or moves those. A leaf keeps
// its own storage: it hands out the address of its bytes and changes the
// size (growing its block) in sChSize.
class MemLeafBF : public IBFInterface, public ZovBase {
public:
  int16_t iStatus() const { return word_; }

  void Destroy() override;
  void SetCloseMode(int32_t mode) override;
  const char *pcCoreName() override;
  IBFInterfacePtr ipGetChild() override;
  int32_t lRead(void *buffer, int32_t count) override;
  int16_t sCommit() override;
  int16_t sDiscard() override;
  int64_t xSeek(int64_t offset, int32_t origin) override;
  int16_t sFlush() override;
  int16_t bQueryWrite() override;
  int16_t bQueryRead() override;
  const char *pcName() override;
  int64_t xTell() override;
  int32_t lWrite(const void *buffer, int32_t count) override;

protected:
  // className names the leaf in its errors ("<className>::xSeek"); id is the
  // leaf's own class id, checked on every call.
  MemLeafBF(const char *className, const ClassId_BF &id, int32_t mode);
  ~MemLeafBF() override = default;

  void CheckId() const;
  // The first byte of the data (null while the leaf holds none).
  virtual unsigned char *pcBytes() = 0;
  // Places the position after opening: at the end for append, and drops the
  // old data for the two write modes.
  void ApplyOpenMode();
  // Registers the read-only refusal of function and tells whether it did.
  bool bRefuseReadOnly(const char *function);
  // "<className>::<member>", the function name errors are registered under.
  std::string Where(const char *member) const;

  const char *className_;
  const ClassId_BF *expectedId_;
  int32_t mode_;
  std::string name_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int32_t closeMode_ = 0;
  ClassId_BF id_;
};

class MemBF : public MemLeafBF {
public:
  MemBF(void *handle, int32_t mode);
  ~MemBF() override;

  int16_t sChSize(int64_t size) override;
  int16_t sQuery(const char *key, void *argument) override;

private:
  unsigned char *pcBytes() override { return address_; }

  void *block_ = nullptr;
  unsigned char *address_ = nullptr;
};

// The data lives in a pool block while the pool can hold it; a growth that
// would pass kPoolMostMPBF bytes moves it into a mapping of its own (a
// movable memory block, which grows by moving its pages), so that growth
// stays geometric at every size.  Handing the block out (MP_HANDLE) moves
// data that fits the pool back into a pool block; larger data cannot be
// handed out.
class MPBF : public MemLeafBF {
public:
  MPBF(void *block, int32_t mode);
  ~MPBF() override;

  int16_t sChSize(int64_t size) override;
  int16_t sQuery(const char *key, void *argument) override;

private:
  unsigned char *pcBytes() override { return block_ ? block_ : mapped_; }
  // Gives the mapping (made from the pool block the first time) bytes of
  // room; false with nothing changed when memory is short.
  bool bGrowMapping(int64_t bytes);
  // Moves the data of a mapping back into a pool block of exact_ bytes;
  // false (an error registered) when the pool cannot hold it.
  bool bBackToPool();
  // Makes the block hold at least capacity bytes; false (nothing changed)
  // when the pool cannot.  A write that passes the end grows the block
  // geometrically (geometric true), so that writing n bytes in small
  // pieces moves them O(log n) times; a room asked for ahead of time is
  // taken exactly.
  bool bReserve(int64_t capacity, bool geometric);
  // Gives the block back its exact size: the largest size the data has
  // had, or the room asked for ahead, whichever is larger.  Whoever holds
  // the block (MP_HANDLE, close mode 0) sees that size, never the spare
  // room of the geometric growth.
  void Trim();

  int64_t capacity_ = 0;  // bytes the block holds
  int64_t exact_ = 0;     // bytes the block has been asked to hold
  int64_t growths_ = 0;
  unsigned char *block_ = nullptr;
  void *map_ = nullptr;  // the movable block's handle, once the data moved there
  unsigned char *mapped_ = nullptr;
};
