// Portability layer: the few component-object-model types that interfaces
// of the class library name: class and interface identifiers, result codes
// and the reference-counted base of objects that hand out interfaces.
// Nothing here creates or finds objects: every object is made by the code
// that owns its class.
#pragma once
#include <cstdint>
#include <cstring>

#include "port/port_ole.h"

namespace port::com {

using HRESULT = port::HRESULT;

struct GUID {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};
inline bool operator==(const GUID &a, const GUID &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

constexpr HRESULT kS_OK = port::kS_OK;
constexpr HRESULT kS_FALSE = 1;
constexpr HRESULT kE_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT kE_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT kE_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT kE_FAIL = port::kE_FAIL;
constexpr HRESULT kE_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT kCLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

constexpr bool Failed(HRESULT hr) { return hr < 0; }

// 00000000-0000-0000-C000-000000000046
constexpr GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The base of every interface: identity and lifetime by reference count.
class IUnknown {
public:
  // The interface of the identifier with a reference taken for the caller,
  // or kE_NOINTERFACE with *out null; kE_POINTER for a null out.
  virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
  virtual uint32_t AddRef() = 0;
  // The count left; the object is gone when it reaches 0.
  virtual uint32_t Release() = 0;

protected:
  ~IUnknown() = default;
};

}  // namespace port::com
