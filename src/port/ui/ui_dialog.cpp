// Dialogs from templates: building, the dialog procedure and the keys.
#include "port/ui/ui_dialog.h"

#include "port/ui/ui_backend.h"
#include "port/ui/ui_queue.h"

namespace port::ui {
namespace {

// Multiplies in 64 bits so value * numerator cannot overflow, then rounds half away from zero for
// either sign: 3 * 13 = 39, (39 + 4) / 8 = 5, and -39 gives -((39 + 4) / 8) = -5.
int32_t MulDivRounded(int32_t value, int32_t numerator, int32_t denominator) {
  int64_t product = static_cast<int64_t>(value) * numerator;
  int64_t half = denominator / 2;
  return static_cast<int32_t>(product >= 0 ? (product + half) / denominator
                                           : -((-product + half) / denominator));
}

}  // namespace

Rect DialogUnitsToPixels(int16_t x, int16_t y, int16_t cx, int16_t cy, BaseUnits base) {
  // Origin and size are rounded separately and the rounded size is added to the rounded origin, so
  // a control's pixel size depends only on cx and cy: with base {6, 13}, x = 10 and cx = 50 give
  // left 15 and right 15 + 75 = 90.
  int32_t left = MulDivRounded(x, base.x, 4), top = MulDivRounded(y, base.y, 8);
  return Rect{left, top, left + MulDivRounded(cx, base.x, 4), top + MulDivRounded(cy, base.y, 8)};
}

// At 8 points this gives exactly {6, 13}; at 10 points 60 / 8 = 7.5 rounds to 8 and 130 / 8 =
// 16.25 rounds to 16.
BaseUnits ReferenceBaseUnits(int16_t pointSize) {
  return BaseUnits{MulDivRounded(6, pointSize, 8), MulDivRounded(13, pointSize, 8)};
}

Dialog::Dialog(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {}

Dialog::~Dialog() { Destroy(); }

// Reads only the template, taking the first flagged button in template order; EnterCommand reads
// the live window instead, so a disabled default button still counts here.
int32_t Dialog::DefaultButtonId() const {
  for (const ControlTemplate &control : template_.controls)
    if (control.kind == Kind::Button && (control.flags & kFlagDefault)) return control.id;
  return 0;
}

bool Dialog::Build(Hwnd owner) {
  // A handle whose window is gone does not block a rebuild.
  if (window_ && IsWindow(window_)) return false;
  const DialogTemplate &t = template_;
  const BaseUnits base = CurrentBackend().DialogBaseUnits(t.pointSize);
  // The window is made hidden (kFlagVisible masked off) so that RunModal and Create show it only
  // after kMsgInitDialog; this rect supplies only the width and height, because the position is
  // replaced just below.
  WindowDesc desc{Kind::Dialog, t.id, t.caption, {}, DialogUnitsToPixels(0, 0, t.cx, t.cy, base),
                  owner, t.flags & ~kFlagVisible};
  // Centres on the owner only when it is visible, else on the screen: an owner spanning x 100..900
  // and a dialog 300 wide give left = 100 + (800 - 300) / 2 = 350.
  Rect on = owner && IsWindowVisible(owner) ? GetWindowRect(owner) : ScreenRect();
  int32_t width = desc.rect.Width(), height = desc.rect.Height();
  desc.rect.left = on.left + (on.Width() - width) / 2;
  desc.rect.top = on.top + (on.Height() - height) / 2;
  desc.rect.right = desc.rect.left + width;
  desc.rect.bottom = desc.rect.top + height;
  // Centred on an owner near a screen's edge, a dialog would reach past it.
  const Rect area = WorkArea(on);
  desc.rect = KeepInside(desc.rect, area);
  std::vector<WindowDesc> controls;
  for (const ControlTemplate &c : t.controls)
    controls.push_back(WindowDesc{c.kind, c.id, c.text, {}, DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, base),
                                  0, c.flags});
  // The procedure captures this, so the Dialog object must outlive its window; the destructor's
  // Destroy keeps that true.
  window_ = CreateWindow(desc, [this](const Message &message) { return Handle(message); }, controls);
  if (!window_) return false;
  // Sent before the dialog is shown, so OnInitDialog can fill controls, resize the window or even
  // end or destroy it; that is why IsWindow is checked next.
  SendMessage(window_, kMsgInitDialog, 0, 0);
  // A dialog that gave itself another size while it started stays inside too.
  if (IsWindow(window_)) {
    const Rect now = GetWindowRect(window_), kept = KeepInside(now, area);
    if (kept != now) MoveWindow(window_, kept);
  }
  // Can be false when OnInitDialog destroyed the window, because kMsgDestroy clears window_ in
  // Handle.
  return window_ != 0;
}

intptr_t Dialog::RunModal(Hwnd owner) {
  if (!Build(owner)) return -1;
  // Kept in a local because Handle clears window_ when kMsgDestroy arrives during the loop.
  Hwnd window = window_;
  // Only an owner that this call actually disabled is enabled again afterwards, so an owner
  // already disabled by an outer modal stays disabled.
  bool disabledOwner = owner && IsWindowEnabled(owner) && EnableWindow(owner, false);
  // A dialog that OnInitDialog already ended is never shown; the loop still delivers its result.
  if (!ModalEnded(window, nullptr)) ShowWindow(window, Show::Show);
  intptr_t result = RunModalLoop(window);
  if (disabledOwner) EnableWindow(owner, true);
  Destroy();
  return result;
}

bool Dialog::Create(Hwnd owner) {
  if (!Build(owner)) return false;
  // Without kFlagVisible in the template, a modeless dialog stays hidden until the caller shows
  // it.
  if (template_.flags & kFlagVisible) ShowWindow(window_, Show::Show);
  return true;
}

void Dialog::Destroy() {
  // window_ is cleared here whether or not kMsgDestroy reached Handle, so Build can run again
  // afterwards.
  if (window_) DestroyWindow(window_);
  window_ = 0;
}

void Dialog::EndDialog(intptr_t result) { EndModal(window_, result); }

intptr_t Dialog::Handle(const Message &message) {
  switch (message.message) {
  case kMsgInitDialog:
    return OnInitDialog() ? 1 : 0;
  case kMsgClose:
    // Closing becomes a click on kIdCancel with no control handle, so OnCommand can still
    // intercept it and OnCancel otherwise ends the dialog.
    return Handle(Message{message.window, kMsgCommand, CommandParam(kIdCancel, kNotifyClicked), 0});
  case kMsgCommand: {
    int32_t id = CommandId(message.wParam);
    // lParam carries the control's handle, as PressButton and PressEnter post it.
    if (OnCommand(id, CommandCode(message.wParam), static_cast<Hwnd>(message.lParam))) return 0;
    if (id == kIdOk) OnOK();
    if (id == kIdCancel) OnCancel();
    return 0;
  }
  case kMsgHelp:
    return OnHelpInfo() ? 1 : 0;
  case kMsgDestroy:
    // OnMessage sees kMsgDestroy while window_ is still set, so Window() and Item() still work
    // inside it.
    OnMessage(message);
    window_ = 0;
    return 0;
  default:
    return OnMessage(message);
  }
}

// Returns 0 when the dialog's state cannot be read, so Enter then does nothing.
int32_t EnterCommand(Hwnd dialog) {
  WindowState state;
  if (!GetWindowState(dialog, &state)) return 0;
  for (Hwnd child : state.children) {
    WindowState control;
    // The first child button flagged default decides, even when it is disabled; EnterCommand then
    // returns 0 rather than looking for another button.
    if (GetWindowState(child, &control) && control.kind == Kind::Button && (control.flags & kFlagDefault))
      return control.enabled ? control.id : 0;
  }
  return kIdOk;
}

bool PressButton(Hwnd dialog, int32_t id) {
  WindowState control;
  Hwnd item = DialogItem(dialog, id);
  // Missing, non-button, disabled or hidden items are refused, so scripted input cannot click what
  // a person could not.
  if (!GetWindowState(item, &control) || control.kind != Kind::Button || !control.enabled || !control.visible)
    return false;
  // Posted, not sent, so the dialog's own loop serves it in order with other input.
  return PostMessage(dialog, kMsgCommand, CommandParam(id, kNotifyClicked), static_cast<intptr_t>(item));
}

bool PressEnter(Hwnd dialog) {
  int32_t id = EnterCommand(dialog);
  if (id == 0) return false;
  // With no default button kIdOk is posted, along with whatever DialogItem returns for that id.
  return PostMessage(dialog, kMsgCommand, CommandParam(id, kNotifyClicked),
                     static_cast<intptr_t>(DialogItem(dialog, id)));
}

bool PressEscape(Hwnd dialog) {
  // Escape always posts kIdCancel, whether or not a Cancel button exists or is enabled.
  return PostMessage(dialog, kMsgCommand, CommandParam(kIdCancel, kNotifyClicked),
                     static_cast<intptr_t>(DialogItem(dialog, kIdCancel)));
}

bool PressHelp(Hwnd dialog) {
  WindowState state;
  // Only a window of kind Dialog takes F1; any other window is refused.
  if (!GetWindowState(dialog, &state) || state.kind != Kind::Dialog) return false;
  return PostMessage(dialog, kMsgHelp, 0, 0);
}

}  // namespace port::ui
