// Portability layer, user interface: the page set-up box, a message box over
// the selection.
#include "port/ui/ui_pagesetup.h"

#include <cstdio>

#include "port/port_utf16.h"
#include "port/ui/ui_msgbox.h"

namespace port::ui {

int32_t PageSetupBox(Hwnd owner, PageSetupChoice *choice) {
  char sheet[96];
  std::snprintf(sheet, sizeof sheet, "%.1f x %.1f mm, %s", choice->widthMm, choice->heightMm,
                choice->landscape ? "landscape" : "portrait");
  std::string text = "Printer: " + choice->printer + "\nPaper: " + (choice->paper.empty() ? "" : choice->paper + ", ") +
                     sheet + "\n\nKeep this page set-up?";
  std::u16string wide;
  if (!Utf8ToUtf16(text, &wide)) return kIdCancel;
  const int32_t answer = MessageBox(owner, wide, u"Page Setup", kBoxOkCancel | kBoxIconQuestion | kBoxDefault2);
  return answer == kIdOk ? kIdOk : kIdCancel;
}

}  // namespace port::ui
