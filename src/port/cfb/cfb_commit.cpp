// Writing a compound file: every commit builds a new image in sectors the
// committed image does not use, then writes the header, which switches the
// file to the new image in one write.
#include <algorithm>
#include <cstring>
#include <new>

#include "port/cfb/cfb_document.h"

namespace port::cfb::detail {

namespace {

void Put16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t *p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t Needed(uint64_t size, uint32_t unit) { return (size + unit - 1) / unit; }

struct SectorFull {};

// The shape of one storage's children in the directory: a balanced binary
// tree over the sorted names, coloured as a red-black tree (the nodes of an
// incomplete last level red, every other node black).
struct TreeBuilder {
  const std::vector<uint32_t> &ids;
  std::vector<uint8_t> &dir;
  int redDepth;
  uint32_t Build(size_t lo, size_t hi, int depth) {
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    uint8_t *e = dir.data() + static_cast<size_t>(ids[mid]) * kDirEntrySize;
    Put32(e + 68, Build(lo, mid, depth + 1));
    Put32(e + 72, Build(mid + 1, hi, depth + 1));
    e[67] = depth == redDepth ? 0 : 1;
    return ids[mid];
  }
};

}  // namespace

HRESULT Document::Put(uint64_t offset, const uint8_t *data, uint64_t count, const std::shared_ptr<const void> &owner) {
  // Writes that continue one another are joined, up to 1 MiB, so that a
  // commit of many small streams makes few calls.  A run of 64 KiB or more
  // is written from where it lies: copying it into the joined buffer would
  // cost more than the call it saves.  An array that holds its writes in
  // memory copies each one anyway, and its calls cost no transfer: writes
  // under 64 KiB go to it at once, unjoined and not lent (a lent block
  // becomes a transfer of its own when the array makes it durable).
  constexpr size_t kJoin = 1u << 20;
  constexpr size_t kDirect = 64u << 10;
  if (holdsWrites_ && count < kDirect) return bytes_->WriteAt(offset, data, static_cast<uint32_t>(count), nullptr);
  if (!pending_.empty() &&
      (offset != pendingAt_ + pending_.size() || pending_.size() + count > kJoin || count >= kDirect)) {
    HRESULT hr = Drain();
    if (Failed(hr)) return hr;
  }
  if (count >= kDirect) {
    return owner ? bytes_->WriteKeptAt(offset, owner, data, static_cast<uint32_t>(count), nullptr)
                 : bytes_->WriteAt(offset, data, static_cast<uint32_t>(count), nullptr);
  }
  if (pending_.empty()) pendingAt_ = offset;
  pending_.insert(pending_.end(), data, data + count);
  return S_OK;
}

HRESULT Document::Drain() {
  if (pending_.empty()) return S_OK;
  HRESULT hr = bytes_->WriteAt(pendingAt_, pending_.data(), static_cast<uint32_t>(pending_.size()), nullptr);
  pending_.clear();
  return hr;
}

HRESULT Document::WriteChainData(const std::vector<uint32_t> &chain, const uint8_t *data, size_t size,
                                 const std::shared_ptr<const void> &owner) {
  size_t i = 0;
  uint64_t done = 0;
  while (i < chain.size()) {
    size_t j = i + 1;
    while (j < chain.size() && chain[j] == chain[j - 1] + 1 && (j - i) < (4u << 20) / sectorSize_) ++j;
    uint64_t runBytes = static_cast<uint64_t>(j - i) * sectorSize_;
    uint64_t have = std::min<uint64_t>(runBytes, size - done);
    HRESULT hr = S_OK;
    if (have == runBytes) {
      hr = Put(SectorOffset(chain[i]), data + done, have, owner);
    } else {
      // The last sector is padded with zeros.
      uint64_t whole = have & ~static_cast<uint64_t>(sectorSize_ - 1);
      if (whole > 0) hr = Put(SectorOffset(chain[i]), data + done, whole, owner);
      if (!Failed(hr)) {
        std::vector<uint8_t> last(sectorSize_, 0);
        std::memcpy(last.data(), data + done + whole, static_cast<size_t>(have - whole));
        hr = Put(SectorOffset(chain[i]) + whole, last.data(), sectorSize_);
      }
    }
    if (Failed(hr)) return hr;
    done += have;
    i = j;
  }
  return S_OK;
}

HRESULT Document::ContentOf(Node &node, std::vector<uint8_t> *scratch, const uint8_t **data,
                            std::shared_ptr<const void> *owner) {
  owner->reset();
  if (node.loaded) {
    *data = node.data.Get().data();
    *owner = node.data.Lend();
    return S_OK;
  }
  scratch->resize(static_cast<size_t>(node.size));
  *data = scratch->data();
  return ReadCommitted(node, 0, scratch->data(), scratch->size());
}

HRESULT Document::CreateEmpty() {
  root_ = std::make_shared<Node>();
  root_->type = kTypeRoot;
  root_->name = u"Root Entry";
  shift_ = 9;
  sectorSize_ = 512;
  majorVersion_ = 3;
  pinned_.clear();
  miniChain_.clear();
  miniSize_ = 0;
  miniCache_.clear();
  miniCached_ = false;
  HRESULT hr = bytes_->SetSize(0);
  if (Failed(hr)) return hr;
  dirty_ = true;
  return CommitOnce(false, 0);
}

HRESULT Document::Commit(bool consolidate) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (!root_) return STG_E_REVERTED;
  if (!dirty_ && !consolidate) return S_OK;
  HRESULT hr = CommitOnce(false, 0);
  if (Failed(hr) || !consolidate) return hr;
  // Each pass moves what lies beyond the size the file needs into free
  // sectors before it; a pass may not write over the image it replaces, so
  // a few passes are needed.
  for (int pass = 0; pass < 4; ++pass) {
    uint64_t used = static_cast<uint64_t>(std::count(pinned_.begin(), pinned_.end(), 1));
    uint64_t end = pinned_.size();
    while (end > 0 && !pinned_[end - 1]) --end;
    // The tables move at every commit, so a gap of their size always stays.
    if (end <= used + metaSectors_) break;
    hr = CommitOnce(true, used);
    if (Failed(hr)) return hr;
    uint64_t after = pinned_.size();
    while (after > 0 && !pinned_[after - 1]) --after;
    if (after >= end) break;
  }
  return S_OK;
}

HRESULT Document::CommitOnce(bool relocate, uint64_t bound) {
  const uint32_t perSector = sectorSize_ / 4;
  pending_.clear();
  holdsWrites_ = bytes_->HoldsWrites();
  try {
    // Directory order: the root, then breadth first, so that the children
    // of every storage are numbered consecutively, in name order.
    std::vector<Node *> order{root_.get()};
    for (size_t i = 0; i < order.size(); ++i) {
      for (auto &child : order[i]->children) order.push_back(child.second.get());
    }
    if (order.size() > kMaxRegSect / 4) return STG_E_MEDIUMFULL;

    std::vector<uint32_t> nfat(pinned_.size(), kFreeSect);
    size_t cursor = 0;
    auto alloc = [&]() -> uint32_t {
      while (cursor < nfat.size() && (nfat[cursor] != kFreeSect || (cursor < pinned_.size() && pinned_[cursor])))
        ++cursor;
      if (cursor >= kMaxRegSect) throw SectorFull{};
      if (cursor == nfat.size()) nfat.push_back(kFreeSect);
      nfat[cursor] = kEndOfChain;
      return static_cast<uint32_t>(cursor++);
    };
    auto allocChain = [&](uint64_t count) {
      std::vector<uint32_t> chain;
      chain.reserve(static_cast<size_t>(count));
      for (uint64_t k = 0; k < count; ++k) {
        // Past the table's end and the committed image every sector is
        // free: the rest of the chain is the sectors that follow, in one
        // step (alloc would hand out the same ones one at a time).
        if (cursor >= nfat.size() && cursor >= pinned_.size() && cursor + (count - k) <= kMaxRegSect) {
          for (; k < count; ++k) {
            const auto s = static_cast<uint32_t>(nfat.size());
            if (!chain.empty()) nfat[chain.back()] = s;
            nfat.push_back(kEndOfChain);
            chain.push_back(s);
          }
          cursor = nfat.size();
          break;
        }
        uint32_t s = alloc();
        if (!chain.empty()) nfat[chain.back()] = s;
        chain.push_back(s);
      }
      return chain;
    };
    auto keepChain = [&](const std::vector<uint32_t> &chain) {
      for (size_t k = 0; k < chain.size(); ++k) nfat[chain[k]] = k + 1 < chain.size() ? chain[k + 1] : kEndOfChain;
    };
    auto beyond = [&](const std::vector<uint32_t> &chain) {
      return relocate && std::any_of(chain.begin(), chain.end(), [&](uint32_t s) { return s >= bound; });
    };

    std::vector<std::vector<uint32_t>> chains(order.size());
    std::vector<uint8_t> smallFlags(order.size(), 0);
    std::vector<size_t> rewrite;
    bool rebuildMini = beyond(miniChain_);
    bool anySmall = false;
    for (size_t i = 1; i < order.size(); ++i) {
      Node *n = order[i];
      if (n->type != kTypeStream || n->size == 0) continue;
      if (n->size < kMiniCutoff) {
        smallFlags[i] = 1;
        anySmall = true;
        if (n->loaded || !n->small) rebuildMini = true;
      } else if (!n->loaded && !n->small && !beyond(n->chain)) {
        chains[i] = n->chain;
        keepChain(chains[i]);
      } else {
        rewrite.push_back(i);
      }
    }
    if (!rebuildMini && anySmall) keepChain(miniChain_);

    // The table grows once for the chains of the rewritten streams.
    uint64_t rewritten = nfat.size();
    for (size_t i : rewrite) rewritten += Needed(order[i]->size, sectorSize_);
    nfat.reserve(static_cast<size_t>(std::min<uint64_t>(rewritten, kMaxRegSect)));
    std::vector<uint8_t> scratch;
    std::shared_ptr<const void> owner;
    for (size_t i : rewrite) {
      Node *n = order[i];
      const uint8_t *data = nullptr;
      HRESULT hr = ContentOf(*n, &scratch, &data, &owner);
      if (Failed(hr)) return hr;
      chains[i] = allocChain(Needed(n->size, sectorSize_));
      // A stream's own content is lent: it is not changed from here on (a
      // change makes a copy) and goes when the array lets it go.
      hr = WriteChainData(chains[i], data, static_cast<size_t>(n->size), owner);
      if (Failed(hr)) return hr;
    }

    // The mini stream and its allocation table.
    std::vector<uint32_t> newMiniChain;
    uint64_t newMiniSize = 0;
    std::vector<uint8_t> newMini;
    std::vector<uint32_t> miniFat;
    if (anySmall && !rebuildMini) {
      newMiniChain = miniChain_;
      newMiniSize = miniSize_;
      miniFat.assign(static_cast<size_t>(Needed(miniSize_, kMiniSectorSize)), kFreeSect);
      for (size_t i = 1; i < order.size(); ++i) {
        if (!smallFlags[i]) continue;
        chains[i] = order[i]->chain;
        const auto &c = chains[i];
        for (size_t k = 0; k < c.size(); ++k) miniFat[c[k]] = k + 1 < c.size() ? c[k + 1] : kEndOfChain;
      }
    } else if (anySmall) {
      for (size_t i = 1; i < order.size(); ++i) {
        if (!smallFlags[i]) continue;
        Node *n = order[i];
        const uint8_t *data = nullptr;
        HRESULT hr = ContentOf(*n, &scratch, &data, &owner);
        if (Failed(hr)) return hr;
        uint32_t first = static_cast<uint32_t>(newMini.size() / kMiniSectorSize);
        uint32_t count = static_cast<uint32_t>(Needed(n->size, kMiniSectorSize));
        newMini.insert(newMini.end(), data, data + n->size);
        newMini.resize(static_cast<size_t>(first + count) * kMiniSectorSize, 0);
        chains[i].resize(count);
        for (uint32_t k = 0; k < count; ++k) {
          chains[i][k] = first + k;
          miniFat.push_back(k + 1 < count ? first + k + 1 : kEndOfChain);
        }
      }
      newMiniSize = newMini.size();
      newMiniChain = allocChain(Needed(newMiniSize, sectorSize_));
      HRESULT hr = WriteChainData(newMiniChain, newMini.data(), newMini.size());
      if (Failed(hr)) return hr;
    }
    std::vector<uint32_t> miniFatChain;
    if (!miniFat.empty()) {
      std::vector<uint8_t> raw(static_cast<size_t>(Needed(miniFat.size(), perSector)) * sectorSize_, 0xFF);
      for (size_t k = 0; k < miniFat.size(); ++k) Put32(raw.data() + 4 * k, miniFat[k]);
      miniFatChain = allocChain(raw.size() / sectorSize_);
      HRESULT hr = WriteChainData(miniFatChain, raw.data(), raw.size());
      if (Failed(hr)) return hr;
    }

    // The directory.
    std::vector<uint8_t> dir(static_cast<size_t>(Needed(order.size(), sectorSize_ / kDirEntrySize)) * sectorSize_, 0);
    for (size_t off = 0; off < dir.size(); off += kDirEntrySize) {
      Put32(dir.data() + off + 68, kNoStream);
      Put32(dir.data() + off + 72, kNoStream);
      Put32(dir.data() + off + 76, kNoStream);
    }
    for (size_t i = 0; i < order.size(); ++i) {
      Node *n = order[i];
      uint8_t *e = dir.data() + i * kDirEntrySize;
      const std::u16string &name = i == 0 ? std::u16string(u"Root Entry") : n->name;
      for (size_t k = 0; k < name.size() && k < 31; ++k) Put16(e + 2 * k, name[k]);
      Put16(e + 64, static_cast<uint16_t>((std::min<size_t>(name.size(), 31) + 1) * 2));
      e[66] = i == 0 ? kTypeRoot : n->type;
      e[67] = 1;
      std::memcpy(e + 80, n->clsid.data(), 16);
      Put32(e + 96, n->stateBits);
      Put64(e + 100, n->ctime);
      Put64(e + 108, n->mtime);
      if (i == 0) {
        Put32(e + 116, newMiniChain.empty() ? kEndOfChain : newMiniChain[0]);
        Put64(e + 120, newMiniSize);
      } else if (n->type == kTypeStream) {
        Put32(e + 116, chains[i].empty() ? kEndOfChain : chains[i][0]);
        Put64(e + 120, n->size);
      }
    }
    {
      // Children's ids in name order: order lists each storage's children
      // consecutively, in map order, after every earlier storage's.
      size_t next = 1;
      for (size_t i = 0; i < order.size(); ++i) {
        Node *n = order[i];
        if (n->children.empty()) continue;
        std::vector<uint32_t> ids;
        for (size_t k = 0; k < n->children.size(); ++k) ids.push_back(static_cast<uint32_t>(next++));
        size_t count = ids.size();
        int h = 0;
        while ((static_cast<size_t>(2) << h) <= count + 1) ++h;  // floor(log2(count + 1))
        bool perfect = (static_cast<size_t>(1) << h) == count + 1;
        TreeBuilder tb{ids, dir, perfect ? -1 : h};
        Put32(dir.data() + i * kDirEntrySize + 76, tb.Build(0, count, 0));
      }
    }
    std::vector<uint32_t> dirChain = allocChain(dir.size() / sectorSize_);
    HRESULT hr = WriteChainData(dirChain, dir.data(), dir.size());
    if (Failed(hr)) return hr;

    // The allocation table and its index, which cover themselves.
    std::vector<uint32_t> fatSecs, difatSecs;
    auto difatNeeded = [&](size_t f) -> size_t {
      return f <= kHeaderDifatCount ? 0 : static_cast<size_t>(Needed(f - kHeaderDifatCount, perSector - 1));
    };
    for (;;) {
      if (fatSecs.size() * perSector < nfat.size()) {
        uint32_t s = alloc();
        nfat[s] = kFatSect;
        fatSecs.push_back(s);
      } else if (difatSecs.size() < difatNeeded(fatSecs.size())) {
        uint32_t s = alloc();
        nfat[s] = kDifSect;
        difatSecs.push_back(s);
      } else {
        break;
      }
    }
    std::vector<uint8_t> fatRaw(fatSecs.size() * sectorSize_, 0xFF);
    for (size_t k = 0; k < nfat.size(); ++k) Put32(fatRaw.data() + 4 * k, nfat[k]);
    std::vector<uint8_t> sector(sectorSize_);
    // Sectors of the table that follow one another go in one write.
    for (size_t k = 0; k < fatSecs.size();) {
      size_t j = k + 1;
      while (j < fatSecs.size() && fatSecs[j] == fatSecs[j - 1] + 1 && (j - k) < (4u << 20) / sectorSize_) ++j;
      hr = Put(SectorOffset(fatSecs[k]), fatRaw.data() + k * sectorSize_, static_cast<uint64_t>(j - k) * sectorSize_);
      if (Failed(hr)) return hr;
      k = j;
    }
    for (size_t d = 0; d < difatSecs.size(); ++d) {
      std::fill(sector.begin(), sector.end(), 0xFF);
      for (uint32_t k = 0; k + 1 < perSector; ++k) {
        size_t f = kHeaderDifatCount + d * (perSector - 1) + k;
        if (f < fatSecs.size()) Put32(sector.data() + 4 * k, fatSecs[f]);
      }
      Put32(sector.data() + 4 * (perSector - 1), d + 1 < difatSecs.size() ? difatSecs[d + 1] : kEndOfChain);
      hr = Put(SectorOffset(difatSecs[d]), sector.data(), sectorSize_);
      if (Failed(hr)) return hr;
    }

    // Everything the header points to is written: make it durable, then
    // switch to it.
    hr = Drain();
    if (Failed(hr)) return hr;
    hr = bytes_->Flush();
    if (Failed(hr)) return hr;
    std::vector<uint8_t> header(sectorSize_, 0);
    uint8_t *h = header.data();
    std::memcpy(h, kSignature, 8);
    Put16(h + 24, 0x3E);
    Put16(h + 26, majorVersion_);
    Put16(h + 28, 0xFFFE);
    Put16(h + 30, static_cast<uint16_t>(shift_));
    Put16(h + 32, 6);
    Put32(h + 40, majorVersion_ == 3 ? 0 : static_cast<uint32_t>(dirChain.size()));
    Put32(h + 44, static_cast<uint32_t>(fatSecs.size()));
    Put32(h + 48, dirChain[0]);
    Put32(h + 56, kMiniCutoff);
    Put32(h + 60, miniFatChain.empty() ? kEndOfChain : miniFatChain[0]);
    Put32(h + 64, static_cast<uint32_t>(miniFatChain.size()));
    Put32(h + 68, difatSecs.empty() ? kEndOfChain : difatSecs[0]);
    Put32(h + 72, static_cast<uint32_t>(difatSecs.size()));
    for (uint32_t k = 0; k < kHeaderDifatCount; ++k) Put32(h + 76 + 4 * k, k < fatSecs.size() ? fatSecs[k] : kFreeSect);
    hr = bytes_->WriteAt(0, header.data(), sectorSize_, nullptr);
    if (Failed(hr)) return hr;
    hr = bytes_->Flush();
    if (Failed(hr)) return hr;

    // The new image is the committed one.  Free sectors at the end go.
    size_t end = nfat.size();
    while (end > 0 && nfat[end - 1] == kFreeSect) --end;
    nfat.resize(end);
    StatStg st;
    if (!Failed(bytes_->Stat(&st, kStatFlagNoName)) && st.size > SectorOffset(static_cast<uint32_t>(end)))
      bytes_->SetSize(SectorOffset(static_cast<uint32_t>(end)));
    pinned_.assign(end, 0);
    for (size_t k = 0; k < end; ++k) pinned_[k] = nfat[k] != kFreeSect;
    for (size_t i = 1; i < order.size(); ++i) {
      Node *n = order[i];
      if (n->type != kTypeStream) continue;
      n->chain = std::move(chains[i]);
      n->small = smallFlags[i] != 0;
      n->loaded = false;
      n->data.Clear();
    }
    if (rebuildMini || !anySmall) {
      miniCache_ = std::move(newMini);
      miniCache_.resize(newMiniChain.size() * sectorSize_, 0);
      miniCached_ = true;
    }
    metaSectors_ = dirChain.size() + miniFatChain.size() + fatSecs.size() + difatSecs.size();
    miniChain_ = std::move(newMiniChain);
    miniSize_ = newMiniSize;
    dirty_ = false;
  } catch (const std::bad_alloc &) {
    return STG_E_INSUFFICIENTMEMORY;
  } catch (const SectorFull &) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

}  // namespace port::cfb::detail
