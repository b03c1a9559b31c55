// The GUI call-back table's own entries, the parent window of the library's
// dialogs, and the settings the library reads.
#include <atomic>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_thread.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_text.h"
#include "port/ui/ui_window.h"
#include "zovutil.h"

namespace {

constexpr int32_t kDefaultCommTimeout = 30000;
std::atomic<int32_t> g_commTimeout{kDefaultCommTimeout};
std::atomic<SETTINGREADER_GUI> g_settingReader{nullptr};
thread_local GUIWND t_threadMainWindow = 0;

}  // namespace

// The user's identity decides: a denied server is refused, a server of
// level "Verify" is put to the user (yes or no, no being the answer when
// nobody answers, as on a machine without a display), and any other server
// is allowed, so that downloads to servers the identity does not know go
// on.
int16_t bAuthorizeCom_GUI(AP *ap, const char *url, const char *purpose) {
  TRACE_FRAME();
  const int16_t decision = sQueryAuthorization_AP(ap, url);
  if (decision == 0) return 0;
  if (decision != 1) return 1;
  std::string question = std::string("Allow communication with ") + url;
  if (purpose && *purpose) question += std::string(" to ") + purpose;
  question += "?";
  using namespace port::ui;
  const int32_t answer = MessageBox(pGetDialogParent_GUI(ap), FromUtf8(question), FromUtf8("Internet Authorization"),
                                    kBoxYesNo | kBoxIconQuestion | kBoxDefault2);
  return answer == kIdYes ? 1 : 0;
}

int32_t SetCommTimeout_GUI(int32_t milliseconds) {
  TRACE_FRAME();
  return g_commTimeout.exchange(milliseconds > 0 ? milliseconds : kDefaultCommTimeout);
}

int32_t lGetCommTimeout_GUI() { return g_commTimeout.load(); }

void SetThreadMainWindow_GUI(GUIWND window) { t_threadMainWindow = window; }

GUIWND pGetThreadMainWindow_GUI() {
  TRACE_FRAME();
  using namespace port::ui;
  GUIWND main = MainWindow();
  if (main && WindowThreadId(main) == port::CurrentThreadId()) return main;
  if (t_threadMainWindow && IsWindow(t_threadMainWindow)) return t_threadMainWindow;
  return ActiveWindow();
}

GUIWND pGetDialogParent_GUI(AP *) {
  TRACE_FRAME();
  GUIWND main = pGetThreadMainWindow_GUI();
  if (!main) return 0;
  GUIWND popup = port::ui::LastActivePopup(main);
  return popup ? popup : main;
}

void SetSettingReader_GUI(SETTINGREADER_GUI reader) { g_settingReader.store(reader); }

bool bReadSetting_GUI(AP *ap, const char *key, char *value, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(key != nullptr && value != nullptr && size > 0);
  SETTINGREADER_GUI reader = g_settingReader.load();
  if (!reader) {
    // "GROUP.NAME" keys come from the application's parameter store; keys
    // naming a class and an attribute ("Help Settings/Help File") are not
    // answered here.
    if (!ap || std::strchr(key, '/')) return false;
    return sGetParm_AP(ap, key, value, size) == 0 && value[0] != 0;
  }
  char buffer[1040] = "";
  if (!reader(key, buffer, sizeof buffer)) return false;
  buffer[sizeof buffer - 1] = 0;
  strcpy_GS(value, buffer, size);
  return true;
}
