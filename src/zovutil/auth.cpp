// The credentials prompt and the open-or-save question of a download.
#include <algorithm>
#include <string>

#include "gs/gs.h"
#include "port/port_console.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

using namespace port::ui;

// Overwrites a secret before its memory is given back.
template <typename Text>
void Wipe(Text &text) {
  // The writes go through a volatile pointer, so they are observable accesses and are not dropped
  // as dead stores before the memory is released.
  volatile auto *p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}


// ---------------------------------------------------------------- credentials
enum : int32_t {
  kAuthTemplate = 18855,
  kAuthIcon = 19104,
  kLabelId = 18709,
  kPasswordId = 17940,
  kRealmId = 18084,
  kUserId = 18718,
  kObjectId = 17914,
};

// The credentials dialog: label, object and realm appear in read-only statics, and user name and
// password are typed into edits, the password one masked.
DialogTemplate AuthenticateTemplate() {
  DialogTemplate t;
  t.id = kAuthTemplate;
  t.caption = u"Authentication";
  t.cx = 201;
  t.cy = 120;
  t.font = u"Tahoma";
  t.pointSize = 8;
  t.controls = {
      Control(Kind::Icon, kAuthIcon, u"", 7, 7, 21, 20),
      Control(Kind::Static, kIdStatic, u"Please type your user name and password", 36, 7, 158, 8),
      Control(Kind::Static, kLabelId, u"Object", 36, 22, 40, 8),
      Control(Kind::Static, kObjectId, u"", 80, 21, 114, 11, kFlagSunken),
      Control(Kind::Static, kIdStatic, u"Realm", 36, 38, 40, 8),
      Control(Kind::Static, kRealmId, u"", 80, 37, 114, 11, kFlagSunken),
      Control(Kind::Static, kIdStatic, u"User Name", 36, 55, 40, 8),
      Control(Kind::Edit, kUserId, u"", 80, 53, 114, 12),
      Control(Kind::Static, kIdStatic, u"Password", 36, 72, 40, 8),
      Control(Kind::Edit, kPasswordId, u"", 80, 70, 114, 12, kFlagPassword),
      Control(Kind::Button, kIdOk, u"OK", 88, 99, 50, 14, kFlagDefault),
      Control(Kind::Button, kIdCancel, u"Cancel", 144, 99, 50, 14),
  };
  return t;
}

// The caller fills label_, realm_ and object_ before RunModal, OnInitDialog puts them and any
// preset user name and password into the controls, and OnOK reads the two edits back.
class CDG_Authenticate final : public Dialog {
public:
  CDG_Authenticate() : Dialog(AuthenticateTemplate()) {}
  // User name and password are zeroed when the dialog leaves scope, which happens on each return
  // of sRequestAuthentication_GUI after the answers are copied out.
  ~CDG_Authenticate() override {
    Wipe(password_);
    Wipe(userName_);
  }

  std::u16string label_, password_, realm_, userName_, object_;

protected:
  bool OnInitDialog() override {
    SetWindowText(Item(kLabelId), label_);
    SetWindowText(Item(kRealmId), realm_);
    SetWindowText(Item(kObjectId), object_);
    SetWindowText(Item(kUserId), userName_);
    SetWindowText(Item(kPasswordId), password_);
    return true;
  }
  // Only OK reads the edits, so after Cancel userName_ and password_ keep what they held before
  // the dialog ran.
  void OnOK() override {
    userName_ = GetWindowText(Item(kUserId));
    password_ = GetWindowText(Item(kPasswordId));
    SetWindowText(Item(kPasswordId), u"");  // the window keeps no copy
    EndDialog(kIdOk);
  }
};

// One answer typed on the terminal: a line without its line end, cut at the
// first carriage return, bounded by the buffer.
void AskConsole(const char *prompt, char *buffer, int32_t size, bool hidden) {
  std::string line;
  // The read is bounded at size - 1, leaving one byte for the terminating zero: a 64-byte buffer
  // takes at most 63 characters.
  port::ReadStdLine(prompt, &line, static_cast<size_t>(size - 1), hidden);
  // A line read as "bob\r\n" keeps "bob"; a line with no line end is kept whole.
  size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  strcpy_GS(buffer, line.c_str(), size);
  // The line may hold a password, so it is zeroed as well.
  Wipe(line);
}

// ---------------------------------------------------------------- open or save
enum : int32_t { kDownloadTemplate = 18975, kFileNameId = 17454, kOpenId = 17924, kSaveId = 18127 };
enum : int32_t { kChoiceOpen = 0, kChoiceSave = 1, kChoiceCancel = 2 };

DialogTemplate OpenSaveTemplate() {
  DialogTemplate t;
  t.id = kDownloadTemplate;
  t.caption = u"File Download";
  t.cx = 228;
  t.cy = 111;
  t.font = u"MS Sans Serif";
  t.pointSize = 8;
  t.controls = {
      Control(Kind::Static, kIdStatic, u"File name:", 7, 10, 40, 8),
      Control(Kind::Static, kFileNameId, u"FileName", 50, 10, 171, 8),
      Control(Kind::Static, kIdStatic, u"Would you like to open the file or save it to your computer?", 7, 32, 214, 20),
      Control(Kind::Button, kOpenId, u"&Open", 20, 85, 58, 14),
      Control(Kind::Button, kSaveId, u"&Save", 85, 85, 58, 14, kFlagDefault),
      Control(Kind::Button, kIdCancel, u"Cancel", 150, 85, 58, 14),
  };
  return t;
}

// Both Open and Save end the dialog with kIdOk, so the answer is read from choice_, not from
// RunModal.
class CDG_OpenSaveDownloadFile final : public Dialog {
public:
  CDG_OpenSaveDownloadFile() : Dialog(OpenSaveTemplate()) {}

  std::u16string fileName_;
  // Stays kChoiceCancel unless Open or Save is clicked, so Cancel or closing the window reports 2.
  int32_t choice_ = kChoiceCancel;

protected:
  bool OnInitDialog() override {
    SetWindowText(Item(kFileNameId), fileName_);
    return true;
  }
  bool OnCommand(int32_t id, uint16_t code, Hwnd) override {
    // Only clicks of Open and Save are handled here; any other command, Cancel included, returns
    // false and leaves choice_ unchanged.
    if (code != kNotifyClicked || (id != kOpenId && id != kSaveId)) return false;
    choice_ = id == kOpenId ? kChoiceOpen : kChoiceSave;
    EndDialog(kIdOk);
    return true;
  }
};

}  // namespace

// Returns 0 when answers were written to user and password, and 1 when the dialog ended with
// anything but OK.
int16_t sRequestAuthentication_GUI(AP *ap, const char *label, const char *object, const char *realm, char *user,
                                   int32_t userSize, char *password, int32_t passwordSize) {
  TRACE_FRAME();
  Assert_SYS(label != nullptr && object != nullptr && realm != nullptr);
  Assert_SYS(user != nullptr && password != nullptr && userSize > 0 && passwordSize > 0);

  // With no main window and no active window the thread asks on the terminal, and that path
  // returns 0 even for empty answers.
  if (!pGetThreadMainWindow_GUI()) {
    printf_GS("\n\nPlease enter Authentication for Realm [%s] Object [%s].\n", realm, object);
    AskConsole("User Name:", user, userSize, false);
    AskConsole("Password:", password, passwordSize, true);
    return 0;
  }

  CDG_Authenticate dialog;
  dialog.label_ = FromUtf8(label);
  dialog.realm_ = FromUtf8(realm);
  dialog.object_ = FromUtf8(object);
  // Anything but OK (Cancel, a dialog ended by the program's quit) brings
  // no credentials.
  if (dialog.RunModal(pGetDialogParent_GUI(ap)) != kIdOk) return 1;
  w2strcpy_GS(user, dialog.userName_.c_str(), userSize);
  w2strcpy_GS(password, dialog.password_.c_str(), passwordSize);
  return 0;
}

int32_t sOpenSaveDownloadFile_GUI(const char *file, GUIWND parent) {
  TRACE_FRAME();
  Assert_SYS(file != nullptr);
  Assert_SYS(parent != 0);
  CDG_OpenSaveDownloadFile dialog;
  dialog.fileName_ = FromUtf8(file);
  dialog.RunModal(parent);
  return dialog.choice_ >= kChoiceOpen && dialog.choice_ <= kChoiceCancel ? dialog.choice_ : -1;
}
