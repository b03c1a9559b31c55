// Portability layer, user interface: the Qt back end's diagnostics and
// synthetic input, for tests and for a look at the real thing.  Each call is
// carried out on the toolkit's thread (the process's first thread) and waits
// for it; without the Qt back end, or before its library is loaded
// (ui_qtmodule.h), they fail (false, 0).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "port/ui/ui_types.h"

namespace port::ui {

// The thread that runs the toolkit; 0 when Qt is not running.
uint32_t ToolkitThreadId();

// A mouse click on a control, as the toolkit delivers a real one.
bool QtClick(Hwnd control);
// Characters typed into an edit.
bool QtType(Hwnd control, std::u16string_view text);
// Enter (true) or Escape (false) pressed in a window.
bool QtKey(Hwnd window, bool enter);
// F1 pressed in a window or control (it goes up to the window when the
// control leaves it unused).
bool QtHelpKey(Hwnd window);
// A person gives a top-level window another size (its client area).
bool QtResize(Hwnd window, int32_t width, int32_t height);
// Where a shown top-level window or box is on the screen with the frame the
// window system puts around it.
bool QtFrameRect(Hwnd window, Rect *frame);
// Paint events the window's widget has had so far.
uint32_t QtPaintCount(Hwnd window);
// True when the window is shown on the screen (exposed).
bool QtIsExposed(Hwnd window);
// PNG images: of one window, and of the whole screen.
bool QtGrab(Hwnd window, const std::string &path);
bool QtScreenshot(const std::string &path);

// How a text label is drawn, in pixels: the room its widget gives the text
// and the room the text needs in the widget's font on one line, and whether
// the text is drawn on one line.
struct QtLabelFit {
  int32_t width = 0, height = 0;          // the widget's room for text
  int32_t textWidth = 0, textHeight = 0;  // the text's, on one line
  bool oneLine = false;
};
bool QtLabelFits(Hwnd label, QtLabelFit *fit);

// Trees and grids (ui_datactl.h) as a person uses them: selecting a node;
// typing text into a cell's editor, which the grid commits (false when the
// cell opens no editor or a choice list lacks the text); a double click on
// a cell.  Rows and columns count the headers as 0.
bool QtTreeSelect(Hwnd tree, int32_t index);
bool QtGridEdit(Hwnd grid, int32_t row, int32_t column, std::u16string_view text);
bool QtGridDoubleClick(Hwnd grid, int32_t row, int32_t column);
// What the grid's item model answers for a cell, or for a header (row 0 or
// column 0), in a Qt item role (0 display, 1 decoration, 2 edit, 3 tool
// tip): its text, or "WxH" of a decoration's picture; empty for nothing.
std::u16string QtGridQuery(Hwnd grid, int32_t row, int32_t column, int32_t role);
// The pixels of a grid cell as the grid paints it (scrolled into view
// first); false when the cell is not there.
bool QtGridCellPicture(Hwnd grid, int32_t row, int32_t column, Image *picture);
// A person drags a splitter's bar so that the left pane is leftWidth wide.
bool QtSplitterDrag(Hwnd splitter, int32_t leftWidth);

}  // namespace port::ui
