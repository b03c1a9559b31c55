// Portability layer, user interface: the Qt back end's shared library.
//
// The Qt back end (ui_qt.cpp, ui_qtview.cpp) and the toolkit it needs are
// a library of their own, loaded only when a program chooses Qt, so that a
// program on the console or headless back end never maps a toolkit library.
// The library is one file of a fixed name in the program's own folder
// (QtModulePath), never a name searched on a library path.  It calls the window model of the
// program that loads it (which exports its symbols) and hands over one table,
// the answer of its one C entry point kQtModuleEntry.
//
// Loading takes the standard safe form: the program's folder and the file
// must belong to the user or to root and be writable by nobody else, the
// file is opened without following a link, checked on the open descriptor
// and loaded through that same descriptor, so that what was checked is
// what runs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "port/ui/ui_backend.h"
#include "port/ui/ui_qt.h"

namespace port::ui {

// Changes whenever the table, or a type the two sides share, changes.
constexpr uint32_t kQtModuleVersion = 4;

struct QtModuleTable {
  uint32_t size = sizeof(QtModuleTable);
  uint32_t version = kQtModuleVersion;
  // Runs the toolkit on the calling (first) thread and `logicMain` beside
  // it, with the Qt back end in use meanwhile; the result of `logicMain`.
  int (*run)(int &argc, char **argv, const std::function<int()> &logicMain) = nullptr;
  // The back end while the toolkit runs, else null.
  Backend *(*backend)() = nullptr;
  // The diagnostics of ui_qt.h.
  uint32_t (*toolkitThread)() = nullptr;
  bool (*click)(Hwnd control) = nullptr;
  bool (*type)(Hwnd control, std::u16string_view text) = nullptr;
  bool (*key)(Hwnd window, bool enter) = nullptr;
  uint32_t (*paintCount)(Hwnd window) = nullptr;
  bool (*isExposed)(Hwnd window) = nullptr;
  bool (*grab)(Hwnd window, const std::string &path) = nullptr;
  bool (*screenshot)(const std::string &path) = nullptr;
  bool (*labelFit)(Hwnd label, QtLabelFit *fit) = nullptr;
  // The input and queries of trees and grids (ui_qt.h).
  bool (*treeSelect)(Hwnd tree, int32_t index) = nullptr;
  bool (*gridEdit)(Hwnd grid, int32_t row, int32_t column, std::u16string_view text) = nullptr;
  bool (*gridDoubleClick)(Hwnd grid, int32_t row, int32_t column) = nullptr;
  std::u16string (*gridQuery)(Hwnd grid, int32_t row, int32_t column, int32_t role) = nullptr;
  bool (*helpKey)(Hwnd window) = nullptr;
  bool (*gridCellPicture)(Hwnd grid, int32_t row, int32_t column, Image *picture) = nullptr;
  bool (*splitterDrag)(Hwnd splitter, int32_t leftWidth) = nullptr;
  bool (*resize)(Hwnd window, int32_t width, int32_t height) = nullptr;
  bool (*frameRect)(Hwnd window, Rect *frame) = nullptr;
};

using QtModuleEntry = const QtModuleTable *(*)();
inline constexpr char kQtModuleEntry[] = "ZovQtModuleTable";

// The library's full path: the running program's folder and the file name
// the build gives the library.
std::string QtModulePath();
// Opens the library at `path` in the safe form above and returns its table;
// null, with the reason in `why`, when the file is missing or refused, does
// not load, has no entry or hands over a table of another version.  A
// library that loaded but did not answer is unloaded again.
const QtModuleTable *OpenQtModule(const std::string &path, std::string *why);
// The table of QtModulePath, opened on the first call, kept for the life of
// the process; null (with the reason in `why`) when it cannot be opened.
const QtModuleTable *LoadQtModule(std::string *why);

}  // namespace port::ui
