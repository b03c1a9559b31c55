#include "downloaddialog.h"

#include <memory>

#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "setup_boxes.h"

namespace {

constexpr int32_t kIdCancelButton = 1010;
constexpr int32_t kIdProgressBar = 1011;
constexpr int32_t kIdStartButton = 1012;
constexpr int32_t kIdMessageStatic = 1013;
constexpr int32_t kIdStatusStatic = 1014;
constexpr int32_t kBarRange = 1000;

using port::ui::ControlTemplate;
using port::ui::Control;
using port::ui::Kind;

}  // namespace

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
      autostart_(configuration.autostart) {}

DownloadDialog::~DownloadDialog() { WaitForWorker(); }

bool DownloadDialog::OnInitDialog() {
  port::ui::SetWindowText(Item(kIdMessageStatic), message_);
  port::ui::SetWindowText(Window(), caption_);
  port::ui::SetWindowText(Item(kIdCancelButton), cancelCaption_);
  port::ui::SetWindowText(Item(kIdStartButton), startCaption_);
  port::ui::SetProgressRange(Item(kIdProgressBar), 0, kBarRange);
  port::ui::SetWindowText(Item(kIdStatusStatic), u"");
  OnStart();
  return true;
}

void DownloadDialog::OnStart() {
  port::ui::SetWindowText(Item(kIdMessageStatic), downloadingMessage_);
  port::ui::EnableWindow(Item(kIdStartButton), false);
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
  if (worker_.joinable()) worker_.join();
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
  if (!port::ui::PostMessage(Window(), kMsgSetStatusDownload, reinterpret_cast<uintptr_t>(record), 0)) delete record;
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
  if (message.message != kMsgSetStatusDownload) return 0;
  return OnSetStatusDownload(reinterpret_cast<DownloadStatusRecord *>(message.wParam));
}

intptr_t DownloadDialog::OnSetStatusDownload(DownloadStatusRecord *received) {
  succeeded_ = false;
  try {
    std::unique_ptr<DownloadStatusRecord> record(received);
    if (!record) throw 0;
    switch (record->code) {
      case kDownloadProgress: {
        const int32_t position =
            record->total != 0 ? static_cast<int32_t>(static_cast<double>(record->progress) / record->total * kBarRange)
                               : 0;
        port::ui::SetProgressPos(Item(kIdProgressBar), position);
        port::ui::SetWindowText(Item(kIdStatusStatic), record->statusText);
        break;
      }
      case kDownloadError: {
        const std::u16string error = record->errorText;
        record.reset();
        setup::ShowErrorBox(error);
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
