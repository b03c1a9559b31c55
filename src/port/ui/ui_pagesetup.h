// Portability layer, user interface: the page set-up dialog.
//
// A modal dialog (template kPageSetupTemplate) in which the person chooses
// the printer, the paper and the orientation; margins are not offered.
// Cancel is its default button, so that a back end with nobody to answer
// (headless without a script entry) cancels.  The headless script drives
// it by the template and control numbers below, e.g.
//   1546 select 1136 0      (the first printer, in name order)
//   1546 select 1137 1      (the second paper, in name order)
//   1546 select 1138 1      (landscape)
//   1546 press 1            (OK)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/ui/ui_types.h"

namespace port::ui {

enum : int32_t {
  kPageSetupTemplate = 1546,
  kPageSetupPrinterId = 1136,      // combo box of printers, sorted by name
  kPageSetupPaperId = 1137,        // combo box of papers, sorted by name
  kPageSetupOrientationId = 1138,  // combo box: portrait, landscape
};

struct PageSetupPaper {
  std::string name;           // UTF-8, as the print system names it
  int32_t width = 0, length = 0;  // the sheet upright, hundredths of a millimetre
};

struct PageSetupChoice {
  // What may be chosen: the printers (UTF-8) and the papers.
  std::vector<std::string> printers;
  std::vector<PageSetupPaper> papers;
  // The choice: a printer of the list, a paper of the list (empty name:
  // none) and the orientation.
  std::string printer;
  PageSetupPaper paper;
  bool landscape = false;
};

// Runs the dialog modally for the owner with the choice as it stands;
// kIdOk with the choice as the person left it, else kIdCancel with the
// choice untouched.
int32_t PageSetupBox(Hwnd owner, PageSetupChoice *choice);

}  // namespace port::ui
