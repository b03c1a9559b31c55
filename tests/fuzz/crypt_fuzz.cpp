// Fuzz harness: reads envelopes and encrypted object records from arbitrary
// bytes.  The first byte chooses the reader; the keys travel in the input,
// so that seeds made with them reach past the key checks:
//   0, a 16-bit little-endian length, an RSA private key (DER), an envelope;
//   1, an 8-bit length, a key text, an encrypted object record.
// Damaged input must fail with error records, never crash, loop or allocate
// beyond what the input can fill.
#include <cstdint>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;
std::string g_keyText;

int16_t KeyFromInput(AP *, const char *, char *text, int32_t size) {
  if (g_keyText.size() >= static_cast<size_t>(size)) return 1;
  std::memcpy(text, g_keyText.c_str(), g_keyText.size() + 1);
  return 0;
}

IBF *Memory(const uint8_t *data, size_t size) {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) __builtin_trap();
  file->SetCloseMode(1);
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) __builtin_trap();
  file->xSeek(static_cast<int64_t>(0), 0);
  return file;
}

void ReadEnvelope(const uint8_t *data, size_t size) {
  if (size < 2) return;
  size_t keySize = static_cast<size_t>(data[0] | (data[1] << 8));
  if (keySize > size - 2) return;
  const uint8_t *key = data + 2;
  IBF *in = Memory(key + keySize, size - 2 - keySize);
  IBF *out = IBF::ipCreateMP(nullptr, kFull_BF);
  out->SetCloseMode(1);
  char session[512], extra[4096];
  int32_t payload = -1, sessionLength = sizeof session, extraLength = sizeof extra;
  int16_t status = sReadEnvelope_CRYPT(in, out, &payload, session, &sessionLength, extra, &extraLength, key,
                                       static_cast<int32_t>(keySize));
  if (status == 0 && (payload < 0 || out->xTell() != payload || sessionLength <= 0 || extraLength < 0))
    __builtin_trap();
  if (status != 0 && sNumErrors_AP(g_ap) == 0) __builtin_trap();
  in->Destroy();
  out->Destroy();
}

void ReadRecord(const uint8_t *data, size_t size) {
  if (size < 1) return;
  size_t textSize = data[0];
  if (textSize > size - 1) return;
  g_keyText.assign(reinterpret_cast<const char *>(data + 1), textSize);
  if (g_keyText.find('\0') != std::string::npos) return;
  IBF *in = Memory(data + 1 + textSize, size - 1 - textSize);
  IBF *out = hCreatS_CRYPT(in, "fuzz");
  if (out) {
    if (out->xTell() != 0) __builtin_trap();
    out->Destroy();
  }
  in->Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("crypt fuzz", "1");
  SetKeyProvider_CRYPT(&KeyFromInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] == 0) ReadEnvelope(data + 1, size - 1);
  else if (data[0] == 1) ReadRecord(data + 1, size - 1);
  ClearErr_AP(g_ap);
  return 0;
}
