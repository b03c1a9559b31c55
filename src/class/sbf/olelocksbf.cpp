// The lock-bytes adapter: the compound-file engine's array of bytes on the
// top layer of a byte file.  It never uses the byte file's own position:
// every call seeks the top layer first.
#include <new>

#include "ap/ap.h"
#include "bf/bf.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"

using namespace port::cfb;

namespace {

constexpr Guid kIidUnknown = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
constexpr Guid kIidLockBytes = {0x0A, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// Every method reaches the byte file through here, so each call first checks the record's tag
// before taking the top-layer interface.
IBFInterfacePtr Top(LOCKBYTES_SBF *record) {
  AssertTag_SYS(record, kTag_LOCKBYTES_SBF);
  return record->file->ipGetInterface();
}

}  // namespace

HRESULT SBFILockBytes::QueryInterface(const Guid &iid, void **out) {
  Assert_SYS(out != nullptr);
  *out = nullptr;
  // Only these two identifiers are answered; any other leaves *out null and returns
  // kE_NOINTERFACE_SBF.
  if (iid == kIidUnknown || iid == kIidLockBytes) {
    *out = this;
    return S_OK;
  }
  return kE_NOINTERFACE_SBF;
}

HRESULT SBFILockBytes::ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  if (read) *read = 0;
  IBFInterfacePtr top = Top(record_);
  // The offset must fit the signed seek argument, so an offset above INT64_MAX fails before any
  // seek.
  if (offset > static_cast<uint64_t>(INT64_MAX) || top->xSeek(static_cast<int64_t>(offset), 0) == -1) return kE_FAIL_SBF;
  // One layer transfer moves at most a signed 32-bit count.
  uint32_t done = 0;
  while (done < count) {
    // Steps are capped at 0x40000000 so each fits the int32 count; a count of 0x90000000 goes as
    // 0x40000000, 0x40000000, then 0x10000000.
    uint32_t step = count - done > 0x40000000u ? 0x40000000u : count - done;
    int32_t n = top->lRead(static_cast<char *>(buffer) + done, static_cast<int32_t>(step));
    // A failed step reports zero bytes read, even when earlier steps moved data.
    if (n < 0) {
      if (read) *read = 0;
      return kE_FAIL_SBF;
    }
    done += static_cast<uint32_t>(n);
    if (read) *read = done;
    // A short step means the data ended: the call still returns S_OK, with *read below count.
    if (static_cast<uint32_t>(n) < step) break;
  }
  return S_OK;
}

HRESULT SBFILockBytes::WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) {
  return Write(offset, nullptr, buffer, count, written);
}

HRESULT SBFILockBytes::WriteKeptAt(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer,
                                   uint32_t count, uint32_t *written) {
  return Write(offset, owner, buffer, count, written);
}

HRESULT SBFILockBytes::Write(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer,
                             uint32_t count, uint32_t *written) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  if (written) *written = 0;
  if (count == 0) return S_OK;
  IBFInterfacePtr top = Top(record_);
  // This keeps offset + count within INT64_MAX, so the signed casts below cannot wrap.
  if (offset > static_cast<uint64_t>(INT64_MAX) - count) return kE_FAIL_SBF;
  int64_t size = top->xSeek(0, 2);
  if (size == -1) return kE_FAIL_SBF;
  // A write that starts past the current end first grows the file to offset + count, so the seek
  // below lands inside the file.
  if (static_cast<int64_t>(offset) > size && top->sChSize(static_cast<int64_t>(offset + count)) != 0) return kE_FAIL_SBF;
  if (top->xSeek(static_cast<int64_t>(offset), 0) == -1) return kE_FAIL_SBF;
  uint32_t done = 0;
  while (done < count) {
    uint32_t step = count - done > 0x40000000u ? 0x40000000u : count - done;
    const char *from = static_cast<const char *>(buffer) + done;
    // When an owner is given, it is passed along with the bytes through lWriteKept.
    int32_t n = owner ? top->lWriteKept(from, static_cast<int32_t>(step), owner)
                      : top->lWrite(from, static_cast<int32_t>(step));
    // Any short or failed step fails the whole call, and *written stays 0 even if earlier steps
    // wrote.
    if (n < 0 || static_cast<uint32_t>(n) != step) return kE_FAIL_SBF;
    done += step;
  }
  if (written) *written = done;
  return S_OK;
}

bool SBFILockBytes::HoldsWrites() { return Top(record_)->sQuery("EXIST_TRAN", nullptr) != 0; }

HRESULT SBFILockBytes::SetSize(uint64_t size) {
  TRACE_FRAME();
  if (size > static_cast<uint64_t>(INT64_MAX)) return kE_FAIL_SBF;
  return Top(record_)->sChSize(static_cast<int64_t>(size)) != 0 ? kE_FAIL_SBF : S_OK;
}

// Region locking is not supported; both calls always refuse.
HRESULT SBFILockBytes::LockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }
HRESULT SBFILockBytes::UnlockRegion(uint64_t, uint64_t, uint32_t) { return STG_E_INVALIDFUNCTION; }

HRESULT SBFILockBytes::Stat(StatStg *out, uint32_t) {
  TRACE_FRAME();
  Assert_SYS(out != nullptr);
  *out = StatStg{};
  out->type = kStgTyLockBytes;
  // Without an owning storage, the mode is reported as 0.
  out->mode = record_->owner ? ulAccessFlags_OLESBF(record_->owner) : 0;
  int64_t size = Top(record_)->xSeek(0, 2);
  // If the size seek fails, the size is reported as 0 rather than as an error.
  out->size = size < 0 ? 0 : static_cast<uint64_t>(size);
  return S_OK;
}

LOCKBYTES_SBF *GetILockBytes(AP *ap, IBF *file, SBF *owner) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && file != nullptr);
  // The adapter is made afterwards because it is constructed from the record it belongs to.
  auto *record = new (std::nothrow) LOCKBYTES_SBF{nullptr, file, owner, kTag_LOCKBYTES_SBF};
  if (!record) return nullptr;
  try {
    record->adapter = std::make_shared<SBFILockBytes>(record);
  } catch (const std::bad_alloc &) {
    delete record;
    return nullptr;
  }
  return record;
}

void FreeILockBytes(LOCKBYTES_SBF *record) {
  if (!record) return;
  AssertTag_SYS(record, kTag_LOCKBYTES_SBF);
  // After this, the record no longer passes the tag check that Top and this function apply.
  record->tag = 0;
  delete record;
}
