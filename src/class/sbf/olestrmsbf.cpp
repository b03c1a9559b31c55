// The leaf layer on one stream of a compound-file storage.  Streams opened
// for reading are shared: every read-only layer on the same stream of the
// same storage uses one open stream, each with a position of its own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "ref/ref.h"
#include "sbf/olesbf_local.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"
#include "zovbase/zovbase.h"

using namespace port::cfb;

namespace {

constexpr ClassId_BF kOleStrmId = {0xA106489D, 0xF3F9, 0x4E1E, {0x86, 0x17, 0xAC, 0x31, 0x69, 0xEF, 0x84, 0xB7}};

// A shared stream of at most this many bytes is read whole by the first
// read that leaves some of it for later, and later reads are served from
// those bytes: one read of the file instead of one per block asked.
constexpr int64_t kWholeStream = 64 << 10;

class OleStrmBF : public IBFInterface, public ZovBase {
public:
  OleStrmBF(OLESBF *storage, const char *name, int16_t mode);
  ~OleStrmBF() override;
  int16_t iStatus() const { return word_; }

  void Destroy() override { delete this; }
  void SetCloseMode(int32_t mode) override { closeMode_ = mode; }
  int16_t sChSize(int64_t size) override;
  const char *pcCoreName() override {
    CheckId();
    return pcCoreName_SBF(storage_);
  }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  int32_t lRead(void *buffer, int32_t count) override;
  int16_t sCommit() override { return CheckId(), 0; }
  int16_t sDiscard() override { return CheckId(), 0; }
  int64_t xSeek(int64_t offset, int32_t origin) override;
  int16_t sFlush() override { return CheckId(), 0; }
  int16_t bQueryWrite() override { return CheckId(), mode_ == 0 ? 0 : 1; }
  int16_t bQueryRead() override { return CheckId(), 1; }
  int16_t sQuery(const char *key, void *argument) override;
  const char *pcName() override { return CheckId(), key_.c_str(); }
  int64_t xTell() override;
  int32_t lWrite(const void *buffer, int32_t count) override;

private:
  void CheckId() const { Assert_SYS(id_ == kOleStrmId); }
  bool bConstruct(const char *name);
  void ReadOnlyError(const char *function);
  HRESULT hReadWhole();
  int32_t lShortRead(int32_t count, uint32_t read);

  OLESBF *storage_;
  int16_t mode_;
  std::string key_;
  uint32_t access_ = 0;
  std::shared_ptr<Stream> stream_;
  bool shared_ = false;
  int32_t entry_ = -1;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int32_t closeMode_ = 0;
  // The whole stream, once read (shared streams only: no one can change
  // the bytes of a stream while it is open for reading).
  std::unique_ptr<uint8_t[]> whole_;
  bool wholeTried_ = false;
  bool recorded_ = false;
  std::u16string element_;
  ClassId_BF id_ = kOleStrmId;
};

OleStrmBF::OleStrmBF(OLESBF *storage, const char *name, int16_t mode)
    : ZovBase(storage->ap, "OleStrmBF"), storage_(storage), mode_(mode) {
  TRACE_FRAME();
  word_ = 0;
  try {
    if (!bConstruct(name)) word_ = 1;
  } catch (const std::bad_alloc &) {
    word_ = 1;
  }
}

bool OleStrmBF::bConstruct(const char *name) {
  OLESBF *s = storage_;
  std::string key = s->name + "\\" + name;
  // The table and the ledger are changed only under the storage's lock.
  ScopedLock_SYNC locked(s->lock);
  if (mode_ == 0) {
    for (int32_t i = 0; i < s->sharedCount; ++i) {
      SHAREDSTRM_OLESBF &e = s->shared[i];
      if (e.stream && stricmp_SYS(e.key.c_str(), key.c_str()) == 0) {
        ++e.openCount;
        shared_ = true;
        entry_ = i;
        stream_ = e.stream;
        key_ = e.key;
        size_ = e.size;
        position_ = 0;
        if (sAdd_REF(s->ledger, this, __LINE__)) return false;
        recorded_ = true;
        return true;
      }
    }
  }
  access_ = mode_ == 0 ? 0x10 : 0x12;
  char internal[kNameSize_BF];
  bool named = false;  // the entry was made by this call
  if (!bTranslateNameOLESBF(s, name, internal, sizeof internal)) {
    if (mode_ == 0 || mode_ == 2 || mode_ == 4) {
      RegistErr_AP(ap_, 24835, "OleStrmBF::OleStrmBF");
      SetParmS_AP(ap_, "%1", name);
      SetParmS_AP(ap_, "%2", s->name.c_str());
      return false;
    }
    if (sAddNameOLESBF(s, name, internal, sizeof internal)) return false;
    named = true;
  }
  element_ = ElementName_OLESBF(internal);
  HRESULT hr = (mode_ == 1 || mode_ == 3) ? s->storage->CreateStream(element_, access_ | 0x1000, &stream_)
                                          : s->storage->OpenStream(element_, access_, &stream_);
  if (Failed(hr)) {
    stream_.reset();
    if (named) DropAddedNameOLESBF(s, name);
    RegisthResultOLESBF(ap_, "OleStrmBF::OleStrmBF", name, hr);
    return false;
  }
  key_ = std::move(key);
  if (mode_ == 4 && xSeek(0, 2) == -1) return false;
  if (mode_ == 0) {
    int32_t slot = -1;
    for (int32_t i = 0; i < s->sharedCount && slot < 0; ++i)
      if (!s->shared[i].stream) slot = i;
    if (slot < 0 && s->sharedCount < kSharedStreams_OLESBF) slot = s->sharedCount++;
    if (slot < 0) {
      RegistErr_AP(ap_, 20657, "OleStrmBF::OleStrmBF");
      SetParmS_AP(ap_, "%1", s->name.c_str());
      return false;
    }
    uint64_t end = 0;
    hr = stream_->Seek(0, kSeekEnd, &end);
    if (!Failed(hr)) hr = stream_->Seek(0, kSeekSet, nullptr);
    if (Failed(hr)) {
      RegisthResultOLESBF(ap_, "OleStrmBF::OleStrmBF", name, hr);
      return false;
    }
    SHAREDSTRM_OLESBF &e = s->shared[slot];
    e.stream = stream_;
    e.key = key_;
    e.size = static_cast<int64_t>(end);
    e.openCount = 1;
    shared_ = true;
    entry_ = slot;
    size_ = e.size;
    position_ = 0;
  }
  if (sAdd_REF(s->ledger, this, __LINE__)) return false;
  recorded_ = true;
  return true;
}

OleStrmBF::~OleStrmBF() {
  TRACE_FRAME();
  CheckId();
  OLESBF *s = storage_;
  Lock_SYNC(s->lock);
  if (shared_) {
    SHAREDSTRM_OLESBF &e = s->shared[entry_];
    if (--e.openCount > 0) {
      if (recorded_) Del_REF(s->ledger, this);
      stream_.reset();
      Unlock_SYNC(s->lock);
      id_ = ClassId_BF{};
      return;
    }
    e.stream.reset();
    e.key.clear();
    e.size = 0;
  }
  if (recorded_) Del_REF(s->ledger, this);
  stream_.reset();
  if (closeMode_ == 1 && !element_.empty() && s->storage) s->storage->DestroyElement(element_);
  Unlock_SYNC(s->lock);
  id_ = ClassId_BF{};
}

void OleStrmBF::ReadOnlyError(const char *function) {
  RegistErr_AP(ap_, 20609, function);
  SetParmS_AP(ap_, "%1", key_.c_str());
}

int16_t OleStrmBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  if (mode_ == 0) {
    ReadOnlyError("OleStrmBF::sChSize");
    return 1;
  }
  HRESULT hr = size < 0 ? STG_E_INVALIDFUNCTION : stream_->SetSize(static_cast<uint64_t>(size));
  if (Failed(hr)) {
    RegisthResultOLESBF(ap_, "OleStrmBF::sChSize", key_.c_str(), hr);
    return 1;
  }
  return 0;
}

// Reads the whole shared stream into whole_, once.  A failed read of the
// file is the caller's failure, as reading the same bytes in parts would
// meet it; without memory for the bytes (or should fewer come than the
// size, which a reader of the parts would report) nothing is kept and no
// record is made, and the stream is read as it is asked.
HRESULT OleStrmBF::hReadWhole() {
  wholeTried_ = true;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size_)]);
  if (!bytes) return S_OK;
  uint32_t read = 0;
  ScopedLock_SYNC locked(storage_->lock);
  HRESULT hr = stream_->Seek(0, kSeekSet, nullptr);
  if (!Failed(hr)) hr = stream_->Read(bytes.get(), static_cast<uint32_t>(size_), &read);
  if (Failed(hr)) return hr;
  if (read == static_cast<uint64_t>(size_)) whole_ = std::move(bytes);
  return S_OK;
}

int32_t OleStrmBF::lShortRead(int32_t count, uint32_t read) {
  RegistErr_AP(ap_, 20654, "OleStrmBF::lRead");
  SetParmS_AP(ap_, "%1", key_.c_str());
  SetParmL_AP(ap_, "%2", count);
  SetParmL_AP(ap_, "%3", static_cast<int32_t>(read));
  return -1;
}

int32_t OleStrmBF::lRead(void *buffer, int32_t count) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (count <= 0) return 0;
  uint32_t read = 0;
  HRESULT hr;
  if (shared_ && !wholeTried_ && position_ >= 0 && size_ <= kWholeStream && count < size_ - position_ &&
      Failed(hr = hReadWhole())) {
    RegisthResultOLESBF(ap_, "OleStrmBF::lRead", key_.c_str(), hr);
    return -1;
  }
  if (whole_ && position_ >= 0) {
    // The bytes a read of the stream would give: none past its end.
    const int64_t k = std::clamp<int64_t>(size_ - position_, 0, count);
    if (k > 0) std::memcpy(buffer, whole_.get() + position_, static_cast<size_t>(k));
    position_ += k;
    if (k < count) return lShortRead(count, static_cast<uint32_t>(k));
    return count;
  }
  if (shared_) {
    // The stream's seek pointer and the bytes below it are shared by every
    // stream of the file: a seek and its read are one step under the lock.
    {
      ScopedLock_SYNC locked(storage_->lock);
      hr = position_ < 0 ? STG_E_INVALIDFUNCTION : stream_->Seek(position_, kSeekSet, nullptr);
      if (!Failed(hr)) hr = stream_->Read(buffer, static_cast<uint32_t>(count), &read);
    }
    if (!Failed(hr)) position_ += read;
  } else {
    hr = stream_->Read(buffer, static_cast<uint32_t>(count), &read);
  }
  if (Failed(hr)) {
    RegisthResultOLESBF(ap_, "OleStrmBF::lRead", key_.c_str(), hr);
    return -1;
  }
  if (read < static_cast<uint32_t>(count)) return lShortRead(count, read);
  return count;
}

int64_t OleStrmBF::xSeek(int64_t offset, int32_t origin) {
  TRACE_FRAME();
  CheckId();
  if (shared_) {
    int64_t target;
    if (origin == 0) target = offset;
    else if (origin == 1) target = position_ + offset;
    else if (origin == 2) target = size_ + offset;
    else return -1;
    position_ = target;
    return target;
  }
  uint64_t now = 0;
  HRESULT hr = origin < 0 || origin > 2 ? STG_E_INVALIDFUNCTION : stream_->Seek(offset, static_cast<uint32_t>(origin), &now);
  if (Failed(hr)) {
    RegisthResultOLESBF(ap_, "OleStrmBF::xSeek", key_.c_str(), hr);
    return -1;
  }
  return static_cast<int64_t>(now);
}

int64_t OleStrmBF::xTell() {
  TRACE_FRAME();
  CheckId();
  if (shared_) return position_;
  uint64_t now = 0;
  HRESULT hr = stream_->Seek(0, kSeekCur, &now);
  if (Failed(hr)) {
    RegisthResultOLESBF(ap_, "OleStrmBF::xTell", key_.c_str(), hr);
    return -1;
  }
  return static_cast<int64_t>(now);
}

int32_t OleStrmBF::lWrite(const void *buffer, int32_t count) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(buffer != nullptr);
  if (mode_ == 0) {
    ReadOnlyError("OleStrmBF::lWrite");
    return -1;
  }
  if (count <= 0) return 0;
  uint32_t written = 0;
  HRESULT hr = stream_->Write(buffer, static_cast<uint32_t>(count), &written);
  if (Failed(hr)) {
    RegisthResultOLESBF(ap_, "OleStrmBF::lWrite", key_.c_str(), hr);
    return -1;
  }
  return static_cast<int32_t>(written);
}

int16_t OleStrmBF::sQuery(const char *key, void *) {
  CheckId();
  Assert_SYS(key != nullptr);
  return stricmp_SYS(key, "EXIST_STRM") == 0 ? 1 : 0;
}

}  // namespace

IBFInterfacePtr IBFInterface::ipCreateOleStrm(SBF *storage, const char *name, int32_t mode) {
  TRACE_FRAME();
  OLESBF *s = pCheck_OLESBF(storage);
  Assert_SYS(name != nullptr && mode >= 0 && mode <= 4);
  auto *layer = new (std::nothrow) OleStrmBF(s, name, static_cast<int16_t>(mode));
  if (!layer) return IBFInterfacePtr();
  if (layer->iStatus() != 0) {
    layer->Destroy();
    return IBFInterfacePtr();
  }
  return ipWrap(layer);
}

IBF *hCreatStrm_OLESBF(SBF *sbf, const char *name, int16_t mode) {
  TRACE_FRAME();
  OLESBF *s = pCheck_OLESBF(sbf);
  Assert_SYS(name != nullptr && mode >= 0 && mode <= 4);
  if (!s->storage) return nullptr;
  return IBF::ipCreateOleStrm(sbf, name, mode);
}
