// Screens and window frames of the Qt back end.
#include "port/ui/ui_qtscreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace port::ui {
namespace {

Rect FromQ(const QRect &r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

int64_t Overlap(const Rect &a, const Rect &b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from the point to the rectangle (0 inside it).
int64_t Distance(const Rect &r, int64_t x, int64_t y) {
  const int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
  const int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
  return dx * dx + dy * dy;
}

}  // namespace

QtScreens &Screens() {
  static QtScreens screens;
  return screens;
}

void QtScreens::Watch() {
  Read();
  auto *application = qGuiApp;
  if (!application) return;
  auto follow = [this](QScreen *screen) {
    QObject::connect(screen, &QScreen::geometryChanged, qGuiApp, [this] { Read(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, qGuiApp, [this] { Read(); });
  };
  for (QScreen *screen : QGuiApplication::screens()) follow(screen);
  QObject::connect(application, &QGuiApplication::screenAdded, application, [this, follow](QScreen *screen) {
    follow(screen);
    Read();
  });
  QObject::connect(application, &QGuiApplication::screenRemoved, application, [this] { Read(); });
  // The frame of a top-level window before any is shown: what the platform
  // gives a window it has created but not yet mapped (a window manager that
  // draws frames tells only once a window shows; NoteFrame hears of it then).
  QWindow probe;
  probe.setFlags(Qt::Dialog);
  probe.create();
  NoteFrame(probe.frameMargins());
}

void QtScreens::Read() {
  std::vector<Screen> screens;
  for (QScreen *screen : QGuiApplication::screens())
    screens.push_back(Screen{FromQ(screen->geometry()), FromQ(screen->availableGeometry())});
  std::lock_guard guard(lock_);
  screens_ = std::move(screens);
}

void QtScreens::NoteFrame(const QMargins &frame) {
  std::lock_guard guard(lock_);
  frame_ = QMargins(std::max(frame_.left(), frame.left()), std::max(frame_.top(), frame.top()),
                    std::max(frame_.right(), frame.right()), std::max(frame_.bottom(), frame.bottom()));
}

Rect QtScreens::WorkArea(const Rect &near, const Rect &fallback) const {
  std::lock_guard guard(lock_);
  if (screens_.empty()) return fallback;
  const Screen *best = &screens_.front();
  int64_t most = 0;
  for (const Screen &screen : screens_)
    if (int64_t overlap = Overlap(screen.whole, near); overlap > most) {
      most = overlap;
      best = &screen;
    }
  if (most == 0) {
    const int64_t x = (int64_t{near.left} + near.right) / 2, y = (int64_t{near.top} + near.bottom) / 2;
    int64_t nearest = std::numeric_limits<int64_t>::max();
    for (const Screen &screen : screens_)
      if (int64_t d = Distance(screen.whole, x, y); d < nearest) {
        nearest = d;
        best = &screen;
      }
  }
  const Rect &a = best->available;
  return Rect{a.left + frame_.left(), a.top + frame_.top(), a.right - frame_.right(), a.bottom - frame_.bottom()};
}

}  // namespace port::ui
