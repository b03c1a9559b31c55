// Ranges of vectors to and from byte files, in chunks of whole elements
// through one 4096-byte buffer.
#include "vv/vv_bf.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "xdr/xdr.h"

namespace {

constexpr int64_t kProgressBytes = 10000000;

// Bytes reversed in each element of the file type: 0 for types stored as
// single bytes (chars, strings, codes above 9).
int32_t SwapWidth(GS_TYPE type) {
  switch (type) {
    case kUShort_GS:
    case kShort_GS: return 2;
    case kLong_GS:
    case kFloat_GS:
    case kULong_GS: return 4;
    case kDouble_GS:
    case kXLong_GS:
    case kUXLong_GS: return 8;
    default: return 0;
  }
}

void Reverse(unsigned char *buffer, int32_t bytes, int32_t width) {
  for (int32_t at = 0; at + width <= bytes; at += width)
    for (int32_t a = at, b = at + width - 1; a < b; ++a, --b) {
      unsigned char t = buffer[a];
      buffer[a] = buffer[b];
      buffer[b] = t;
    }
}

int32_t Level() { return TraceFrame::lTop() - 1; }

// Progress as done of total; counts beyond 32 bits are scaled down together.
void Update(AP *ap, int32_t level, int64_t done, int64_t total) {
  while (total > 0x7FFFFFFF) {
    total >>= 1;
    done >>= 1;
  }
  ProgUpdateL_AP(ap, level, static_cast<int32_t>(done), static_cast<int32_t>(total));
}

struct Transfer {
  int32_t size;
  int32_t chunk;
  int64_t total;
};

Transfer Plan(GS_TYPE fileType, int32_t n) {
  int32_t size = lElementSize_GS(fileType);
  // Larger elements would never fit the buffer.
  Assert_SYS(size >= 1 && size <= kBlockBytes_VV);
  return {size, (kBlockBytes_VV / size) * size, int64_t{size} * n};
}

// A file that ends before the elements: 20532 with where reading stands,
// where it started, the bytes wanted and the bytes found.
int16_t ShortRead(AP *ap, IBF *bf, int64_t origin, int64_t total, int64_t found) {
  RegistErr_AP(ap, 20532, "sRdBFExVV");
  SetParmS_AP(ap, "%1", bf->pcName());
  SetParmX_AP(ap, "%2", bf->xTell());
  SetParmX_AP(ap, "%3", origin);
  SetParmX_AP(ap, "%4", total);
  SetParmX_AP(ap, "%5", found);
  return 1;
}

// A vector of many buffers without progress reports is read in reads of
// up to kLargeRead bytes instead of one per buffer: on a buffered file each
// buffer would cost a read of the file below.
constexpr int64_t kLargeRead = 256 * 1024;

}  // namespace

int16_t sRdBFExVV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap, int16_t ansi) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && bf != nullptr);
  AssertVV(vv);
  Assert_SYS(n >= 0 && start >= 0);
  int64_t end = int64_t{start} + n;
  if (end > vv->capacity || end > vv->length) {
    // The new elements read as zero until the data arrives, so that a read
    // that fails part way leaves nothing undefined behind.
    if (end > 0x7FFFFFFF || (end > vv->length && sGrowZeroed_VV(vv, static_cast<int32_t>(end), static_cast<int32_t>(end)) != 0)) {
      RegistErr_AP(vv->ap, 20311, "sRdBFExVV");
      SetParmX_AP(vv->ap, "%1", end);
      return 1;
    }
  }
  Transfer t = Plan(fileType, n);
  AP *ap = vv->ap;
  int32_t level = Level();
  int64_t origin = bf->xTell();
  bool progress = t.total > kProgressBytes;
  alignas(16) unsigned char buffer[kBlockBytes_VV];
  if (vv->recordType == -1) {
    int32_t width = swap ? SwapWidth(fileType) : 0;
    unsigned char *read = buffer;
    int64_t step = t.chunk;
    std::unique_ptr<unsigned char[]> large;
    if (!progress && t.total > t.chunk && origin >= 0) {
      step = std::max<int64_t>(t.chunk, kLargeRead / t.chunk * t.chunk);
      large.reset(new (std::nothrow) unsigned char[std::min(t.total, step)]);
      if (large)
        read = large.get();
      else
        step = t.chunk;
    }
    if (progress) ProgName_AP(ap, level, "Reading Data...", 1);
    for (int64_t done = 0; done < t.total;) {
      if (progress) {
        Update(ap, level, done, t.total);
        if (bCheckStop_AP(ap, level)) return 1;
      }
      const auto want = static_cast<int32_t>(std::min(t.total - done, step));
      const int32_t got = bf->lRead(read, want);
      if (got < 0) return 1;
      // The elements are stored a buffer at a time, and a failure leaves
      // what reading buffer by buffer would: a short read stores the whole
      // buffers it brought, and a buffer that does not store leaves the
      // file after that buffer.
      const int32_t whole = got < want ? got / t.chunk * t.chunk : want;
      for (int32_t at = 0; at < whole; at += t.chunk) {
        const int32_t piece = std::min(t.chunk, whole - at);
        if (width > 1) Reverse(read + at, piece, width);
        if (SetrVV(vv, start + static_cast<int32_t>((done + at) / t.size), piece / t.size, read + at, fileType, ansi) !=
            0) {
          if (at + piece < got) bf->xSeek(origin + done + at + piece, 0);
          return 1;
        }
      }
      if (got < want) return ShortRead(ap, bf, origin, t.total, done + got);
      done += want;
    }
    return 0;
  }
  // Records move through their filter, in the vector's own type.
  Assert_SYS(fileType == vv->type);
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, ansi ? XDR_LEGACY_STRINGS_GS : 0);
  // A small vector of records comes from one read of the file into the
  // coder's copy (no more than its records' memory size, which their stream
  // form never exceeds), and record coders that can take their bytes in
  // place do so.  The file is put where the records end before it is left.
  if (t.total <= kLargeRead && origin >= 0) sReadAhead_XDR(&xdrs, t.total);
  if (progress) ProgName_AP(ap, level, "Reading Data...", 1);
  int16_t status = 0;
  for (int64_t done = 0; done < t.total && status == 0;) {
    if (progress) Update(ap, level, done, t.total);
    auto bytes = static_cast<int32_t>(t.total - done < t.chunk ? t.total - done : t.chunk);
    int32_t count = bytes / t.size;
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (!xdr_vector(&xdrs, buffer, static_cast<uint32_t>(count), static_cast<uint32_t>(t.size), vv->recordFilter) ||
        SetrVV(vv, start + static_cast<int32_t>(done / t.size), count, buffer, vv->type, 0) != 0)
      status = 1;
    done += bytes;
  }
  SyncAhead_XDR(&xdrs);
  EndCoder_XDR(&xdrs);
  return status;
}

int16_t sRdBFEx_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap) {
  return sRdBFExVV(vv, bf, fileType, n, start, swap, 0);
}

int16_t sWtBFEx_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && bf != nullptr);
  AssertVV(vv);
  Assert_SYS(n >= 0 && start >= 0);
  Transfer t = Plan(fileType, n);
  AP *ap = vv->ap;
  int32_t level = Level();
  bool progress = t.total > kProgressBytes;
  alignas(16) unsigned char buffer[kBlockBytes_VV];
  if (progress) ProgName_AP(ap, level, "Writing Data...", 1);
  if (vv->recordType == -1) {
    int32_t width = swap ? SwapWidth(fileType) : 0;
    for (int64_t done = 0; done < t.total;) {
      if (progress) Update(ap, level, done, t.total);
      auto bytes = static_cast<int32_t>(t.total - done < t.chunk ? t.total - done : t.chunk);
      if (Getr_VV(vv, start + static_cast<int32_t>(done / t.size), bytes / t.size, buffer, fileType) != 0) return 1;
      if (width > 1) Reverse(buffer, bytes, width);
      if (bf->lWrite(buffer, bytes) != bytes) return 1;
      done += bytes;
    }
    return 0;
  }
  Assert_SYS(fileType == vv->type);
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  int16_t status = 0;
  for (int64_t done = 0; done < t.total && status == 0;) {
    if (progress) Update(ap, level, done, t.total);
    auto bytes = static_cast<int32_t>(t.total - done < t.chunk ? t.total - done : t.chunk);
    int32_t count = bytes / t.size;
    if (Getr_VV(vv, start + static_cast<int32_t>(done / t.size), count, buffer, vv->type) != 0 ||
        !xdr_vector(&xdrs, buffer, static_cast<uint32_t>(count), static_cast<uint32_t>(t.size), vv->recordFilter))
      status = 1;
    done += bytes;
  }
  SyncAhead_XDR(&xdrs);
  EndCoder_XDR(&xdrs);
  return status;
}

int16_t WtBF2_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && bf != nullptr);
  AssertVV(vv);
  return sWtBFEx_VV(vv, bf, fileType, n, start, 0);
}

int16_t WtBF_VV(VV *vv, IBF *bf, GS_TYPE fileType) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && bf != nullptr);
  AssertVV(vv);
  return WtBF2_VV(vv, bf, fileType, vv->length, 0);
}
