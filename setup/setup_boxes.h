// The setup program's message boxes: owned by the application's main window
// when there is one, and titled with the program file's name.
#pragma once
#include <cstdint>
#include <string>

namespace setup {

// Shows the box and returns the button that closed it (port::ui::kIdOk ...).
int32_t ShowMessageBox(const std::u16string &text, uint32_t style);
// An error box: error icon, OK button.
void ShowErrorBox(const std::u16string &text);
// An information box: information icon, OK button.
void ShowInformationBox(const std::u16string &text);
// A Yes/No question, with the question icon when asked; true for Yes.
bool AskYesNo(const std::u16string &text, bool questionIcon);

// Writes a line to standard output and shows it in an error box: the
// program's reports of a failed package run.
void ReportFailure(const char *line);

}  // namespace setup
