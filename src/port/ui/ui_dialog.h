// Portability layer, user interface: dialogs built from templates.
//
// A template gives the dialog's size and its controls' places in dialog
// units, which become pixels by one rule (DialogUnitsToPixels) from the base
// units of the font the back end draws the dialog in.  A dialog
// runs modally (RunModal: its own loop on the calling thread, the owner
// disabled meanwhile) or modeless (Create).  Enter presses the default push
// button (nothing when that button is disabled; kIdOk when there is none);
// Escape and closing the window are kIdCancel; F1 asks the dialog for help
// (kMsgHelp, served by OnHelpInfo).  kIdOk ends the dialog through
// OnOK and kIdCancel through OnCancel, unless OnCommand handled them first.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "port/ui/ui_window.h"

namespace port::ui {

struct ControlTemplate {
  Kind kind = Kind::Static;
  int32_t id = kIdStatic;
  std::u16string text;
  int16_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t flags = 0;
};

// A control of a template, in one line.
inline ControlTemplate Control(Kind kind, int32_t id, std::u16string text, int16_t x, int16_t y, int16_t cx,
                               int16_t cy, uint32_t flags = 0) {
  ControlTemplate control;
  control.kind = kind;
  control.id = id;
  control.text = std::move(text);
  control.x = x, control.y = y, control.cx = cx, control.cy = cy;
  control.flags = flags;
  return control;
}

struct DialogTemplate {
  int32_t id = 0;  // the template's number, also the dialog window's id
  std::u16string caption;
  int16_t cx = 0, cy = 0;  // dialog units
  std::u16string font = u"MS Shell Dlg";
  int16_t pointSize = 8;
  uint32_t flags = 0;  // kFlagVisible for a modeless dialog shown at once, kFlagTopmost
  std::vector<ControlTemplate> controls;
};

// Dialog units to pixels: x pixels = x * base.x / 4 and y pixels =
// y * base.y / 8, rounded to nearest.
Rect DialogUnitsToPixels(int16_t x, int16_t y, int16_t cx, int16_t cy, BaseUnits base);
// The base units of the reference dialog font, for back ends that draw no
// font: 6 by 13 pixels for 8 points at 96 dots per inch, scaled to other
// sizes.
BaseUnits ReferenceBaseUnits(int16_t pointSize);

class Dialog {
public:
  explicit Dialog(DialogTemplate dialogTemplate);
  virtual ~Dialog();  // destroys the window if it still exists
  Dialog(const Dialog &) = delete;
  Dialog &operator=(const Dialog &) = delete;

  // Runs on the calling thread until EndDialog; returns its result, or -1
  // when the loop met a quit message.  Centred on the owner, else the screen.
  intptr_t RunModal(Hwnd owner = 0);
  // Creates the dialog modeless; false when it exists already.
  bool Create(Hwnd owner = 0);
  void Destroy();
  void EndDialog(intptr_t result);

  Hwnd Window() const { return window_; }
  Hwnd Item(int32_t id) const { return DialogItem(window_, id); }
  const DialogTemplate &Template() const { return template_; }
  int32_t DefaultButtonId() const;  // 0 when the template has none

protected:
  virtual bool OnInitDialog() { return true; }
  virtual void OnOK() { EndDialog(kIdOk); }
  virtual void OnCancel() { EndDialog(kIdCancel); }
  // True when handled; kIdOk and kIdCancel then do not reach OnOK/OnCancel.
  virtual bool OnCommand(int32_t /*id*/, uint16_t /*code*/, Hwnd /*control*/) { return false; }
  // The user asked for help (F1); true when the dialog gave it.
  virtual bool OnHelpInfo() { return false; }
  // Any other message (timers, user and registered messages).
  virtual intptr_t OnMessage(const Message & /*message*/) { return 0; }

private:
  bool Build(Hwnd owner);
  intptr_t Handle(const Message &message);

  DialogTemplate template_;
  Hwnd window_ = 0;
};

// The command that Enter gives in `dialog`: the default button's identifier,
// kIdOk when there is none, 0 when the default button is disabled.
int32_t EnterCommand(Hwnd dialog);
// Input as every back end delivers it, posted to the dialog's queue: a click
// on an enabled, visible push button; Enter; Escape.
bool PressButton(Hwnd dialog, int32_t id);
bool PressEnter(Hwnd dialog);
bool PressEscape(Hwnd dialog);
// F1 in the dialog: posts kMsgHelp to it.
bool PressHelp(Hwnd dialog);

}  // namespace port::ui
