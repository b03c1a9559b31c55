// The "Metadata Tool" dialog: a browser window over a working copy of a
// store, with OK, XML export, Cancel and Help buttons under it.
#include <memory>

#include "ap/ap.h"
#include "c_meta.h"
#include "gs/gs_filename.h"
#include "meta/meta.h"
#include "port/ui/ui_dialog.h"
#include "propctl.h"
#include "propview.h"
#include "sys/sys.h"
#include "xml/xml.h"

using namespace port::ui;

namespace {

// kIdOk and kIdCancel come from the dialog library; these ids name the template and the dialog's
// own controls.
enum : int32_t {
  kBrowserTemplate = 18858,
  kXmlId = 18134,
  kHelpId = 17594,
  kFrameId = 17121,
};
constexpr char kHelpTopic[] = "zovhelp/idtopics/id_meta_browser_topic.htm";
constexpr int32_t kMargin = 5;
constexpr int32_t kButtonBand = 25;

// Positions here are in dialog units. Layout moves the buttons to pixel places once the window
// exists and again on each resize.
DialogTemplate BrowserTemplate() {
  DialogTemplate t;
  t.id = kBrowserTemplate;
  t.caption = u"Metadata Tool";
  t.cx = 376;
  t.cy = 241;
  t.font = u"MS Sans Serif";
  t.pointSize = 8;
  t.controls = {
      Control(Kind::Button, kIdOk, u"Ok", 232, 230, 33, 10, kFlagDefault),
      Control(Kind::Button, kXmlId, u"XML", 269, 230, 33, 10),
      Control(Kind::Button, kIdCancel, u"Cancel", 305, 230, 33, 10),
      Control(Kind::Button, kHelpId, u"Help", 343, 230, 33, 10),
      Control(Kind::Static, kFrameId, u"", 227, 228, 149, 13, kFlagHidden),
  };
  AddBrowserControls_CMETA(&t);
  return t;
}

}  // namespace

// The places of the browser and the buttons in a client area of the given
// size: the browser 5 pixels in from the sides and the top and 25 from the
// bottom; the buttons, at their own widths, in one row 5 pixels under it.
BROWSERLAYOUT_CMETA LayoutBrowser_CMETA(const Rect &client, const int32_t buttonWidths[4]) {
  // Example: client 0,0,400,300 with every button 50 wide gives the browser 5,5,395,275. The
  // buttons run from 280 to 295 down and 5-55, 60-110, 115-165 and 170-220 across.
  BROWSERLAYOUT_CMETA layout;
  layout.browser = {client.left + kMargin, client.top + kMargin, client.right - kMargin, client.bottom - kButtonBand};
  int32_t left = client.left + kMargin;
  for (int32_t i = 0; i < 4; ++i) {
    layout.buttons[i] = {left, layout.browser.bottom + kMargin, left + buttonWidths[i], client.bottom - kMargin};
    left = layout.buttons[i].right + kMargin;
  }
  return layout;
}

// Holds the settings of one run. sRunTool fills the public fields before RunModal, and
// OnInitDialog hands them to the property window it creates.
class CDG_Browser final : public Dialog {
public:
  CDG_Browser() : Dialog(BrowserTemplate()) {}
  // sRunTool resets both pointers as well, so resetting them again here does nothing after a
  // completed run.
  ~CDG_Browser() override {
    // The view goes before the window model it shows.
    view_.reset();
    browser_.reset();
  }

  int16_t sRunTool(META *edited, int32_t root, uint16_t showSchema, uint16_t editable, uint16_t *cancelled,
                   uint32_t context, GUIWND parent);

  int32_t rootToken_ = -1;
  uint16_t showSchema_ = 0;
  uint16_t editable_ = 0;
  uint32_t context_ = 0;
  AP *ap_ = nullptr;
  MP *mp_ = nullptr;
  META *working_ = nullptr;

protected:
  bool OnInitDialog() override;
  // Only clicks on XML and Help are handled here; OK, Cancel and every other notification are left
  // to the base class.
  bool OnCommand(int32_t id, uint16_t code, Hwnd) override {
    if (code != kNotifyClicked) return false;
    if (id == kXmlId) {
      OnSave();
      return true;
    }
    if (id == kHelpId) {
      OnHelp();
      return true;
    }
    return false;
  }
  // F1 anywhere in the tool shows the same topic as the Help button.
  bool OnHelpInfo() override {
    OnHelp();
    return true;
  }

  // Once the view exists, sizing is handled entirely by Layout. Every other message goes to the
  // view, and the result stays 0 when the view leaves it unset.
  intptr_t OnMessage(const Message &message) override {
    intptr_t result = 0;
    if (message.message == kMsgSize && view_) {
      Layout();
      return 0;
    }
    if (view_) view_->Handle(message, &result);
    return result;
  }

private:
  void OnSave();
  void OnHelp() { ShowHelpTopic_GUI(ap_, HelpTopic_Container::Topic(kHelpTopic)); }
  void Layout();

  std::unique_ptr<CZovPropCtlWnd> browser_;
  std::unique_ptr<BrowserView_CMETA> view_;
};

// Builds the property window over the working copy with the settings that sRunTool stored and ties
// it to a view inside this dialog, then creates it. A failed create is reported, but the dialog
// still opens.
bool CDG_Browser::OnInitDialog() {
  browser_ = std::make_unique<CZovPropCtlWnd>();
  browser_->meta = working_;
  browser_->rootToken = rootToken_;
  browser_->showSchema = showSchema_;
  browser_->editable = editable_;
  view_ = std::make_unique<BrowserView_CMETA>(browser_.get(), Window());
  browser_->SetView(view_.get());
  browser_->SetWindow(view_->Window());
  if (!browser_->Create(ap_, Window(), context_)) {
    ErrorTool_GUI(Window());
  }
  view_->Publish();
  // A read-only run has Cancel disabled, so it ends through OK or by closing the window.
  EnableWindow(Item(kIdCancel), editable_ != 0);
  if (const ICON_GUI *icon = hLoadIcon_GUI(kIconMetadata_GUI))
    SetImage(Window(), std::make_shared<const Image>(icon->image));
  Layout();
  return true;
}

// The layout rectangle starts at 0,0 and has the window's full size; each button keeps its current
// width.
void CDG_Browser::Layout() {
  Rect window = GetWindowRect(Window());
  Rect client{0, 0, window.Width(), window.Height()};
  const int32_t ids[4] = {kIdOk, kXmlId, kIdCancel, kHelpId};
  int32_t widths[4];
  for (int32_t i = 0; i < 4; ++i) widths[i] = GetWindowRect(Item(ids[i])).Width();
  BROWSERLAYOUT_CMETA layout = LayoutBrowser_CMETA(client, widths);
  view_->Place(layout.browser);
  for (int32_t i = 0; i < 4; ++i) MoveWindow(Item(ids[i]), layout.buttons[i]);
}

// Asks for a file name, forces the xml extension and writes the working copy there, not the
// caller's store. A failure at any step after the file dialog is reported through the error tool.
void CDG_Browser::OnSave() {
  GUIWND parent = pGetThreadMainWindow_GUI();
  char chosen[1040] = "";
  int16_t form = 0;
  const char forms[] = {43, 0};
  if (sGeneralFileForm_GUI(ap_, "Meta File Name", forms, "", chosen, static_cast<int32_t>(sizeof chosen), 1,
                           HelpTopic_Container::None().Text(), &form, parent) != 0) {
    ErrorTool_GUI(Window());
    return;
  }
  char named[1040];
  bool written = false;
  if (sFileExt_GS(chosen, "xml", named, static_cast<int32_t>(sizeof named), 1) == 0) {
    if (XML *xml = hCreatFile_XML(ap_, named, 1)) {
      written = sWriteXMLEx_META(working_, xml) == 0;
      Destr_XML(xml);
    }
  }
  if (!written) ErrorTool_GUI(Window());
}

// Works on a copy so that Cancel leaves the caller's store untouched; the copy is written back
// only when the dialog ends with OK. A copy that cannot be made or written back returns 1.
int16_t CDG_Browser::sRunTool(META *edited, int32_t root, uint16_t showSchema, uint16_t editable, uint16_t *cancelled,
                              uint32_t context, GUIWND parent) {
  *cancelled = 0;
  AP *ap = hGethAP_META(edited);
  META *working = hCreat_META(ap);
  if (!working) return 1;
  if (sCopy_META(working, edited) != 0) {
    Destr_META(working);
    return 1;
  }
  rootToken_ = root;
  context_ = context;
  working_ = working;
  showSchema_ = showSchema;
  editable_ = editable;
  ap_ = ap;
  mp_ = ap ? ap->mp : nullptr;
  // Without a root and without the schema view, the best root class below the base is looked up.
  // When that still gives -1, or when the schema is shown, the base class is used.
  if (rootToken_ == -1 && !showSchema_) rootToken_ = hFindBestRootClass_META(working, working->tokens[kPdBase]);
  if (rootToken_ == -1) rootToken_ = working->tokens[kPdBase];
  int16_t status = 0;
  if (RunModal(parent) != kIdOk) {  // cancelled, closed, or the loop ended
    *cancelled = 1;
  } else if (sCopy_META(edited, working) != 0) {
    status = 1;
  }
  // The window and the objects that point into the working copy go before the copy itself is
  // destroyed.
  Destroy();
  view_.reset();
  browser_.reset();
  Destr_META(working);
  working_ = nullptr;
  return status;
}

int16_t C_META_Tool(META *meta, int32_t root, GUIWND parent, uint16_t showSchema, uint16_t editable,
                    uint16_t *cancelled, uint32_t context) {
  TRACE_FRAME();
  // Unlike the script runner, the tool requires a parent window.
  Assert_SYS(meta != nullptr && parent != 0 && cancelled != nullptr);
  CDG_Browser dialog;
  return dialog.sRunTool(meta, root, showSchema, editable, cancelled, context, parent);
}
