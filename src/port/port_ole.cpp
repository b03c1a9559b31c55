#include "port/port_ole.h"

#include <atomic>

namespace port {
namespace {
std::atomic<bool> g_oleFails{false};
}  // namespace

HRESULT CoInitializeApartment() { return kS_OK; }

bool OleInitialize() { return !g_oleFails.load(); }

void SetOleInitializeFailsForTesting(bool fail) { g_oleFails.store(fail); }

}  // namespace port
