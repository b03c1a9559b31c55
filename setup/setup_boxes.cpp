/*
 * Wraps port::ui::MessageBox for the setup program. Each box goes through ShowMessageBox, which
 * makes the current main window its owner; the helpers differ only in their icon and buttons.
 */
#include "setup_boxes.h"

#include <string>

#include "port/port_stdio.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_window.h"
#include "setup_text.h"

namespace setup {

int32_t ShowMessageBox(const std::u16string &text, uint32_t style) {
  // An empty caption is the program file's name without its extension.
  return port::ui::MessageBox(port::ui::MainWindow(), text, u"", style);
}

void ShowErrorBox(const std::u16string &text) {
  ShowMessageBox(text, port::ui::kBoxOk | port::ui::kBoxIconError);
}

void ShowInformationBox(const std::u16string &text) {
  ShowMessageBox(text, port::ui::kBoxOk | port::ui::kBoxIconInformation);
}

bool AskYesNo(const std::u16string &text, bool questionIcon) {
  const uint32_t style = port::ui::kBoxYesNo | (questionIcon ? port::ui::kBoxIconQuestion : 0);
  // Any answer other than Yes, including closing the box, counts as No.
  return ShowMessageBox(text, style) == port::ui::kIdYes;
}

void ReportFailure(const char *line) {
  // The newline is added only for standard output; the error box gets the line as given.
  const std::string text = std::string(line) + "\n";
  port::WriteStd(port::StdStream::Output, text.data(), text.size());
  ShowErrorBox(Utf8ToUtf16(line));
}

}  // namespace setup
