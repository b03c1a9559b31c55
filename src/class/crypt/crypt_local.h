// crypt: what the module's sources share.
#pragma once
#include <memory>

#include "crypt/crypt.h"
#include "port/port_crypto.h"

// The per-thread record: the component with its encryption object and its
// public-key and symmetric methods.
struct CRYPTCOMPONENT {
  std::unique_ptr<port::CryptoComponent> component;
};

namespace crypt_detail {

// Data move in chunks of this size.
constexpr int32_t kChunk = 4096;

// Error 10000 "Encryption" with the reason as "%2".
void EncryptionError(AP *ap, const char *function, const char *reason);
// Error 10000 for a failed component call, the code shown in hexadecimal.
void ComponentError(AP *ap, const char *function, port::HRESULT hr);

}  // namespace crypt_detail
