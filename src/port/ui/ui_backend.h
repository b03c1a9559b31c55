// Portability layer, user interface: the back ends and the application start.
//
// The window model (ui_window.h, ui_queue.h) is the same for every back end;
// a back end only shows it and turns a person's input (or a script's) into
// state changes and posted messages on the owning thread's queue:
//   Qt      - Qt 6 Widgets; the toolkit's event loop runs on the process's
//             first thread and does nothing but draw and forward input;
//   Console - message boxes and dialogs as prompts and short text forms on
//             the terminal (standard input and output);
//   Headless- every window and box becomes a line in a log, every question is
//             answered from a script (ui_headless.h).
// The choice: the environment variable ZOV_UI ("qt", "console", "headless"),
// else Qt when a display is there (DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM set), else console when standard input and output are
// terminals, else headless.
//
// The Qt back end is a shared library of its own beside the program
// (ui_qtmodule.h), loaded only when Qt is chosen: a program on another back
// end never maps a toolkit library.  When it cannot be loaded, the program
// says so on standard error and goes on as it does without a display.
#pragma once
#include <cstdint>
#include <functional>

#include "port/ui/ui_window.h"

namespace port::ui {

enum class BackendKind { Headless, Console, Qt };

class Backend {
public:
  virtual ~Backend() = default;
  virtual BackendKind Which() const = 0;
  virtual Rect Screen() const { return {0, 0, 1024, 768}; }
  // Where a top-level window's client rectangle may go on the screen that
  // `near` is on, so that the window with its frame stays in that screen's
  // work area (ui_window.h, WorkArea); the default is the whole Screen().
  virtual Rect WorkArea(const Rect & /*near*/) const { return Screen(); }
  // The base units that lay out a dialog whose template asks for a font of
  // `pointSize` points: those of the font the back end draws it in.  The
  // default is the reference font's (ReferenceBaseUnits).
  virtual BaseUnits DialogBaseUnits(int16_t pointSize) const;
  // A top-level window and its controls now exist (any thread).
  virtual void Created(Hwnd) {}
  // `index` is the item added (Items), else -1.
  virtual void Changed(Hwnd, Change, int32_t /*index*/) {}
  // A top-level window is gone; `last` is its final state.
  virtual void Destroyed(const WindowState & /*last*/) {}
  // A modal dialog or box starts its loop on the calling (owning) thread,
  // and has ended with `result`.
  virtual void ModalStarted(Hwnd) {}
  virtual void ModalFinished(Hwnd, intptr_t /*result*/) {}
  // The modal loop of `window` has no message to serve: wait for input.
  // The default waits for the next message.
  virtual void ModalIdle(Hwnd window);
  // The desktop theme's small (16 x 16) icon for the type of the named
  // file, or null when the back end has none (headless and console never).
  virtual std::shared_ptr<const Image> FileTypeIcon(const std::string & /*fileName*/) const { return nullptr; }
};

// The back end in use; headless until another is chosen.
Backend &CurrentBackend();
BackendKind ChooseBackend();
// Switches back ends (for tests between runs).  Qt is possible only inside
// RunApplication with Qt chosen; false otherwise.
bool UseBackend(BackendKind kind);

// Starts the program: called from main() on the process's first thread.
// Runs `logicMain` on a new thread, the program's main thread of logic, and
// returns its result.  With Qt, the first thread runs the toolkit meanwhile.
int RunApplication(int &argc, char **argv, const std::function<int()> &logicMain);

// Runs the modal loop of `window` on the calling thread until EndModal;
// serves only this thread's queue.  A quit message ends it with -1 and is
// posted again for the loop outside.
intptr_t RunModalLoop(Hwnd window);

namespace detail {
Backend &HeadlessBackend();
Backend &ConsoleBackend();
// The Qt back end while its toolkit runs, else null.
Backend *QtBackend();
}  // namespace detail

}  // namespace port::ui
