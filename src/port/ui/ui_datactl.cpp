// The published content of trees, splitters and grids.
#include "port/ui/ui_datactl.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "port/ui/ui_backend.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"

namespace port::ui {
namespace {

// The panes and left width last set by SetSplitterPanes or MoveSplitter.
struct Splitter {
  Hwnd left = 0, right = 0;
  int32_t leftWidth = 0;
};

// Guards the three maps; the back end is told of a change only after it is released.
std::mutex g_lock;
std::map<Hwnd, std::shared_ptr<const TreeData>> g_trees;
std::map<Hwnd, std::shared_ptr<const GridData>> g_grids;
std::map<Hwnd, Splitter> g_splitters;

// Forgets the content of controls that are gone (handles are never reused).
template <class Map>
void Prune(Map &map) {
  // Run on each publish, so entries of destroyed controls do not pile up.
  for (auto it = map.begin(); it != map.end();) it = IsWindow(it->first) ? std::next(it) : map.erase(it);
}

bool IsKind(Hwnd control, Kind kind, WindowState *state) {
  // Only a child control of the given kind passes; a top-level window of that kind fails.
  return GetWindowState(control, state) && state->kind == kind && state->parent != 0;
}

template <class Map, class Value>
bool Publish(Map &map, Hwnd control, Kind kind, Value value) {
  WindowState state;
  if (!IsKind(control, kind, &state)) return false;
  {
    std::lock_guard guard(g_lock);
    Prune(map);
    map[control] = std::move(value);
  }
  // Called outside g_lock: g_lock is not recursive, so a back end that reads the content back with
  // GetTreeData or GetGridData would otherwise block on itself. Index -1 tells it the whole
  // content changed.
  CurrentBackend().Changed(control, Change::Items, -1);
  return true;
}

template <class Map>
auto Read(Map &map, Hwnd control) -> typename Map::mapped_type {
  std::lock_guard guard(g_lock);
  auto found = map.find(control);
  return found == map.end() ? typename Map::mapped_type{} : found->second;
}

bool Editable(const GridData &data, int32_t row, int32_t column) {
  // Row 0 and column 0 are never editable; the cell must be inside the grid, and neither the grid
  // nor the cell read-only.
  if (data.readOnly || row <= 0 || column <= 0 || row >= data.rows || column >= data.columns) return false;
  const GridCellData &cell = data.At(row, column);
  return !cell.readOnly && (cell.kind == CellKind::Edit || cell.kind == CellKind::Choice);
}

}  // namespace

bool SetTreeData(Hwnd tree, std::shared_ptr<const TreeData> data) {
  return Publish(g_trees, tree, Kind::Tree, std::move(data));
}

std::shared_ptr<const TreeData> GetTreeData(Hwnd tree) { return Read(g_trees, tree); }

bool ClickTreeNode(Hwnd tree, int32_t index) {
  WindowState state;
  if (!IsKind(tree, Kind::Tree, &state)) return false;
  auto data = GetTreeData(tree);
  // The index must name a published node; the parent gets the control id and the index.
  if (!data || index < 0 || static_cast<size_t>(index) >= data->nodes.size()) return false;
  return PostMessage(state.parent, kMsgTreeSelect, static_cast<uintptr_t>(state.id), index);
}

bool SetSplitterPanes(Hwnd splitter, Hwnd left, Hwnd right, int32_t leftWidth) {
  return Publish(g_splitters, splitter, Kind::Splitter, Splitter{left, right, leftWidth});
}

bool GetSplitterPanes(Hwnd splitter, Hwnd *left, Hwnd *right, int32_t *leftWidth) {
  std::lock_guard guard(g_lock);
  auto found = g_splitters.find(splitter);
  if (found == g_splitters.end()) return false;
  *left = found->second.left;
  *right = found->second.right;
  *leftWidth = found->second.leftWidth;
  return true;
}

bool MoveSplitter(Hwnd splitter, int32_t leftWidth) {
  WindowState state;
  if (!IsKind(splitter, Kind::Splitter, &state)) return false;
  // The width is kept inside the splitter: e.g. 500 in a 300-wide splitter becomes 300, -5 becomes
  // 0; std::max keeps the upper bound at least 0 as std::clamp requires.
  leftWidth = std::clamp(leftWidth, 0, std::max(0, state.rect.Width()));
  {
    std::lock_guard guard(g_lock);
    auto found = g_splitters.find(splitter);
    if (found == g_splitters.end()) return false;
    found->second.leftWidth = leftWidth;
  }
  // The parent learns the clamped width, not the one asked for.
  return PostMessage(state.parent, kMsgSplitterMoved, static_cast<uintptr_t>(state.id), leftWidth);
}

bool SetGridData(Hwnd grid, std::shared_ptr<const GridData> data) {
  return Publish(g_grids, grid, Kind::Grid, std::move(data));
}

std::shared_ptr<const GridData> GetGridData(Hwnd grid) { return Read(g_grids, grid); }

bool EditGridCell(Hwnd grid, int32_t row, int32_t column, std::u16string_view text) {
  WindowState state;
  if (!IsKind(grid, Kind::Grid, &state)) return false;
  auto data = GetGridData(grid);
  if (!data || !Editable(*data, row, column)) return false;
  GridEdit edit{state.id, row, column, std::u16string(text)};
  // Points to the local `edit`, which lives only until this function returns.
  auto param = reinterpret_cast<intptr_t>(&edit);
  // A zero answer from the validation rejects the text and the store message is not sent.
  if (SendMessage(state.parent, kMsgGridValidate, static_cast<uintptr_t>(state.id), param) == 0) return false;
  return SendMessage(state.parent, kMsgGridStore, static_cast<uintptr_t>(state.id), param) != 0;
}

bool DoubleClickGridCell(Hwnd grid, int32_t row, int32_t column) {
  WindowState state;
  if (!IsKind(grid, Kind::Grid, &state)) return false;
  // The cell is not checked against the published grid; GridCellParam packs row and column into
  // the message's second parameter.
  return PostMessage(state.parent, kMsgGridDblClick, static_cast<uintptr_t>(state.id), GridCellParam(row, column));
}

}  // namespace port::ui
