// Internal to the Qt back end: the tree, splitter and grid controls
// (ui_datactl.h) as a QTreeView, a QSplitter and a QTableView over models
// that read the owning thread's latest snapshot.  Used only on the
// toolkit's thread.
#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "port/ui/ui_window.h"

namespace port::ui {

// The widget of a tree, splitter or grid control; null for other kinds.
QWidget *MakeDataControl(const WindowState &control, QWidget *parent);
// Shows the control's latest snapshot (or, for a splitter, takes its
// panes); false when the widget is not one of these controls.
bool RefreshDataControl(QWidget *widget, const WindowState &state, const std::function<QWidget *(Hwnd)> &widgetOf);

// True while the toolkit's thread waits for an owning thread to answer an
// edit: that thread must not wait for the toolkit then.
bool ToolkitIsSending();

// Input as a person gives it, for tests: selecting a node; typing text into
// a cell through its editor (the grid's delegate commits it); a double click
// on a cell.  Rows and columns count the headers as 0.
bool QtDataTreeSelect(QWidget *tree, int32_t index);
bool QtDataGridEdit(QWidget *grid, int32_t row, int32_t column, std::u16string_view text);
bool QtDataGridDoubleClick(QWidget *grid, int32_t row, int32_t column);
// What the grid's model answers for a cell or header (row 0 or column 0)
// in a role: the text for the display, edit and tool-tip roles; for the
// decoration role "WxH" of the image, else empty.
std::u16string QtDataGridQuery(QWidget *grid, int32_t row, int32_t column, int32_t role);
// The pixels of a cell as the grid paints it (the cell scrolled into view
// first); moving a splitter's bar as a person drags it.
bool QtDataGridCellPicture(QWidget *grid, int32_t row, int32_t column, Image *picture);
bool QtDataSplitterDrag(QWidget *splitter, int32_t leftWidth);

}  // namespace port::ui
