/*
 * Publishes a property model's tree and grid cells to a tree, a grid and a splitter control in a
 * dialog, and passes those controls' messages back to the model. The tree is flattened into a node
 * list with parent indices, and nodeItems_ maps each list index back to the model's item so that
 * selections can be translated. Grid cells are copied into snapshots made of row blocks.
 * GridChanged publishes the first block at once and posts kMsgGridFill; that message makes
 * GrowGrid add more blocks to a copy that shares the blocks already built. A generation counter
 * makes fill messages left over from an older snapshot do nothing.
 */
#include "propview.h"

#include <algorithm>
#include <climits>
#include <functional>

#include "cellctl.h"
#include "port/ui/ui_queue.h"
#include "sys/sys.h"

using namespace port::ui;

namespace {

// Wraps the icon's image in a shared Image; a null icon gives a null picture, which callers store
// as it is.
std::shared_ptr<const Image> ImageOf(const ICON_GUI *icon) {
  if (!icon) return nullptr;
  return std::make_shared<const Image>(icon->image);
}

// Maps a cell's control code to the kind the grid control draws; any code not listed here becomes
// an editable text cell.
CellKind KindOf(int32_t control) {
  switch (control) {
    case kCtlHeader_CMETA: return CellKind::Header;
    case kCtlDropDownList_CMETA: return CellKind::Choice;
    case kCtlIconHeader_CMETA: return CellKind::IconHeader;
    case kCtlIconEdit_CMETA: return CellKind::Icon;
    case kCtlBitmapEdit_CMETA: return CellKind::Bitmap;
    default: return CellKind::Edit;
  }
}

// Reads a user attribute as a non-negative decimal number. A missing attribute or any non-digit
// character gives fallback, and an empty value gives 0. For example, u"42" yields 4*10+2 = 42, and
// u"4a" yields fallback.
int32_t Number(const CELLSTYLE_CMETA &style, int32_t attribute, int32_t fallback) {
  auto found = style.user.find(attribute);
  if (found == style.user.end()) return fallback;
  int32_t value = 0;
  for (char16_t c : found->second) {
    if (c < u'0' || c > u'9') return fallback;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Splits a newline-terminated list into its entries: u"a\nb\n" gives {a, b}. Text after the last
// newline is not taken, so u"a\nb" gives only {a}.
std::vector<std::u16string> Choices(const std::u16string &list) {
  std::vector<std::u16string> choices;
  size_t start = 0;
  for (size_t end; (end = list.find(u'\n', start)) != std::u16string::npos; start = end + 1)
    choices.push_back(list.substr(start, end - start));
  return choices;
}

// System colour 11, the inactive border, in the classic scheme.
constexpr uint32_t kInactiveBorder = 0x00D4D0C8;

}  // namespace

// The controls get placeholder rectangles here, and Place moves them to their real positions.
// Handle checks each message's wParam against these ids.
void AddBrowserControls_CMETA(DialogTemplate *dialog) {
  dialog->controls.push_back(Control(Kind::Tree, kTreeId_CMETA, u"", 0, 0, 10, 10));
  dialog->controls.push_back(Control(Kind::Grid, kGridId_CMETA, u"", 10, 0, 10, 10));
  dialog->controls.push_back(Control(Kind::Splitter, kSplitterId_CMETA, u"", 0, 0, 20, 10));
}

// Looks the three child controls up by id, so the dialog must already hold the controls that
// AddBrowserControls_CMETA adds.
BrowserView_CMETA::BrowserView_CMETA(CZovPropCtlWnd *model, Hwnd dialog)
    : model_(model),
      dialog_(dialog),
      tree_(DialogItem(dialog, kTreeId_CMETA)),
      grid_(DialogItem(dialog, kGridId_CMETA)),
      splitter_(DialogItem(dialog, kSplitterId_CMETA)) {}

void BrowserView_CMETA::Place(const Rect &rect) {
  if (treeWidth_ < 0) treeWidth_ = rect.Width() / 3;  // the tree's pane: one third
  MoveWindow(splitter_, rect);
  // The stored width is clamped to the rectangle. A 500-wide tree in a 300-wide rectangle gets 300
  // and the grid gets 0, while treeWidth_ keeps 500 for a later, wider rectangle.
  PlacePanes(rect, std::clamp(treeWidth_, 0, std::max(0, rect.Width())));
}

// The grid model's client width is updated before GridChanged, so the new snapshot uses the new
// pane width.
void BrowserView_CMETA::PlacePanes(const Rect &rect, int32_t left) {
  MoveWindow(tree_, Rect{rect.left, rect.top, rect.left + left, rect.bottom});
  MoveWindow(grid_, Rect{rect.left + left, rect.top, rect.right, rect.bottom});
  SetSplitterPanes(splitter_, tree_, grid_, left);
  model_->grid.clientWidth = rect.Width() - left;
  GridChanged();
}

// EditableChanged republishes the grid as well, so the grid is published twice here.
void BrowserView_CMETA::Publish() {
  TreeChanged();
  GridChanged();
  EditableChanged(model_->editable != 0);
}

// Rebuilds the node list with a depth-first walk from the model's root; each node records its
// parent's index in the list, and the root records -1.
void BrowserView_CMETA::TreeChanged() {
  auto data = std::make_shared<TreeData>();
  // Cleared on every rebuild so that index i in kMsgTreeSelect always refers to the node list just
  // published.
  nodeItems_.clear();
  // The five tree icons are loaded on each rebuild; a node's image is an index into this list.
  for (int32_t image = 0; image < 5; ++image) data->images.push_back(ImageOf(hLoadIcon_GUI(kTreeIcons_CMETA[image])));
  std::function<void(int32_t, int32_t)> add = [&](int32_t item, int32_t parent) {
    const TREEITEM_CMETA *node = model_->TreeItem(item);
    // A missing item ends its branch without adding a node.
    if (!node) return;
    int32_t index = static_cast<int32_t>(data->nodes.size());
    data->nodes.push_back(TreeNodeData{node->text, node->image, parent, node->expanded});
    nodeItems_.push_back(item);
    // The selection is the list index of the model's selected item; if the walk never reaches that
    // item, the snapshot keeps its default selection.
    if (item == model_->SelectedTreeItem()) data->selection = index;
    for (int32_t child : node->children) add(child, index);
  };
  add(model_->TreeRoot(), -1);
  SetTreeData(tree_, std::move(data));
}

namespace {

// The picture a bitmap cell shows: the value's bitmap with its mask as
// alpha, cut to the largest bitmap a cell shows from its top-left corner.
std::shared_ptr<const Image> CellBitmap(CZovPropCtlWnd *model, int32_t data) {
  // A negative token, which is Number's fallback, means the cell has no bitmap.
  if (data < 0) return nullptr;
  IMAGE_GUI image;
  char text[1040];
  // Any nonzero load status leaves the cell without a picture.
  if (model->LoadImage(data, &image, text) != 0) return nullptr;
  std::shared_ptr<const Image> picture = BitmapPicture_CMETA(image.bitmap, image.mask);
  SIZE_CMETA size = BitmapChildSize_CMETA(picture.get());
  // A null picture, or one already the size of the cell, is returned as it is. Any other picture
  // is drawn from its top-left corner onto an all-zero BGRA image of the cell's size.
  if (!picture || (size.cx == picture->width && size.cy == picture->height)) return picture;
  auto cut = std::make_shared<Image>();
  cut->width = size.cx;
  cut->height = size.cy;
  cut->bgra.assign(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * 4, 0);
  DrawImage_CMETA(cut.get(), 0, 0, size.cx, size.cy, *picture);
  return cut;
}

// One cell of the snapshot, from the grid's style of it.
void FillCell(CZovPropCtlWnd *model, int32_t r, int32_t c, GridCellData *cell) {
  CZovPropertyWnd &grid = model->grid;
  CELLSTYLE_CMETA style;
  // A cell with no style becomes an empty read-only cell, and a header cell when it is in row 0 or
  // column 0.
  if (!grid.GetStyleRowCol(r, c, &style, 0, 0)) {
    cell->kind = r == 0 || c == 0 ? CellKind::Header : CellKind::Edit;
    cell->readOnly = true;
    return;
  }
  cell->text = std::move(style.value);
  cell->kind = KindOf(style.control);
  // Row 0 and column 0 are the headers and are never editable.
  cell->readOnly = style.readOnly || r == 0 || c == 0;
  if (style.hasBackground) {
    cell->hasBackground = true;
    cell->background = style.background;
  } else if (style.systemBackground == kSysColorInactiveBorder_CMETA) {
    cell->hasBackground = true;
    cell->background = kInactiveBorder;
  }
  if (cell->kind == CellKind::Choice) cell->choices = Choices(style.choiceList);
  // The value is an index into the snapshot's image list, or -1 when the attribute is missing or
  // not a number.
  if (cell->kind == CellKind::Icon) cell->image = Number(style, kUaIconEdit_CMETA, -1);
  if (cell->kind == CellKind::IconHeader) cell->image = Number(style, kUaIconHeader_CMETA, -1);
  if (cell->kind == CellKind::Bitmap) cell->bitmap = CellBitmap(model, Number(style, kUaBitmapToken_CMETA, -1));
  auto tip = style.user.find(kUaTooltip_CMETA);
  if (tip != style.user.end()) cell->tooltip = tip->second;
}

// The snapshot's frame: counts, images and sizes, no rows yet.
std::shared_ptr<GridData> Frame(CZovPropCtlWnd *model, uint64_t generation) {
  CZovPropertyWnd &grid = model->grid;
  auto data = std::make_shared<GridData>();
  // The counts add the header row and column: a grid with 3 rows and 2 columns gives a 4 by 3
  // snapshot.
  data->rows = grid.GetRowCount() + 1;
  data->columns = grid.GetColCount() + 1;
  data->generation = generation;
  data->readOnly = grid.readOnly;
  // Every row uses one height, read from row 1.
  data->rowHeight = grid.GetRowHeight(1);
  for (int32_t i = 0; i < model->imageCount; ++i) data->images.push_back(ImageOf(model->imageIcons[i]));
  for (int32_t c = 0; c < data->columns; ++c) data->columnWidths.push_back(grid.GetColWidth(c));
  return data;
}

// Adds up to `blocks` blocks of rows to the snapshot.
void AddBlocks(CZovPropCtlWnd *model, GridData *data, int32_t blocks) {
  // The loop stops once every row is filled, so a count of INT32_MAX blocks fills all of the
  // remaining rows.
  for (int32_t b = 0; b < blocks && data->filledRows < data->rows; ++b) {
    auto block = std::make_shared<std::vector<GridCellData>>();
    int32_t first = data->filledRows;
    int32_t last = std::min(data->rows, first + kGridBlockRows);
    // Cells are stored row by row. With 25 rows and blocks of 10 rows, the third block covers rows
    // 20 to 24 and holds 5*columns cells.
    block->resize(static_cast<size_t>(last - first) * static_cast<size_t>(data->columns));
    for (int32_t r = first; r < last; ++r)
      for (int32_t c = 0; c < data->columns; ++c)
        FillCell(model, r, c,
                 &(*block)[static_cast<size_t>(r - first) * static_cast<size_t>(data->columns) + static_cast<size_t>(c)]);
    data->blocks.push_back(std::move(block));
    // The next call continues from filledRows, and readers use it to tell how many rows the blocks
    // hold.
    data->filledRows = last;
  }
}

// Rows published at once, and at each later step.
constexpr int32_t kFirstBlocks = 1;
constexpr int32_t kStepBlocks = 8;

}  // namespace

// Builds every block at once, with generation 0, and leaves the view's own state untouched.
std::shared_ptr<const GridData> BrowserView_CMETA::GridSnapshot(CZovPropCtlWnd *model) {
  std::shared_ptr<GridData> data = Frame(model, 0);
  AddBlocks(model, data.get(), INT32_MAX);
  return data;
}

// The first rows at once, for the first frame; the others in steps while
// the window's thread has nothing else to do.
void BrowserView_CMETA::GridChanged() {
  // A new generation makes the fill messages still pending for the previous snapshot stale.
  ++generation_;
  std::shared_ptr<GridData> data = Frame(model_, generation_);
  AddBlocks(model_, data.get(), kFirstBlocks);
  growing_ = data;
  SetGridData(grid_, data);
  // More rows are requested only while the snapshot is partly filled; the message carries the
  // generation it belongs to.
  if (data->filledRows < data->rows) PostMessage(dialog_, kMsgGridFill, static_cast<uintptr_t>(generation_), 0);
}

void BrowserView_CMETA::GrowGrid() {
  // Nothing is done once the snapshot is full, which ends the chain of fill messages.
  if (!growing_ || growing_->filledRows >= growing_->rows) return;
  // The snapshot already published is left unchanged; a copy receives the new blocks and replaces
  // it.
  auto data = std::make_shared<GridData>(*growing_);  // shares the blocks made so far
  AddBlocks(model_, data.get(), kStepBlocks);
  growing_ = data;
  SetGridData(grid_, data);
  if (data->filledRows < data->rows) PostMessage(dialog_, kMsgGridFill, static_cast<uintptr_t>(generation_), 0);
}

// The flag itself is not used, because the grid's readOnly value is read into the next snapshot
// anyway.
void BrowserView_CMETA::EditableChanged(bool) { GridChanged(); }

bool BrowserView_CMETA::Handle(const Message &message, intptr_t *result) {
  *result = 0;
  switch (message.message) {
    case kMsgTreeSelect: {
      // Messages from other controls are left to the caller.
      if (static_cast<int32_t>(message.wParam) != kTreeId_CMETA) return false;
      int32_t index = static_cast<int32_t>(message.lParam);
      // An index outside the last published list is ignored, but the message still counts as
      // handled.
      if (index >= 0 && static_cast<size_t>(index) < nodeItems_.size())
        model_->SelectTreeItem(nodeItems_[static_cast<size_t>(index)]);
      return true;
    }
    case kMsgGridValidate:
    case kMsgGridStore: {
      if (static_cast<int32_t>(message.wParam) != kGridId_CMETA) return false;
      const auto *edit = reinterpret_cast<const GridEdit *>(message.lParam);
      if (message.message == kMsgGridValidate) {
        *result = model_->grid.OnValidateCell(edit->row, edit->column, edit->text) ? 1 : 0;
        return true;
      }
      CELLSTYLE_CMETA before;
      // Read before the store: whether the cell was a plain edit and what its old text was, both
      // of which are passed to OnEndEditing.
      bool standard = model_->grid.GetStyleRowCol(edit->row, edit->column, &before, 0, 0) &&
                      before.control == kCtlEdit_CMETA;
      CELLSTYLE_CMETA style;
      style.value = edit->text;
      // Only the value is set, on an otherwise default style.
      bool stored = model_->grid.StoreStyleRowCol(edit->row, edit->column, style, 0, 0);
      if (stored) model_->grid.OnEndEditing(edit->row, edit->column, standard, before.value != edit->text);
      // The grid is republished whether or not the store succeeded, so the control shows the
      // model's current value.
      GridChanged();
      *result = stored ? 1 : 0;
      return true;
    }
    case kMsgGridFill:
      // A fill message from an older generation is taken without doing any work.
      if (message.wParam == static_cast<uintptr_t>(generation_)) GrowGrid();
      return true;
    case kMsgSplitterMoved:
      if (static_cast<int32_t>(message.wParam) != kSplitterId_CMETA) return false;
      // The person's width stays through later resizes; the grid's last
      // column follows its pane.
      treeWidth_ = static_cast<int32_t>(message.lParam);
      // Lays the panes out again inside the splitter's current rectangle, with the same clamp that
      // Place uses.
      PlacePanes(GetWindowRect(splitter_), std::clamp(treeWidth_, 0, std::max(0, GetWindowRect(splitter_).Width())));
      return true;
    case kMsgGridDblClick:
      if (static_cast<int32_t>(message.wParam) != kGridId_CMETA) return false;
      // lParam packs the cell's row and column, which GridCellRow and GridCellColumn unpack.
      model_->grid.OnLButtonDblClkRowCol(GridCellRow(message.lParam), GridCellColumn(message.lParam));
      return true;
    default:
      return false;
  }
}
