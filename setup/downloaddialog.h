// The download dialog of a reference configuration (dialog 132) and the
// callback interface through which a downloader reports to it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "components.h"
#include "port/ui/ui_dialog.h"
#include "sys/sys.h"

namespace DODaz {

// What a downloader running on a worker thread reports and asks.
class IDownloadCallback {
 public:
  virtual ~IDownloadCallback() = default;
  virtual void DownloadStatus(uint32_t progress, uint32_t total, const std::u16string &status) = 0;
  virtual void DownloadComplete() = 0;
  virtual void DownloadError(const std::u16string &error) = 0;
  virtual bool IsDownloadCancelled() = 0;
  virtual void DownloadCancel() = 0;
  virtual const std::vector<DownloadComponentInfo> &GetDownloadComponents() = 0;
};

}  // namespace DODaz

// One status message of a download: made by the sender, owned and freed by
// the dialog that receives it.
struct DownloadStatusRecord {
  int32_t code = 0;  // kDownloadError, kDownloadProgress, kDownloadComplete, kDownloadCancelled
  uint32_t progress = 0;
  uint32_t total = 0;
  std::u16string statusText;
  std::u16string errorText;
};
constexpr int32_t kDownloadError = 0;
constexpr int32_t kDownloadProgress = 1;
constexpr int32_t kDownloadComplete = 2;
constexpr int32_t kDownloadCancelled = 3;

// The message that carries a record (its first parameter) to the dialog.
constexpr uint32_t kMsgSetStatusDownload = 0x0400 + 1;

port::ui::DialogTemplate DownloadDialogTemplate();

// Fetches the entries of a callback's component array on a thread of its
// own, reporting through the callback: progress as it goes, then exactly one
// of complete, error or cancel.  A file whose digest does not match the
// entry's is deleted and reported as an error.
class EntryDownloader;

namespace DODaz {

class DownloadDialog : public port::ui::Dialog, public IDownloadCallback {
 public:
  explicit DownloadDialog(const DownloadDialogConfiguration &configuration);
  ~DownloadDialog() override;

  // True only when the last record handled was a completion.
  bool Succeeded() const { return succeeded_; }

  void DownloadStatus(uint32_t progress, uint32_t total, const std::u16string &status) override;
  void DownloadComplete() override;
  void DownloadError(const std::u16string &error) override;
  bool IsDownloadCancelled() override { return cancelled_; }
  void DownloadCancel() override;
  const std::vector<DownloadComponentInfo> &GetDownloadComponents() override { return components_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(int32_t id, uint16_t code, port::ui::Hwnd control) override;
  intptr_t OnMessage(const port::ui::Message &message) override;

 private:
  void OnStart();
  void Post(DownloadStatusRecord *record);
  void WaitForWorker();
  intptr_t OnSetStatusDownload(DownloadStatusRecord *record);

  std::u16string caption_, message_, downloadingMessage_, startCaption_, cancelCaption_;
  std::vector<DownloadComponentInfo> components_;
  bool autostart_ = false;
  std::atomic<bool> cancelled_{false};
  bool succeeded_ = false;
  std::shared_ptr<const port::ui::Image> icon_;  // icon 128
  // The downloader of the component array, started by OnStart when the
  // array is not empty; the dialog waits for its thread at its end.
  std::unique_ptr<EntryDownloader> downloader_;
  port::ui::Hwnd target_ = 0;  // the window records are posted to, set before the worker starts
  // Records posted and not yet received: those still queued when the
  // dialog goes are freed with it.
  std::mutex pendingLock_;
  std::set<DownloadStatusRecord *> pending_;
};

}  // namespace DODaz
