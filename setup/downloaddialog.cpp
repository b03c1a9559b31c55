/*
 * Runs the download dialog. As soon as it opens, it starts an EntryDownloader thread that fetches
 * each entry in turn and reports through the dialog's callback methods. Each callback allocates a
 * status record and posts it to the dialog window; the UI thread takes ownership, moves the bar or
 * ends the dialog. Cancelling sets a flag the worker polls and aborts any open transfer. OnOK,
 * OnCancel and the destructor wait for the worker, and records posted but not yet received are
 * kept in pending_ until freed.
 */
#include "downloaddialog.h"

#include <memory>
#include <mutex>

#include "ap/ap.h"
#include "bitmap.h"
#include "configuration.h"
#include "downloads.h"
#include "port/port_sync.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "program.h"
#include "setup_boxes.h"
#include "setup_text.h"
#include "zovutil.h"

namespace {

constexpr int32_t kIdCancelButton = 1010;
constexpr int32_t kIdProgressBar = 1011;
constexpr int32_t kIdStartButton = 1012;
constexpr int32_t kIdMessageStatic = 1013;
constexpr int32_t kIdStatusStatic = 1014;
// Progress is scaled to 0 to 1000. For example, 512 of 2048 bytes gives 250.
constexpr int32_t kBarRange = 1000;

using port::ui::ControlTemplate;
using port::ui::Control;
using port::ui::Kind;

}  // namespace

// A worker thread that fetches the dialog's entries with the application object and reports to the
// callback; it must not outlive the callback it holds.
class EntryDownloader {
 public:
  EntryDownloader(DODaz::IDownloadCallback &callback, AP *ap) : callback_(callback), ap_(ap) {}
  // Waiting here means the thread never runs on a destroyed object.
  ~EntryDownloader() { Wait(); }

  bool Start() {
    int32_t id = 0;
    // The thread receives this object; any nonzero result counts as failure.
    return sCreateThread_SYS(0, this, Main, &id, &thread_) == 0;
  }
  // Wakes a transfer that waits on the network; the thread then sees the
  // callback's cancelled flag.
  void Abort() {
    // The lock pairs with OnStartCommunication, so an abort before a transfer starts is still
    // applied once it starts.
    std::lock_guard guard(lock_);
    aborted_ = true;
    if (object_ != nullptr && abort_ != nullptr) abort_(object_);
  }
  void Wait() {
    // A second call returns at once because the handle is cleared.
    if (thread_ == nullptr) return;
    sWaitThread_SYS(thread_, port::kInfinite);
    CloseThread_SYS(thread_);
    thread_ = nullptr;
  }

 private:
  static void Main(void *self) { static_cast<EntryDownloader *>(self)->Run(); }

  void Run() {
    // This object is the user pointer for every callback, which routes progress, stop checks and
    // transfer start and end through the static members below.
    SetProg_AP(ap_, this, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, OnStartCommunication,
               OnEndCommunication);
    ClearErr_AP(ap_);
    // Each path through the loop posts exactly one final record: complete, error or cancelled.
    for (const auto &entry : callback_.GetDownloadComponents()) {
      if (callback_.IsDownloadCancelled()) {
        callback_.DownloadCancel();
        return;
      }
      std::u16string error;
      if (!Fetch(entry, &error)) {
        ClearErr_AP(ap_);
        // A failure during a cancel is reported as a cancel, so the user sees no error box.
        if (callback_.IsDownloadCancelled()) {
          callback_.DownloadCancel();
        } else {
          callback_.DownloadError(error);
        }
        return;
      }
    }
    callback_.DownloadComplete();
  }

  bool Fetch(const DODaz::DownloadComponentInfo &entry, std::u16string *error) {
    // The name is set before the transfer, so every status record carries it.
    name_ = DownloadFileName(entry);  // the status text while the transfer runs
    const FetchResult result = FetchEntry(ap_, entry, error);
    // Only a failed download collects the error stack, with a fallback text when the stack is
    // empty.
    if (result == FetchResult::kDownloadFailed) {
      *error = ErrorsOfThisThread();
      if (error->empty()) *error = u"Cannot download " + entry.sourceUrl + u".";
    }
    return result == FetchResult::kFetched;
  }

  // The messages on this thread's error stack, oldest first, one a line.
  std::u16string ErrorsOfThisThread() {
    std::string all;
    char function[256], text[2048];
    int16_t number = 0;
    // Joins the texts, one per line, for as long as the call returns zero.
    while (sGetErrString_AP(ap_, function, sizeof function, &number, text, sizeof text, nullptr) == 0) {
      if (!all.empty()) all += "\n";
      all += text;
    }
    return setup::Utf8ToUtf16(all);
  }

  static EntryDownloader &Of(void *user) { return *static_cast<EntryDownloader *>(user); }
  // Progress arrives only through OnUpdate and OnUpdateL; these two ignore their input.
  static int16_t OnProgress(void *, int16_t) { return 0; }
  static void OnName(void *, int32_t, const char *, int16_t) {}
  // A percentage is passed as a count out of 100, so 40 percent becomes step 400.
  static void OnUpdate(void *user, int32_t, int16_t percent) { Of(user).Report(percent, 100); }
  static void OnUpdateL(void *user, int32_t, int32_t count, int32_t total) {
    // A negative count is clamped to zero before the unsigned conversion.
    Of(user).Report(static_cast<uint32_t>(count < 0 ? 0 : count), static_cast<uint32_t>(total));
  }
  // A nonzero return asks the transfer to stop.
  static int16_t OnCheckStop(void *user, int32_t) { return Of(user).callback_.IsDownloadCancelled() ? 1 : 0; }
  static void OnStartCommunication(void *user, int32_t, void *object, ABORTCOMMFUNC_AP abort) {
    EntryDownloader &self = Of(user);
    std::lock_guard guard(self.lock_);
    self.object_ = object;
    self.abort_ = abort;
    // An abort that came before this transfer started is applied now.
    if (self.aborted_ && abort != nullptr) abort(object);
  }
  static void OnEndCommunication(void *user, int32_t, int32_t) {
    EntryDownloader &self = Of(user);
    std::lock_guard guard(self.lock_);
    // Cleared so a later Abort does not reach a transfer that has ended.
    self.object_ = nullptr;
    self.abort_ = nullptr;
  }

  // One record for each step of the bar, not one for each block read.
  void Report(uint32_t count, uint32_t total) {
    // A zero total is ignored to avoid dividing by it.
    if (total == 0) return;
    const uint32_t step = static_cast<uint32_t>(static_cast<double>(count) / total * kBarRange);
    // Reports that land on the same step are dropped; 251 and 252 of 1000 both give step 251.
    if (step == lastStep_) return;
    lastStep_ = step;
    callback_.DownloadStatus(count, total, name_);
  }

  DODaz::IDownloadCallback &callback_;
  AP *ap_;
  HTHREAD_SYS thread_ = nullptr;
  std::u16string name_;
  // No step from 0 to kBarRange takes this value, so the first report always posts.
  uint32_t lastStep_ = UINT32_MAX;
  std::mutex lock_;
  void *object_ = nullptr;
  ABORTCOMMFUNC_AP abort_ = nullptr;
  bool aborted_ = false;
};

port::ui::DialogTemplate DownloadDialogTemplate() {
  port::ui::DialogTemplate t;
  t.id = 132;
  t.caption = u"Download components";
  t.cx = 233;
  t.cy = 84;
  t.controls = {
      Control(Kind::Static, kIdMessageStatic, u"Static", 7, 7, 219, 25),
      Control(Kind::Static, kIdStatusStatic, u"Status .....", 7, 37, 219, 8),
      Control(Kind::Progress, kIdProgressBar, u"", 7, 48, 219, 9),
      Control(Kind::Button, kIdStartButton, u"Start", 116, 63, 50, 14, port::ui::kFlagDefault),
      Control(Kind::Button, kIdCancelButton, u"Cancel", 176, 63, 50, 14),
  };
  return t;
}

namespace DODaz {

DownloadDialog::DownloadDialog(const DownloadDialogConfiguration &configuration)
    : port::ui::Dialog(DownloadDialogTemplate()),
      caption_(configuration.dialogCaption),
      message_(configuration.dialogMessage),
      downloadingMessage_(configuration.downloadingMessage),
      startCaption_(configuration.startCaption),
      cancelCaption_(configuration.cancelCaption),
      components_(configuration.dialogEntries),
      icon_(LoadAppIcon()) {}

DownloadDialog::~DownloadDialog() {
  // Setting the flag first makes WaitForWorker abort the transfer instead of waiting for it to
  // finish.
  cancelled_ = true;  // a dialog that goes away takes its transfer with it
  WaitForWorker();
  std::lock_guard guard(pendingLock_);
  // Records posted but never received are still owned here.
  for (DownloadStatusRecord *record : pending_) delete record;
  pending_.clear();
}

bool DownloadDialog::OnInitDialog() {
  if (icon_) port::ui::SetImage(Window(), icon_);
  port::ui::SetWindowText(Item(kIdMessageStatic), message_);
  port::ui::SetWindowText(Window(), caption_);
  port::ui::SetWindowText(Item(kIdCancelButton), cancelCaption_);
  port::ui::SetWindowText(Item(kIdStartButton), startCaption_);
  port::ui::SetProgressRange(Item(kIdProgressBar), 0, kBarRange);
  port::ui::SetWindowText(Item(kIdStatusStatic), u"");
  // The transfer starts when the dialog opens; the Start button is a second way in that OnStart
  // guards.
  OnStart();
  return true;
}

void DownloadDialog::OnStart() {
  port::ui::SetWindowText(Item(kIdMessageStatic), downloadingMessage_);
  port::ui::EnableWindow(Item(kIdStartButton), false);
  // Once a worker exists, further calls do nothing. An empty list starts nothing and leaves the
  // dialog open with Start disabled.
  if (downloader_ || components_.empty()) return;
  AP *ap = SharedApplication();
  if (ap == nullptr) {
    // This goes through the same posted path as worker errors, so it shows a box and cancels.
    DownloadError(u"Nothing can be downloaded: the application object is not there.");
    return;
  }
  // Records go to this window for as long as it exists: the worker never
  // reads the dialog's own handle, which the dialog clears when it ends.
  target_ = Window();
  downloader_ = std::make_unique<EntryDownloader>(*this, ap);
  if (!downloader_->Start()) {
    downloader_.reset();
    DownloadError(u"The download could not be started.");
  }
}

bool DownloadDialog::OnCommand(int32_t id, uint16_t, port::ui::Hwnd) {
  if (id == kIdStartButton) {
    OnStart();
    return true;
  }
  if (id == kIdCancelButton) {
    OnCancel();
    return true;
  }
  return false;
}

void DownloadDialog::WaitForWorker() {
  if (!downloader_) return;
  // Only a cancel aborts; after completion the worker has already posted its final record and is
  // only joined.
  if (cancelled_) downloader_->Abort();
  downloader_->Wait();
}

void DownloadDialog::OnOK() {
  WaitForWorker();
  EndDialog(port::ui::kIdOk);
}

void DownloadDialog::OnCancel() {
  cancelled_ = true;
  WaitForWorker();
  EndDialog(port::ui::kIdCancel);
}

void DownloadDialog::Post(DownloadStatusRecord *record) {
  std::lock_guard guard(pendingLock_);
  // Before any worker starts, target_ is still 0, so OnStart's own errors go to the current
  // handle.
  const port::ui::Hwnd target = target_ != 0 ? target_ : Window();
  // The post runs under the lock, so OnMessage cannot erase the record before it is inserted. A
  // failed post leaves ownership here.
  if (port::ui::PostMessage(target, kMsgSetStatusDownload, reinterpret_cast<uintptr_t>(record), 0)) {
    pending_.insert(record);
  } else {
    delete record;
  }
}

void DownloadDialog::DownloadStatus(uint32_t progress, uint32_t total, const std::u16string &status) {
  Post(new DownloadStatusRecord{kDownloadProgress, progress, total, status, u""});
}
void DownloadDialog::DownloadComplete() { Post(new DownloadStatusRecord{kDownloadComplete, 0, 0, u"", u""}); }
void DownloadDialog::DownloadError(const std::u16string &error) {
  Post(new DownloadStatusRecord{kDownloadError, 0, 0, u"", error});
}
void DownloadDialog::DownloadCancel() { Post(new DownloadStatusRecord{kDownloadCancelled, 0, 0, u"", u""}); }

intptr_t DownloadDialog::OnMessage(const port::ui::Message &message) {
  if (message.message == port::ui::kMsgDestroy) {
    // However the dialog ended, its transfer stops with it.
    cancelled_ = true;
    if (downloader_) downloader_->Abort();
    return 0;
  }
  if (message.message != kMsgSetStatusDownload) return 0;
  auto *record = reinterpret_cast<DownloadStatusRecord *>(message.wParam);
  {
    std::lock_guard guard(pendingLock_);
    // Once removed, the record belongs to OnSetStatusDownload, and the destructor will not free it
    // again.
    pending_.erase(record);
  }
  return OnSetStatusDownload(record);
}

intptr_t DownloadDialog::OnSetStatusDownload(DownloadStatusRecord *received) {
  // succeeded_ becomes true only on a completion record.
  succeeded_ = false;
  try {
    std::unique_ptr<DownloadStatusRecord> record(received);
    // A null record goes to the catch below, which shows a box and cancels.
    if (!record) throw 0;
    switch (record->code) {
      case kDownloadProgress: {
        // For example, progress 300 of 1200 puts the bar at 250.
        const int32_t position =
            record->total != 0 ? static_cast<int32_t>(static_cast<double>(record->progress) / record->total * kBarRange)
                               : 0;
        port::ui::SetProgressPos(Item(kIdProgressBar), position);
        port::ui::SetWindowText(Item(kIdStatusStatic), record->statusText);
        break;
      }
      case kDownloadError: {
        const std::u16string error = record->errorText;
        // The text is copied before the record is freed, and both happen before the modal box and
        // the wait in OnCancel.
        record.reset();
        setup::ShowErrorBox(error);
        // The worker returned right after posting this error, so the wait in OnCancel is short.
        OnCancel();
        break;
      }
      case kDownloadCancelled:
        record.reset();
        OnCancel();
        break;
      case kDownloadComplete:
        succeeded_ = true;
        record.reset();
        OnOK();
        break;
      default:
        break;
    }
  } catch (...) {
    setup::ShowErrorBox(u"Failed to read OnSetStatusDownload parameters");
    OnCancel();
  }
  return 0;
}

}  // namespace DODaz
