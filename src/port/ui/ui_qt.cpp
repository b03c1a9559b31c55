// The Qt back end: the toolkit on the first thread, the program's logic on
// its own thread, and the model's changes carried to the widgets.
#include "port/ui/ui_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>


#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_qtview.h"
#include "port/ui/ui_window.h"

namespace port::ui {
namespace {

class QtBack final : public Backend {
public:
  explicit QtBack(Rect screen) : screen_(screen) {}
  BackendKind Which() const override { return BackendKind::Qt; }
  Rect Screen() const override { return screen_; }
  void Created(Hwnd window) override {
    Later([this, window] { views_.Build(window); });
  }
  void Changed(Hwnd window, Change what, int32_t) override {
    // A refresh shows the window as it is when it runs, so one that waits
    // already covers later changes to the list: filling a list of n items
    // then costs a few refreshes instead of n, each of n items.
    if (what == Change::Items) {
      std::lock_guard guard(pendingLock_);
      if (!pendingItems_.insert(window).second) return;
    }
    Later([this, window, what] {
      if (what == Change::Items) {
        std::lock_guard guard(pendingLock_);
        pendingItems_.erase(window);
      }
      views_.Refresh(window, what);
    });
  }
  void Destroyed(const WindowState &last) override {
    Later([this, window = last.handle] { views_.Drop(window); });
  }
  void ModalStarted(Hwnd window) override {
    WindowState state;
    if (GetWindowState(window, &state) && state.kind == Kind::Box)
      Later([this, window] { views_.ShowBox(window); });
  }

  // Runs `work` on the toolkit's thread and waits for it.
  template <class Work>
  auto Now(Work work) {
    if (port::CurrentThreadId() == ToolkitThreadId()) return work(views_);
    decltype(work(views_)) result{};
    // Qt's blocking call already orders the result before its return; the
    // flag states that order where a race detector can see it.
    std::atomic<bool> done{false};
    QMetaObject::invokeMethod(
        &views_,
        [&] {
          result = work(views_);
          done.store(true, std::memory_order_release);
        },
        Qt::BlockingQueuedConnection);
    done.load(std::memory_order_acquire);
    return result;
  }

private:
  template <class Work>
  void Later(Work work) {
    QMetaObject::invokeMethod(&views_, std::move(work), Qt::QueuedConnection);
  }

  Rect screen_;
  QtViews views_;
  std::mutex pendingLock_;
  std::set<Hwnd> pendingItems_;  // lists with an items refresh waiting
};

std::atomic<QtBack *> g_qt{nullptr};
std::atomic<uint32_t> g_toolkitThread{0};

template <class Work>
auto OnToolkit(Work work) -> decltype(work(std::declval<QtViews &>())) {
  QtBack *back = g_qt.load();
  if (!back) return {};
  return back->Now(work);
}

QKeyEvent Key(QEvent::Type type, int key, const QString &text = QString()) {
  return QKeyEvent(type, key, Qt::NoModifier, text);
}

}  // namespace

uint32_t ToolkitThreadId() { return g_toolkitThread.load(); }

bool QtClick(Hwnd control) {
  return OnToolkit([control](QtViews &views) {
    QWidget *widget = views.Widget(control);
    if (!widget) return false;
    QPointF local = QRectF(widget->rect()).center();
    QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
    return true;
  });
}

bool QtType(Hwnd control, std::u16string_view text) {
  QString typed = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return OnToolkit([control, typed](QtViews &views) {
    QWidget *widget = views.Widget(control);
    if (!widget) return false;
    for (QChar c : typed) {
      QKeyEvent press = Key(QEvent::KeyPress, 0, QString(c));
      QCoreApplication::sendEvent(widget, &press);
    }
    return true;
  });
}

bool QtKey(Hwnd window, bool enter) {
  return OnToolkit([window, enter](QtViews &views) {
    QWidget *widget = views.Widget(window);
    if (!widget) return false;
    QKeyEvent press = Key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_Escape);
    QCoreApplication::sendEvent(widget, &press);
    return true;
  });
}

uint32_t QtPaintCount(Hwnd window) {
  return OnToolkit([window](QtViews &views) { return views.PaintCount(window); });
}

bool QtIsExposed(Hwnd window) {
  return OnToolkit([window](QtViews &views) {
    QWidget *widget = views.Widget(window);
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
  });
}

bool QtGrab(Hwnd window, const std::string &path) {
  return OnToolkit([window, &path](QtViews &views) {
    QWidget *widget = views.Widget(window);
    return widget && widget->grab().save(QString::fromStdString(path), "PNG");
  });
}

bool QtScreenshot(const std::string &path) {
  return OnToolkit([&path](QtViews &) {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromStdString(path), "PNG");
  });
}

namespace detail {

Backend *QtBackend() { return g_qt.load(); }

int RunQtApplication(int &argc, char **argv, const std::function<int()> &logicMain) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // windows end with their threads' logic
  QScreen *screen = QGuiApplication::primaryScreen();
  QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  {
    QtBack back(Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
    g_toolkitThread = port::CurrentThreadId();
    g_qt = &back;
    UseBackend(BackendKind::Qt);
    int result = 0;
    std::thread logic([&] {
      result = logicMain();
      QMetaObject::invokeMethod(&application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    logic.join();
    UseBackend(BackendKind::Headless);
    g_qt = nullptr;
    g_toolkitThread = 0;
    return result;
  }
}

}  // namespace detail
}  // namespace port::ui
