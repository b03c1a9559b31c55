// The download dialog on the headless back end: its texts, the status
// records a downloader posts, and the ways it ends.
#include <gtest/gtest.h>

#include <functional>

#include "downloaddialog.h"
#include "port/ui/ui_queue.h"
#include "run_test_support.h"

namespace {

// The dialog with a downloader that reports at once.  The callbacks only
// post records, so reporting from the dialog's own thread queues them
// before any scripted input.
class ReportingDialog : public DODaz::DownloadDialog {
 public:
  ReportingDialog(const DownloadDialogConfiguration &configuration,
                  std::function<void(DODaz::IDownloadCallback &)> report)
      : DownloadDialog(configuration), report_(std::move(report)) {}

 protected:
  bool OnInitDialog() override {
    DownloadDialog::OnInitDialog();
    if (report_) report_(*this);
    return true;
  }

 private:
  std::function<void(DODaz::IDownloadCallback &)> report_;
};

class DownloadDialogTest : public run_test::RunTest {};

TEST_F(DownloadDialogTest, RecordsAndEndings) {
  DownloadDialogConfiguration configuration;
  configuration.dialogCaption = u"Getting it";
  configuration.dialogMessage = u"Ready";
  configuration.downloadingMessage = u"Downloading";
  configuration.startCaption = u"Begin";
  configuration.cancelCaption = u"Stop";
  using Callback = DODaz::IDownloadCallback;
  const struct {
    const char *name, *script;
    std::function<void(Callback &)> report;
    bool succeeded;
    std::vector<std::string> lines;
  } cases[] = {
      {"cancel button", "132 press 1010", nullptr, false, {"end dialog 132 2"}},
      {"escape", "132 escape", nullptr, false, {"end dialog 132 2"}},
      {"progress then complete", "",
       [](Callback &c) {
         c.DownloadStatus(7, 0, u"none yet");
         c.DownloadStatus(10, 10, u"all");
         c.DownloadComplete();
       },
       true,
       // Total 0 leaves the bar at 0, where it stands (an unchanged bar is not logged).
       {"text 132/1014 \"none yet\"", "progress 132/1011 1000", "text 132/1014 \"all\"",
        "end dialog 132 1"}},
      {"error", "box ok",
       [](Callback &c) { c.DownloadError(u"Server gone"); }, false,
       {"box \"test_setup\" \"Server gone\" style 0x10 -> OK (script)", "end dialog 132 2"}},
      {"cancelled", "",
       [](Callback &c) {
         c.DownloadStatus(2, 3, u"two thirds");
         c.DownloadCancel();
       },
       false,
       {"progress 132/1011 666", "text 132/1014 \"two thirds\"", "end dialog 132 2"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
    port::ui::SetHeadlessScript(c.script);
    ReportingDialog dialog(configuration, c.report);
    dialog.RunModal();
    EXPECT_EQ(dialog.Succeeded(), c.succeeded);
    std::vector<std::string> expected = {"text dialog 132 \"Getting it\"", "text 132/1010 \"Stop\"",
                                         "text 132/1012 \"Begin\"", "text 132/1013 \"Downloading\"",
                                         "disable 132/1012"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_TRUE(InOrder(expected));
    port::ui::SetHeadlessLog("");
  }
}

}  // namespace
