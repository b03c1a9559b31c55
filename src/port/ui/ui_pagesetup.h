// Portability layer, user interface: the page set-up box.
//
// It shows a printer selection (printer, paper and orientation) and asks
// whether to keep it, with Cancel as its default button, so that a back
// end with nobody to answer (headless without a script entry) cancels.
// The headless script confirms it with "box ok".
#pragma once
#include <cstdint>
#include <string>

#include "port/ui/ui_types.h"

namespace port::ui {

struct PageSetupChoice {
  std::string printer;  // UTF-8
  std::string paper;    // the paper's name, may be empty
  double widthMm = 0, heightMm = 0;
  bool landscape = false;
};

// Runs the box modally for the owner; kIdOk when the choice is confirmed
// (the choice as it then stands), else kIdCancel.
int32_t PageSetupBox(Hwnd owner, PageSetupChoice *choice);

}  // namespace port::ui
