// Storages and streams over the compound-file document.
#include <algorithm>
#include <cstring>
#include <new>

#include "port/cfb/cfb.h"
#include "port/cfb/cfb_document.h"

namespace port::cfb {

using detail::Node;

namespace {

// Only the values 1 and 2 of the low two bits grant writing. CanRead excludes only write-only, so
// the value 3 counts as readable but not writable.
bool CanWrite(uint32_t mode) { return (mode & 3) == kStgmWrite || (mode & 3) == kStgmReadWrite; }
bool CanRead(uint32_t mode) { return (mode & 3) != kStgmWrite; }

// A node is in use when it or any node below it has an open Storage or Stream, so a subtree is
// replaced or destroyed only when nothing in it is open.
bool AnyOpen(const Node &node) {
  if (node.open) return true;
  for (const auto &child : node.children)
    if (AnyOpen(*child.second)) return true;
  return false;
}

// Marks the whole subtree, so any handle still held to one of its nodes gets STG_E_REVERTED from
// Live.
void MarkDead(Node &node) {
  node.dead = true;
  for (auto &child : node.children) MarkDead(*child.second);
}

// Makes room in a stream's content for size bytes with some to spare, so
// that a stream written as a full buffer and then its rest and a closing
// record is not moved on the way: a new content gets half as much again,
// and a full one at least doubles.  The room is only reserved: what is
// never written is never touched.
void MakeRoom(std::vector<uint8_t> &data, size_t size) {
  // Example: with capacity 0 and size 100, the reservation is max(100 + 50 + 64, 0) = 214. With
  // capacity 214 and size 300, it is max(514, 428) = 514. Never more than kMaxStreamSize + 64 is
  // reserved.
  if (size <= data.capacity()) return;
  data.reserve(std::min<size_t>(std::max(size + size / 2 + 64, 2 * data.capacity()),
                                detail::kMaxStreamSize + size_t{64}));
}

void Describe(const Node &node, uint32_t flag, StatStg *out) {
  *out = StatStg{};
  if (!(flag & kStatFlagNoName)) out->name = node.name;
  out->type = node.type == detail::kTypeStream ? kStgTyStream : kStgTyStorage;
  // Storages always report size 0, whatever their node holds.
  out->size = node.type == detail::kTypeStream ? node.size : 0;
  out->mtime = node.mtime;
  out->ctime = node.ctime;
  out->clsid = node.clsid;
  out->stateBits = node.stateBits;
}

}  // namespace

// ---- Storage ----

Storage::Storage(std::shared_ptr<detail::Document> doc, std::shared_ptr<Node> node, uint32_t mode, bool root)
    : doc_(std::move(doc)), node_(std::move(node)), mode_(mode), root_(root) {
  // The root storage is built with a null node, since Live finds its node through the document on
  // each call.
  if (node_) node_->open = true;
}

Storage::~Storage() {
  if (node_ && !node_->dead) node_->open = false;
  // Closing the root of a writable direct-mode document writes pending changes. Commit's result is
  // discarded because a destructor cannot report it.
  if (root_ && !doc_->transacted() && doc_->writable() && doc_->dirty()) doc_->Commit(false);
}

Node *Storage::Live() const {
  // The root looks up the document's current root node on every call instead of keeping one.
  Node *n = root_ ? doc_->root().get() : node_.get();
  return n && !n->dead ? n : nullptr;
}

HRESULT Storage::ChildAccess(uint32_t mode) const {
  // Write access through a read-only parent or document fails before the flags are checked. The
  // accepted bits are access (3), sharing (0x70), create and transacted.
  if (CanWrite(mode) && (!CanWrite(mode_) || !doc_->writable())) return STG_E_ACCESSDENIED;
  if (mode & ~(3u | 0x70u | kStgmCreate | kStgmTransacted)) return STG_E_INVALIDFLAG;
  return S_OK;
}

HRESULT Storage::NewChild(const std::u16string &name, uint32_t mode, uint8_t type, std::shared_ptr<Node> *made) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  if (!detail::ValidNewName(name)) return STG_E_INVALIDNAME;
  // A new child must be opened with write access.
  if (!CanWrite(mode)) return STG_E_INVALIDFLAG;
  HRESULT hr = ChildAccess(mode);
  if (Failed(hr)) return hr;
  // The depth limit applies only to storages, so a stream may sit one level below the deepest
  // storage.
  if (type == detail::kTypeStorage && self->depth >= detail::kMaxDepth) return STG_E_INVALIDFUNCTION;
  try {
    auto it = detail::FindByName(self->children, name);
    if (it != self->children.end()) {
      // A name already in use is replaced only with kStgmCreate and only when nothing in its
      // subtree is open. The old subtree is then marked dead and unlinked.
      if (!(mode & kStgmCreate)) return STG_E_FILEALREADYEXISTS;
      if (AnyOpen(*it->second)) return STG_E_ACCESSDENIED;
      MarkDead(*it->second);
      self->children.erase(it);
    }
    auto node = std::make_shared<Node>();
    node->name = name;
    node->type = type;
    // A new stream has no bytes to load from the file.
    if (type == detail::kTypeStream) node->loaded = true;
    // The parent pointer is raw, so it holds only while the parent node keeps this child in its
    // map.
    node->parent = self;
    node->depth = self->depth + 1;
    self->children.emplace(name, node);
    doc_->MarkDirty();
    *made = std::move(node);
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT Storage::FindChild(const std::u16string &name, uint32_t mode, uint8_t type,
                           std::shared_ptr<Node> *found) const {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  HRESULT hr = ChildAccess(mode);
  if (Failed(hr)) return hr;
  // Opening rejects the create flag, which only NewChild gives meaning to.
  if (mode & kStgmCreate) return STG_E_INVALIDFLAG;
  auto it = detail::FindByName(self->children, name);
  if (it == self->children.end() || it->second->type != type) return STG_E_FILENOTFOUND;
  // An element may have only one open handle at a time.
  if (it->second->open) return STG_E_ACCESSDENIED;
  *found = it->second;
  return S_OK;
}

namespace {

// Hands out the object make builds, or reports that memory ran out.
template <class T, class Make>
HRESULT HandOut(std::shared_ptr<T> *out, Make make) {
  try {
    *out = make();
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace

HRESULT Storage::CreateStream(const std::u16string &name, uint32_t mode, std::shared_ptr<Stream> *out) {
  out->reset();
  std::shared_ptr<Node> node;
  HRESULT hr = NewChild(name, mode, detail::kTypeStream, &node);
  if (Failed(hr)) return hr;
  // The lambda captures node by reference and moves it into the Stream, so node is empty
  // afterwards.
  return HandOut(out, [&] { return std::make_shared<Stream>(doc_, std::move(node), mode); });
}

HRESULT Storage::OpenStream(const std::u16string &name, uint32_t mode, std::shared_ptr<Stream> *out) {
  out->reset();
  std::shared_ptr<Node> node;
  HRESULT hr = FindChild(name, mode, detail::kTypeStream, &node);
  if (Failed(hr)) return hr;
  return HandOut(out, [&] { return std::make_shared<Stream>(doc_, std::move(node), mode); });
}

HRESULT Storage::CreateStorage(const std::u16string &name, uint32_t mode, std::shared_ptr<Storage> *out) {
  out->reset();
  std::shared_ptr<Node> node;
  HRESULT hr = NewChild(name, mode, detail::kTypeStorage, &node);
  if (Failed(hr)) return hr;
  return HandOut(out, [&] { return std::make_shared<Storage>(doc_, std::move(node), mode, false); });
}

HRESULT Storage::OpenStorage(const std::u16string &name, uint32_t mode, std::shared_ptr<Storage> *out) {
  out->reset();
  std::shared_ptr<Node> node;
  HRESULT hr = FindChild(name, mode, detail::kTypeStorage, &node);
  if (Failed(hr)) return hr;
  return HandOut(out, [&] { return std::make_shared<Storage>(doc_, std::move(node), mode, false); });
}

HRESULT Storage::DestroyElement(const std::u16string &name) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  // Destroying needs write access both on this storage and on the document.
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  auto it = detail::FindByName(self->children, name);
  if (it == self->children.end()) return STG_E_FILENOTFOUND;
  if (AnyOpen(*it->second)) return STG_E_ACCESSDENIED;
  MarkDead(*it->second);
  self->children.erase(it);
  doc_->MarkDirty();
  return S_OK;
}

HRESULT Storage::RenameElement(const std::u16string &oldName, const std::u16string &newName) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  if (!detail::ValidNewName(newName)) return STG_E_INVALIDNAME;
  auto it = detail::FindByName(self->children, oldName);
  if (it == self->children.end()) return STG_E_FILENOTFOUND;
  auto other = detail::FindByName(self->children, newName);
  // Renaming onto another element's name is refused, while renaming an element to the name it
  // already finds passes.
  if (other != self->children.end() && other != it) return STG_E_ACCESSDENIED;
  try {
    // Extracting and reinserting the map entry re-keys it without replacing the node, so open
    // handles to it stay valid.
    auto entry = self->children.extract(it);
    entry.key() = newName;
    entry.mapped()->name = newName;
    self->children.insert(std::move(entry));
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  doc_->MarkDirty();
  return S_OK;
}

HRESULT Storage::EnumElements(std::vector<StatStg> *out) {
  out->clear();
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  try {
    for (const auto &child : self->children) {
      out->emplace_back();
      Describe(*child.second, kStatFlagDefault, &out->back());
    }
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT Storage::Stat(StatStg *out, uint32_t flag) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  Describe(*self, flag, out);
  out->mode = mode_;
  return S_OK;
}

HRESULT Storage::SetClass(const Guid &clsid) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  self->clsid = clsid;
  doc_->MarkDirty();
  return S_OK;
}

HRESULT Storage::SetStateBits(uint32_t bits, uint32_t mask) {
  Node *self = Live();
  if (!self) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  // Only the masked bits change. Example: stateBits 1100, bits 0011 and mask 0110 give (1100 &
  // 1001) | 0010 = 1010.
  self->stateBits = (self->stateBits & ~mask) | (bits & mask);
  doc_->MarkDirty();
  return S_OK;
}

HRESULT Storage::Commit(uint32_t flags) {
  if (!Live()) return STG_E_REVERTED;
  // Only the root writes the document; committing any other storage succeeds without effect.
  if (!root_) return S_OK;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  return doc_->Commit((flags & kStgcConsolidate) != 0);
}

HRESULT Storage::Revert() {
  if (!Live()) return STG_E_REVERTED;
  // In direct mode every change is already in the document, so there is nothing to revert.
  if (!doc_->transacted()) return S_OK;
  // Changes are kept per file, not per storage.
  if (!root_) return STG_E_UNIMPLEMENTEDFUNCTION;
  return doc_->Revert();
}

// ---- Stream ----

Stream::Stream(std::shared_ptr<detail::Document> doc, std::shared_ptr<Node> node, uint32_t mode)
    : doc_(std::move(doc)), node_(std::move(node)), mode_(mode) {
  node_->open = true;
}

Stream::~Stream() {
  if (!node_->dead) node_->open = false;
}

Node *Stream::Live() const { return node_->dead ? nullptr : node_.get(); }

HRESULT Stream::Read(void *buffer, uint32_t count, uint32_t *read) {
  if (read) *read = 0;
  Node *n = Live();
  if (!n) return STG_E_REVERTED;
  if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
  if (count > 0 && !buffer) return STG_E_INVALIDPOINTER;
  // Reading at or past the end, or reading nothing, succeeds with 0 bytes read.
  if (position_ >= n->size || count == 0) return S_OK;
  // Example: with size 10, position 8 and count 5, k is 2.
  uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(count, n->size - position_));
  // A loaded node has its bytes in memory; otherwise they are read from the committed file.
  if (n->loaded) {
    std::memcpy(buffer, n->data.Get().data() + position_, k);
  } else {
    HRESULT hr = doc_->ReadCommitted(*n, position_, static_cast<uint8_t *>(buffer), k);
    if (Failed(hr)) return hr;
  }
  position_ += k;
  if (read) *read = k;
  return S_OK;
}

HRESULT Stream::Write(const void *buffer, uint32_t count, uint32_t *written) {
  if (written) *written = 0;
  Node *n = Live();
  if (!n) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  if (count == 0) return S_OK;
  if (!buffer) return STG_E_INVALIDPOINTER;
  // The check is on the end of the write, so a write that would end past the limit fails as a
  // whole and nothing is written.
  if (position_ + count > detail::kMaxStreamSize) return STG_E_MEDIUMFULL;
  // Called before n->data is changed. If it fails, the write stops with the stream untouched.
  HRESULT hr = doc_->Materialize(*n);
  if (Failed(hr)) return hr;
  // The part past the end is appended rather than zero-filled and then
  // copied over; a gap between the end and the seek pointer reads as zeros.
  const auto *in = static_cast<const uint8_t *>(buffer);
  const auto at = static_cast<size_t>(position_);
  try {
    std::vector<uint8_t> &data = n->data.Change();
    MakeRoom(data, at + count);
    // Example: with size 10, position 8 and count 5, 2 bytes overwrite bytes 8 and 9 and 3 are
    // appended, giving size 13. With position 20, the resize adds 10 zero bytes and all 5 are
    // appended.
    if (at > data.size()) data.resize(at);
    const size_t inside = std::min<size_t>(count, data.size() - at);
    if (inside > 0) std::memcpy(data.data() + at, in, inside);
    data.insert(data.end(), in + inside, in + count);
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  // The recorded size follows the data, so a write past the end grows the stream.
  n->size = n->data.Get().size();
  position_ += count;
  doc_->MarkDirty();
  if (written) *written = count;
  return S_OK;
}

HRESULT Stream::Seek(int64_t move, uint32_t origin, uint64_t *newPosition) {
  Node *n = Live();
  if (!n) return STG_E_REVERTED;
  int64_t base;
  switch (origin) {
    case kSeekSet: base = 0; break;
    case kSeekCur: base = static_cast<int64_t>(position_); break;
    case kSeekEnd: base = static_cast<int64_t>(n->size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  // Rejects a result below zero and any positive move that would overflow int64. Seeking past the
  // end is allowed, and a later Write fills the gap with zeros.
  if ((move < 0 && base + move < 0) || (move > 0 && base > INT64_MAX - move)) return STG_E_INVALIDFUNCTION;
  position_ = static_cast<uint64_t>(base + move);
  if (newPosition) *newPosition = position_;
  return S_OK;
}

HRESULT Stream::SetSize(uint64_t size) {
  Node *n = Live();
  if (!n) return STG_E_REVERTED;
  if (!CanWrite(mode_) || !doc_->writable()) return STG_E_ACCESSDENIED;
  if (size > detail::kMaxStreamSize) return STG_E_MEDIUMFULL;
  // An unchanged size returns early, so a stream that is not loaded is not brought into memory for
  // nothing.
  if (size == n->size) return S_OK;
  HRESULT hr = doc_->Materialize(*n);
  if (Failed(hr)) return hr;
  try {
    std::vector<uint8_t> &data = n->data.Change();
    MakeRoom(data, static_cast<size_t>(size));
    // Shrinking truncates the content; growing adds zero bytes.
    data.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  n->size = size;
  doc_->MarkDirty();
  return S_OK;
}

HRESULT Stream::Stat(StatStg *out, uint32_t flag) {
  Node *n = Live();
  if (!n) return STG_E_REVERTED;
  Describe(*n, flag, out);
  out->mode = mode_;
  return S_OK;
}

// A stream has no changes of its own to keep, so Commit and Revert only report whether it is still
// alive.
HRESULT Stream::Commit(uint32_t) { return Live() ? S_OK : STG_E_REVERTED; }
HRESULT Stream::Revert() { return Live() ? S_OK : STG_E_REVERTED; }

// ---- Opening ----

HRESULT StgIsStorageILockBytes(LockBytes *bytes) {
  if (!bytes) return STG_E_INVALIDPOINTER;
  uint8_t sig[8];
  uint32_t got = 0;
  // An array shorter than 8 bytes reads fewer bytes and is reported as S_FALSE, not as an error.
  HRESULT hr = bytes->ReadAt(0, sig, sizeof sig, &got);
  if (Failed(hr)) return hr;
  return got == sizeof sig && std::memcmp(sig, detail::kSignature, sizeof sig) == 0 ? S_OK : S_FALSE;
}

namespace {
HRESULT CheckRootMode(uint32_t mode) {
  if (mode & ~(3u | 0x70u | kStgmCreate | kStgmTransacted)) return STG_E_INVALIDFLAG;
  // The access value 3 is refused, although ChildAccess lets it through for children.
  if ((mode & 3) == 3) return STG_E_INVALIDFLAG;
  return S_OK;
}
}  // namespace

HRESULT StgCreateDocfileOnILockBytes(std::shared_ptr<LockBytes> bytes, uint32_t mode,
                                     std::shared_ptr<Storage> *out) {
  out->reset();
  if (!bytes) return STG_E_INVALIDPOINTER;
  HRESULT hr = CheckRootMode(mode);
  if (Failed(hr)) return hr;
  if (!CanWrite(mode)) return STG_E_INVALIDFLAG;
  // Without kStgmCreate, only an empty byte array may be made into a new document.
  if (!(mode & kStgmCreate)) {
    StatStg st;
    hr = bytes->Stat(&st, kStatFlagNoName);
    if (Failed(hr)) return hr;
    if (st.size > 0) return STG_E_FILEALREADYEXISTS;
  }
  try {
    // The new document is always writable. The stored mode drops kStgmCreate, so later checks see
    // only the access and sharing bits.
    auto doc = std::make_shared<detail::Document>(bytes, true, (mode & kStgmTransacted) != 0);
    hr = doc->CreateEmpty();
    if (Failed(hr)) return hr;
    *out = std::make_shared<Storage>(doc, nullptr, mode & ~kStgmCreate, true);
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT StgOpenStorageOnILockBytes(std::shared_ptr<LockBytes> bytes, uint32_t mode,
                                   std::shared_ptr<Storage> *out) {
  out->reset();
  if (!bytes) return STG_E_INVALIDPOINTER;
  HRESULT hr = CheckRootMode(mode);
  if (Failed(hr)) return hr;
  // kStgmCreate means nothing when opening an existing document.
  if (mode & kStgmCreate) return STG_E_INVALIDFLAG;
  try {
    // The document is writable only when the mode grants write access.
    auto doc = std::make_shared<detail::Document>(bytes, CanWrite(mode), (mode & kStgmTransacted) != 0);
    hr = doc->Load();
    if (Failed(hr)) return hr;
    *out = std::make_shared<Storage>(doc, nullptr, mode, true);
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace port::cfb
