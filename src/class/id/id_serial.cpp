// The identity's serial forms: the record (an "ID" stream holding the
// object header and the store) and the obfuscated form kept in identity
// files and in identity values of other stores, which is the record
// combined with a fixed byte table behind its length.  The table is no key
// and the form is no encryption: identity files are protected by being
// readable by their owner alone.
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "id/id.h"
#include "id/id_local.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "port/port_file.h"
#include "sr/sr.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);

// The table's hexadecimal text comes from data/id_scramble.hex through the
// build; it is decoded here, at compile time.
constexpr char kScrambleHex[] = ZOV_ID_SCRAMBLE_HEX;
static_assert(sizeof kScrambleHex == 2 * kIdScrambleBytes + 1, "the table holds 2560 bytes");

constexpr uint8_t HexDigit(char c) {
  return static_cast<uint8_t>(c >= 'A' ? c - 'A' + 10 : c - '0');
}

struct ScrambleTable {
  uint8_t bytes[kIdScrambleBytes];
};

constexpr ScrambleTable Decode() {
  ScrambleTable table{};
  for (int32_t i = 0; i < kIdScrambleBytes; ++i)
    table.bytes[i] = static_cast<uint8_t>(HexDigit(kScrambleHex[2 * i]) << 4 | HexDigit(kScrambleHex[2 * i + 1]));
  return table;
}

constexpr ScrambleTable kTable = Decode();
constexpr const uint8_t *kScramble = kTable.bytes;

void BadHeader(AP *ap) {
  RegistErr_AP(ap, 29100, "hCreatSID");
  SetParmS_AP(ap, "%1", "ID Object");
}

// The obfuscated form of the identity in bytes; false when the record
// cannot be written.
bool ObfuscatedBytes(ID *id, std::vector<uint8_t> *out) {
  IBF *memory = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!memory) return false;
  memory->SetCloseMode(1);
  bool ok = sSerialID(id, memory) == 0 && memory->sFlush() == 0;
  const int64_t count = ok ? memory->xTell() : 0;
  const auto *block = static_cast<const uint8_t *>(memory->pGetMPBlock());
  ok = ok && count >= 1 && count <= INT32_MAX - 4 && block;
  if (ok) {
    out->resize(4 + static_cast<size_t>(count));
    const uint32_t n = static_cast<uint32_t>(count);
    for (int i = 0; i < 4; ++i) (*out)[i] = static_cast<uint8_t>(n >> (8 * i));
    std::memcpy(out->data() + 4, block, static_cast<size_t>(count));
    ScrambleID(out->data() + 4, static_cast<int32_t>(count));
  }
  // The memory file's block is released with close mode 1; its bytes are
  // cleared first.
  if (block && count > 0) std::memset(const_cast<uint8_t *>(block), 0, static_cast<size_t>(count));
  memory->Destroy();
  return ok;
}

}  // namespace

const uint8_t *pScrambleTable_ID() { return kScramble; }

void ScrambleID(void *buffer, int32_t length) {
  Assert_SYS(buffer != nullptr || length <= 0);
  auto *bytes = static_cast<uint8_t *>(buffer);
  for (int32_t i = 0; i < length; ++i) bytes[i] ^= kScramble[i % kIdScrambleBytes];
}

int16_t sSerialID(ID *id, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(id, kTag_ID);
  Assert_SYS(file != nullptr);
  IdGuard guard(id);
  const int64_t start = file->xTell();
  if (!id->stream) {
    id->stream = hCreat_SR(id->ap, "ID");
    if (!id->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, file, XDR_ENCODE_GS, 0);
  GS_HEADER3 header = {{kMarker, static_cast<int32_t>(kTag_ID), 0}};
  const bool ok = sStartWrite_SR(id->stream, file) == 0 && sStartWriteBlock_SR(id->stream) == 0 &&
                  xdr_GS_HEADER3(&x, &header) == 1 && sSerial_META(id->store, file) == 0 &&
                  sEndWriteBlock_SR(id->stream) == 0 && sEndWrite_SR(id->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  file->xSeek(start, 0);
  Clean_SR(id->stream);
  return 1;
}

ID *hCreatSID(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  const int64_t start = file->xTell();
  AP *ap = file->hGethAP();
  SR *stream = hCreatBF_SR(file, "ID");
  ID *id = nullptr;
  auto fail = [&]() -> ID * {
    if (stream) Destr_SR(stream);
    if (id) Destr_ID(id);
    file->xSeek(start, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, file) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  XDR x;
  xdrBF_create(&x, file, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
  GS_HEADER3 header = {};
  const bool decoded = xdr_GS_HEADER3(&x, &header) == 1;
  xdrBF_destroy(&x);
  if (!decoded || header.v[0] != kMarker || static_cast<uint32_t>(header.v[1]) != kTag_ID) {
    BadHeader(ap);
    return fail();
  }
  if (header.v[2] != 0) {
    RegistErr_AP(ap, 29101, "hCreatSID");
    SetParmS_AP(ap, "%1", "ID Object");
    SetParmL_AP(ap, "%2", header.v[2]);
    return fail();
  }
  id = hCreat_ID(ap);
  if (!id) return fail();
  META *store = hCreatS_META(file);
  if (!store) return fail();
  Destr_META(id->store);
  id->store = store;
  // A stored identity gets back any node of the schema it lacks.
  if (sID_SCHEMA(id->store, &id->schema) != 0) return fail();
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0) return fail();
    id->stream = stream;
  }
  return id;
}

int16_t sSerial_ID(ID *id, IBF *file) {
  TRACE_FRAME();
  AssertTag_SYS(id, kTag_ID);
  Assert_SYS(file != nullptr);
  IdGuard guard(id);
  std::vector<uint8_t> bytes;
  if (!ObfuscatedBytes(id, &bytes)) {
    Wipe_CRYPT(bytes.data(), bytes.size());
    return 1;
  }
  const int64_t start = file->xTell();
  const int16_t status = file->sWrite(bytes.data(), static_cast<int32_t>(bytes.size()));
  Wipe_CRYPT(bytes.data(), bytes.size());
  if (status == 0) return 0;
  file->xSeek(start, 0);
  return 1;
}

ID *hCreatS_ID(IBF *file) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  AP *ap = file->hGethAP();
  // Every refusal names the file and leaves it where the read began.
  const int64_t start = file->xTell();
  auto refuse = [&](int64_t count) -> ID * {
    RegistErr_AP(ap, 20618, "hCreatS_ID");
    SetParmS_AP(ap, "%1", file->pcName() ? file->pcName() : "");
    SetParmX_AP(ap, "%2", count);
    file->xSeek(start, 0);
    return nullptr;
  };
  // The length word: a file shorter than it says how many bytes it had.
  const int64_t left = file->xLeft();
  XDR x;
  xdrBF_create(&x, file, XDR_DECODE_GS, 0);
  int32_t n = 0;
  const int16_t errors = sNumErrors_AP(ap);
  const bool decoded = xdr_GS_INT32(&x, &n) == 1;
  xdrBF_destroy(&x);
  if (!decoded) {
    sClearErrTo_AP(ap, errors);
    return refuse(left >= 0 && left < 4 ? left : 0);
  }
  // The length is checked against the bytes that follow (when the file can
  // tell) and a cap before anything is allocated for it.
  if (n < 1 || n > kIdMostRecordBytes || (left >= 0 && n > left - 4)) return refuse(n);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  if (file->sRead(bytes.data(), n) != 0) return refuse(n);
  ScrambleID(bytes.data(), n);
  IBF *memory = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  ID *id = nullptr;
  if (memory) {
    memory->SetCloseMode(1);
    if (memory->sWrite(bytes.data(), n) == 0 && memory->xSeek(static_cast<int64_t>(0), 0) == 0)
      id = hCreatSID(memory);
    if (void *block = memory->pGetMPBlock()) std::memset(block, 0, static_cast<size_t>(n));
    memory->Destroy();
  }
  Wipe_CRYPT(bytes.data(), bytes.size());
  // The record's reader has said what is wrong with it.
  if (!id) file->xSeek(start, 0);
  return id;
}

int16_t sSaveFile_ID(ID *id, const char *path) {
  TRACE_FRAME();
  AssertTag_SYS(id, kTag_ID);
  Assert_SYS(path != nullptr);
  std::vector<uint8_t> bytes;
  {
    IdGuard guard(id);
    if (!ObfuscatedBytes(id, &bytes)) {
      Wipe_CRYPT(bytes.data(), bytes.size());
      return 1;
    }
  }
  // A symbolic link stays one and the file it leads to gets the identity; a
  // name that is no regular file (a device, a pipe) is left as it is.
  std::string target;
  if (port::SaveTarget(path, &target) == port::SaveTargetKind::Refused) {
    Wipe_CRYPT(bytes.data(), bytes.size());
    RegistErr_AP(id->ap, 20620, "sSaveFile_ID");
    SetParmS_AP(id->ap, "%1", path);
    return 1;
  }
  // Written beside the file, for the owner alone, then moved over it.
  const std::string temp = target + ".temp";
  port::RemoveFile(temp);
  bool ok = port::WriteNewFile(temp, reinterpret_cast<const char *>(bytes.data()), bytes.size()) &&
            port::SyncToDisk(temp) && port::RenameReplace(temp, target);
  Wipe_CRYPT(bytes.data(), bytes.size());
  if (!ok) {
    port::RemoveFile(temp);
    RegistErr_AP(id->ap, 20604, "sSaveFile_ID");
    SetParmS_AP(id->ap, "%1", path);
    SetParmS_AP(id->ap, "%2", "0");
  }
  return ok ? 0 : 1;
}

ID *hMakeLiveID(ID *id) {
  TRACE_FRAME();
  if (!id) return nullptr;
  AssertTag_SYS(id, kTag_ID);
  id->live = 1;
  id->lock = hCreat_SYNC();
  if (!id->lock || sMigrationID(id) != 0 || sSnapshotID(id) != 0) {
    Destr_ID(id);
    return nullptr;
  }
  return id;
}

ID *hCreatLiveID(AP *ap) {
  TRACE_FRAME();
  return hMakeLiveID(hCreat_ID(ap));
}

ID *hCreatSLiveID(IBF *file) {
  TRACE_FRAME();
  return hMakeLiveID(hCreatS_ID(file));
}
