/*
 * Lets the user view and change the HTTP request style and proxy settings, kept as named
 * parameters of the application object. OnInitDialog fills the two boxes, reads the five settings
 * and selects the matching items. OnOK hands the boxes' and edits' contents to Store, which writes
 * all five settings and then flushes them. When storing fails, the dialog shows ap's errors or a
 * generic box and stays open; only a full store ends it with kIdOk.
 */
#include "optionsdlg.h"

#include <string>

#include "ap/ap.h"
#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "port/ui/ui_window.h"
#include "setup_boxes.h"
#include "setup_text.h"
#include "trace.h"
#include "zovutil.h"

namespace {

using port::ui::Control;
using port::ui::Kind;

constexpr char kStreamCommand[] = "DRAVIK.HTTP_STREAM_COMMAND";
constexpr char kUseProxy[] = "DRAVIK.USE_PROXY";
constexpr char kUseSystemProxy[] = "DRAVIK.USE_WINDOWS_PROXY_SETTINGS";
constexpr char kProxyAddress[] = "DRAVIK.PROXY_ADDRESS";
constexpr char kProxyPort[] = "DRAVIK.PROXY_PORT";

// Setting values are read into and written from buffers of this size.
constexpr int32_t kValueBytes = 1040;

// Items of the sorted HTTP style box and of the use-proxy box.
constexpr int32_t kStyleCompliant = 0;  // "GET"
constexpr int32_t kStyleStandard = 1;   // "POST"
constexpr int32_t kProxyNo = 0;
constexpr int32_t kProxyYes = 1;
constexpr int32_t kProxySystem = 2;

// Reads one named parameter of ap into a fixed buffer that starts empty, so a read that writes
// nothing gives an empty string.
std::string Setting(AP *ap, const char *key) {
  char value[kValueBytes] = "";
  sGetParm_AP(ap, key, value, sizeof value);
  // A terminator is forced in case the read filled the buffer without one, so the copy into the
  // string stays within it.
  value[kValueBytes - 1] = '\0';
  return value;
}

bool IsYes(const std::string &value) {
  // The match ignores case, so "yes", "YES" and "1" all count; any other text, an empty one
  // included, is no.
  return stricmp_SYS(value.c_str(), "Yes") == 0 || stricmp_SYS(value.c_str(), "1") == 0;
}

// An edit's text as UTF-8, cut to fit the setting's buffer.
std::string EditText(port::ui::Hwnd edit) {
  const std::u16string text = port::ui::GetWindowText(edit);
  char value[kValueBytes];
  w2strcpy_GS(value, text.c_str(), sizeof value);
  return value;
}

}  // namespace

port::ui::DialogTemplate OptionsDialogTemplate() {
  port::ui::DialogTemplate t;
  t.id = 10025;
  t.caption = u"Internet Options";
  t.cx = 159;
  t.cy = 106;
  t.controls = {
      // Each label comes just before the control it names.
      Control(Kind::Static, port::ui::kIdStatic, u"HTTP style:", 9, 9, 56, 8),
      Control(Kind::ComboBox, kIdHttpStyleCombo, u"", 68, 7, 84, 30, port::ui::kFlagSorted),
      Control(Kind::Static, port::ui::kIdStatic, u"Use proxy:", 9, 29, 56, 8),
      Control(Kind::ComboBox, kIdUseProxyCombo, u"", 68, 27, 54, 30),
      Control(Kind::Static, port::ui::kIdStatic, u"Proxy address:", 9, 49, 56, 8),
      Control(Kind::Edit, kIdProxyAddressEdit, u"", 68, 46, 83, 14),
      Control(Kind::Static, port::ui::kIdStatic, u"Proxy port:", 9, 68, 56, 8),
      Control(Kind::Edit, kIdProxyPortEdit, u"", 68, 65, 83, 14),
      Control(Kind::Button, port::ui::kIdOk, u"OK", 25, 86, 50, 14, port::ui::kFlagDefault),
      Control(Kind::Button, port::ui::kIdCancel, u"Cancel", 84, 86, 50, 14),
  };
  return t;
}

CDG_Options::CDG_Options() : port::ui::Dialog(OptionsDialogTemplate()) {}

bool CDG_Options::OnInitDialog() {
  TraceFrame frame("CDG_Options::OnInitDialog", "optionsdlg", 38, nullptr);
  const port::ui::Hwnd style = Item(kIdHttpStyleCombo);
  const port::ui::Hwnd proxy = Item(kIdUseProxyCombo);
  // The style box keeps its items sorted: "Compliant" comes first.
  port::ui::AddItem(style, u"Standard");
  port::ui::AddItem(style, u"Compliant");
  port::ui::AddItem(proxy, u"No");
  port::ui::AddItem(proxy, u"Yes");
  port::ui::AddItem(proxy, u"Windows");

  const std::string command = Setting(m_pAP, kStreamCommand);
  const std::string useProxy = Setting(m_pAP, kUseProxy);
  const std::string useSystem = Setting(m_pAP, kUseSystemProxy);
  const std::string address = Setting(m_pAP, kProxyAddress);
  const std::string port = Setting(m_pAP, kProxyPort);

  // Only POST selects Standard; any other command, an empty setting included, shows Compliant.
  port::ui::SetSelection(style, stricmp_SYS(command.c_str(), "POST") == 0 ? kStyleStandard : kStyleCompliant);
  // The system-proxy setting takes precedence: with both settings yes, the box shows Windows.
  port::ui::SetSelection(proxy, IsYes(useSystem) ? kProxySystem : IsYes(useProxy) ? kProxyYes : kProxyNo);
  port::ui::SetWindowText(Item(kIdProxyAddressEdit), setup::Utf8ToUtf16(address));
  port::ui::SetWindowText(Item(kIdProxyPortEdit), setup::Utf8ToUtf16(port));
  return true;
}

bool CDG_Options::Store() {
  // Compliant writes GET, and every other selection writes POST.
  const char *command = port::ui::GetSelection(Item(kIdHttpStyleCombo)) == kStyleCompliant ? "GET" : "POST";
  const int32_t proxy = port::ui::GetSelection(Item(kIdUseProxyCombo));
  // No writes No and No, Yes writes Yes and No, and Windows or any other index writes Yes for
  // both.
  const char *useProxy = proxy == kProxyNo ? "No" : "Yes";
  const char *useSystem = proxy == kProxyNo || proxy == kProxyYes ? "No" : "Yes";
  const std::string address = EditText(Item(kIdProxyAddressEdit));
  const std::string port = EditText(Item(kIdProxyPortEdit));

  // Every setting is written even after one is refused, as far as the
  // store takes them; the file is written only when all were taken.
  bool stored = sSetParm_AP(m_pAP, kStreamCommand, command) == 0;
  stored = sSetParm_AP(m_pAP, kUseProxy, useProxy) == 0 && stored;
  stored = sSetParm_AP(m_pAP, kUseSystemProxy, useSystem) == 0 && stored;
  stored = sSetParm_AP(m_pAP, kProxyAddress, address.c_str()) == 0 && stored;
  stored = sSetParm_AP(m_pAP, kProxyPort, port.c_str()) == 0 && stored;
  return stored && sFlushSettingsMETA_AP(m_pAP) == 0;
}

void CDG_Options::OnOK() {
  TraceFrame frame("CDG_Options::OnOK", "optionsdlg", 91, nullptr);
  // Without an application object nothing can be stored, and the dialog stays open.
  if (m_pAP == nullptr) {
    setup::ShowErrorBox(u"The internet options cannot be stored: there is no application object.");
    return;
  }
  if (!Store()) {
    // Errors on ap's stack are shown with their own texts; a refusal that left no errors gets the
    // generic message.
    if (sNumErrors_AP(m_pAP) > 0) {
      ErrorTool_GUI(Window());
    } else {
      setup::ShowErrorBox(u"The internet options could not be stored.");
    }
    return;  // the dialog stays open with what was typed
  }
  // This is reached only after every setting was written and flushed.
  EndDialog(port::ui::kIdOk);
}
