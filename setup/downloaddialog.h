// The download dialog of a reference configuration (dialog 132) and the
// callback interface through which a downloader reports to it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "components.h"
#include "port/ui/ui_dialog.h"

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
  // The worker thread of a downloader; the dialog waits for it at its end.
  std::thread worker_;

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
};

}  // namespace DODaz
