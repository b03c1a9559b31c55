// The cancel tracker.
#include "arcobjects/trackcancel.h"

#include <new>

#include "ap/ap.h"
#include "sys/sys.h"
#include "trace.h"

using port::com::HRESULT;

// tracker_ is built from controlling_, which is declared before it and so is already set; with no
// outer object the tracker controls itself.
CZovTrackCancel::CZovTrackCancel(AP *ap, port::com::IUnknown *outer)
    : ap_(ap), controlling_(outer ? outer : this), tracker_(controlling_, this) {}

HRESULT CZovTrackCancel::Create(AP *ap, port::com::IUnknown *outer, const port::com::GUID &iid, void **out) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && out != nullptr);
  *out = nullptr;
  // An aggregated object must be asked for IUnknown first.
  if (outer && !(iid == port::com::kIID_IUnknown)) return port::com::kCLASS_E_NOAGGREGATION;
  auto *tracker = new (std::nothrow) CZovTrackCancel(ap, outer);
  if (!tracker) return port::com::kE_OUTOFMEMORY;
  // The count starts at 0, and the AddRef in QueryInterface makes it 1; on failure no reference
  // was handed out, so the tracker is deleted directly.
  const HRESULT hr = tracker->QueryInterface(iid, out);
  if (port::com::Failed(hr)) delete tracker;
  return hr;
}

HRESULT CZovTrackCancel::QueryInterface(const port::com::GUID &iid, void **out) {
  if (!out) return port::com::kE_POINTER;
  *out = nullptr;
  port::com::IUnknown *found = nullptr;
  if (iid == port::com::kIID_IUnknown) {
    // IUnknown gives this object's own unknown, not controlling_, so an outer object can hold the
    // inner one.
    found = this;
  } else if (iid == kIID_ITrackCancel) {
    found = &tracker_;
  }
  if (!found) return port::com::kE_NOINTERFACE;
  found->AddRef();
  *out = found;
  return port::com::kS_OK;
}

uint32_t CZovTrackCancel::AddRef() { return ++count_; }

uint32_t CZovTrackCancel::Release() {
  if (--count_ == 0) {
    delete this;
    return 0;
  }
  return count_;
}

HRESULT CZovTrackCancel::CImpITrackCancel::GetCheckTime(int32_t *interval) {
  if (!interval) return port::com::kE_POINTER;
  *interval = 100;
  return port::com::kS_OK;
}

HRESULT CZovTrackCancel::CImpITrackCancel::Continue(int16_t *goOn) {
  TRACE_FRAME();
  if (!goOn) return port::com::kE_POINTER;
  // Stops when the application's stop check, with the calling thread's top trace frame, reports
  // that a stop was asked for.
  if (bCheckStop_AP(owner_->ap_, TraceFrame::lTop())) {
    *goOn = 0;
    return port::com::kS_FALSE;
  }
  *goOn = -1;
  return port::com::kS_OK;
}
