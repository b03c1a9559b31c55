// The "TIS_OBJ" record of a task: its writer and its reader, and the
// envelope keys the caller hands over.
#include <cstring>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_crypto.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "task/task.h"
#include "tis/tis.h"
#include "task/task_local.h"
#include "tis/tis_local.h"
#include "xdr/xdr.h"

const uint8_t kSignature_TIS[kSignatureBytes_TIS] = {'T', 'I', 'S', 0,   0xFF, 'Q',  'U',  'A',
                                                     'R', 'L', 'E', 'X', 0,    0xFF, 0x4D, 0x5D};

namespace {

using tis_detail::kMarker;

// The name of the record given to hCreat_SR, and the label that BadHeader reports for a malformed
// header.
constexpr const char *kObjectName = "TIS_OBJ";
// A new session key of this many bytes is drawn for each sealed record.
constexpr int32_t kSessionKeyBytes = 32;
constexpr int32_t kSessionKeyRoom = 1024;
// Room for the task key that an opened envelope returns; its length is passed in as this room and
// comes back as the real length.
constexpr int32_t kTaskKeyRoom = 4096;

// The envelope keys, copies of what the caller handed over.
struct Keys {
  // Guards both strings. Users copy a key while holding the lock and work with the copy after
  // releasing it.
  std::mutex lock;
  std::string recipientPublic;
  std::string ownPrivate;
};
Keys &TheKeys() {
  // A function-local static is built on first use, and C++ makes that first construction happen
  // once even across threads.
  static Keys keys;
  return keys;
}

// The record's stage of failure: 29011 with the stage code.
void Stage(AP *ap, int32_t stage) {
  // ReadObject calls this once on each failure, after any more specific error such as BadHeader's
  // 26000.
  RegistErr_AP(ap, 29011, "hCreatS_TASK_TIS");
  SetParmL_AP(ap, "%1", stage);
}

void BadHeader(AP *ap, const char *what) {
  RegistErr_AP(ap, 26000, "hCreatS_TASK_TIS");
  SetParmS_AP(ap, "%1", what);
}

// A memory byte file's whole content as a pool block the caller owns; the
// file is destroyed.  When the content failed to be written (failed), or the
// flush fails, the block goes with the file and the result is null: the
// block has exactly one owner either way.
void *TakeBlock(IBF *file, bool failed, int64_t *size) {
  *size = !failed && file->sFlush() == 0 ? file->xTell() : -1;
  void *block = *size < 0 ? nullptr : file->pGetMPBlock();
  if (!block) file->SetCloseMode(1);
  file->Destroy();
  // A flush that succeeds but yields no block is still reported as -1.
  if (!block) *size = -1;
  return block;
}

}  // namespace

uint32_t ulCRC32_TIS(const void *bytes, int32_t count) { return ~ulCRCBuff_GS(0xFFFFFFFFu, bytes, count); }

void SetEnvelopeKeys_TIS(const void *recipientPublicKey, int32_t publicLength, const void *ownPrivateKey,
                         int32_t privateLength) {
  // Both keys are wiped before either is set, so each call replaces the pair as a whole; a key
  // passed as null or with length 0 or less stays wiped.
  Keys &keys = TheKeys();
  std::lock_guard<std::mutex> guard(keys.lock);
  Wipe_CRYPT(keys.recipientPublic);
  Wipe_CRYPT(keys.ownPrivate);
  if (recipientPublicKey && publicLength > 0)
    keys.recipientPublic.assign(static_cast<const char *>(recipientPublicKey), static_cast<size_t>(publicLength));
  if (ownPrivateKey && privateLength > 0)
    keys.ownPrivate.assign(static_cast<const char *>(ownPrivateKey), static_cast<size_t>(privateLength));
}

// Writes one record: the task's stream form, its CRC, compression at level 1, the compressed CRC,
// then a seven-value header and the plain or sealed payload inside one SR block. The record is
// built in a memory file and copied to file with a single write, so a failure before that point
// writes nothing. It returns 1 on any failure, and every pool block is freed on all paths.
int16_t sSerial_TASK_TIS(TASK *task, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(task, kTag_TASK);
  Assert_SYS(file != nullptr);
  MP *pool = tis_detail::MemoryPool();
  if (!pool) return 1;
  void *raw = nullptr, *compressed = nullptr, *record = nullptr;
  int64_t rawSize = -1, recordSize = -1;
  int32_t compressedSize = -1;
  SR *stream = nullptr;
  IBF *memory = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  bool ok = memory != nullptr;
  if (ok) {
    ok = sSerial_TASK(task, memory) == 0;
    raw = TakeBlock(memory, !ok, &rawSize);
    // The writer holds to the same size limit the reader accepts, so it never writes a record that
    // ReadObject would refuse.
    ok = ok && raw && rawSize >= 1 && rawSize <= kMostObjectBytes_TIS;
  }
  const uint32_t rawCRC = ok ? ulCRC32_TIS(raw, static_cast<int32_t>(rawSize)) : 0;
  if (ok) {
    compressedSize = tis_detail::Compress(&compressed, raw, static_cast<int32_t>(rawSize), 1);
    ok = compressedSize >= 1;
  }
  // The raw bytes are freed as soon as they are compressed, before the record is built.
  if (raw) Free_MP(pool, raw);
  const uint32_t compressedCRC = ok ? ulCRC32_TIS(compressed, compressedSize) : 0;
  const int32_t secure = fIsSecure_TASK(task);
  // ReadObject reads this as v[0] marker, v[1] tag, v[2] secure, v[3] raw CRC, v[4] compressed
  // CRC, v[5] raw size, v[6] compressed size, and it refuses any secure value other than 0 or 1.
  GS_HEADER7 header = {{kMarker, static_cast<int32_t>(kTag_TIS), secure, static_cast<int32_t>(rawCRC),
                        static_cast<int32_t>(compressedCRC), static_cast<int32_t>(rawSize), compressedSize}};
  memory = ok ? IBF::ipCreateMP(nullptr, kWriteNew_BF) : nullptr;
  ok = ok && memory && (stream = hCreat_SR(file->hGethAP(), kObjectName)) != nullptr;
  if (ok) {
    XDR x;
    xdrBF_create(&x, memory, XDR_ENCODE_GS, 0);
    // The order must match ReadObject: SR start, block start, the header in XDR, then the payload.
    ok = sStartWrite_SR(stream, memory) == 0 && sStartWriteBlock_SR(stream) == 0 && xdr_GS_HEADER7(&x, &header) == 1;
    xdrBF_destroy(&x);
  }
  if (ok && !secure) ok = memory->sWrite(compressed, compressedSize) == 0;
  if (ok && secure) {
    // A fresh session key for this record alone, the recipient's public key
    // from the caller, and the task's own key carried inside.
    uint8_t session[kSessionKeyBytes];
    int32_t keyLength = 0;
    const uint8_t *taskKey = pGetSecureKey_TASK(task, &keyLength);
    IBF *input = IBF::ipCreateMP(compressed, kReadOnly_BF);
    std::string publicKey;
    {
      Keys &keys = TheKeys();
      std::lock_guard<std::mutex> guard(keys.lock);
      // The key is copied under the lock, so the lock is not held through the envelope work.
      publicKey = keys.recipientPublic;
    }
    int32_t further = 0;
    ok = input && port::RandomBytes(session, sizeof session) &&
         sWriteEnvelope_CRYPT(memory, input, compressedSize, session, kSessionKeyBytes, taskKey, keyLength, &further,
                              0, publicKey.data(), static_cast<int32_t>(publicKey.size())) == 0;
    // The session key and the copied public key are cleared whether or not the envelope was
    // written.
    std::memset(session, 0, sizeof session);
    Wipe_CRYPT(publicKey);
    if (input) input->Destroy();
  }
  ok = ok && sEndWriteBlock_SR(stream) == 0 && sEndWrite_SR(stream) == 0;
  // TakeBlock destroys the memory file. When an earlier step failed, no record block comes back.
  if (memory) record = TakeBlock(memory, !ok, &recordSize);
  ok = ok && record && recordSize >= 1 && recordSize <= INT32_MAX &&
       file->sWrite(record, static_cast<int32_t>(recordSize)) == 0;
  if (record) Free_MP(pool, record);
  if (compressed) Free_MP(pool, compressed);
  if (stream) Destr_SR(stream);
  return ok ? 0 : 1;
}

namespace tis_detail {

// The reader; a reply to a secured task must come enveloped.
TASK *ReadObject(IBF *file, bool requireEnvelope) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  MP *pool = MemoryPool();
  if (!pool) return nullptr;
  SR *stream = hCreat_SR(ap, kObjectName);
  void *compressed = nullptr, *raw = nullptr;
  TASK *task = nullptr;
  int32_t stage = 0;
  uint8_t taskKey[kTaskKeyRoom];
  int32_t taskKeyLength = 0;
  GS_HEADER7 header = {};
  // Used as "step || fail(code)": it records the step that failed and yields false, and since ok
  // is then false the later steps are skipped.
  auto fail = [&](int32_t code) {
    stage = code;
    return false;
  };
  bool ok = (stream && sStartRead_SR(stream, file) == 0 && sStartReadBlock_SR(stream) == 0) || fail(729);
  if (ok) {
    XDR x;
    xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    const bool decoded = xdr_GS_HEADER7(&x, &header) == 1;
    xdrBF_destroy(&x);
    if (!decoded) {
      BadHeader(ap, kObjectName);
      ok = fail(736);
    }
  }
  // When the header was not decoded these are the zeros it was initialised with, and ok is already
  // false.
  const int32_t secure = header.v[2], rawSize = header.v[5], compressedSize = header.v[6];
  if (ok) {
    // Sizes are checked before anything is allocated for them: the payload
    // of a plain record must lie in the bytes left.
    const int64_t left = task_detail::BytesLeft(file);
    // A negative left means the bytes remaining are unknown, and a sealed payload's length on the
    // wire is not compressedSize, so only a plain payload is checked against it. With 100 bytes
    // left, a plain compressedSize of 200 is refused before anything is allocated.
    const bool sizes = rawSize >= 1 && rawSize <= kMostObjectBytes_TIS && compressedSize >= 1 &&
                       compressedSize <= kMostObjectBytes_TIS && (secure != 0 || left < 0 || compressedSize <= left);
    if (header.v[0] != kMarker || static_cast<uint32_t>(header.v[1]) != kTag_TIS || (secure != 0 && secure != 1) ||
        (requireEnvelope && secure != 1) || !sizes) {
      BadHeader(ap, kObjectName);
      ok = fail(750);
    }
  }
  // A sealed payload's buffer is had only once the envelope has opened and
  // proved to hold the size the header announced.
  auto allocate = [&]() {
    compressed = IAlloc_MP(pool, compressedSize, "hCreatS_TASK_TIS", __FILE__, __LINE__, 0);
    return compressed != nullptr || fail(761);
  };
  if (ok && secure == 0) ok = allocate() && (file->sRead(compressed, compressedSize) == 0 || fail(767));
  if (ok && secure == 1) {
    IBF *opened = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    ok = opened != nullptr || fail(788);
    if (ok) {
      opened->SetCloseMode(1);
      std::string privateKey;
      {
        Keys &keys = TheKeys();
        std::lock_guard<std::mutex> guard(keys.lock);
        privateKey = keys.ownPrivate;
      }
      uint8_t session[kSessionKeyRoom];
      int32_t sessionLength = kSessionKeyRoom, payloadLength = 0;
      taskKeyLength = kTaskKeyRoom;
      // The error count before the call, so that only errors raised by the envelope read are
      // scanned.
      const int16_t before = sNumErrors_AP(ap);
      const int16_t status = sReadEnvelope_CRYPT(file, opened, &payloadLength, session, &sessionLength, taskKey,
                                                 &taskKeyLength, privateKey.data(),
                                                 static_cast<int32_t>(privateKey.size()));
      std::memset(session, 0, sizeof session);
      Wipe_CRYPT(privateKey);
      if (status != 0) {
        // The read stops at an envelope that can't be opened: 794 when the
        // keys don't fit, 935 for any other fault.
        bool keys = false;
        APTLS *block = pGetTLS_AP(ap);
        // Error 31051 among those new errors selects stage 794.
        for (int32_t i = before; block && i < block->errorCount; ++i) keys = keys || block->errors[i].number == 31051;
        ok = fail(keys ? 794 : 935);
      } else {
        // The opened file was just written and sits at its end, so it is rewound before its bytes
        // are read back.
        ok = (payloadLength == compressedSize || fail(808)) && allocate() &&
             ((opened->xSeek(static_cast<int64_t>(0), 0) == 0 && opened->sRead(compressed, compressedSize) == 0) ||
              fail(808));
      }
      opened->Destroy();
    }
  }
  if (ok) {
    // On success the SR is closed and destroyed here; on failure the final cleanup destroys it.
    ok = (sEndReadBlock_SR(stream) == 0 && sEndRead_SR(stream) == 0) || fail(832);
    Destr_SR(stream);
    stream = nullptr;
  }
  // The compressed CRC is checked before decompressing, and the raw CRC after, so damage is
  // refused at the first layer that shows it.
  if (ok && ulCRC32_TIS(compressed, compressedSize) != static_cast<uint32_t>(header.v[4])) {
    BadHeader(ap, "TIS_OBJ:CompCRC");
    ok = fail(843);
  }
  if (ok) {
    raw = IAlloc_MP(pool, rawSize, "hCreatS_TASK_TIS", __FILE__, __LINE__, 0);
    ok = raw != nullptr || fail(873);
  }
  ok = ok && (Decompress(compressed, compressedSize, raw, rawSize) || fail(879));
  // The compressed bytes are freed on every path as soon as decompression has been tried.
  if (compressed) Free_MP(pool, compressed);
  compressed = nullptr;
  if (ok && ulCRC32_TIS(raw, rawSize) != static_cast<uint32_t>(header.v[3])) {
    BadHeader(ap, "TIS_OBJ:RawCRC");
    ok = fail(892);
  }
  if (ok) {
    IBF *memory = IBF::ipCreateMP(raw, kReadOnly_BF);
    ok = memory != nullptr || fail(909);
    if (ok) {
      // The task is built from a read-only memory view of raw, which is freed only after that view
      // is destroyed.
      task = hCreatS_TASK(memory);
      memory->Destroy();
      ok = task != nullptr || fail(915);
    }
  }
  if (raw) Free_MP(pool, raw);
  // A sealed task gets back the key carried in its envelope. The key buffer is cleared on every
  // path, and a task whose key could not be set is destroyed.
  if (ok && secure == 1) ok = sSecure_TASK(task, taskKey, taskKeyLength) == 0 || fail(926);
  std::memset(taskKey, 0, sizeof taskKey);
  if (stream) Destr_SR(stream);
  if (ok) return task;
  if (task) Destr_TASK(task);
  Stage(ap, stage);
  return nullptr;
}

}  // namespace tis_detail

// The public reader accepts both plain and sealed records.
TASK *hCreatS_TASK_TIS(IBF *file) { return tis_detail::ReadObject(file, false); }
