// Portability layer, user interface: the headless back end.
//
// Every window, change and box becomes one line in the log: standard error,
// or the file that ZOV_UI_LOG names.  Lines (labels: "dialog 102", a control
// "102/1003", "window 0x10001", "box"):
//   create dialog 102 "caption"      destroy dialog 102
//   show 102/1000 | hide ... | enable ... | disable ... | topmost ... on|off
//   text 102/1003 "text"             (a password edit logs "(hidden)")
//   add 102/1001 0 "item" | reset 102/1001 | select 10025/10008 1 "item"
//   progress 132/1011 500 | image 102/1004 75x130 | image 102/1004 none
//   run dialog 102 | end dialog 102 1
//   press 102/1000 | enter dialog 102 | escape dialog 102 | help dialog 102
//   wait dialog 102 200
//   cancel dialog 102 (no scripted action)
//   box "caption" "text" style 0x24 -> Yes (script|default)
// Questions are answered from the script: ZOV_UI_SCRIPT_FILE names a file of
// entries, one a line, else ZOV_UI_SCRIPT holds them separated by newlines
// or ";".  Entries are used in order, each by what it is meant for:
//   box yes|no|ok|cancel|abort|retry|ignore   answers the next message box
//   102 press 1000      clicks a button of the modal dialog with template 102
//   102 enter | 102 escape | 102 help (F1)
//   102 set 1005 text   sets an edit's text (the rest of the line)
//   102 select 1003 2   selects an item of a list or combo box (-1: none)
//   102 wait 200        lets 200 ms pass with the dialog serving messages
//   102 edit 17548 2 1 text   types text into cell (2, 1) of a grid
//   102 dblclick 17548 2 1    double-clicks cell (2, 1) of a grid
// ("select" on a tree selects its node of that index).  Trees and grids log
// what they show: "tree 102/1007 3 nodes, selected 0 \"name\"" and
// "grid 102/1008 4x2" with a line "cell 102/1008 r c \"text\"" for each
// cell that shows a text.
// An entry is taken only when the next question is the one it names.  A box
// whose entry is not next takes its default button; a modal dialog whose
// entry is not next, once it has nothing to serve, gets Enter (its default
// button) and, if it is still open the next time, is cancelled.  Lines
// starting with "#" and empty lines are ignored; lines not understood are
// logged and skipped.
#pragma once
#include <string>
#include <string_view>

namespace port::ui {

// Replace the script and the log (an empty path means standard error).
void SetHeadlessScript(std::string_view script);
void SetHeadlessLog(const std::string &path);

}  // namespace port::ui
