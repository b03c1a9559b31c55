// Help topics: a topic is a complete reference ("file::page") or a page of
// the help file that the settings name.
#include <atomic>
#include <cstring>

#include "gs/gs.h"
#include "port/port_file.h"
#include "port/port_shell.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

constexpr int32_t kHelpFileBytes = 1040;
constexpr int32_t kReferenceBytes = 2080;

// The desktop has no viewer for compiled help files: a reference into a
// folder of pages opens that page, any other opens the help file itself.
void OpenWithDesktop(const std::u16string &reference) {
  std::string text = port::ui::ToUtf8(reference);
  size_t mark = text.find("::");
  std::string file = text.substr(0, mark);
  std::string page = mark == std::string::npos ? std::string() : text.substr(mark + 2);
  while (!page.empty() && (page.front() == '/' || page.front() == '\\')) page.erase(0, 1);
  std::string target = file;
  if (!page.empty() && port::KindOf(file) == port::PathKind::Dir) target = file + "/" + page;
  uint32_t code = 0;
  port::ShellOpenWait(target, &code);  // the viewer's own failures are its to show
}

std::atomic<HELPVIEWER_GUI> g_viewer{nullptr};

void Open(const std::u16string &reference) {
  HELPVIEWER_GUI viewer = g_viewer.load();
  (viewer ? viewer : OpenWithDesktop)(reference);
}

}  // namespace

void SetHelpViewer_GUI(HELPVIEWER_GUI viewer) { g_viewer.store(viewer); }

void ShowHelpTopic_GUI(AP *ap, HelpTopic_Container topic) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  const std::string &text = topic.Text();
  if (text.find("::") != std::string::npos) {
    Open(port::ui::FromUtf8(text));
    return;
  }
  char file[kHelpFileBytes] = "";
  if (!bReadSetting_GUI(ap, "Help Settings/Help File", file, sizeof file) || file[0] == 0) return;
  char reference[kReferenceBytes];
  strcpy_GS(reference, file, sizeof reference);
  strcat_GS(reference, "::/", sizeof reference);
  strcat_GS(reference, text.c_str(), sizeof reference);
  Open(port::ui::FromUtf8(reference));
}
