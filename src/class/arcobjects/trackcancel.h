// trackcancel: the cancel tracker handed to a layer document's drawing.
// The drawing component asks it from time to time whether to go on; it
// answers from the application object's stop check, so that a stop asked
// for in the progress display also stops that drawing.
#pragma once
#include <cstdint>

#include "port/port_com.h"

struct AP;

// The tracker interface the drawing component calls: 19 positions, the
// IUnknown three first.  Only the step count (position 4) and Continue
// (position 9) do anything.
class ITrackCancel : public port::com::IUnknown {
public:
  virtual port::com::HRESULT Cancel(void *) = 0;                          // 3
  virtual port::com::HRESULT GetCheckTime(int32_t *interval) = 0;         // 4
  virtual port::com::HRESULT SetCheckTime(int32_t) = 0;                   // 5
  virtual port::com::HRESULT GetProgressor(void *) = 0;                   // 6
  virtual port::com::HRESULT Reset() = 0;                                 // 7
  virtual port::com::HRESULT StartTimer() = 0;                            // 8
  // True (-1) and kS_OK to go on; false (0) and kS_FALSE once a stop was
  // asked for.
  virtual port::com::HRESULT Continue(int16_t *goOn) = 0;                 // 9
  virtual port::com::HRESULT SetProgressor(void *) = 0;                   // 10
  virtual port::com::HRESULT GetCancelOnClick(void *) = 0;                // 11
  virtual port::com::HRESULT SetCancelOnKeyPress(void *, void *) = 0;     // 12
  virtual port::com::HRESULT SetCancelOnClick(void *) = 0;                // 13
  virtual port::com::HRESULT StopTimer() = 0;                             // 14
  virtual port::com::HRESULT GetProcessMessages(void *) = 0;              // 15
  virtual port::com::HRESULT SetProcessMessages(void *) = 0;              // 16
  virtual port::com::HRESULT GetTimerFired(void *) = 0;                   // 17
  virtual port::com::HRESULT SetTimerFired(void *) = 0;                   // 18

protected:
  ~ITrackCancel() = default;
};

// 34C20005-4D3C-11D0-92D8-00805F7C28B0
constexpr port::com::GUID kIID_ITrackCancel = {0x34C20005, 0x4D3C, 0x11D0,
                                               {0x92, 0xD8, 0x00, 0x80, 0x5F, 0x7C, 0x28, 0xB0}};

// The tracker: an object of its own, or part of an outer object that
// controls its identity and lifetime.  It belongs to the thread that made
// it; its count is a plain integer.
class CZovTrackCancel final : public port::com::IUnknown {
public:
  // A new tracker's interface iid into *out (count 1).  With an outer
  // object only IUnknown may be asked for (kCLASS_E_NOAGGREGATION
  // otherwise, nothing made); an interface the tracker has not is
  // kE_NOINTERFACE and the new tracker is deleted.
  static port::com::HRESULT Create(AP *ap, port::com::IUnknown *outer, const port::com::GUID &iid, void **out);

  port::com::HRESULT QueryInterface(const port::com::GUID &iid, void **out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

private:
  CZovTrackCancel(AP *ap, port::com::IUnknown *outer);
  ~CZovTrackCancel() = default;

  // The tracker interface: its IUnknown positions go to the controlling
  // object.
  class CImpITrackCancel final : public ITrackCancel {
  public:
    CImpITrackCancel(port::com::IUnknown *controlling, CZovTrackCancel *owner)
        : controlling_(controlling), owner_(owner) {}
    port::com::HRESULT QueryInterface(const port::com::GUID &iid, void **out) override {
      return controlling_->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return controlling_->AddRef(); }
    uint32_t Release() override { return controlling_->Release(); }
    port::com::HRESULT Cancel(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT GetCheckTime(int32_t *interval) override;
    port::com::HRESULT SetCheckTime(int32_t) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT GetProgressor(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT Reset() override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT StartTimer() override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT Continue(int16_t *goOn) override;
    port::com::HRESULT SetProgressor(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT GetCancelOnClick(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT SetCancelOnKeyPress(void *, void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT SetCancelOnClick(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT StopTimer() override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT GetProcessMessages(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT SetProcessMessages(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT GetTimerFired(void *) override { return port::com::kE_NOTIMPL; }
    port::com::HRESULT SetTimerFired(void *) override { return port::com::kE_NOTIMPL; }

  private:
    port::com::IUnknown *controlling_;
    CZovTrackCancel *owner_;
  };

  AP *ap_;
  uint32_t count_ = 0;
  port::com::IUnknown *controlling_;
  CImpITrackCancel tracker_;
};
