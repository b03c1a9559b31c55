// Portability layer: COM and OLE initialisation.
//
// Nothing on this system needs the component object model to be started, so
// both calls do nothing and succeed.  The seam (port_seam.h) makes the OLE
// start fail, so that the callers' failure paths can be run.
#pragma once
#include <cstdint>

namespace port {

using HRESULT = int32_t;
constexpr HRESULT kS_OK = 0;
constexpr HRESULT kE_FAIL = static_cast<HRESULT>(0x80004005u);

// Initialises COM for the calling thread as a single-threaded apartment.
HRESULT CoInitializeApartment();
// Initialises OLE for the calling thread; false when it failed.
bool OleInitialize();

}  // namespace port
