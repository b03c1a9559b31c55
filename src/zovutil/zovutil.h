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
// function the type lacks.  The metadata store calls each through its
// slot's pointer type (meta.h), so an entry is made with SlotEntry_META
// from a function of exactly that type, or with SlotAdapter_META from a
// typed one; both refuse anything else at compile time.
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
// Libraries above this one hand in the functions they build for a type of
// the table ("IPJ", "ITR", "DSEL", "DOCU", "ID", "META", "PPLY", "PIC",
// "PRINTER"; any other is a fatal assertion): the non-null ones replace the
// type's, and a type not yet in the table joins it at its place.  Called at
// start-up, before process attach registers the table.
void SetObjectTypeFunctions_GUI(const ObjectTypeFunctions_GUI &functions);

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

// ---------------------------------------------------------------- file dialogs
// A file dialog's request and answer.
struct OPENFILENAME_GUI;
using FILEHOOK_GUI = intptr_t (*)(GUIWND window, uint32_t message, uintptr_t word, intptr_t value);
struct OPENFILENAME_GUI {
  uint32_t structSize = 88;
  GUIWND owner = 0;
  const char16_t *filter = nullptr;  // description and pattern pairs, each zero-ended; an empty text ends them
  uint32_t filterIndex = 0;          // in: 0 or the 1-based pair; out: the pair chosen
  char16_t *file = nullptr;          // in: the initial name; out: the answer
  uint32_t maxFile = 0;              // characters of file
  const char16_t *title = nullptr;
  uint32_t flags = 0;
  const char16_t *defExt = nullptr;  // added to a name without an extension
  const char16_t *initialDir = nullptr;
  FILEHOOK_GUI hook = nullptr;
  intptr_t custData = 0;
};
// Flags of the record that change what the dialog does.
constexpr uint32_t kOfnAllowMultiSelect_GUI = 0x200;
constexpr uint32_t kOfnShowHelp_GUI = 0x10;
constexpr uint32_t kOfnEnableHook_GUI = 0x20;
// What the hook receives for the help button: message 0x4E with a pointer to
// this in its value.
constexpr uint32_t kMsgNotify_GUI = 0x4E;
constexpr int32_t kCdnHelp_GUI = -605;
struct OFNOTIFY_GUI {
  int32_t code;
  OPENFILENAME_GUI *record;
};

// Runs the save dialog when save is set, else the open dialog: 0 when the
// user confirmed, 1 otherwise.  The answer is one full path, or with
// multiple selection of several files the folder and then each name, all
// zero-ended, with one more zero at the end.
int16_t sGetOpenSave(OPENFILENAME_GUI *record, int16_t save);
// Tests replace the dialog (null restores it).
using OPENSAVERUNNER_GUI = int16_t (*)(OPENFILENAME_GUI *record, int16_t save);
void SetOpenSaveRunner_GUI(OPENSAVERUNNER_GUI runner);
// The file dialog's hook: the help button shows the record's help topic.
intptr_t HelpFileHook(GUIWND window, uint32_t message, uintptr_t word, intptr_t value);

// The open or save prompt over the platform's file forms (numbers 1 to 69,
// a zero-ended list of bytes): 0 with the chosen file (with multiple
// selection the first one's full path, then ";" and each further name) in
// result, 1 when nothing was chosen.  chosenForm, when given, receives the
// 0-based position of the chosen form in the list.
int16_t sGeneralFileFormExt_GUI(AP *ap, const char *title, const char *forms, const char *initial, char *result,
                                int32_t size, int16_t save, std::string helpTopic, int16_t *chosenForm,
                                int16_t multiple, GUIWND parent);
int16_t sGeneralFileForm_GUI(AP *ap, const char *title, const char *forms, const char *initial, char *result,
                             int32_t size, int16_t save, std::string helpTopic, int16_t *chosenForm, GUIWND parent);
// One file form: description, pattern, default extension and folder kind;
// null for a number outside 1 to 69.
struct FILEFORM_GUI {
  const char *description, *pattern, *extension;
  int32_t folderKind;
};
const FILEFORM_GUI *pFileForm_GUI(int32_t number);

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
// File") come from the application's settings store: "GROUP.NAME" keys from
// its parameter store, other keys read as unset.  Tests and hosts may answer
// them here (null restores the store).  A reader returns true and fills
// value when it has the key.
using SETTINGREADER_GUI = bool (*)(const char *key, char *value, int32_t size);
void SetSettingReader_GUI(SETTINGREADER_GUI reader);
// The value of a setting, true when it has one.
bool bReadSetting_GUI(AP *ap, const char *key, char *value, int32_t size);

// ================================================================ progress thread
// The progress thread: a thread of the library's own with the progress
// dialog and the process-wide progress server.  Init returns once it is
// ready; Term stops it.  Enable switches the display on (1) or off (0).
void InitProgThread_GUI(AP *ap);
void TermProgThread_GUI();
void EnableProgThread_GUI(int16_t enable);
int16_t bProgThreadStarted_GUI();
// Starts the thread and installs the progress call-backs below as the
// calling thread's progress host, the application object their user.
void InitAppProg_GUI(AP *ap);
// Gives the application its own progress host back (when ap is given) and
// stops the thread.
void TermAppProg_GUI(AP *ap);
// Ends all progress at once: the nesting goes to 0 and the display off.
void ResetAppProg_GUI();
int32_t lProgNesting_GUI();
// The rectangle the dialog is centred on after a switch on: the calling
// thread's active window then, else the screen.
void SetProgAppRect_GUI(const port::ui::Rect &rect);

// The progress call-backs; user is the application object, depth the index
// of the reporting function's trace frame (-1: the nearest progress object).
int16_t Thread_sProgress_AP(void *user, int16_t on);
void Thread_ProgName_AP(void *user, int32_t depth, const char *name, int16_t mode);
void Thread_ProgUpdate_AP(void *user, int32_t depth, int16_t percent);
void Thread_ProgUpdateL_AP(void *user, int32_t depth, int32_t count, int32_t total);
int16_t Thread_CheckStop_AP(void *user, int32_t depth);
void Thread_StartCommunication_GUI(void *user, int32_t depth, void *object, void (*abort)(void *object));
void Thread_EndCommunication_GUI(void *user, int32_t depth, int32_t bytes);

// ================================================================ downloads
// Downloads an http URL into a new file (both UTF-8): 0 on success, 1 on
// failure with the records on the calling thread's error stack and no file
// left behind.  The fourth argument is not used; noCache asks the server and
// the proxies not to answer from a cache.
int16_t sDownloadHTTP_GUI(AP *ap, const char *url, const char *file, int32_t reserved, int16_t noCache);
