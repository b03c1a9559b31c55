// zovutil: the GUI helper library's face to its host program and to the
// platform code that must not depend on the user interface.  Windows are the
// user-interface layer's handles (port/ui); every text is UTF-8.
#pragma once
#include <cstdint>
#include <string>

#include "port/ui/ui_types.h"
#include "sys/sys.h"

struct AP;
using GUIWND = port::ui::Hwnd;  // 0 is no window

// ================================================================ attach
// The attach entry of the GUI helper library, called by the host with the
// same reasons and in the same places as sProcessAttach_SYS: process attach
// (kAttachProcess_SYS) registers the library's object-type function table
// with the static module registry and hands the platform the GUI call-back
// table and the abnormal-exit box; process detach (kDetachProcess_SYS)
// unregisters the table; thread attach and detach do nothing.  The module
// handle and the third argument are not used.  Always returns 1.
int32_t sProcessAttach_GUI(void *module, int32_t reason, int32_t reserved);

// The object-type function table, as registered (module identifier 0); it
// ends with a row whose name is null.
const StaticLinkEntry *pObjectTypeTable_GUI();

// The functions of one object type, in table order; a null entry is a
// function the type lacks.
struct ObjectTypeFunctions_GUI {
  const char *type;  // "IPJ", "META", ...
  void (*hCreatS)();
  void (*sSerial)();
  void (*Destr)();
  void (*sCopy)();
  void (*hCreat)();
  void (*fTestHandle)();
  void (*sGenDisplayText)();
  void (*sGenImage)();
  void (*sActivate)();
};
// Appends the decorated records ("@" name "@" argument bytes) of the types,
// in the order given, to table (names are kept in names, which must outlive
// the table) and then the end row.
void BuildObjectTypeTable_GUI(const ObjectTypeFunctions_GUI *types, int32_t count, std::string *names,
                              StaticLinkEntry *table, int32_t tableSize);

// ================================================================ call-backs and parents
// Whatever server (URL) and purpose the platform asks about: allowed (1).
int16_t bAuthorizeCom_GUI(AP *ap, const char *url, const char *purpose);
// The communication time-out of the library's progress and download code:
// milliseconds above 0 set it, anything else sets 30000; the previous value
// is returned.
int32_t SetCommTimeout_GUI(int32_t milliseconds);
int32_t lGetCommTimeout_GUI();

// The window to own the library's dialogs and boxes: the last active pop-up
// of the calling thread's main window, else that window; 0 when the thread
// has none.  The argument is not used.
GUIWND pGetDialogParent_GUI(AP *ap);
// The calling thread's main window: the application's main window on the
// thread that owns it, the window set for the thread (threads the library
// starts inherit the application's), else the thread's active window.
GUIWND pGetThreadMainWindow_GUI();
void SetThreadMainWindow_GUI(GUIWND window);

// ================================================================ messages and error boxes
// Shows every record of the calling thread's error stack in a box of its
// own, in turn, and leaves the stack empty.  Nothing without an application
// object.
void ErrorTool_GUI(GUIWND parent);
// Normalises white space in place: the buffer is cut at size - 1 bytes;
// blanks, tabs and line feeds at the start go, later runs become one blank.
void ProcessStringGUI(char *text, int32_t size);
// A box with an OK button owned by pGetDialogParent_GUI; nothing when there
// is no parent.
void DisplayMessage_GUI(AP *ap, const char *text, const char *caption);
// The same with a message-box style; the button that closed it (kIdOk,
// kIdYes, ...), 0 when nothing was shown.
int32_t iDisplayMessage_GUI(AP *ap, const char *text, const char *caption, int32_t style);

// ================================================================ prompts
// Credentials for label ("Server", "Proxy"), object and realm: 0 with the
// user name and password in the buffers, 1 when the user cancelled.  Asked
// on the terminal when the calling thread has no main window (the password
// is not echoed).
int16_t sRequestAuthentication_GUI(AP *ap, const char *label, const char *object, const char *realm, char *user,
                                   int32_t userSize, char *password, int32_t passwordSize);
// Asks whether to open or save a downloaded file: 0 open, 1 save, 2 cancel,
// -1 when the dialog could not be made.
int32_t sOpenSaveDownloadFile_GUI(const char *file, GUIWND parent);

// ================================================================ help
class HelpTopic_Container {
public:
  explicit HelpTopic_Container(const char *text);
  static HelpTopic_Container Topic(const char *text);
  static HelpTopic_Container None();
  const std::string &Text() const { return topic_; }

private:
  std::string topic_;
};
// Opens a help reference: a topic holding "::" as it is, else the help file
// of the settings ("Help File" of "Help Settings") + "::/" + the topic.
// Nothing when the setting has no value.
void ShowHelpTopic_GUI(AP *ap, HelpTopic_Container topic);
// Where references go: the desktop's opener unless replaced (tests, hosts
// with a viewer of their own); null restores it.
using HELPVIEWER_GUI = void (*)(const std::u16string &reference);
void SetHelpViewer_GUI(HELPVIEWER_GUI viewer);

// ================================================================ settings
// The settings the library reads ("DRAVIK.ERROR_LEVEL", "Help Settings/Help
// File") come from the application's settings store.  Until it answers them
// they read as unset; tests and hosts may answer them here (null restores
// the store).  A reader returns true and fills value when it has the key.
using SETTINGREADER_GUI = bool (*)(const char *key, char *value, int32_t size);
void SetSettingReader_GUI(SETTINGREADER_GUI reader);
// The value of a setting, true when it has one.
bool bReadSetting_GUI(AP *ap, const char *key, char *value, int32_t size);
