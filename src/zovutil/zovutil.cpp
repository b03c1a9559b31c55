// Messages and questions for code that has no window of its own, and the
// help-topic value.
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

// The button that closed the box is dropped.
void DisplayMessage_GUI(AP *ap, const char *text, const char *caption) {
  TRACE_FRAME();
  iDisplayMessage_GUI(ap, text, caption, port::ui::kBoxOk);
}

// Null text or caption is shown as empty. Without a dialog parent no box is shown and 0 is
// returned; otherwise the box's answer is returned.
int32_t iDisplayMessage_GUI(AP *ap, const char *text, const char *caption, int32_t style) {
  TRACE_FRAME();
  GUIWND parent = pGetDialogParent_GUI(ap);
  if (!parent) return 0;
  return port::ui::MessageBox(parent, port::ui::FromUtf8(text ? text : ""), port::ui::FromUtf8(caption ? caption : ""),
                              static_cast<uint32_t>(style));
}

// The assertion rejects only null, so None can build an empty topic through this constructor.
HelpTopic_Container::HelpTopic_Container(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  topic_ = text;
}

HelpTopic_Container HelpTopic_Container::Topic(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  // Topic, unlike the constructor, also rejects empty text, leaving None as the only way to get an
  // empty topic.
  Assert_SYS(*text != 0);
  return HelpTopic_Container(text);
}

HelpTopic_Container HelpTopic_Container::None() { return HelpTopic_Container(""); }
