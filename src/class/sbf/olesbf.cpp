// Compound-file storages: the handle, its long-name table and the stream
// that stores it, commit, pack and discard with the reopen that follows.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "ref/ref.h"
#include "sbf/olesbf_local.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

using namespace port::cfb;

namespace {

constexpr uint32_t kShareExclusive = 0x10;
constexpr uint32_t kReadWrite = 0x2;
constexpr uint32_t kDenyWrite = 0x20;
constexpr uint32_t kCreate = 0x1000;
constexpr uint32_t kTransacted = 0x10000;
// Long names up to this length are their own internal names.
constexpr size_t kShortName = 28;

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::string Lowered(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Utf8(const std::u16string &name) {
  std::string out(name.size() * 3 + 1, '\0');
  w2strcpy_GS(out.data(), name.c_str(), static_cast<int32_t>(out.size()));
  out.resize(std::strlen(out.c_str()));
  return out;
}

// A unit with ASCII letters in lower case, as element names compare.
char16_t FoldUnit(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The element name of a UTF-8 name in units, without a string on the heap:
// the text ElementName_OLESBF gives.
struct ElementKey {
  explicit ElementKey(const char *name) {
    str2wcpy_GS(units, name, 260);
    size = std::char_traits<char16_t>::length(units);
    for (size_t i = 0; i < size; ++i) units[i] = FoldUnit(units[i]);
  }
  std::u16string_view View() const { return {units, size}; }
  char16_t units[260];
  size_t size;
};

bool SameElement(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  return true;
}

// Orders element names as SameElement equates them: by length, then by
// their folded units.
bool ElementBefore(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = FoldUnit(a[i]), y = FoldUnit(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

bool IsNameTable(std::u16string_view element) {
  static const std::u16string table = ElementName_OLESBF(kNameTable_OLESBF);
  return SameElement(element, table);
}

// A storage's listing in order of the folded names, so that an element is
// found by a binary search over the listing itself, with no name copied:
// a storage of many elements is matched in n log n, one of a few at the
// cost of a few comparisons.
class ElementIndex {
public:
  explicit ElementIndex(const std::vector<StatStg> &elements) : elements_(elements), order_(elements.size()) {
    for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [this](uint32_t a, uint32_t b) { return ElementBefore(elements_[a].name, elements_[b].name); });
  }
  // The listing positions of the elements of this name, in listing order;
  // empty when there is none.
  std::pair<std::vector<uint32_t>::const_iterator, std::vector<uint32_t>::const_iterator> Find(
      std::u16string_view element) const {
    auto first = std::lower_bound(order_.begin(), order_.end(), element, [this](uint32_t a, std::u16string_view b) {
      return ElementBefore(elements_[a].name, b);
    });
    auto last = first;
    while (last != order_.end() && SameElement(elements_[*last].name, element)) ++last;
    return {first, last};
  }

private:
  const std::vector<StatStg> &elements_;
  std::vector<uint32_t> order_;
};

// ---------------------------------------------------------------- the name table
NAMEENTRY_OLESBF *pFindEntry(OLESBF *h, const char *name) {
  return const_cast<NAMEENTRY_OLESBF *>(h->names.pFind(name));
}

bool bFindRealNameOLESBF(OLESBF *h, const std::string &internal) { return h->names.bHasInternal(internal.c_str()); }

int16_t sAddInternalNameOLESBF(OLESBF *h, const char *longName, const char *internal) {
  return h->names.bAdd(longName, internal) ? 0 : 1;
}

void DeleteNameOLESBF(OLESBF *h, const char *name) { h->names.Remove(name); }

// Enumerates the storage; registers a failure under function.
int16_t sEnum(OLESBF *h, const char *function, std::vector<StatStg> *out) {
  HRESULT hr = h->storage ? h->storage->EnumElements(out) : STG_E_REVERTED;
  if (Failed(hr)) {
    RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), hr);
    return 1;
  }
  return 0;
}

// The storage's elements: those kept since the name table was loaded, else
// a fresh listing in *fresh; null (with the failure registered) when the
// storage cannot be listed.
const std::vector<StatStg> *pElements(OLESBF *h, const char *function, std::vector<StatStg> *fresh) {
  if (h->listed && h->storage) return &h->listing;
  return sEnum(h, function, fresh) ? nullptr : fresh;
}

int16_t sExistObjOLESBF(OLESBF *h, const std::string &internal) {
  std::vector<StatStg> fresh;
  const std::vector<StatStg> *elements = pElements(h, "sExistObjOLESBF", &fresh);
  if (!elements) return 0;
  const ElementKey wanted(internal.c_str());
  for (const StatStg &s : *elements)
    if (SameElement(s.name, wanted.View())) return 1;
  return 0;
}

int16_t sSaveExtendedNamesOLESBF(OLESBF *h) {
  TRACE_FRAME();
  std::string bytes;
  auto put32 = [&bytes](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(h->names.size()));
  for (const auto &e : h->names) {
    put32(static_cast<uint32_t>(e.longName.size() + 1));
    put32(static_cast<uint32_t>(e.internalName.size() + 1));
    bytes.append(e.longName.c_str(), e.longName.size() + 1);
    bytes.append(e.internalName.c_str(), e.internalName.size() + 1);
  }
  if (!h->storage) {
    RegisthResultOLESBF(h->apErrors, "sSaveExtendedNamesOLESBF", h->name.c_str(), STG_E_REVERTED);
    return 1;
  }
  // A table that is stored already is not written again, so that asking
  // whether a storage is modified does not modify it.
  std::shared_ptr<Stream> stream;
  if (h->mode != 0 &&
      h->storage->OpenStream(ElementName_OLESBF(kNameTable_OLESBF), kShareExclusive, &stream) == S_OK) {
    StatStg stat;
    if (stream->Stat(&stat, kStatFlagNoName) == S_OK && stat.size == bytes.size()) {
      std::string stored(bytes.size(), '\0');
      uint32_t read = 0;
      if (stream->Read(stored.data(), static_cast<uint32_t>(stored.size()), &read) == S_OK && read == stored.size() &&
          stored == bytes)
        return 0;
    }
    stream.reset();
  }
  HRESULT hr = h->storage ? h->storage->CreateStream(ElementName_OLESBF(kNameTable_OLESBF),
                                                     kCreate | kShareExclusive | kReadWrite, &stream)
                          : STG_E_REVERTED;
  uint32_t written = 0;
  if (!Failed(hr)) hr = stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
  if (!Failed(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
  if (Failed(hr)) {
    RegisthResultOLESBF(h->apErrors, "sSaveExtendedNamesOLESBF", h->name.c_str(), hr);
    return 1;
  }
  return 0;
}

// Reads the whole table stream.  It is taken a block at a time, so a
// damaged size claims no memory beyond the bytes that are there.  The
// first block is the size the stream states and one byte more, so that a
// table of a few entries is read, and its end seen, in one call without
// clearing a whole block first.
HRESULT ReadWhole(Stream *stream, std::string *bytes) {
  constexpr uint32_t kBlock = 64u << 10;
  StatStg stat;
  uint32_t block = kBlock;
  if (stream->Stat(&stat, kStatFlagNoName) == S_OK && stat.size < kBlock) block = static_cast<uint32_t>(stat.size) + 1;
  for (;;) {
    const size_t at = bytes->size();
    bytes->resize(at + block);
    uint32_t read = 0;
    HRESULT hr = stream->Read(bytes->data() + at, block, &read);
    bytes->resize(at + (Failed(hr) ? 0 : read));
    if (Failed(hr) || read < block) return hr;
    block = kBlock;
  }
}

// The table's bytes in order; a read past the end is damage.
struct TableCursor {
  const std::string &bytes;
  size_t at = 0;
  bool Take(void *out, size_t count) {
    if (bytes.size() - at < count) return false;
    std::memcpy(out, bytes.data() + at, count);
    at += count;
    return true;
  }
};

int16_t sLoadExtendedNamesOLESBF(OLESBF *h) {
  TRACE_FRAME();
  const char *function = "sLoadExtendedNamesOLESBF";
  std::shared_ptr<Stream> stream;
  HRESULT hr = h->storage->OpenStream(ElementName_OLESBF(kNameTable_OLESBF), kShareExclusive, &stream);
  if (hr != S_OK && hr != STG_E_FILENOTFOUND) {
    RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), hr);
    return 1;
  }
  h->names.Clear();
  h->listing.clear();
  h->listed = false;
  // The storage's elements are listed once; every entry of the table and
  // every element is then found in that listing by its folded name.
  std::vector<StatStg> elements;
  if (sEnum(h, function, &elements)) return 1;
  const ElementIndex index(elements);
  // held[i]: element i is what a kept entry stands for.
  std::vector<char> held(elements.size(), 0);
  if (stream) {
    std::string bytes;
    if (Failed(hr = ReadWhole(stream.get(), &bytes))) {
      RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), hr);
      return 1;
    }
    TableCursor table{bytes};
    uint8_t word[4];
    if (!table.Take(word, 4)) {
      RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), STG_E_DOCFILECORRUPT);
      return 1;
    }
    uint32_t count = Le32(word);
    std::vector<char> longName(kMaxStoredLong_OLESBF), internal(kMaxStoredInternal_OLESBF);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t lengths[8];
      if (!table.Take(lengths, 4)) {
        RegisthResultOLESBF(h->apErrors, function, "Directory File", STG_E_DOCFILECORRUPT);
        h->names.Clear();
        return 1;
      }
      uint32_t l = Le32(lengths);
      hr = table.Take(lengths + 4, 4) ? S_OK : STG_E_DOCFILECORRUPT;
      uint32_t s = Le32(lengths + 4);
      // Lengths beyond the reader's space, or texts without their final
      // zero, are damage: the table is refused whole.
      if (!Failed(hr) && (l < 1 || l > kMaxStoredLong_OLESBF || s < 1 || s > kMaxStoredInternal_OLESBF))
        hr = STG_E_DOCFILECORRUPT;
      if (!Failed(hr) && (!table.Take(longName.data(), l) || !table.Take(internal.data(), s))) hr = STG_E_DOCFILECORRUPT;
      if (!Failed(hr) && (longName[l - 1] != 0 || internal[s - 1] != 0 || longName[0] == 0 || internal[0] == 0))
        hr = STG_E_DOCFILECORRUPT;
      if (Failed(hr)) {
        RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), hr);
        h->names.Clear();
        return 1;
      }
      const auto named = index.Find(ElementKey(internal.data()).View());
      if (named.first == named.second) continue;
      // An internal name held twice would make two long names one object.
      if (bFindRealNameOLESBF(h, internal.data()) || pFindEntry(h, longName.data())) continue;
      if (sAddInternalNameOLESBF(h, longName.data(), internal.data())) {
        h->names.Clear();
        return 1;
      }
      for (auto at = named.first; at != named.second; ++at) held[*at] = 1;
    }
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    if (held[i] || IsNameTable(elements[i].name)) continue;
    const std::string name = Utf8(elements[i].name);
    if (sAddInternalNameOLESBF(h, name.c_str(), name.c_str())) {
      h->names.Clear();
      return 1;
    }
    // Its own name stands for every element of the same folded name.
    for (auto [at, end] = index.Find(ElementKey(name.c_str()).View()); at != end; ++at) held[*at] = 1;
  }
  if (h->mode == 0) {
    h->listing = std::move(elements);
    h->listed = true;
  }
  return 0;
}

// The entry an element stands for: the first whose internal name names it,
// or null.
const NAMEENTRY_OLESBF *pEntryOfElement(OLESBF *h, const std::u16string &element) {
  for (const auto &e : h->names)
    if (SameElement(ElementKey(e.internalName.c_str()).View(), element)) return &e;
  return nullptr;
}

// False for an element without an entry (null): one whose stored name is
// no UTF-16 text (a lone surrogate) has no UTF-8 name to be reached by.
bool StgToInfoSBF(const NAMEENTRY_OLESBF *entry, const StatStg &s, OBJINFO_SBF *info) {
  std::string name = Utf8(s.name);
  strcpy_GS(info->internalName, name.c_str(), sizeof info->internalName);
  if (!entry) return false;
  strcpy_GS(info->longName, entry->longName.c_str(), sizeof info->longName);
  info->kind = s.type == kStgTyStorage ? 0 : s.type == kStgTyStream ? 1 : 2;
  // The record is packed: its doubles may sit off their natural alignment.
  const double zero[4] = {0.0, 0.0, 0.0, 0.0};
  std::memcpy(reinterpret_cast<char *>(info) + offsetof(OBJINFO_SBF, values), zero, sizeof zero);
  return true;
}

// ---------------------------------------------------------------- operations
void Destr_OLESBF(SBF *sbf);
const char *szName_OLESBF(SBF *sbf) { return pCheck_OLESBF(sbf)->name.c_str(); }

void SetInternalName_OLESBF(SBF *sbf, const char *name) {
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr);
  try {
    h->name = name;
  } catch (const std::bad_alloc &) {
  }
}

const char *pcCoreName_OLESBF(SBF *sbf) {
  OLESBF *h = pCheck_OLESBF(sbf);
  return h->parent ? pcCoreName_SBF(h->parent) : h->file->pcCoreName();
}

int16_t bChangesLost_OLESBF(SBF *sbf) {
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(h->file != nullptr);
  return h->file->bChangesLost();
}

int16_t bModified_OLESBF(SBF *sbf) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(h->parent == nullptr);
  if (sSaveExtendedNamesOLESBF(h)) return 0;
  // A direct storage keeps its changes in the bytes, where the transaction
  // layer sees them; the engine holds them in memory until it commits.
  if (!(h->access & kTransacted) && Failed(h->storage->Commit(kStgcDefault))) return 1;
  return h->file->bTranModified();
}

int16_t sReopen(OLESBF *h, const char *function) {
  h->listing.clear();
  h->listed = false;
  HRESULT hr = StgOpenStorageOnILockBytes(h->lockBytes->adapter, h->access, &h->storage);
  if (Failed(hr)) {
    h->storage.reset();
    RegisthResultOLESBF(h->apErrors, function, h->name.c_str(), hr);
    return 1;
  }
  return 0;
}

// Nothing opened from the storage may be open when it is written or dropped.
void CheckNoneOpen(OLESBF *h) {
  Assert_SYS(h->parent == nullptr);
  Check_REF(h->ledger);
}

int16_t sCommit_OLESBF(SBF *sbf) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  CheckNoneOpen(h);
  if (!h->storage) {
    RegisthResultOLESBF(h->apErrors, "sCommit_OLESBF", h->name.c_str(), STG_E_REVERTED);
    return 1;
  }
  if (sSaveExtendedNamesOLESBF(h)) return 1;
  HRESULT hr = h->storage->Commit(kStgcDefault);
  h->storage.reset();
  int16_t status = 0;
  if (Failed(hr)) {
    // The changes did not reach the bytes: committing the byte file would
    // store a half-written image as if it were whole.
    RegisthResultOLESBF(h->apErrors, "sCommit_OLESBF", h->name.c_str(), hr);
    status = 1;
  } else {
    status = h->file->sCommit();
  }
  if (sReopen(h, "sCommit_OLESBF")) return 1;
  return status;
}

int16_t sPack_OLESBF(SBF *sbf) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  CheckNoneOpen(h);
  if (!h->storage) {
    RegisthResultOLESBF(h->apErrors, "sPack_OLESBF", h->name.c_str(), STG_E_REVERTED);
    return 1;
  }
  if (sSaveExtendedNamesOLESBF(h)) return 1;
  h->storage->Commit(kStgcConsolidate);
  return 0;
}

int16_t sDiscard_OLESBF(SBF *sbf) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  CheckNoneOpen(h);
  // A transacted root drops its changes here; a direct one writes them to
  // the transaction layer as it goes, which the byte file drops next.
  if (h->storage && (h->access & kTransacted)) h->storage->Revert();
  h->storage.reset();
  if (h->file->sDiscard()) return 1;
  if (sReopen(h, "sDiscard_OLESBF")) return 1;
  return sLoadExtendedNamesOLESBF(h);
}

int16_t sExistObj_OLESBF(SBF *sbf, const char *name) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr);
  NAMEENTRY_OLESBF *e = pFindEntry(h, name);
  if (!e) return 0;
  return sExistObjOLESBF(h, e->internalName);
}

void NotInTable(OLESBF *h, const char *function, const char *name) {
  RegistErr_AP(h->apErrors, 24835, function);
  SetParmS_AP(h->apErrors, "%1", name);
  SetParmS_AP(h->apErrors, "%2", h->name.c_str());
}

int16_t sDeleteObj_OLESBF(SBF *sbf, const char *name) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr);
  NAMEENTRY_OLESBF *e = pFindEntry(h, name);
  if (!e) {
    NotInTable(h, "sDeleteObj_OLESBF", name);
    return 1;
  }
  HRESULT hr = h->storage ? h->storage->DestroyElement(ElementName_OLESBF(e->internalName.c_str())) : STG_E_REVERTED;
  if (Failed(hr)) {
    RegisthResultOLESBF(h->apErrors, "sDeleteObj_OLESBF", h->name.c_str(), hr);
    return 1;
  }
  DeleteNameOLESBF(h, name);
  return 0;
}

int16_t sRenameObj_OLESBF(SBF *sbf, const char *oldName, const char *newName) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(oldName != nullptr && newName != nullptr);
  NAMEENTRY_OLESBF *e = pFindEntry(h, oldName);
  if (!e) {
    NotInTable(h, "sRenameObj_OLESBF", oldName);
    return 1;
  }
  std::string oldInternal = e->internalName;  // the table may move on adding
  char internal[kNameSize_BF];
  if (sAddNameOLESBF(sbf, newName, internal, sizeof internal)) return 1;
  HRESULT hr = h->storage ? h->storage->RenameElement(ElementName_OLESBF(oldInternal.c_str()),
                                                      ElementName_OLESBF(internal))
                          : STG_E_REVERTED;
  if (Failed(hr)) {
    DropAddedNameOLESBF(sbf, newName);
    RegisthResultOLESBF(h->apErrors, "sRenameObj_OLESBF", h->name.c_str(), hr);
    return 1;
  }
  DeleteNameOLESBF(h, oldInternal.c_str());
  return 0;
}

int16_t sGetObjInfo_OLESBF(SBF *sbf, const char *name, OBJINFO_SBF *info) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr && info != nullptr);
  NAMEENTRY_OLESBF *e = pFindEntry(h, name);
  if (!e) {
    NotInTable(h, "sGetObjInfo_OLESBF", name);
    return 1;
  }
  std::vector<StatStg> fresh;
  const std::vector<StatStg> *elements = pElements(h, "sGetObjInfo_OLESBF", &fresh);
  if (!elements) return 1;
  const ElementKey wanted(e->internalName.c_str());
  for (const StatStg &s : *elements)
    if (SameElement(s.name, wanted.View())) {
      StgToInfoSBF(pEntryOfElement(h, s.name), s, info);
      break;
    }
  return 0;
}

int16_t sListObj_OLESBF(SBF *sbf, VV *vv) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(vv != nullptr);
  Assert_SYS(sEType_VV(vv) == -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)));
  std::vector<StatStg> fresh;
  const std::vector<StatStg> *listing = pElements(h, "sListObj_OLESBF", &fresh);
  if (!listing) return 1;
  const std::vector<StatStg> &elements = *listing;
  if (SetLn_VV(vv, 0)) return 1;
  // Each element's entry is the first that names it, found through the
  // listing's index, so that a listing takes n log n in the storage's size.
  std::vector<const NAMEENTRY_OLESBF *> entries(elements.size(), nullptr);
  const ElementIndex byName(elements);
  for (const auto &e : h->names)
    for (auto [at, end] = byName.Find(ElementKey(e.internalName.c_str()).View()); at != end; ++at)
      if (!entries[*at]) entries[*at] = &e;
  int32_t index = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (IsNameTable(elements[i].name)) continue;
    OBJINFO_SBF info{};
    if (!StgToInfoSBF(entries[i], elements[i], &info)) continue;
    if (SetE_VV(vv, index++, &info)) return 1;
  }
  return 0;
}

SBF *hOpenStorage_OLESBF(SBF *sbf, const char *name, int16_t mode);

void FillHead(OLESBF *h, AP *ap, bool root) {
  h->Destr = Destr_OLESBF;
  h->szName = szName_OLESBF;
  h->SetInternalName = SetInternalName_OLESBF;
  h->bModified = bModified_OLESBF;
  h->bChangesLost = root ? bChangesLost_OLESBF : nullptr;
  h->sCommit = sCommit_OLESBF;
  h->sPack = sPack_OLESBF;
  h->sDiscard = sDiscard_OLESBF;
  h->sExistObj = sExistObj_OLESBF;
  h->sDeleteObj = sDeleteObj_OLESBF;
  h->sRenameObj = sRenameObj_OLESBF;
  h->sGetObjInfo = sGetObjInfo_OLESBF;
  h->sListObj = sListObj_OLESBF;
  h->hOpenStorage = hOpenStorage_OLESBF;
  h->hCreatStrm = hCreatStrm_OLESBF;
  h->pcCoreName = pcCoreName_OLESBF;
  h->tag = kTag_SBF;
  h->ap = ap;
  h->apErrors = ap;
  h->mp = hGethMP_AP(ap);
  h->check = kTag_OLESBF;
}

// Releases what a handle holds; the ledger must be empty by then.
void Release(OLESBF *h) {
  h->names.Clear();
  h->storage.reset();
  if (h->lockBytes) FreeILockBytes(h->lockBytes);
  h->lockBytes = nullptr;
  if (h->file) h->file->Destroy();
  h->file = nullptr;
  if (h->ledger) Destr_REF(h->ledger);
  h->ledger = nullptr;
  if (!h->parent && h->lock) Destr_SYNC(h->lock);
  h->lock = nullptr;
  h->check = 0;
  h->tag = 0;
  delete h;
}

void Destr_OLESBF(SBF *sbf) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Destr_REF(h->ledger);
  h->ledger = nullptr;
  if (h->parent) {
    Lock_SYNC(h->lock);
    Del_REF(h->parent->ledger, h);
    Unlock_SYNC(h->lock);
  }
  if (h->storage) {
    if (h->mode == 1 || h->mode == 2) sSaveExtendedNamesOLESBF(h);
    h->storage->Commit(kStgcDefault);
    h->storage.reset();
  }
  Release(h);
}

SBF *hOpenStorage_OLESBF(SBF *sbf, const char *name, int16_t mode) {
  TRACE_FRAME();
  OLESBF *parent = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr && mode >= 0 && mode <= 2);
  if (!parent->storage) return nullptr;
  auto *h = new (std::nothrow) OLESBF;
  if (!h) return nullptr;
  FillHead(h, parent->ap, false);
  h->parent = parent;
  h->lock = parent->lock;
  h->mode = mode;
  h->ledger = hCreat_REF(parent->ap);
  if (!h->ledger) {
    Release(h);
    return nullptr;
  }
  h->access = (mode == 0 ? kShareExclusive : kShareExclusive | kReadWrite) | (parent->access & kTransacted);
  char internal[kNameSize_BF];
  bool named = false;  // the entry was made by this call
  if (!bTranslateNameOLESBF(parent, name, internal, sizeof internal)) {
    if (mode != 1) {
      NotInTable(parent, "hOpenStorage_OLESBF", name);
      Release(h);
      return nullptr;
    }
    if (sAddNameOLESBF(parent, name, internal, sizeof internal)) {
      Release(h);
      return nullptr;
    }
    named = true;
  }
  HRESULT hr = mode == 1 ? parent->storage->CreateStorage(ElementName_OLESBF(internal), h->access | kCreate, &h->storage)
                         : parent->storage->OpenStorage(ElementName_OLESBF(internal), h->access, &h->storage);
  if (Failed(hr)) {
    if (named) DropAddedNameOLESBF(parent, name);
    RegisthResultOLESBF(h->apErrors, "hOpenStorage_OLESBF", name, hr);
    Release(h);
    return nullptr;
  }
  h->name = parent->name + "\\" + name;
  if (sLoadExtendedNamesOLESBF(h)) {
    Release(h);
    return nullptr;
  }
  Lock_SYNC(h->lock);
  int16_t added = sAdd_REF(parent->ledger, h, __LINE__);
  Unlock_SYNC(h->lock);
  if (added) {
    Release(h);
    return nullptr;
  }
  return h;
}

}  // namespace

// ---------------------------------------------------------------- module entry points
OLESBF *pCheck_OLESBF(SBF *sbf) {
  AssertTag_SYS(sbf, kTag_SBF);
  auto *h = static_cast<OLESBF *>(sbf);
  Assert_SYS(h->check == kTag_OLESBF);
  return h;
}

std::u16string ElementName_OLESBF(const char *name) {
  const ElementKey key(name);
  return std::u16string(key.View());
}

uint32_t ulAccessFlags_OLESBF(SBF *sbf) { return pCheck_OLESBF(sbf)->access; }

int16_t bTranslateNameOLESBF(SBF *sbf, const char *name, char *output, int32_t size) {
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  strcpy_GS(output, name, size);
  NAMEENTRY_OLESBF *e = pFindEntry(h, name);
  if (!e) return 0;
  strcpy_GS(output, e->internalName.c_str(), size);
  return 1;
}

void DropAddedNameOLESBF(SBF *sbf, const char *longName) { DeleteNameOLESBF(pCheck_OLESBF(sbf), longName); }

int16_t sAddNameOLESBF(SBF *sbf, const char *longName, char *output, int32_t size) {
  TRACE_FRAME();
  OLESBF *h = pCheck_OLESBF(sbf);
  Assert_SYS(longName != nullptr && output != nullptr && size >= 1);
  char scratch[kNameSize_BF];
  if (bTranslateNameOLESBF(sbf, longName, scratch, sizeof scratch)) {
    RegistErr_AP(h->apErrors, 24836, "sAddNameOLESBF");
    SetParmS_AP(h->apErrors, "%1", longName);
    SetParmS_AP(h->apErrors, "%2", h->name.c_str());
    return 1;
  }
  std::string length(longName);
  std::string internal;
  if (length.size() <= kShortName) {
    internal = length;
  } else {
    for (int counter = 1; counter <= 254 && internal.empty(); ++counter) {
      char digits[8];
      snprintf_GS(digits, sizeof digits, "%x", counter);
      size_t d = std::strlen(digits);
      std::string candidate = length.substr(0, kShortName - d) + "~" + digits;
      if (!bFindRealNameOLESBF(h, candidate)) internal = candidate;
    }
    for (int counter = 1; counter <= 99999 && internal.empty(); ++counter) {
      char digits[8];
      snprintf_GS(digits, sizeof digits, "%x", counter);
      if (!bFindRealNameOLESBF(h, digits)) internal = digits;
    }
    if (internal.empty()) {
      RegistErr_AP(h->apErrors, 24838, "sAddNameOLESBF");
      SetParmS_AP(h->apErrors, "%1", longName);
      SetParmS_AP(h->apErrors, "%2", h->name.c_str());
      return 1;
    }
  }
  strcpy_GS(output, internal.c_str(), size);
  return sAddInternalNameOLESBF(h, longName, internal.c_str());
}

void RegisthResultOLESBF(AP *ap, const char *function, const char *name, int32_t result) {
  int16_t number;
  switch (static_cast<uint32_t>(result)) {
    case 0x80030005u: number = 24803; break;
    case 0x80030002u: number = 24804; break;
    case 0x80030050u: number = 24805; break;
    case 0x80030008u: number = 24806; break;
    case 0x80030004u: number = 24807; break;
    case 0x800300FCu: number = 24808; break;
    case 0x80030070u: number = 24809; break;
    case 0x80030103u: number = 24810; break;
    case 0x8003001Du: number = 24811; break;
    default: number = 24817; break;
  }
  char code[16];
  snprintf_GS(code, sizeof code, "%x", static_cast<uint32_t>(result));
  RegistErr_AP(ap, number, function);
  SetParmS_AP(ap, "%1", name);
  SetParmS_AP(ap, "%2", code);
}

int16_t sIsA_OLESBF(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  IBF *file = IBF::ipCreate(name, kReadOnly_BF);
  uint8_t head[4] = {0, 0, 0, 0};
  int16_t answer = 0;
  if (!file || file->sRead(head, 4) != 0) {
    ClearTopErr_AP(ap);
  } else {
    answer = head[0] == 0xD0 && head[1] == 0xCF && head[2] == 0x11 && head[3] == 0xE0;
  }
  if (file) file->Destroy();
  return answer;
}

SBF *hCreat_OLESBF(AP *ap, const char *name, int16_t mode, int16_t transacted) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && mode >= 0 && mode <= 3 && transacted >= 0 && transacted <= 1);
  int16_t storageMode = mode == 3 ? 2 : mode;
  int32_t fileMode = mode == 3 ? kReadOnly_BF : mode;
  auto *h = new (std::nothrow) OLESBF;
  if (!h) return nullptr;
  FillHead(h, ap, true);
  h->mode = storageMode;
  char cut[kNameSize_BF];
  strcpy_GS(cut, name, sizeof cut);
  pcQualifiers_GS(cut);
  h->ledger = hCreat_REF(ap);
  h->lock = hCreat_SYNC();
  if (!h->ledger || !h->lock) {
    Release(h);
    return nullptr;
  }
  h->access = (storageMode == 0 ? kDenyWrite : kShareExclusive | kReadWrite) | (transacted ? kTransacted : 0);
  h->file = IBF::ipCreateFile(ap, cut, fileMode);
  if (!h->file || h->file->sInheritTrans() != 0) {
    Release(h);
    return nullptr;
  }
  h->lockBytes = GetILockBytes(ap, h->file, h);
  if (!h->lockBytes) {
    Release(h);
    return nullptr;
  }
  HRESULT hr;
  if (storageMode != 1) {
    if (StgIsStorageILockBytes(h->lockBytes->adapter.get()) != S_OK) {
      RegistErr_AP(ap, 24800, "hCreat_OLESBF");
      SetParmS_AP(ap, "%1", cut);
      SetParmS_AP(ap, "%2", "storage file");
      Release(h);
      return nullptr;
    }
    hr = StgOpenStorageOnILockBytes(h->lockBytes->adapter, h->access, &h->storage);
  } else {
    hr = StgCreateDocfileOnILockBytes(h->lockBytes->adapter, h->access | kCreate, &h->storage);
  }
  if (Failed(hr)) {
    RegisthResultOLESBF(ap, "hCreat_OLESBF", cut, hr);
    Release(h);
    return nullptr;
  }
  h->name = Lowered(cut);
  if (sLoadExtendedNamesOLESBF(h)) {
    Release(h);
    return nullptr;
  }
  return h;
}

// ---------------------------------------------------------------- the long-name table
bool NAMETABLE_OLESBF::bIndex() {
  if (indexed_) return true;
  if (entries_.size() < kIndexFrom) return false;
  try {
    byLong_.clear();
    byInternal_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) {
      byLong_.emplace(entries_[i].longName, i);
      byInternal_.emplace(entries_[i].internalName, i);
    }
    indexed_ = true;
  } catch (const std::bad_alloc &) {
    // Without memory for the index the entries are searched in order.
  }
  return indexed_;
}

namespace {

// A byte with an ASCII letter in lower case, as long and internal names
// compare.
unsigned char FoldByte(char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

}  // namespace

size_t NAMETABLE_OLESBF::FoldedHash::operator()(std::string_view name) const {
  // FNV-1a over the folded bytes.
  uint64_t hash = 14695981039346656037u;
  for (char c : name) hash = (hash ^ FoldByte(c)) * 1099511628211u;
  return static_cast<size_t>(hash);
}

bool NAMETABLE_OLESBF::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  return true;
}

const NAMEENTRY_OLESBF *NAMETABLE_OLESBF::pFind(const char *name) {
  if (!bIndex()) {
    const std::string_view key(name);
    for (const auto &e : entries_)
      if (FoldedEqual{}(e.longName, key)) return &e;
    for (const auto &e : entries_)
      if (FoldedEqual{}(e.internalName, key)) return &e;
    return nullptr;
  }
  const std::string_view key(name);
  auto found = byLong_.find(key);
  if (found == byLong_.end() && (found = byInternal_.find(key)) == byInternal_.end()) return nullptr;
  return &entries_[found->second];
}

bool NAMETABLE_OLESBF::bHasInternal(const char *internal) {
  if (!bIndex()) {
    const std::string_view key(internal);
    for (const auto &e : entries_)
      if (FoldedEqual{}(e.internalName, key)) return true;
    return false;
  }
  return byInternal_.find(std::string_view(internal)) != byInternal_.end();
}

bool NAMETABLE_OLESBF::bAdd(const char *longName, const char *internal) {
  try {
    entries_.push_back({longName, internal});
  } catch (const std::bad_alloc &) {
    return false;
  }
  try {
    if (indexed_) {
      // An earlier entry of the same folded name stays the one found.
      byLong_.emplace(entries_.back().longName, entries_.size() - 1);
      byInternal_.emplace(entries_.back().internalName, entries_.size() - 1);
    }
  } catch (const std::bad_alloc &) {
    indexed_ = false;
  }
  return true;
}

void NAMETABLE_OLESBF::Remove(const char *name) {
  const NAMEENTRY_OLESBF *e = pFind(name);
  Assert_SYS(e != nullptr);
  const auto at = static_cast<size_t>(e - entries_.data());
  if (at + 1 != entries_.size()) entries_[at] = std::move(entries_.back());
  entries_.pop_back();
  indexed_ = false;
}

void NAMETABLE_OLESBF::Clear() {
  entries_.clear();
  byLong_.clear();
  byInternal_.clear();
  indexed_ = false;
}
