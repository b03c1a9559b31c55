// Internal to the Qt back end: the screens' work areas and the frame the
// window system puts around a top-level window, as the toolkit's thread last
// saw them, for the logic threads that place windows (Backend::WorkArea).
// Read on any thread; brought up to date on the toolkit's thread only.
#pragma once
#include <QMargins>
#include <mutex>
#include <vector>

#include "port/ui/ui_types.h"

namespace port::ui {

class QtScreens {
public:
  // Reads every screen again, and follows screens that come, go or change
  // from now on (toolkit thread, once the application exists).
  void Watch();
  // A top-level window shows with this frame: the largest seen on each side
  // is the one every placement allows for.
  void NoteFrame(const QMargins &frame);
  // The client rectangle's room on the screen that holds most of `near`
  // (else the screen nearest to it): that screen's available geometry less
  // the frame; `fallback` when there is no screen.
  Rect WorkArea(const Rect &near, const Rect &fallback) const;

private:
  void Read();

  struct Screen {
    Rect whole, available;
  };
  mutable std::mutex lock_;
  std::vector<Screen> screens_;
  QMargins frame_;
};

// The back end's one instance (ui_qt.cpp), which the widgets report frames to.
QtScreens &Screens();

}  // namespace port::ui
