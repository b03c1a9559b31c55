// Portability layer, user interface: the page set-up dialog.
#include "port/ui/ui_pagesetup.h"

#include <cstdio>

#include "port/ui/ui_dialog.h"
#include "port/ui/ui_text.h"

namespace port::ui {

namespace {

// What the paper box shows: the name and the sheet in millimetres.
std::u16string PaperLabel(const PageSetupPaper &paper) {
  // The sheet is given in hundredths of a millimetre, so %g prints whole millimetres without
  // decimals, e.g. width 21000 and length 29700 give " (210 x 297 mm)". The name comes first, so
  // the sorted box still orders papers by name.
  char sheet[64];
  std::snprintf(sheet, sizeof sheet, " (%g x %g mm)", paper.width / 100.0, paper.length / 100.0);
  return FromUtf8(paper.name + sheet);
}

// The control numbers here are the ones the headless script addresses. Only Cancel carries
// kFlagDefault, although OK stands to its left.
DialogTemplate PageSetupTemplate() {
  DialogTemplate t;
  t.id = kPageSetupTemplate;
  t.caption = u"Page Setup";
  t.cx = 240;
  t.cy = 84;
  t.controls = {
      Control(Kind::Static, kIdStatic, u"&Printer:", 7, 9, 50, 8),
      Control(Kind::ComboBox, kPageSetupPrinterId, u"", 60, 7, 173, 80, kFlagSorted),
      Control(Kind::Static, kIdStatic, u"Pape&r:", 7, 27, 50, 8),
      Control(Kind::ComboBox, kPageSetupPaperId, u"", 60, 25, 173, 80, kFlagSorted),
      Control(Kind::Static, kIdStatic, u"&Orientation:", 7, 45, 50, 8),
      Control(Kind::ComboBox, kPageSetupOrientationId, u"", 60, 43, 173, 40),
      Control(Kind::Button, kIdOk, u"OK", 127, 63, 50, 14),
      Control(Kind::Button, kIdCancel, u"Cancel", 183, 63, 50, 14, kFlagDefault),
  };
  return t;
}

class PageSetupDialog final : public Dialog {
public:
  explicit PageSetupDialog(PageSetupChoice *choice) : Dialog(PageSetupTemplate()), choice_(choice) {}

protected:
  bool OnInitDialog() override {
    // Each box is sorted, so items are found again by their text.
    const Hwnd printers = Item(kPageSetupPrinterId), papers = Item(kPageSetupPaperId);
    for (const auto &name : choice_->printers) AddItem(printers, FromUtf8(name));
    // IndexOf gives -1 when the chosen printer is not in the list, so no printer is selected and
    // OK then leaves the dialog open.
    SetSelection(printers, IndexOf(printers, FromUtf8(choice_->printer)));
    for (const auto &paper : choice_->papers) AddItem(papers, PaperLabel(paper));
    // An empty paper name means no paper, so nothing is selected. A paper whose label matches no
    // item stays unselected too.
    SetSelection(papers, choice_->paper.name.empty() ? -1 : IndexOf(papers, PaperLabel(choice_->paper)));
    const Hwnd orientation = Item(kPageSetupOrientationId);
    AddItem(orientation, u"Portrait");
    AddItem(orientation, u"Landscape");
    // The orientation box is not sorted, so index 0 is Portrait and 1 is Landscape; OnOK reads
    // back the same indices.
    SetSelection(orientation, choice_->landscape ? 1 : 0);
    return true;
  }

  void OnOK() override {
    const Hwnd printers = Item(kPageSetupPrinterId), papers = Item(kPageSetupPaperId);
    const int32_t printer = GetSelection(printers);
    if (printer < 0) return;  // no printer chosen: the dialog stays
    // Sorting makes item indices differ from the list's order, so the chosen text is matched back
    // against the UTF-8 list; if two names convert to the same text, the last one wins.
    const std::u16string printerText = ItemText(printers, printer);
    for (const auto &name : choice_->printers)
      if (FromUtf8(name) == printerText) choice_->printer = name;
    // With no paper selected, choice_->paper keeps the value it came in with.
    const int32_t paper = GetSelection(papers);
    if (paper >= 0) {
      const std::u16string paperText = ItemText(papers, paper);
      for (const auto &offered : choice_->papers)
        if (PaperLabel(offered) == paperText) choice_->paper = offered;
    }
    choice_->landscape = GetSelection(Item(kPageSetupOrientationId)) == 1;
    EndDialog(kIdOk);
  }

private:
  static int32_t IndexOf(Hwnd box, const std::u16string &text) {
    for (int32_t i = 0, n = ItemCount(box); i < n; ++i)
      if (ItemText(box, i) == text) return i;
    return -1;
  }

  // Points at the copy that PageSetupBox owns, never at the caller's choice.
  PageSetupChoice *choice_;
};

}  // namespace

int32_t PageSetupBox(Hwnd owner, PageSetupChoice *choice) {
  // The dialog edits a copy, so any ending other than kIdOk leaves the caller's choice as it was.
  // Every such result is reported as kIdCancel.
  PageSetupChoice edited = *choice;
  PageSetupDialog dialog(&edited);
  if (dialog.RunModal(owner) != kIdOk) return kIdCancel;
  *choice = std::move(edited);
  return kIdOk;
}

}  // namespace port::ui
