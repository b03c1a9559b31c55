// Envelopes: a session key under the recipient's public key, a descriptor
// (payload length, extra-data length, extra data) and the payload, both
// under the session key, each with a fresh IV of its own.  The layout, and
// how the earlier one without stored IVs is told apart, is in crypt.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt_local.h"
#include "sys/sys.h"

using namespace crypt_detail;

namespace {

// Encrypted size of n bytes under the symmetric method.
int64_t PaddedSize(int64_t n) { return 16 * (n / 16 + 1); }

void PutInt(uint8_t *bytes, int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

int16_t WriteInt(IBF *file, int32_t value) {
  uint8_t bytes[4];
  PutInt(bytes, value);
  return file->sWrite(bytes, 4);
}

int16_t ReadInt(IBF *file, int32_t *value) {
  uint8_t bytes[4];
  if (file->sRead(bytes, 4) != 0) return 1;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  *value = static_cast<int32_t>(v);
  return 0;
}

int32_t GetInt(const uint8_t *bytes) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

void Wipe(std::vector<uint8_t> &bytes) { Wipe_CRYPT(bytes.data(), bytes.size()); }

// Draws a fresh IV from the system's random source into iv and makes it
// the component's for the part about to be sealed.  0, or 1 with the
// record.
int16_t FreshIv(AP *ap, const char *function, port::CryptoComponent &component, uint8_t *iv) {
  if (!port::RandomBytes(iv, port::kSymmetricIvSize)) {
    EncryptionError(ap, function, "the random source failed");
    return 1;
  }
  const port::HRESULT hr = component.SetIv(iv, port::kSymmetricIvSize);
  if (hr == port::kS_OK) return 0;
  ComponentError(ap, function, hr);
  return 1;
}

// Reads the IV stored ahead of a part and makes it the component's.  0, or
// 1 with the record (the byte file's own on a short read).
int16_t StoredIv(AP *ap, const char *function, port::CryptoComponent &component, IBF *input) {
  uint8_t iv[port::kSymmetricIvSize];
  if (input->sRead(iv, port::kSymmetricIvSize) != 0) return 1;
  const port::HRESULT hr = component.SetIv(iv, port::kSymmetricIvSize);
  if (hr == port::kS_OK) return 0;
  ComponentError(ap, function, hr);
  return 1;
}

}  // namespace

int16_t sWriteEnvelopeCRYPT(IBF *output, IBF *input, int32_t payloadLength, const void *sessionKey,
                            int32_t sessionKeyLength, const void *extra, int32_t extraLength, void *further,
                            int32_t furtherWord, const void *publicKey, int32_t publicKeyLength) {
  TRACE_FRAME();
  static const char *const kFunction = "sWriteEnvelopeCRYPT";
  (void)furtherWord;
  Assert_SYS(output != nullptr);
  Assert_SYS(input != nullptr);
  Assert_SYS(sessionKey != nullptr);
  Assert_SYS(extra != nullptr);
  Assert_SYS(further != nullptr);
  Assert_SYS(publicKey != nullptr);
  Assert_SYS(payloadLength >= 0);
  AP *ap = output->hGethAP();
  CRYPTCOMPONENT *record = pGetComponentCRYPT();
  if (!record) {
    EncryptionError(ap, kFunction, "XCEEDCRY.dll not available");
    return 1;
  }
  if (sessionKeyLength <= 0) {
    EncryptionError(ap, kFunction, "Invalid Encryption Key");
    return 1;
  }
  // The descriptor holds two counts and the extra data in one block that
  // a reader must take once encrypted.
  if (extraLength < 0 || extraLength > kMaxExtra_CRYPT) {
    EncryptionError(ap, kFunction, "Invalid Public Key Size");
    return 1;
  }
  port::CryptoComponent &component = *record->component;
  std::vector<uint8_t> out;
  auto fail = [&](port::HRESULT hr) {
    component.SetMethod(port::CryptoMethod::kSymmetric);  // abandons a running encryption
    if (hr != port::kS_OK) ComponentError(ap, kFunction, hr);
    return static_cast<int16_t>(1);
  };

  port::HRESULT hr = component.SetPublicKey(publicKey, publicKeyLength);
  if (hr == port::kS_OK) hr = component.SetMethod(port::CryptoMethod::kPublicKey);
  if (hr == port::kS_OK) hr = component.Encrypt(sessionKey, sessionKeyLength, true, &out);
  if (hr != port::kS_OK) return fail(hr);
  if (out.empty() || out.size() > static_cast<size_t>(kMaxBlock_CRYPT)) return fail(port::kNTE_BAD_KEY);
  if (WriteInt(output, kEnvelopeStoredIv_CRYPT) != 0 || WriteInt(output, static_cast<int32_t>(out.size())) != 0 ||
      output->sWrite(out.data(), static_cast<int32_t>(out.size())) != 0)
    return fail(port::kS_OK);

  hr = component.SetSecretKey(sessionKey, sessionKeyLength);
  if (hr == port::kS_OK) hr = component.SetMethod(port::CryptoMethod::kSymmetric);
  if (hr != port::kS_OK) return fail(hr);
  uint8_t iv[port::kSymmetricIvSize];
  if (FreshIv(ap, kFunction, component, iv) != 0) return fail(port::kS_OK);
  std::vector<uint8_t> descriptor(8 + static_cast<size_t>(extraLength));
  PutInt(descriptor.data(), payloadLength);
  PutInt(descriptor.data() + 4, extraLength);
  if (extraLength > 0) std::memcpy(descriptor.data() + 8, extra, static_cast<size_t>(extraLength));
  out.clear();
  hr = component.Encrypt(descriptor.data(), static_cast<int32_t>(descriptor.size()), true, &out);
  Wipe(descriptor);
  if (hr != port::kS_OK) return fail(hr);
  // The descriptor's IV stands between its length and its bytes.
  if (WriteInt(output, static_cast<int32_t>(out.size())) != 0 || output->sWrite(iv, port::kSymmetricIvSize) != 0 ||
      output->sWrite(out.data(), static_cast<int32_t>(out.size())) != 0)
    return fail(port::kS_OK);

  if (FreshIv(ap, kFunction, component, iv) != 0 || output->sWrite(iv, port::kSymmetricIvSize) != 0)
    return fail(port::kS_OK);
  // An empty payload still ends its encryption: the reader expects the one
  // block of filler that gives.
  std::vector<uint8_t> chunk(kChunk);
  int32_t remaining = payloadLength;
  do {
    int32_t n = std::min(remaining, kChunk);
    if (n > 0 && input->sRead(chunk.data(), n) != 0) return fail(port::kS_OK);
    remaining -= n;
    out.clear();
    hr = component.Encrypt(chunk.data(), n, remaining == 0, &out);
    if (hr != port::kS_OK) return fail(hr);
    if (!out.empty() && output->sWrite(out.data(), static_cast<int32_t>(out.size())) != 0) return fail(port::kS_OK);
  } while (remaining > 0);
  Wipe(chunk);
  return 0;
}

int16_t sWriteEnvelope_CRYPT(IBF *output, IBF *input, int32_t payloadLength, const void *sessionKey,
                             int32_t sessionKeyLength, const void *extra, int32_t extraLength, void *further,
                             int32_t furtherWord, const void *publicKey, int32_t publicKeyLength) {
  return sWriteEnvelopeCRYPT(output, input, payloadLength, sessionKey, sessionKeyLength, extra, extraLength, further,
                             furtherWord, publicKey, publicKeyLength);
}

int16_t sReadEnvelopeCRYPT(IBF *input, IBF *output, int32_t *payloadLength, void *sessionKey,
                           int32_t *sessionKeyLength, void *extra, int32_t *extraLength, const void *privateKey,
                           int32_t privateKeyLength) {
  TRACE_FRAME();
  static const char *const kFunction = "sReadEnvelopeCRYPT";
  Assert_SYS(input != nullptr);
  AP *ap = input->hGethAP();
  CRYPTCOMPONENT *record = pGetComponentCRYPT();
  if (!record) {
    EncryptionError(ap, kFunction, "XCEEDCRY.dll not available");
    return 1;
  }
  port::CryptoComponent &component = *record->component;
  std::vector<uint8_t> block, out;
  auto refuse = [&](const char *reason) {
    component.SetMethod(port::CryptoMethod::kSymmetric);
    if (reason) EncryptionError(ap, kFunction, reason);
    Wipe(out);
    return static_cast<int16_t>(1);
  };
  auto failed = [&](port::HRESULT hr) {
    ComponentError(ap, kFunction, hr);
    return refuse(nullptr);
  };

  port::HRESULT hr = component.SetPrivateKey(privateKey, privateKeyLength);
  if (hr == port::kS_OK) hr = component.SetMethod(port::CryptoMethod::kPublicKey);
  if (hr != port::kS_OK) return failed(hr);

  int32_t type = 0, length = 0;
  if (ReadInt(input, &type) != 0) return refuse(nullptr);
  if (type != kEnvelopeStoredIv_CRYPT && type != kEnvelopeDerivedIv_CRYPT) return refuse("Invalid Encryption Type");
  // Otherwise both parts keep the IV that setting the session key derives.
  const bool storedIvs = type == kEnvelopeStoredIv_CRYPT;

  if (ReadInt(input, &length) != 0) return refuse(nullptr);
  if (length < 1 || length > kMaxBlock_CRYPT) return refuse("Invalid Encryption Key");
  block.resize(static_cast<size_t>(length));
  if (input->sRead(block.data(), length) != 0) return refuse(nullptr);
  hr = component.Decrypt(block.data(), length, true, &out);
  // A key block that does not open under this private key was made for
  // another recipient (or damaged): the keys do not match.
  if (hr != port::kS_OK || out.empty()) {
    RegistErr_AP(ap, 31051, kFunction);
    return refuse(nullptr);
  }
  const int32_t keyCapacity = sessionKeyLength ? *sessionKeyLength : 0;
  if (out.size() > static_cast<size_t>(keyCapacity) || !sessionKey) return refuse("Invalid Encryption Key");
  std::memcpy(sessionKey, out.data(), out.size());
  *sessionKeyLength = static_cast<int32_t>(out.size());

  hr = component.SetSecretKey(out.data(), static_cast<int32_t>(out.size()));
  Wipe(out);
  out.clear();
  if (hr == port::kS_OK) hr = component.SetMethod(port::CryptoMethod::kSymmetric);
  if (hr != port::kS_OK) return failed(hr);

  if (ReadInt(input, &length) != 0) return refuse(nullptr);
  if (length < 1 || length > kMaxBlock_CRYPT) return refuse("Invalid Public Key");
  if (storedIvs && StoredIv(ap, kFunction, component, input) != 0) return refuse(nullptr);
  block.resize(static_cast<size_t>(length));
  if (input->sRead(block.data(), length) != 0) return refuse(nullptr);
  hr = component.Decrypt(block.data(), length, true, &out);
  if (hr != port::kS_OK) return failed(hr);
  // The descriptor must hold both counts and all of its extra data.
  if (out.size() < 8) return refuse("Invalid Public Key");
  const int32_t payload = GetInt(out.data()), extraSize = GetInt(out.data() + 4);
  if (payload < 0 || extraSize < 0 || static_cast<size_t>(extraSize) > out.size() - 8)
    return refuse("Invalid Public Key");
  if (payloadLength) *payloadLength = payload;
  const int32_t extraCapacity = extraLength ? *extraLength : 0;
  if (extraSize > extraCapacity || (extraSize > 0 && !extra)) return refuse("Invalid Public Key Size");
  if (extraSize > 0) std::memcpy(extra, out.data() + 8, static_cast<size_t>(extraSize));
  if (extraLength) *extraLength = extraSize;
  Wipe(out);

  if (storedIvs && StoredIv(ap, kFunction, component, input) != 0) return refuse(nullptr);
  std::vector<uint8_t> chunk(kChunk);
  int64_t remaining = PaddedSize(payload), delivered = 0;
  while (remaining > 0) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(remaining, kChunk));
    if (input->sRead(chunk.data(), n) != 0) return refuse(nullptr);
    remaining -= n;
    out.clear();
    hr = component.Decrypt(chunk.data(), n, remaining == 0, &out);
    if (hr != port::kS_OK) return failed(hr);
    delivered += static_cast<int64_t>(out.size());
    if (output && !out.empty() && output->sWrite(out.data(), static_cast<int32_t>(out.size())) != 0)
      return refuse(nullptr);
  }
  Wipe(out);
  // Filler that checks but leaves another length than the descriptor's
  // means a damaged envelope.
  if (delivered != payload) {
    RegistErr_AP(ap, 31050, kFunction);
    SetParmS_AP(ap, "%1", "Decryption");
    return refuse(nullptr);
  }
  return 0;
}

int16_t sReadEnvelope_CRYPT(IBF *input, IBF *output, int32_t *payloadLength, void *sessionKey,
                            int32_t *sessionKeyLength, void *extra, int32_t *extraLength, const void *privateKey,
                            int32_t privateKeyLength) {
  return sReadEnvelopeCRYPT(input, output, payloadLength, sessionKey, sessionKeyLength, extra, extraLength,
                            privateKey, privateKeyLength);
}
