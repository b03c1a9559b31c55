// Portability layer, user interface: the tree, the splitter and the
// virtual grid.
//
// Their content belongs to the window's owning thread, which publishes it
// whole as an immutable snapshot (SetTreeData, SetGridData); a back end
// shows the latest snapshot and never asks the owning thread anything while
// it draws.  A person's input comes back as messages to the dialog or
// window that holds the control, on its owning thread:
//   kMsgTreeSelect    posted: wParam the tree's id, lParam the node's index;
//   kMsgGridValidate  sent (the caller waits; a modal loop serves it):
//                     lParam points to a GridEdit, the answer is non-zero
//                     when the text may be stored;
//   kMsgGridStore     sent after a validation that passed; the answer is
//                     non-zero when the text was stored;
//   kMsgGridDblClick  posted: wParam the grid's id, lParam the cell packed
//                     as GridCellParam(row, column);
//   kMsgSplitterMoved posted: wParam the splitter's id, lParam the left
//                     pane's new width in pixels.
// kMsgGridFill is free for the owner's own use while it publishes a large
// grid in steps.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "port/ui/ui_types.h"

namespace port::ui {

constexpr uint32_t kMsgTreeSelect = kMsgUser + 0x300;
constexpr uint32_t kMsgGridValidate = kMsgUser + 0x301;
constexpr uint32_t kMsgGridStore = kMsgUser + 0x302;
constexpr uint32_t kMsgGridDblClick = kMsgUser + 0x303;
constexpr uint32_t kMsgGridFill = kMsgUser + 0x304;
constexpr uint32_t kMsgSplitterMoved = kMsgUser + 0x305;

// ---------------------------------------------------------------- tree
struct TreeNodeData {
  std::u16string text;
  int32_t image = -1;   // into TreeData::images, -1 none
  int32_t parent = -1;  // index of the parent node; -1 at the top
  bool expanded = false;
};
// Nodes come parents before children, siblings in order.
struct TreeData {
  std::vector<TreeNodeData> nodes;
  std::vector<std::shared_ptr<const Image>> images;  // 16 x 16
  int32_t selection = -1;
};
bool SetTreeData(Hwnd tree, std::shared_ptr<const TreeData> data);
std::shared_ptr<const TreeData> GetTreeData(Hwnd tree);
// Input: a person selects a node (any thread).
bool ClickTreeNode(Hwnd tree, int32_t index);

// ---------------------------------------------------------------- splitter
// A splitter holds two controls of its window side by side: SetSplitterPanes
// names them and the left one's width in pixels; the back end lays them out
// within the splitter's rectangle and lets a person move the bar.
bool SetSplitterPanes(Hwnd splitter, Hwnd left, Hwnd right, int32_t leftWidth);
bool GetSplitterPanes(Hwnd splitter, Hwnd *left, Hwnd *right, int32_t *leftWidth);
// Input (any thread): a person moved the bar, giving the left pane
// leftWidth pixels (kept within the splitter's width).  The back end shows
// it already; the owner learns it from kMsgSplitterMoved.  False for a
// splitter without panes.
bool MoveSplitter(Hwnd splitter, int32_t leftWidth);

// ---------------------------------------------------------------- grid
enum class CellKind : uint8_t {
  Header,      // a header cell: text
  Edit,        // text, edited in place unless read-only
  Choice,      // one of the choices, from a drop-down list
  IconHeader,  // a header with an image of the image list before its text
  Icon,        // an image of the image list before the text; never edited in place
  Bitmap,      // the cell's own bitmap before the text; never edited in place
};
struct GridCellData {
  std::u16string text;
  CellKind kind = CellKind::Edit;
  std::vector<std::u16string> choices;
  int32_t image = -1;  // Icon and IconHeader
  std::shared_ptr<const Image> bitmap;
  bool readOnly = false;
  bool hasBackground = false;
  uint32_t background = 0;  // 0x00BBGGRR
  std::u16string tooltip;
};
// rows x columns cells, the header row and column included (cell (0, 0) is
// the corner).  The owning thread may publish a large grid in steps: the
// rows below filledRows are not there yet and show as empty, read-only
// cells; each later snapshot of the same generation adds rows and shares
// the blocks before them.  A new generation is a new content.
constexpr int32_t kGridBlockRows = 256;
struct GridData {
  int32_t rows = 0, columns = 0;
  int32_t filledRows = 0;
  uint64_t generation = 0;
  // Rows in blocks of kGridBlockRows, each row's cells in column order.
  std::vector<std::shared_ptr<const std::vector<GridCellData>>> blocks;
  std::vector<std::shared_ptr<const Image>> images;
  std::vector<int32_t> columnWidths;  // pixels, one per column
  int32_t rowHeight = 21;
  bool readOnly = false;
  const GridCellData &At(int32_t row, int32_t column) const {
    static const GridCellData kMissing = [] {
      GridCellData missing;
      missing.readOnly = true;
      return missing;
    }();
    if (row < 0 || row >= filledRows || column < 0 || column >= columns) return kMissing;
    const auto &block = *blocks[static_cast<size_t>(row / kGridBlockRows)];
    return block[static_cast<size_t>(row % kGridBlockRows) * static_cast<size_t>(columns) + static_cast<size_t>(column)];
  }
};
bool SetGridData(Hwnd grid, std::shared_ptr<const GridData> data);
std::shared_ptr<const GridData> GetGridData(Hwnd grid);

struct GridEdit {
  int32_t id = 0;  // the grid's
  int32_t row = 0, column = 0;
  std::u16string text;
};
constexpr intptr_t GridCellParam(int32_t row, int32_t column) {
  return static_cast<intptr_t>((static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) |
                               static_cast<uint32_t>(column));
}
constexpr int32_t GridCellRow(intptr_t value) { return static_cast<int32_t>(static_cast<uint64_t>(value) >> 32); }
constexpr int32_t GridCellColumn(intptr_t value) { return static_cast<int32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFF); }

// Input (any thread but the owning one waits for its answer): a person
// typed text into a cell.  The owner validates it, then stores it; true
// when it was stored.  Read-only grids and cells, and cells that are not
// edited in place, refuse it without asking.
bool EditGridCell(Hwnd grid, int32_t row, int32_t column, std::u16string_view text);
// Input: a double click on a cell.
bool DoubleClickGridCell(Hwnd grid, int32_t row, int32_t column);

}  // namespace port::ui
