// Portability layer: compound files (structured storage).
//
// A compound file holds a tree of storages and streams inside one array of
// bytes, reached through a lock-bytes object (cfb_lockbytes.h).  The engine
// reads files of 512-byte and 4096-byte sectors and writes 512-byte ones.
//
// Every structure read from the bytes is checked when the file is opened:
// the whole file is parsed before anything is handed out, so a damaged file
// is refused with STG_E_DOCFILECORRUPT and is never written back.
//
// Changes are kept in memory and written by a commit that puts every new
// sector where the last committed image has none, and writes the header
// last.  A crash during a commit therefore leaves the previous image whole.
// In transacted mode the commit is the caller's; in direct mode the root
// commits when it is released (and whenever Commit is called).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/cfb/cfb_lockbytes.h"
#include "port/cfb/cfb_status.h"

namespace port::cfb {

namespace detail {
class Document;
struct Node;
}  // namespace detail

class Stream;

// Compares element names as the directory orders them: the shorter name
// (in UTF-16 units) first, then unit by unit after the simple Unicode upper
// case of each unit (surrogates as themselves).  Negative, 0 or positive.
// Names that compare equal are one name: lookups and creation use this.
int CompareElementNames(const std::u16string &a, const std::u16string &b);

class Storage {
public:
  ~Storage();
  Storage(const Storage &) = delete;
  Storage &operator=(const Storage &) = delete;

  // Creates a stream; with kStgmCreate an element of the same name is
  // replaced, without it the name must be free.
  HRESULT CreateStream(const std::u16string &name, uint32_t mode, std::shared_ptr<Stream> *out);
  HRESULT OpenStream(const std::u16string &name, uint32_t mode, std::shared_ptr<Stream> *out);
  HRESULT CreateStorage(const std::u16string &name, uint32_t mode, std::shared_ptr<Storage> *out);
  HRESULT OpenStorage(const std::u16string &name, uint32_t mode, std::shared_ptr<Storage> *out);
  // Removes an element (a storage with everything under it).  An element
  // that is open, or holds an open element, is refused.
  HRESULT DestroyElement(const std::u16string &name);
  HRESULT RenameElement(const std::u16string &oldName, const std::u16string &newName);
  // The elements of this storage in directory order.
  HRESULT EnumElements(std::vector<StatStg> *out);
  HRESULT Stat(StatStg *out, uint32_t flag = kStatFlagDefault);
  HRESULT SetClass(const Guid &clsid);
  HRESULT SetStateBits(uint32_t bits, uint32_t mask);
  // The root writes every change to the bytes (kStgcConsolidate also packs
  // the file); a sub-storage's changes belong to the root's commit.
  HRESULT Commit(uint32_t flags = kStgcDefault);
  // Transacted root: drops every change since the last commit; the elements
  // opened from it answer STG_E_REVERTED from then on.
  HRESULT Revert();

  // For the engine only.
  Storage(std::shared_ptr<detail::Document> doc, std::shared_ptr<detail::Node> node, uint32_t mode,
          bool root);

private:
  detail::Node *Live() const;
  HRESULT ChildAccess(uint32_t mode) const;
  // Adds a fresh element of type (a stream or a storage) named name, after
  // the checks both creations make; *made is the new node.
  HRESULT NewChild(const std::u16string &name, uint32_t mode, uint8_t type, std::shared_ptr<detail::Node> *made);
  // Finds the closed element of type named name for opening with mode.
  HRESULT FindChild(const std::u16string &name, uint32_t mode, uint8_t type,
                    std::shared_ptr<detail::Node> *found) const;

  std::shared_ptr<detail::Document> doc_;
  std::shared_ptr<detail::Node> node_;  // null for the root, which follows the document
  uint32_t mode_;
  bool root_;
};

class Stream {
public:
  ~Stream();
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;

  // Reads up to count bytes at the seek pointer; fewer at the end.
  HRESULT Read(void *buffer, uint32_t count, uint32_t *read);
  HRESULT Write(const void *buffer, uint32_t count, uint32_t *written);
  // origin: kSeekSet, kSeekCur, kSeekEnd.  A position before the start is
  // STG_E_INVALIDFUNCTION.
  HRESULT Seek(int64_t move, uint32_t origin, uint64_t *newPosition);
  HRESULT SetSize(uint64_t size);
  HRESULT Stat(StatStg *out, uint32_t flag = kStatFlagDefault);
  HRESULT Commit(uint32_t flags = kStgcDefault);
  HRESULT Revert();

  // For the engine only.
  Stream(std::shared_ptr<detail::Document> doc, std::shared_ptr<detail::Node> node, uint32_t mode);

private:
  detail::Node *Live() const;

  std::shared_ptr<detail::Document> doc_;
  std::shared_ptr<detail::Node> node_;
  uint32_t mode_;
  uint64_t position_ = 0;
};

// S_OK when the bytes begin with the compound-file signature, S_FALSE when
// they do not, an error status when they cannot be read.
HRESULT StgIsStorageILockBytes(LockBytes *bytes);
// Makes a new, empty compound file in the bytes.  Without kStgmCreate the
// bytes must be empty (else STG_E_FILEALREADYEXISTS).
HRESULT StgCreateDocfileOnILockBytes(std::shared_ptr<LockBytes> bytes, uint32_t mode,
                                     std::shared_ptr<Storage> *out);
// Opens the compound file in the bytes; everything is checked first.
HRESULT StgOpenStorageOnILockBytes(std::shared_ptr<LockBytes> bytes, uint32_t mode,
                                   std::shared_ptr<Storage> *out);

}  // namespace port::cfb
