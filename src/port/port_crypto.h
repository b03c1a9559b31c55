// Portability layer: the encryption component.
//
// One component per thread holds an encryption object and two methods: a
// public-key method (RSA-OAEP with SHA-256 and MGF1-SHA-256, keys in DER or
// PEM form) and a symmetric method (AES-256-CBC with PKCS#7 filler, so n
// bytes always become 16 * (n / 16 + 1) bytes).  The symmetric method's
// AES key is the SHA-256 digest of its secret (the secret key's bytes, or
// the UTF-16LE bytes of a key text).  Setting a secret also sets the IV to
// the first 16 bytes of the SHA-256 digest of that AES key, one IV for
// everything under that secret: it opens what was sealed that way (the
// encrypted object records, envelopes of the earlier layout).  What this
// system seals gets a fresh IV of its own (SetIv with RandomBytes), stored
// beside the sealed bytes.
//
// Calls answer an HRESULT: 0 on success, otherwise a failure code.  Output
// buffers belong to the caller.  Encryption and decryption run as one
// continuous operation over calls until a call with the end flag; a
// decryption whose filler does not check fails at its end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "port/port_ole.h"

namespace port {

constexpr HRESULT kE_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT kNTE_BAD_DATA = static_cast<HRESULT>(0x80090005u);
constexpr HRESULT kNTE_BAD_KEY = static_cast<HRESULT>(0x80090003u);
constexpr HRESULT kNTE_NO_KEY = static_cast<HRESULT>(0x8009000Du);

enum class CryptoMethod { kPublicKey, kSymmetric };

// Bytes of the symmetric method's IV (one AES block).
constexpr int32_t kSymmetricIvSize = 16;

class CryptoComponent {
public:
  // Null when the component cannot be made (or the test hook says so).
  static std::unique_ptr<CryptoComponent> Create();
  virtual ~CryptoComponent() {}

  // Selects the method of the next encryptions and decryptions; a running
  // operation is abandoned.
  virtual HRESULT SetMethod(CryptoMethod method) = 0;
  virtual HRESULT SetPublicKey(const void *key, int32_t count) = 0;
  virtual HRESULT SetPrivateKey(const void *key, int32_t count) = 0;
  virtual HRESULT SetSecretKey(const void *key, int32_t count) = 0;
  virtual HRESULT SetKeyText(std::u16string_view text) = 0;
  // Replaces the symmetric method's IV (kSymmetricIvSize bytes) for the
  // operations that follow, until the next secret key or key text sets the
  // derived one again; a running operation is abandoned.
  virtual HRESULT SetIv(const void *iv, int32_t count) = 0;
  // Appends what the method gives for the bytes to *out (the public-key
  // method gives its result only with the end flag).
  virtual HRESULT Encrypt(const void *data, int32_t count, bool end, std::vector<uint8_t> *out) = 0;
  virtual HRESULT Decrypt(const void *data, int32_t count, bool end, std::vector<uint8_t> *out) = 0;
};

// Fills size bytes from the system's cryptographic random source; false
// when it cannot.
bool RandomBytes(void *out, size_t size);

// The SHA-256 digest of a file's whole content (path in the system's
// form); false when the file cannot be read to its end.
bool Sha256OfFile(const char *path, uint8_t digest[32]);
// The SHA-256 digest of bytes in memory.
void Sha256OfBytes(const void *data, size_t size, uint8_t digest[32]);

}  // namespace port
