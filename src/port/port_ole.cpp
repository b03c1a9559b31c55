/*
 * Stubs COM and OLE start-up: COM always succeeds, and OLE fails only while the seam flag is set.
 */
#include "port/port_ole.h"

#include <atomic>

#include "port/port_seam.h"

namespace port {
namespace {
std::atomic<bool> g_oleFails{false};
}  // namespace

HRESULT CoInitializeApartment() { return kS_OK; }

bool OleInitialize() { return !g_oleFails.load(); }

void SetOleInitializeFails(bool fail) { g_oleFails.store(fail); }

}  // namespace port
