// The encryption component's per-thread slot, decryption of a run of bytes
// and the encrypted object record.
#include "crypt/crypt.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "crypt/crypt_local.h"
#include "gs/comp/zipgs.h"
#include "port/port_utf16.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace crypt_detail {

void EncryptionError(AP *ap, const char *function, const char *reason) {
  RegistErr_AP(ap, 10000, function);
  SetParmS_AP(ap, "%1", "Encryption");
  SetParmS_AP(ap, "%2", reason);
}

void ComponentError(AP *ap, const char *function, port::HRESULT hr) {
  char reason[64];
  std::snprintf(reason, sizeof reason, "of OLE Error %08x", static_cast<unsigned>(hr));
  EncryptionError(ap, function, reason);
}

}  // namespace crypt_detail

using namespace crypt_detail;

namespace {

SYSTLS *g_cryptTLS = nullptr;
std::atomic<KEYPROVIDER_CRYPT> g_keyProvider{nullptr};

// The memory-pool reservation made ahead of decryption is a hint; besides
// the bytes the input really holds, a header cannot make it larger than
// this.
constexpr int64_t kMaxReserve = 16 << 20;

void DestroyThreadData(void *value, void *) { delete static_cast<CRYPTCOMPONENT *>(value); }

// A new memory-pool byte file whose block goes with it.
IBF *NewPoolFile() {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (file) file->SetCloseMode(1);
  return file;
}

// Destroys a byte file on every way out unless released.
struct FileGuard {
  IBF *file = nullptr;
  ~FileGuard() { Reset(); }
  void Reset() {
    if (file) file->Destroy();
    file = nullptr;
  }
  IBF *Release() { return std::exchange(file, nullptr); }
};

}  // namespace

void InitCRYPT() {
  TRACE_FRAME();
  if (g_cryptTLS) return;
  g_cryptTLS = hCreatTLS_SYS(nullptr, DestroyThreadData, nullptr);
  if (!g_cryptTLS) FatalError_SYS(0, "Unable to start Cryptography.");
}

void TermCRYPT() {
  TRACE_FRAME();
  if (!g_cryptTLS) return;
  DestrTLS_SYS(g_cryptTLS);
  g_cryptTLS = nullptr;
}

CRYPTCOMPONENT *pGetComponentCRYPT() {
  TRACE_FRAME();
  if (!g_cryptTLS) return nullptr;
  auto *record = static_cast<CRYPTCOMPONENT *>(pGetTLS_SYS(g_cryptTLS));
  if (record) return record;
  std::unique_ptr<port::CryptoComponent> component = port::CryptoComponent::Create();
  if (!component) return nullptr;
  record = new CRYPTCOMPONENT{std::move(component)};
  SetTLS_SYS(g_cryptTLS, record);
  return record;
}

int16_t sDecryptCRYPT(IBF *source, IBF *destination, int32_t count, const char *keyText) {
  TRACE_FRAME();
  static const char *const kFunction = "sDecryptCRYPT";
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  Assert_SYS(keyText != nullptr);
  Assert_SYS(count >= 0);
  if (count == 0) return 0;
  AP *ap = source->hGethAP();
  CRYPTCOMPONENT *record = pGetComponentCRYPT();
  if (!record) {
    EncryptionError(ap, kFunction, "XCEEDCRY.dll not available");
    return 1;
  }
  port::CryptoComponent &component = *record->component;
  std::u16string text;
  if (!port::Utf8ToUtf16(keyText, &text)) {
    EncryptionError(ap, kFunction, "Invalid Encryption Key");
    return 1;
  }
  port::HRESULT hr = component.SetKeyText(text);
  if (hr == port::kS_OK) hr = component.SetMethod(port::CryptoMethod::kSymmetric);
  if (hr != port::kS_OK) {
    ComponentError(ap, kFunction, hr);
    return 1;
  }
  std::vector<uint8_t> chunk(kChunk), out;
  for (int32_t remaining = count; remaining > 0;) {
    int32_t n = std::min(remaining, kChunk);
    if (source->sRead(chunk.data(), n) != 0) {
      component.SetMethod(port::CryptoMethod::kSymmetric);  // abandons the running decryption
      return 1;
    }
    remaining -= n;
    out.clear();
    hr = component.Decrypt(chunk.data(), n, remaining == 0, &out);
    if (hr != port::kS_OK) {
      ComponentError(ap, kFunction, hr);
      return 1;
    }
    if (!out.empty() && destination->sWrite(out.data(), static_cast<int32_t>(out.size())) != 0) {
      component.SetMethod(port::CryptoMethod::kSymmetric);
      return 1;
    }
  }
  return 0;
}

int16_t sDecrypt_CRYPT(IBF *source, IBF *destination, int32_t count, const char *keyText) {
  return sDecryptCRYPT(source, destination, count, keyText);
}

KEYPROVIDER_CRYPT SetKeyProvider_CRYPT(KEYPROVIDER_CRYPT provider) { return g_keyProvider.exchange(provider); }

IBF *hCreatS_CRYPT(IBF *bf, const char *keyName) {
  TRACE_FRAME();
  static const char *const kFunction = "hCreatS_CRYPT";
  Assert_SYS(bf != nullptr);
  Assert_SYS(keyName != nullptr);
  AP *ap = bf->hGethAP();
  char keyText[kMaxKeyText_CRYPT + 1] = {};
  KEYPROVIDER_CRYPT provider = g_keyProvider.load();
  if (!provider || provider(ap, keyName, keyText, sizeof keyText) != 0 || !std::memchr(keyText, 0, sizeof keyText)) {
    EncryptionError(ap, kFunction, "Invalid Encryption Key");
    return nullptr;
  }
  struct Wipe {
    char *text;
    ~Wipe() { Wipe_CRYPT(text, kMaxKeyText_CRYPT + 1); }
  } wipe{keyText};

  GS_HEADER6 header = {};
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  // A record cut inside its header is a damaged header too: the XDR read
  // leaves no record of its own.  Decryption only removes filler, so the
  // plain data never outgrow the encrypted bytes; negative sizes are a
  // damaged header as well.
  const bool whole = xdr_GS_HEADER6(&xdrs, &header) != 0;
  const int32_t uncompressed = header.v[3], compressed = header.v[4], encrypted = header.v[5];
  if (!whole || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR || header.v[1] != kTypeCode_CRYPT ||
      header.v[2] != 0 || uncompressed < 0 || compressed < 0 || encrypted < 0 || compressed > encrypted) {
    RegistErr_AP(ap, 25301, kFunction);
    SetParmS_AP(ap, "%1", "EncryptedObject (CRYPT)");
    return nullptr;
  }

  // Sizes the input cannot back are refused before anything is made for
  // them: more encrypted bytes than the input holds (when it can tell).
  const int64_t left = bf->xLeft();
  if (left >= 0 && encrypted > left) {
    RegistErr_AP(ap, 25301, kFunction);
    SetParmS_AP(ap, "%1", "EncryptedObject (CRYPT)");
    return nullptr;
  }
  FileGuard packed;
  packed.file = NewPoolFile();
  if (!packed.file || packed.file->sInheritComp() != 0) return nullptr;
  packed.file->sEnlarge(std::min<int64_t>({compressed, left < 0 ? kMaxReserve : left, kMaxReserve}));
  if (sDecryptCRYPT(bf, packed.file, encrypted, keyText) != 0) return nullptr;
  if (packed.file->xTell() != compressed) {
    RegistErr_AP(ap, 31050, kFunction);
    SetParmS_AP(ap, "%1", "Decryption");
    return nullptr;
  }
  if (packed.file->xSeek(static_cast<int64_t>(0), 0) != 0) return nullptr;
  // And more plain bytes than the compressed stream's method can give from
  // its length: refused before any of them is made.
  if (compressed > 0 && uncompressed > 0) {
    unsigned char head[16] = {};
    const bool headRead = compressed >= 16 && packed.file->sRead(head, 16) == 0;
    if (packed.file->xSeek(static_cast<int64_t>(0), 0) != 0) return nullptr;
    if (headRead && uncompressed > xMostRawBytes_GS(head, compressed)) {
      RegistErr_AP(ap, 31050, kFunction);
      SetParmS_AP(ap, "%1", "Decompression");
      return nullptr;
    }
  }
  FileGuard plain;
  plain.file = NewPoolFile();
  if (!plain.file) return nullptr;
  if (compressed > 0 && uncompressed > 0) {
    if (packed.file->sStartReadDecomp(compressed, uncompressed) != 0) return nullptr;
    // Chunk by chunk, without reserving what the header claims: a short
    // stream shows as a short result below.
    std::vector<char> chunk(kChunk);
    for (int32_t remaining = uncompressed; remaining > 0;) {
      int32_t n = std::min(remaining, kChunk);
      int32_t got = packed.file->lRead(chunk.data(), n);
      if (got > 0 && plain.file->sWrite(chunk.data(), got) != 0) return nullptr;
      if (got != n) break;
      remaining -= n;
    }
    packed.file->sEndComp();
  }
  packed.Reset();
  if (plain.file->xTell() != uncompressed) {
    RegistErr_AP(ap, 31050, kFunction);
    SetParmS_AP(ap, "%1", "Decompression");
    return nullptr;
  }
  if (plain.file->xSeek(static_cast<int64_t>(0), 0) != 0) return nullptr;
  return plain.Release();
}

void Wipe_CRYPT(void *data, size_t size) {
  if (data && size) explicit_bzero(data, size);
}

void Wipe_CRYPT(std::string &text) {
  if (text.capacity()) Wipe_CRYPT(text.data(), text.capacity());
  text.clear();
}
