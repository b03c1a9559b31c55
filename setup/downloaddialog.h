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

// What a downloader running on a worker thread reports and asks.  Every
// call may come from that worker thread while the receiver's own thread
// runs; an implementation makes them safe for that.
class IDownloadCallback {
 public:
  virtual ~IDownloadCallback() = default;
  // Progress of the current file: progress of total (the dialog's bar stays
  // at 0 for a total of 0), status the text to show (the file's name).
  virtual void DownloadStatus(uint32_t progress, uint32_t total, const std::u16string &status) = 0;
  // Exactly one of these three ends a download run: every entry fetched, the
  // first failure with its text (one message a line), or a stop the user
  // asked for.
  virtual void DownloadComplete() = 0;
  virtual void DownloadError(const std::u16string &error) = 0;
  virtual void DownloadCancel() = 0;
  // Polled between entries and by the transfer's stop check.
  virtual bool IsDownloadCancelled() = 0;
  // The entries to fetch, in order; the array does not change while a
  // download runs, and the reference stays valid as long as the receiver.
  virtual const std::vector<DownloadComponentInfo> &GetDownloadComponents() = 0;
};

}  // namespace DODaz

// One status message of a download, carried by kMsgSetStatusDownload: made
// with new by the sender, owned and deleted by the dialog that receives it
// (also when it is still queued when the dialog goes, and at once when it
// cannot be posted).  statusText goes with kDownloadProgress, errorText with
// kDownloadError.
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

// Dialog 132: message text, status line, progress bar (0..1000), Start and
// Cancel buttons; the texts are replaced from the configuration when the
// dialog opens.
port::ui::DialogTemplate DownloadDialogTemplate();

// Fetches the entries of a callback's component array on a thread of its
// own, reporting through the callback: progress as it goes (one report per
// step of the bar), then exactly one of complete, error or cancel.  A file
// whose digest does not match the entry's is deleted and reported as an
// error.  The error text is the fetch's own message, or for a failed
// transfer the messages of the worker's error stack (oldest first, one a
// line), which is cleared afterwards.
class EntryDownloader;

namespace DODaz {

// The download dialog.  Opening it starts the download of the
// configuration's dialog entries at once (the Start button is disabled
// then); with no entries nothing starts and the dialog stays until the user
// cancels it.  A completion ends the dialog with kIdOk; an error is shown
// in an error box and, like a cancel, ends it with kIdCancel.  Cancel,
// closing the window and destroying the dialog stop the transfer (a
// blocked network call is woken) and wait for the worker thread.
//
// The dialog and its window belong to the thread that runs it; only the
// IDownloadCallback calls may come from the worker thread.
class DownloadDialog : public port::ui::Dialog, public IDownloadCallback {
 public:
  // Copies what it needs from the configuration.
  explicit DownloadDialog(const DownloadDialogConfiguration &configuration);
  // Stops and waits for a worker that still runs and frees the records
  // still queued.
  ~DownloadDialog() override;

  // True only when the last record handled was a completion.
  bool Succeeded() const { return succeeded_; }

  // Each posts a new record to the dialog's window; none waits for the
  // dialog's thread.
  void DownloadStatus(uint32_t progress, uint32_t total, const std::u16string &status) override;
  void DownloadComplete() override;
  void DownloadError(const std::u16string &error) override;
  void DownloadCancel() override;
  // True once the dialog was cancelled (by the user or after an error) or
  // its window went.
  bool IsDownloadCancelled() override { return cancelled_; }
  const std::vector<DownloadComponentInfo> &GetDownloadComponents() override { return components_; }

 protected:
  // Sets the icon and texts and starts the download.
  bool OnInitDialog() override;
  // Waits for the worker, then ends the dialog with kIdOk.
  void OnOK() override;
  // Marks the download cancelled, wakes and waits for the worker, then ends
  // the dialog with kIdCancel.
  void OnCancel() override;
  // Start and Cancel buttons.
  bool OnCommand(int32_t id, uint16_t code, port::ui::Hwnd control) override;
  // kMsgSetStatusDownload records, and the window's destruction (which stops
  // the transfer without waiting for it).
  intptr_t OnMessage(const port::ui::Message &message) override;

 private:
  // Starts the worker unless one exists or there is nothing to fetch; a
  // worker that cannot be started is reported as a download error.
  void OnStart();
  // Posts a record to the target window, or deletes it when that fails.
  void Post(DownloadStatusRecord *record);
  // Waits for the worker thread, waking its transfer first when cancelled.
  void WaitForWorker();
  // Handles and deletes one record (a null record is reported in an error
  // box and cancels); always 0.
  intptr_t OnSetStatusDownload(DownloadStatusRecord *record);

  std::u16string caption_, message_, downloadingMessage_, startCaption_, cancelCaption_;
  std::vector<DownloadComponentInfo> components_;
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
