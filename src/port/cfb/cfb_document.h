// Portability layer: the compound-file engine's document, for its own
// sources only.  Callers use cfb.h.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port/cfb/cfb.h"

namespace port::cfb::detail {

constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kHeaderDifatCount = 109;
constexpr uint8_t kTypeStorage = 1;
constexpr uint8_t kTypeStream = 2;
constexpr uint8_t kTypeRoot = 5;
// Streams are limited to what a 512-byte-sector file can address in its
// 32-bit size field.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFFu;
// Storages nest at most this deep, so that walks over the tree stay within
// the stack whatever a file holds.
constexpr uint32_t kMaxDepth = 256;

extern const uint8_t kSignature[8];

// The children of a storage in directory order.  Names the order holds equal
// ("Ł" and "ł") cannot both be made here, but files written under an older,
// coarser order may hold both; they keep their own entries, side by side,
// in code-unit order.
struct NameLess {
  bool operator()(const std::u16string &a, const std::u16string &b) const {
    int order = CompareElementNames(a, b);
    return order != 0 ? order < 0 : a < b;
  }
};

// A valid name for a new element: 1 to 31 units, none of / \ : !
bool ValidNewName(const std::u16string &name);

// A stream's content in memory.  A commit may lend the block to the array
// of bytes, which then keeps it unchanged: a change after that is made on
// a copy.
class Content {
public:
  const std::vector<uint8_t> &Get() const { return block_ ? *block_ : Empty(); }
  // The content to change (a lent block is copied first); may throw
  // std::bad_alloc.
  std::vector<uint8_t> &Change() {
    if (!block_) {
      block_ = std::make_shared<std::vector<uint8_t>>();
    } else if (block_.use_count() > 1) {
      block_ = std::make_shared<std::vector<uint8_t>>(*block_);
    }
    return *block_;
  }
  // May throw std::bad_alloc.
  void Set(std::vector<uint8_t> &&bytes) { block_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes)); }
  std::shared_ptr<const void> Lend() const { return block_; }
  void Clear() { block_.reset(); }

private:
  static const std::vector<uint8_t> &Empty() {
    static const std::vector<uint8_t> none;
    return none;
  }
  std::shared_ptr<std::vector<uint8_t>> block_;
};

struct Node;
using Children = std::map<std::u16string, std::shared_ptr<Node>, NameLess>;

// The child that name names: the one spelt exactly so, else one whose name
// the directory order holds equal (lookups ignore letter case).
Children::iterator FindByName(Children &children, const std::u16string &name);

struct Node {
  std::u16string name;
  uint8_t type = kTypeStream;
  Guid clsid{};
  uint32_t stateBits = 0;
  uint64_t ctime = 0;
  uint64_t mtime = 0;
  // Stream: the current size.  When not loaded, the content is the
  // committed one, in chain (sectors, or mini sectors when small).
  uint64_t size = 0;
  bool small = false;
  std::vector<uint32_t> chain;
  bool loaded = false;
  Content data;
  Node *parent = nullptr;
  uint32_t depth = 0;  // the root's children are at 1
  Children children;
  bool dead = false;
  bool open = false;
};

class Document {
public:
  Document(std::shared_ptr<LockBytes> bytes, bool writable, bool transacted)
      : bytes_(std::move(bytes)), writable_(writable), transacted_(transacted) {}
  ~Document();

  // Parses and checks the whole file.
  HRESULT Load();
  // Writes an empty compound file over the bytes.
  HRESULT CreateEmpty();
  // Writes every change; consolidate also moves data to the front of the
  // file and cuts its free tail.
  HRESULT Commit(bool consolidate);
  // Drops every change: the tree is read again from the bytes.
  HRESULT Revert();

  // Reads committed content of a stream.
  HRESULT ReadCommitted(const Node &node, uint64_t offset, uint8_t *out, size_t count);
  // Gives the stream its whole content in memory, for a change.
  HRESULT Materialize(Node &node);

  bool writable() const { return writable_; }
  bool transacted() const { return transacted_; }
  const std::shared_ptr<Node> &root() const { return root_; }
  void MarkDirty() { dirty_ = true; }
  bool dirty() const { return dirty_; }

private:
  HRESULT ReadRuns(const std::vector<uint32_t> &sectors, size_t first, size_t count, uint8_t *out);
  HRESULT ReadMini(const Node &node, uint64_t offset, uint8_t *out, size_t count);
  // owner, when given, keeps data alive and unchanged: a long write may
  // lend it to the array of bytes.
  HRESULT Put(uint64_t offset, const uint8_t *data, uint64_t count, const std::shared_ptr<const void> &owner = {});
  HRESULT Drain();
  HRESULT WriteChainData(const std::vector<uint32_t> &chain, const uint8_t *data, size_t size,
                         const std::shared_ptr<const void> &owner = {});
  // The whole content of a stream; *owner receives what keeps it when it is
  // the stream's own (null when it was read into scratch).
  HRESULT ContentOf(Node &node, std::vector<uint8_t> *scratch, const uint8_t **data,
                    std::shared_ptr<const void> *owner);
  HRESULT CommitOnce(bool relocateAll, uint64_t bound);
  uint64_t SectorOffset(uint32_t sector) const { return (static_cast<uint64_t>(sector) + 1) << shift_; }

  std::shared_ptr<LockBytes> bytes_;
  bool writable_;
  bool transacted_;
  uint32_t shift_ = 9;
  uint32_t sectorSize_ = 512;
  uint16_t majorVersion_ = 3;
  std::vector<uint8_t> pinned_;    // sectors the committed image uses
  std::vector<uint32_t> miniChain_;  // sectors of the committed mini stream
  uint64_t miniSize_ = 0;
  std::vector<uint8_t> miniCache_;  // the committed mini stream, once read
  bool miniCached_ = false;
  std::shared_ptr<Node> root_;
  std::vector<uint8_t> pending_;  // joined writes not yet made
  bool holdsWrites_ = false;      // the array holds writes: none are joined
  uint64_t pendingAt_ = 0;
  uint64_t metaSectors_ = 0;  // directory and tables of the last commit
  bool dirty_ = false;
};

}  // namespace port::cfb::detail
