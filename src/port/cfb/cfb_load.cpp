// Reading and checking a compound file.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "port/cfb/cfb_case_table.h"
#include "port/cfb/cfb_document.h"
#include "port/port_bytes.h"

namespace port::cfb {

namespace {

// The simple upper case of one UTF-16 unit; surrogates and units without a
// mapping are their own.
char16_t UpperUnit(char16_t c) {
  // Finds the last run whose first unit is at or below c with upper_bound, then maps c only if it
  // lies within that run and sits a whole number of steps from its first unit; with step 2, the
  // units first, first+2, first+4 map, while first+1 keeps its own value.
  const auto &runs = detail::kUpperRuns;
  auto after = std::upper_bound(std::begin(runs), std::end(runs), c,
                                [](char16_t unit, const detail::CaseRun &run) { return unit < run.first; });
  if (after == std::begin(runs)) return c;
  const detail::CaseRun &run = *(after - 1);
  if (c > run.last || (c - run.first) % run.step != 0) return c;
  return static_cast<char16_t>(c + run.delta);
}

}  // namespace

// The same for the ASCII units of most names without a search; others go
// to the table.
inline char16_t Upper(char16_t c) {
  // For c below u'a' the subtraction is negative and wraps to a large unsigned value, so only u'a'
  // through u'z' pass the under-26 test; u'c' gives 2 and becomes u'C', u'@' stays.
  if (c < 0x80) return static_cast<char16_t>(static_cast<unsigned>(c - u'a') < 26u ? c - (u'a' - u'A') : c);
  return UpperUnit(c);
}

int CompareElementNames(const std::u16string &a, const std::u16string &b) {
  // Length decides first, so u"Z" orders before u"aa" whatever the letters; only names of equal
  // length are compared unit by unit on their upper cases.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;  // equal units have equal upper cases
    char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

namespace detail {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool ValidNewName(const std::u16string &name) {
  // The 31-unit limit leaves room for the terminating null in the 64-byte name field that Load
  // reads; a null unit inside a name is refused as well.
  if (name.empty() || name.size() > 31) return false;
  for (char16_t c : name) {
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  }
  return true;
}

Children::iterator FindByName(Children &children, const std::u16string &name) {
  // Names equal in the directory order sit together, the exact spelling
  // where lower_bound lands when it is there.
  auto it = children.lower_bound(name);
  // NameLess breaks ties by code units, so when no exact spelling exists, lower_bound lands just
  // after any equal name that is smaller in code units, or on one that is larger; only these two
  // neighbours are checked.
  if (it != children.end() && CompareElementNames(it->first, name) == 0) return it;
  if (it != children.begin() && CompareElementNames(std::prev(it)->first, name) == 0) return std::prev(it);
  return children.end();
}

namespace {

// Follows a chain through an allocation table, claiming each sector so that
// a loop, or two chains sharing a sector, is found at once.
HRESULT FollowChain(uint32_t start, const std::vector<uint32_t> &table, std::vector<uint8_t> &claimed,
                    std::vector<uint32_t> *out) {
  out->clear();
  uint32_t s = start;
  while (s != kEndOfChain) {
    // Marker values such as kEndOfChain's neighbours are all above any real sector index, so a
    // chain ending in a free or table marker fails the size test and counts as corrupt.
    if (s >= claimed.size() || s >= table.size() || claimed[s]) return STG_E_DOCFILECORRUPT;
    claimed[s] = 1;
    out->push_back(s);
    s = table[s];
  }
  return S_OK;
}

// Rounds up: 5000 bytes in 512-byte sectors needs 10; a size of 0 needs 0.
uint64_t Needed(uint64_t size, uint32_t unit) { return (size + unit - 1) / unit; }

}  // namespace

// out must hold count whole sectors; sectors from index first onward are read, joining consecutive
// numbers into one transfer of at most 1 MiB, which is 2048 sectors at 512 bytes or 256 at 4096.
HRESULT Document::ReadRuns(const std::vector<uint32_t> &sectors, size_t first, size_t count,
                           uint8_t *out) {
  size_t i = first, end = first + count;
  while (i < end) {
    size_t j = i + 1;
    while (j < end && sectors[j] == sectors[j - 1] + 1 && (j - i) < (1u << 20) / sectorSize_) ++j;
    uint32_t want = static_cast<uint32_t>((j - i) * sectorSize_);
    uint32_t got = 0;
    HRESULT hr = bytes_->ReadAt(SectorOffset(sectors[i]), out, want, &got);
    if (Failed(hr)) return hr;
    if (got < want) std::memset(out + got, 0, want - got);  // a short last sector
    out += want;
    i = j;
  }
  return S_OK;
}

HRESULT Document::Load() {
  root_.reset();
  dirty_ = false;
  miniCache_.clear();
  miniCached_ = false;
  StatStg st;
  HRESULT hr = bytes_->Stat(&st, kStatFlagNoName);
  if (Failed(hr)) return hr;
  uint8_t h[512];
  uint32_t got = 0;
  hr = bytes_->ReadAt(0, h, sizeof h, &got);
  if (Failed(hr)) return hr;
  // A file that does not start with the signature is reported apart from a damaged compound file,
  // which gets STG_E_DOCFILECORRUPT.
  if (got < 8 || std::memcmp(h, kSignature, 8) != 0) return STG_E_FILEALREADYEXISTS;
  if (got < sizeof h) return STG_E_DOCFILECORRUPT;
  uint16_t major = Le16(h + 26);
  uint16_t shift = Le16(h + 30);
  if (Le16(h + 28) != 0xFFFE) return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  if (Le16(h + 32) != 6 || Le32(h + 56) != kMiniCutoff) return STG_E_INVALIDHEADER;
  majorVersion_ = major;
  shift_ = shift;
  sectorSize_ = 1u << shift;
  const uint32_t perSector = sectorSize_ / 4;
  // The header fills the first sector, which is why SectorOffset adds one; a 2048-byte file of
  // 512-byte sectors holds 3 numbered sectors, and a partial last one still counts.
  if (st.size < sectorSize_) return STG_E_DOCFILECORRUPT;
  uint64_t sectors64 = Needed(st.size - sectorSize_, sectorSize_);
  if (sectors64 > kMaxRegSect) return STG_E_DOCFILETOOLARGE;
  const uint32_t fileSectors = static_cast<uint32_t>(sectors64);
  uint32_t numFat = Le32(h + 44), firstDir = Le32(h + 48), firstMiniFat = Le32(h + 60);
  uint32_t firstDifat = Le32(h + 68), numDifat = Le32(h + 72);
  // Counts above the number of sectors present cannot be real, and the check also bounds the
  // reserve and the table sizes below.
  if (numFat > fileSectors || numDifat > fileSectors) return STG_E_DOCFILECORRUPT;

  try {
    std::vector<uint8_t> claimed(fileSectors, 0);
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(numFat);
    // Every sector used as a FAT, DIFAT, directory, mini table or stream sector is claimed once in
    // claimed, so any sector reached a second time marks the file corrupt.
    auto takeFatSector = [&](uint32_t s) {
      if (s >= fileSectors || claimed[s]) return false;
      claimed[s] = 1;
      fatSectors.push_back(s);
      return true;
    };
    for (uint32_t i = 0; i < kHeaderDifatCount && fatSectors.size() < numFat; ++i) {
      if (!takeFatSector(Le32(h + 76 + 4 * i))) return STG_E_DOCFILECORRUPT;
    }
    std::vector<uint8_t> sector(sectorSize_);
    uint32_t next = firstDifat;
    // Each DIFAT sector holds perSector - 1 FAT sector numbers and ends with the number of the
    // next DIFAT sector; at 512 bytes that is 127 numbers and a link.
    for (uint32_t d = 0; d < numDifat && fatSectors.size() < numFat; ++d) {
      if (next >= fileSectors || claimed[next]) return STG_E_DOCFILECORRUPT;
      claimed[next] = 1;
      std::vector<uint32_t> one{next};
      hr = ReadRuns(one, 0, 1, sector.data());
      if (Failed(hr)) return hr;
      for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < numFat; ++i) {
        if (!takeFatSector(Le32(sector.data() + 4 * i))) return STG_E_DOCFILECORRUPT;
      }
      next = Le32(sector.data() + 4 * (perSector - 1));
    }
    if (fatSectors.size() < numFat) return STG_E_DOCFILECORRUPT;

    // One 512-byte FAT sector yields 128 table entries; raw is swapped for an empty vector
    // afterwards so its memory is released, which clear would not do.
    std::vector<uint8_t> raw(static_cast<size_t>(numFat) * sectorSize_);
    hr = ReadRuns(fatSectors, 0, fatSectors.size(), raw.data());
    if (Failed(hr)) return hr;
    std::vector<uint32_t> fat(static_cast<size_t>(numFat) * perSector);
    for (size_t i = 0; i < fat.size(); ++i) fat[i] = Le32(raw.data() + 4 * i);
    raw = std::vector<uint8_t>();

    std::vector<uint32_t> dirChain;
    hr = FollowChain(firstDir, fat, claimed, &dirChain);
    if (Failed(hr)) return hr;
    // Entry 0 is the root, so a directory without sectors cannot be read.
    if (dirChain.empty()) return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> dir(dirChain.size() * sectorSize_);
    hr = ReadRuns(dirChain, 0, dirChain.size(), dir.data());
    if (Failed(hr)) return hr;
    const size_t entries = dir.size() / kDirEntrySize;

    std::vector<uint32_t> miniFatChain;
    // Some writers mark a missing mini table as free rather than as ended.
    if (firstMiniFat == kFreeSect && Le32(h + 64) == 0) firstMiniFat = kEndOfChain;
    hr = FollowChain(firstMiniFat, fat, claimed, &miniFatChain);
    if (Failed(hr)) return hr;
    std::vector<uint8_t> miniRaw(miniFatChain.size() * sectorSize_);
    hr = ReadRuns(miniFatChain, 0, miniFatChain.size(), miniRaw.data());
    if (Failed(hr)) return hr;
    std::vector<uint32_t> miniFat(miniRaw.size() / 4);
    for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = Le32(miniRaw.data() + 4 * i);
    miniRaw = std::vector<uint8_t>();

    const uint8_t *e0 = dir.data();
    if (e0[66] != kTypeRoot) return STG_E_DOCFILECORRUPT;
    // In version 3 files only the low 32 bits of the size field are taken.
    auto entrySize = [&](const uint8_t *e) {
      uint64_t v = Le64(e + 120);
      return major == 3 ? (v & 0xFFFFFFFFu) : v;
    };
    auto root = std::make_shared<Node>();
    root->type = kTypeRoot;
    root->name = u"Root Entry";
    std::memcpy(root->clsid.data(), e0 + 80, 16);
    root->stateBits = Le32(e0 + 96);
    root->ctime = Le64(e0 + 100);
    root->mtime = Le64(e0 + 108);
    // The root entry's size and start sector describe the mini stream, which lives in regular
    // sectors; a chain longer than needed is cut, so 1000 bytes keep 2 sectors of 512.
    uint64_t miniSize = entrySize(e0);
    std::vector<uint32_t> miniChain;
    if (miniSize > 0) {
      hr = FollowChain(Le32(e0 + 116), fat, claimed, &miniChain);
      if (Failed(hr)) return hr;
      if (miniChain.size() < Needed(miniSize, sectorSize_)) return STG_E_DOCFILECORRUPT;
      miniChain.resize(Needed(miniSize, sectorSize_));
    }
    // Mini sectors are limited both by what the mini stream holds and by the mini table's entries;
    // 1000 bytes give 16 mini sectors of 64.
    const uint64_t miniSectors = std::min<uint64_t>(Needed(miniSize, kMiniSectorSize), miniFat.size());
    std::vector<uint8_t> miniClaimed(miniSectors, 0);

    // Entry 0 is marked first, so a sibling or child link back to the root, or any entry reached
    // twice, makes the file corrupt.
    std::vector<uint8_t> visited(entries, 0);
    visited[0] = 1;
    struct Pending {
      Node *parent;
      uint32_t id;
    };
    // An explicit stack rather than recursion walks the sibling tree, so a long chain of links in
    // the file cannot exhaust the call stack.
    std::vector<Pending> todo{{root.get(), Le32(e0 + 76)}};
    while (!todo.empty()) {
      Pending p = todo.back();
      todo.pop_back();
      if (p.id == kNoStream) continue;
      if (p.id >= entries || visited[p.id]) return STG_E_DOCFILECORRUPT;
      visited[p.id] = 1;
      const uint8_t *e = dir.data() + static_cast<size_t>(p.id) * kDirEntrySize;
      uint16_t nameBytes = Le16(e + 64);
      uint8_t type = e[66];
      // The byte count includes the terminating null, so 4 to 64 even bytes give 1 to 31 units; 10
      // bytes copy 4 units.
      if (nameBytes < 4 || nameBytes > 64 || (nameBytes & 1)) return STG_E_DOCFILECORRUPT;
      if (type != kTypeStorage && type != kTypeStream) return STG_E_DOCFILECORRUPT;
      auto node = std::make_shared<Node>();
      node->type = type;
      for (uint16_t i = 0; i + 1 < nameBytes / 2; ++i) node->name.push_back(static_cast<char16_t>(Le16(e + 2 * i)));
      std::memcpy(node->clsid.data(), e + 80, 16);
      node->stateBits = Le32(e + 96);
      node->ctime = Le64(e + 100);
      node->mtime = Le64(e + 108);
      node->parent = p.parent;
      node->depth = p.parent->depth + 1;
      // Only storages are held to kMaxDepth: streams have no children, so they add no further
      // nesting.
      if (type == kTypeStorage && node->depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
      if (type == kTypeStream) {
        node->size = entrySize(e);
        if (node->size > kMaxStreamSize) return STG_E_DOCFILECORRUPT;
        uint32_t start = Le32(e + 116);
        // Sizes from 1 to 4095 bytes live in 64-byte mini sectors of the mini stream; 4096 and
        // above live in regular sectors, each chain trimmed to exactly the needed count.
        if (node->size == 0) {
          // no content: the start sector is not looked at
        } else if (node->size >= kMiniCutoff) {
          hr = FollowChain(start, fat, claimed, &node->chain);
          if (Failed(hr)) return hr;
          if (node->chain.size() < Needed(node->size, sectorSize_)) return STG_E_DOCFILECORRUPT;
          node->chain.resize(Needed(node->size, sectorSize_));
        } else {
          node->small = true;
          hr = FollowChain(start, miniFat, miniClaimed, &node->chain);
          if (Failed(hr)) return hr;
          if (node->chain.size() < Needed(node->size, kMiniSectorSize)) return STG_E_DOCFILECORRUPT;
          node->chain.resize(Needed(node->size, kMiniSectorSize));
        }
      }
      Node *raw_node = node.get();
      std::u16string key = node->name;
      // NameLess treats two keys as equal only when their units match exactly, so only an exact
      // duplicate fails here; names differing in letter case both load.
      if (!p.parent->children.emplace(std::move(key), std::move(node)).second) return STG_E_DOCFILECORRUPT;
      // Left and right siblings share the parent; only a storage pushes its own child tree, and
      // the map orders children whatever order the walk takes.
      todo.push_back({p.parent, Le32(e + 68)});
      todo.push_back({p.parent, Le32(e + 72)});
      if (type == kTypeStorage) todo.push_back({raw_node, Le32(e + 76)});
    }

    // State is replaced only after the whole file checks out; on failure root_ stays null, as
    // reset at the start.
    pinned_ = std::move(claimed);
    miniChain_ = std::move(miniChain);
    miniSize_ = miniSize;
    root_ = std::move(root);
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

HRESULT Document::ReadMini(const Node &node, uint64_t offset, uint8_t *out, size_t count) {
  // The whole mini stream is read once and later reads copy from memory; after a failed read the
  // cache is cleared so the next call tries again.
  if (!miniCached_) {
    miniCache_.assign(miniChain_.size() * sectorSize_, 0);
    HRESULT hr = ReadRuns(miniChain_, 0, miniChain_.size(), miniCache_.data());
    if (Failed(hr)) {
      miniCache_.clear();
      return hr;
    }
    miniCached_ = true;
  }
  while (count > 0) {
    // Offset 130 gives chain index 2 and 2 bytes into that mini sector; its position in the mini
    // stream is the mini sector number times 64 plus 2.
    uint64_t index = offset / kMiniSectorSize, within = offset % kMiniSectorSize;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, kMiniSectorSize - within));
    uint64_t at = static_cast<uint64_t>(node.chain[index]) * kMiniSectorSize + within;
    if (at + n > miniCache_.size()) return STG_E_DOCFILECORRUPT;
    std::memcpy(out, miniCache_.data() + at, n);
    out += n;
    offset += n;
    count -= n;
  }
  return S_OK;
}

HRESULT Document::ReadCommitted(const Node &node, uint64_t offset, uint8_t *out, size_t count) {
  if (count == 0) return S_OK;
  if (node.small) return ReadMini(node, offset, out, count);
  // Each run of consecutive sectors is read in one transfer straight into
  // the caller's memory, a partial first or last sector included: the
  // file holds every sector of the chain whole, so a read may start and
  // end inside one.  A run stops at 1 MiB.
  constexpr uint64_t kMaxRun = uint64_t{1} << 20;
  const std::vector<uint32_t> &chain = node.chain;
  // With 512-byte sectors, offset 1000 starts at chain index 1, 488 bytes in; reading 24 bytes
  // ends at 512, so index moves to 2 with within 0.
  size_t index = static_cast<size_t>(offset >> shift_);
  uint64_t within = offset & (sectorSize_ - 1);
  while (count > 0) {
    if (index >= chain.size()) return STG_E_DOCFILECORRUPT;
    uint64_t span = sectorSize_ - within;
    size_t next = index + 1;
    while (span < count && span < kMaxRun && next < chain.size() && chain[next] == chain[next - 1] + 1) {
      span += sectorSize_;
      ++next;
    }
    const auto want = static_cast<uint32_t>(std::min<uint64_t>({span, count, kMaxRun}));
    uint32_t got = 0;
    HRESULT hr = bytes_->ReadAt(SectorOffset(chain[index]) + within, out, want, &got);
    if (Failed(hr)) return hr;
    if (got < want) std::memset(out + got, 0, want - got);  // a short last sector
    out += want;
    count -= want;
    // A run cut at 1 MiB goes on inside its sector.
    const uint64_t end = within + want;
    index += static_cast<size_t>(end >> shift_);
    within = end & (sectorSize_ - 1);
  }
  return S_OK;
}

HRESULT Document::Materialize(Node &node) {
  // Once loaded, the content in data is the stream's own and the committed chain is no longer read
  // for it.
  if (node.loaded) return S_OK;
  try {
    std::vector<uint8_t> data(static_cast<size_t>(node.size));
    HRESULT hr = ReadCommitted(node, 0, data.data(), data.size());
    if (Failed(hr)) return hr;
    node.data.Set(std::move(data));
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  }
  node.loaded = true;
  return S_OK;
}

namespace {
// The node and all its descendants are marked, so anyone still holding them after the tree is
// replaced can tell they are gone.
void MarkDead(Node &node) {
  node.dead = true;
  for (auto &child : node.children) MarkDead(*child.second);
}
}  // namespace

HRESULT Document::Revert() {
  // Nodes are marked before Load drops the tree; they stay alive only through other holders of
  // them.
  if (root_) MarkDead(*root_);
  return Load();
}

Document::~Document() {
  // A direct, writable document with changes writes them when destroyed; a transacted one drops
  // what was not committed.
  if (!transacted_ && writable_ && dirty_ && root_) Commit(false);
}

}  // namespace detail
}  // namespace port::cfb
