// The browser window on the user-interface layer: a tree and the property
// grid side by side in a splitter, controls of the dialog that holds them.
// The view publishes the window model's tree and the grid's cells to the
// controls, and hands the controls' input (selections, edits, double
// clicks) back to the model on the owning thread.
#pragma once
#include <cstdint>
#include <vector>

#include "port/ui/ui_datactl.h"
#include "port/ui/ui_dialog.h"
#include "propctl.h"

// The controls of a browser window, in a dialog's template.
constexpr int32_t kTreeId_CMETA = 18681;
constexpr int32_t kGridId_CMETA = 17548;
constexpr int32_t kSplitterId_CMETA = 60911;
// Appends them to a template (their places are set by BrowserView_CMETA::Place).
void AddBrowserControls_CMETA(port::ui::DialogTemplate *dialog);

// The places of a Metadata Tool's browser and of its four buttons (Ok, XML,
// Cancel, Help) in a client area.
struct BROWSERLAYOUT_CMETA {
  port::ui::Rect browser;
  port::ui::Rect buttons[4];
};
BROWSERLAYOUT_CMETA LayoutBrowser_CMETA(const port::ui::Rect &client, const int32_t buttonWidths[4]);

class BrowserView_CMETA final : public PropCtlView {
public:
  // The view of model in the browser controls of dialog.
  BrowserView_CMETA(CZovPropCtlWnd *model, port::ui::Hwnd dialog);
  GUIWND Window() const { return splitter_; }
  // Gives the splitter its rectangle: the tree one third of its width the
  // first time, afterwards the width the person gave it by moving the bar
  // (at most the whole rectangle); the grid the rest.
  void Place(const port::ui::Rect &rect);
  // Publishes the tree and the grid as they are now.
  void Publish();
  // Serves a message of the browser controls; false for any other.
  bool Handle(const port::ui::Message &message, intptr_t *result);

  void TreeChanged() override;
  void GridChanged() override;
  void EditableChanged(bool editable) override;

  // The whole grid snapshot of the model (for tests and measurements).
  static std::shared_ptr<const port::ui::GridData> GridSnapshot(CZovPropCtlWnd *model);

private:
  // Publishes the next rows of a grid shown in steps.
  void GrowGrid();
  // The panes of the splitter's rectangle with the tree leftWidth wide.
  void PlacePanes(const port::ui::Rect &rect, int32_t leftWidth);

  CZovPropCtlWnd *model_;
  uint64_t generation_ = 0;
  std::shared_ptr<port::ui::GridData> growing_;
  int32_t treeWidth_ = -1;  // -1 until the first Place
  port::ui::Hwnd dialog_, tree_, grid_, splitter_;
  std::vector<int32_t> nodeItems_;  // the model's tree item of each published node
};
