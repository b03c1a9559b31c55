// The encryption component on libcrypto.
#include "port/port_crypto.h"
#include "port/port_seam.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "port/port_fileops.h"

namespace port {
namespace {

// Test hook read by Create: while it is set, Create answers null as if the component could not be
// made.
std::atomic<bool> g_createFails{false};

// The public-key method never sees more than this in one operation; more is
// refused rather than collected.
constexpr size_t kMaxPublicKeyData = 65536;

// Deleters so the unique_ptr wrappers free keys and contexts with libcrypto's own functions on
// every return path.
struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// PEM text starts with five dashes; anything else goes to the DER parsers.
bool IsPem(const void *key, int32_t count) {
  return count >= 5 && std::memcmp(key, "-----", 5) == 0;
}

// An RSA key from DER or PEM bytes; null when they hold none.
PkeyPtr ParseKey(const void *key, int32_t count, bool isPrivate) {
  // Null or empty bytes give no key, which the setters report as kNTE_BAD_KEY.
  if (!key || count <= 0) return nullptr;
  EVP_PKEY *parsed = nullptr;
  if (IsPem(key, count)) {
    BIO *bio = BIO_new_mem_buf(key, count);
    if (!bio) return nullptr;
    parsed = isPrivate ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  } else {
    const unsigned char *p = static_cast<const unsigned char *>(key);
    // d2i_AutoPrivateKey detects the private key's algorithm from the DER; public keys are read as
    // SubjectPublicKeyInfo.
    parsed = isPrivate ? d2i_AutoPrivateKey(nullptr, &p, count) : d2i_PUBKEY(nullptr, &p, count);
  }
  PkeyPtr out(parsed);
  // Keys of any other algorithm are dropped, so only RSA keys reach the OAEP operations.
  if (out && !EVP_PKEY_is_a(out.get(), "RSA")) out.reset();
  return out;
}

// Both the OAEP digest and the MGF1 digest are SHA-256; the other side must use the same pair for
// decryption to succeed.
bool SetOaep(EVP_PKEY_CTX *ctx) {
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0;
}

class Component : public CryptoComponent {
public:
  // Valid is false when the cipher context cannot be allocated, and Create then answers null.
  Component() : cipher_(EVP_CIPHER_CTX_new()) {}
  bool Valid() const { return cipher_ != nullptr; }

  HRESULT SetMethod(CryptoMethod method) override {
    Reset();
    method_ = method;
    return kS_OK;
  }
  HRESULT SetPublicKey(const void *key, int32_t count) override {
    Reset();
    // A failed parse also clears the previous public key, because the null result replaces it.
    publicKey_ = ParseKey(key, count, false);
    return publicKey_ ? kS_OK : kNTE_BAD_KEY;
  }
  HRESULT SetPrivateKey(const void *key, int32_t count) override {
    Reset();
    privateKey_ = ParseKey(key, count, true);
    return privateKey_ ? kS_OK : kNTE_BAD_KEY;
  }
  HRESULT SetSecretKey(const void *key, int32_t count) override {
    Reset();
    if (!key || count <= 0) {
      hasSecret_ = false;
      return kE_INVALIDARG;
    }
    return DeriveSecret(key, static_cast<size_t>(count));
  }
  HRESULT SetKeyText(std::u16string_view text) override {
    std::vector<uint8_t> bytes;
    // Each UTF-16 unit becomes its low byte, then its high byte: u"Ab" gives 41 00 62 00, the
    // text's UTF-16LE form.
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    Reset();
    if (bytes.empty()) {
      hasSecret_ = false;
      return kE_INVALIDARG;
    }
    HRESULT hr = DeriveSecret(bytes.data(), bytes.size());
    // The byte copy of the key text is wiped before it is freed.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return hr;
  }
  HRESULT SetIv(const void *iv, int32_t count) override {
    Reset();
    if (!iv || count != kSymmetricIvSize) return kE_INVALIDARG;
    std::memcpy(iv_, iv, sizeof iv_);
    return kS_OK;
  }
  HRESULT Encrypt(const void *data, int32_t count, bool end, std::vector<uint8_t> *out) override {
    return Run(true, data, count, end, out);
  }
  HRESULT Decrypt(const void *data, int32_t count, bool end, std::vector<uint8_t> *out) override {
    return Run(false, data, count, end, out);
  }
  ~Component() override {
    Reset();
    OPENSSL_cleanse(aesKey_, sizeof aesKey_);
    OPENSSL_cleanse(iv_, sizeof iv_);
    EVP_CIPHER_CTX_free(cipher_);
  }

private:
  // aesKey_ = SHA-256(secret), and the IV is the first 16 bytes of SHA-256(aesKey_), so the same
  // secret always yields the same key and IV until SetIv replaces the IV.
  HRESULT DeriveSecret(const void *secret, size_t count) {
    unsigned int size = 0;
    unsigned char ivDigest[32];
    if (EVP_Digest(secret, count, aesKey_, &size, EVP_sha256(), nullptr) != 1 ||
        EVP_Digest(aesKey_, sizeof aesKey_, ivDigest, &size, EVP_sha256(), nullptr) != 1)
      return kE_FAIL;
    std::memcpy(iv_, ivDigest, sizeof iv_);
    OPENSSL_cleanse(ivDigest, sizeof ivDigest);
    hasSecret_ = true;
    return kS_OK;
  }

  // Abandons any running operation: the cipher context is reset only if it was initialised, and
  // buffered public-key input is wiped before being cleared.
  void Reset() {
    if (running_) EVP_CIPHER_CTX_reset(cipher_);
    running_ = false;
    if (!pending_.empty()) OPENSSL_cleanse(pending_.data(), pending_.size());
    pending_.clear();
  }

  HRESULT Run(bool encrypt, const void *data, int32_t count, bool end, std::vector<uint8_t> *out) {
    if (count < 0 || (count > 0 && !data) || !out) return kE_INVALIDARG;
    HRESULT hr = method_ == CryptoMethod::kSymmetric ? RunSymmetric(encrypt, data, count, end, out)
                                                    : RunPublicKey(encrypt, data, count, end, out);
    // Any failure abandons the operation, so the next call starts afresh.
    if (hr != kS_OK) Reset();
    return hr;
  }

  HRESULT RunSymmetric(bool encrypt, const void *data, int32_t count, bool end, std::vector<uint8_t> *out) {
    if (!hasSecret_) return kNTE_NO_KEY;
    // The first call of an operation initialises the cipher with the current key and IV and fixes
    // its direction; a later call in the other direction is refused.
    if (!running_) {
      if (EVP_CipherInit_ex(cipher_, EVP_aes_256_cbc(), nullptr, aesKey_, iv_, encrypt ? 1 : 0) != 1) return kE_FAIL;
      running_ = true;
      encrypting_ = encrypt;
    } else if (encrypting_ != encrypt) {
      return kE_INVALIDARG;
    }
    size_t at = out->size();
    // Leaves room for count bytes plus 32, because an update may emit up to one block more than
    // its input and the final step one block. Example: encrypting 20 bytes with end set gives 16
    // bytes from the update and 16 from the final step, 32 in all.
    out->resize(at + static_cast<size_t>(count) + 32);
    int written = 0;
    if (count > 0 &&
        EVP_CipherUpdate(cipher_, out->data() + at, &written, static_cast<const unsigned char *>(data), count) != 1) {
      out->resize(at);
      return kE_FAIL;
    }
    at += static_cast<size_t>(written);
    if (end) {
      int last = 0;
      int ok = EVP_CipherFinal_ex(cipher_, out->data() + at, &last);
      // The context is reset whether or not the final step succeeded, so a filler failure also
      // ends the operation.
      EVP_CIPHER_CTX_reset(cipher_);
      running_ = false;
      if (ok != 1) {
        out->resize(at);
        return kNTE_BAD_DATA;
      }
      at += static_cast<size_t>(last);
    }
    out->resize(at);
    return kS_OK;
  }

  HRESULT RunPublicKey(bool encrypt, const void *data, int32_t count, bool end, std::vector<uint8_t> *out) {
    // Encryption uses the public key and decryption the private one.
    EVP_PKEY *key = encrypt ? publicKey_.get() : privateKey_.get();
    if (!key) return kNTE_NO_KEY;
    // Input is buffered until the end flag because RSA works on the whole message at once; the cap
    // is checked before copying, so an oversized call adds nothing to pending_.
    if (pending_.size() + static_cast<size_t>(count) > kMaxPublicKeyData) return kNTE_BAD_DATA;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    pending_.insert(pending_.end(), bytes, bytes + count);
    if (!end) return kS_OK;
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx) return kE_FAIL;
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0 || !SetOaep(ctx.get()))
      return kE_FAIL;
    size_t size = 0;
    auto op = encrypt ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    // The first call, with a null output, asks for the result's maximum size; the second writes
    // the result and sets size to its actual length, to which out is trimmed.
    if (op(ctx.get(), nullptr, &size, pending_.data(), pending_.size()) <= 0) return kNTE_BAD_DATA;
    size_t at = out->size();
    out->resize(at + size);
    if (op(ctx.get(), out->data() + at, &size, pending_.data(), pending_.size()) <= 0) {
      out->resize(at);
      return kNTE_BAD_DATA;
    }
    out->resize(at + size);
    // Success wipes the buffered input.
    Reset();
    return kS_OK;
  }

  // Owned cipher context, freed in the destructor; null only when Valid is false.
  EVP_CIPHER_CTX *cipher_;
  CryptoMethod method_ = CryptoMethod::kSymmetric;
  PkeyPtr publicKey_, privateKey_;
  // SHA-256 of the secret; hasSecret_ says whether it and iv_ hold a derived value.
  unsigned char aesKey_[32] = {};
  unsigned char iv_[kSymmetricIvSize] = {};
  bool hasSecret_ = false;
  // running_ is set while a symmetric operation is initialised and not yet finished; encrypting_
  // holds its direction.
  bool running_ = false;
  bool encrypting_ = false;
  // Public-key input collected across calls until the end flag.
  std::vector<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<CryptoComponent> CryptoComponent::Create() {
  if (g_createFails.load()) return nullptr;
  auto component = std::make_unique<Component>();
  if (!component->Valid()) return nullptr;
  return component;
}

void SetCryptoComponentFails(bool fail) { g_createFails.store(fail); }

bool RandomBytes(void *out, size_t size) {
  // RAND_bytes takes an int length, so requests over INT32_MAX are refused rather than cut.
  return size <= static_cast<size_t>(INT32_MAX) && RAND_bytes(static_cast<unsigned char *>(out), static_cast<int>(size)) == 1;
}

bool Sha256OfFile(const char *path, uint8_t digest[32]) {
  const int fd = RetryInterrupted([&] { return Ops().open(path, O_RDONLY, 0); });
  if (fd < 0) return false;
  EVP_MD_CTX *context = EVP_MD_CTX_new();
  bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(1 << 16);
  while (ok) {
    // Interrupted reads are retried; a read of 0 ends the file, and a negative one fails the
    // digest.
    const int64_t got = RetryInterrupted([&] { return Ops().read(fd, buffer.data(), buffer.size()); });
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(got)) != 1) ok = false;
  }
  unsigned int size = 0;
  // The digest counts only when finalising succeeds and gives exactly 32 bytes.
  ok = ok && EVP_DigestFinal_ex(context, digest, &size) == 1 && size == 32;
  EVP_MD_CTX_free(context);
  Ops().close(fd);
  return ok;
}

void Sha256OfBytes(const void *data, size_t size, uint8_t digest[32]) {
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr);
}

}  // namespace port
