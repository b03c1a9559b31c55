// The setup program's process-wide state: the shared application object
// while the program holds it, and the program's own command-line arguments,
// which belong to the Windows Installer.
#pragma once
#include <string>
#include <vector>

struct AP;

// The shared application object; null while none is held.
AP *SharedApplication();
void SetSharedApplication(AP *ap);

// The program's arguments without the program's name, as one Windows-form
// command line (empty when there are none).
std::u16string ProgramArguments();
void SetProgramArguments(std::u16string arguments);

namespace setup {

// One argument quoted by the Windows rules, so that splitting the command
// line (port::SplitCommandLine) gives it back unchanged: as it is when it is
// not empty and holds no blank, tab or double quote, else in double quotes
// with the backslashes before a quote, and at the end, doubled.
std::string QuoteArgument(const std::string &argument);
// The arguments (UTF-8) as one command line, separated by blanks.
std::u16string JoinArguments(const std::vector<std::string> &arguments);

}  // namespace setup
