// The attach entry of the GUI helper library.  Like the platform's own, it
// opens no trace frame: it runs while the thread's trace stack is being set
// up or taken down.
#include "zovutil.h"

#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_text.h"

namespace {

// The abnormal-exit report's box: an error icon and no owner window.
void ShowAbortBox(const char *text, const char *caption) {
  port::ui::MessageBox(0, port::ui::FromUtf8(text), port::ui::FromUtf8(caption),
                       port::ui::kBoxOk | port::ui::kBoxIconError);
}

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

// The platform's code that must not depend on the user interface reaches the
// library through these.
void HandOverCallbacks() {
  GUIFUNCTIONS_SYS table{};
  table.version = 1;
  table.setCommTimeout = Entry(&SetCommTimeout_GUI);
  table.authorizeCom = Entry(&bAuthorizeCom_GUI);
  table.reserved = nullptr;
  table.displayMessage = Entry(&DisplayMessage_GUI);
  table.displayMessageChoice = Entry(&iDisplayMessage_GUI);
  table.requestAuthentication = Entry(&sRequestAuthentication_GUI);
  SetGUIFunctions_SYS(&table);
  SetAbortBox_SYS(ShowAbortBox);
}

}  // namespace

int32_t sProcessAttach_GUI(void *, int32_t reason, int32_t) {
  switch (reason) {
    case kAttachProcess_SYS:
      sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
      HandOverCallbacks();
      break;
    case kDetachProcess_SYS:
      UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
      break;
    default:  // thread attach and detach
      break;
  }
  return 1;
}
