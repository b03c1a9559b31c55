// The drawing-object stream reader on any bytes: the headers it reads must
// be the ones a plain walk of the bytes finds (short records 10 bytes, long
// ones 6 plus their length, up to the End record), each payload is read
// with its own descriptor and with every other one, never past its end,
// and a stream that reads to its End takes one more record by appending
// and then reads as before with that record in front of a new End.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "mobj/mobj.h"

namespace {

struct Header {
  int16_t type;
  int32_t length;
};

// The records as the bytes hold them; complete is true when an End record
// ends them.
std::vector<Header> Walk(const uint8_t *data, size_t size, bool *complete) {
  std::vector<Header> out;
  *complete = false;
  size_t at = 0;
  while (at + 2 <= size) {
    uint16_t word;
    std::memcpy(&word, data + at, 2);
    Header h{static_cast<int16_t>(word & 0x7FFF), 8};
    if (word & 0x8000) {
      if (at + 6 > size) break;
      std::memcpy(&h.length, data + at + 2, 4);
      if (h.length < 0) break;
      at += 6 + static_cast<size_t>(h.length);
    } else {
      at += 10;
    }
    out.push_back(h);
    if (h.type == 0) {
      *complete = true;
      break;
    }
  }
  return out;
}

const std::vector<const MOBJ_DESC *> &Descriptors() {
  static const std::vector<const MOBJ_DESC *> all = [] {
    std::vector<const MOBJ_DESC *> found;
    for (int32_t type = 0; type < 1000; ++type)
      if (const MOBJ_DESC *d = pObjDesc_MVIEW(type)) found.push_back(d);
    return found;
  }();
  return all;
}

// Reads up to the End record or a failure; the headers read.
std::vector<Header> Read(MOBJ *mobj, bool *ended) {
  std::vector<Header> got;
  *ended = false;
  std::vector<uint8_t> room(1 << 16);
  for (;;) {
    Header h{};
    if (sReadObj_MOBJ(mobj, &h.type, &h.length) != 0) break;
    got.push_back(h);
    if (h.type == 0) {
      *ended = true;
      break;
    }
    // The record's own descriptor over the whole payload it allows, then
    // every descriptor once, then the payload's byte file.
    const auto &all = Descriptors();
    const MOBJ_DESC *own = pObjDesc_MVIEW(h.type);
    for (size_t k = 0; k <= all.size(); ++k) {
      const MOBJ_DESC *d = k == 0 ? own : all[k - 1];
      if (!d) continue;
      int32_t count = 1;
      if (d->size > 0 && d->step > 0) count = std::max<int32_t>(1, std::min<int32_t>(h.length / d->size, 512));
      if (count > 1 && static_cast<size_t>(d->step) * count > room.size()) continue;
      const bool fits = static_cast<int64_t>(d->size) * count <= h.length;
      const int16_t status = sReadData_MOBJ(mobj, d, room.data(), count);
      if (!fits && status == 0) std::abort();
    }
    IBF *in = ipGetReadBF_MOBJ(mobj);
    if (!in) std::abort();
    in->lRead(room.data(), std::min<int32_t>(h.length, 64));
  }
  return got;
}

bool Same(const std::vector<Header> &a, const std::vector<Header> &b, size_t n) {
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (a[i].type != b[i].type || a[i].length != b[i].length) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);

  bool complete = false;
  const std::vector<Header> walked = Walk(data, size, &complete);
  MOBJ *mobj = hCreat_MOBJ(file);
  if (!mobj) std::abort();
  bool ended = false;
  const std::vector<Header> read = Read(mobj, &ended);
  // Every header read is one the walk found, in order; the End record is
  // reached exactly when the walk finds it.
  if (!Same(read, walked, read.size()) || ended != complete) std::abort();
  if (ended) {
    const double point[2] = {1.5, -2.5};
    if (sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kSymbol_MOBJ), point, 1) != 0) std::abort();
    if (sRewind_MOBJ(mobj) != 0) std::abort();
    bool again = false;
    const std::vector<Header> after = Read(mobj, &again);
    const size_t n = read.size() - 1;
    if (!again || after.size() != n + 2 || !Same(after, read, n) || after[n].type != kSymbol_MOBJ ||
        after[n + 1].type != 0)
      std::abort();
  }
  Destr_MOBJ(mobj);
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
