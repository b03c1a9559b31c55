// The Qt back end: the toolkit on the first thread, the program's logic on
// its own thread, and the model's changes carried to the widgets.  Built
// into the back end's own library (ui_qtmodule.h), whose one entry point
// hands the program the table at the end of this file.
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_qtmodule.h"
#include "port/ui/ui_qtscreens.h"
#include "port/ui/ui_qtdata.h"
#include "port/ui/ui_qtview.h"
#include "port/ui/ui_window.h"

namespace port::ui {
namespace {

// The base units of the font the widgets draw dialogs in, the application's
// font: the average width of the 52 letters of the Latin alphabet, rounded,
// and the height of a line.
BaseUnits FontBaseUnits() {
  const QFontMetrics metrics(QApplication::font());
  const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnits{(letters / 26 + 1) / 2, metrics.height()};
}

std::atomic<uint32_t> g_toolkitThread{0};

uint32_t ToolkitThread() { return g_toolkitThread.load(); }

class QtBack final : public Backend {
public:
  QtBack(Rect screen, BaseUnits base) : screen_(screen), base_(base) {}
  BackendKind Which() const override { return BackendKind::Qt; }
  Rect Screen() const override { return screen_; }
  Rect WorkArea(const Rect &near) const override { return Screens().WorkArea(near, screen_); }
  // Every dialog is drawn in the application's font, whatever size its
  // template asks for, so its layout follows that font.
  BaseUnits DialogBaseUnits(int16_t) const override { return base_; }
  // The theme's icon of the file's type, drawn 16 x 16 on the toolkit's
  // thread; null when the theme has none.
  std::shared_ptr<const Image> FileTypeIcon(const std::string &fileName) const override {
    auto draw = [&fileName] {
      std::shared_ptr<const Image> result;
      QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
      QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
      if (icon.isNull()) return result;
      QImage picture = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32).scaled(16, 16);
      if (picture.isNull()) return result;
      auto image = std::make_shared<Image>();
      image->width = 16;
      image->height = 16;
      image->bgra.resize(16 * 16 * 4);
      for (int y = 0; y < 16; ++y)
        std::memcpy(image->bgra.data() + y * 16 * 4, picture.constScanLine(y), 16 * 4);
      result = image;
      return result;
    };
    if (port::CurrentThreadId() == ToolkitThread()) return draw();
    std::shared_ptr<const Image> result;
    // The toolkit's thread may be waiting for this one (an edit being
    // stored): waiting for it in turn would never end.
    if (ToolkitIsSending()) return result;
    QMetaObject::invokeMethod(const_cast<QtViews *>(&views_), [&] { result = draw(); }, Qt::BlockingQueuedConnection);
    return result;
  }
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
    if (port::CurrentThreadId() == ToolkitThread()) return work(views_);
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
  BaseUnits base_;
  QtViews views_;
  std::mutex pendingLock_;
  std::set<Hwnd> pendingItems_;  // lists with an items refresh waiting
};

std::atomic<QtBack *> g_qt{nullptr};

template <class Work>
auto OnToolkit(Work work) -> decltype(work(std::declval<QtViews &>())) {
  QtBack *back = g_qt.load();
  if (!back) return {};
  return back->Now(work);
}

QKeyEvent KeyEvent(QEvent::Type type, int key, const QString &text = QString()) {
  return QKeyEvent(type, key, Qt::NoModifier, text);
}

bool Click(Hwnd control) {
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

bool Type(Hwnd control, std::u16string_view text) {
  QString typed = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  return OnToolkit([control, typed](QtViews &views) {
    QWidget *widget = views.Widget(control);
    if (!widget) return false;
    for (QChar c : typed) {
      QKeyEvent press = KeyEvent(QEvent::KeyPress, 0, QString(c));
      QCoreApplication::sendEvent(widget, &press);
    }
    return true;
  });
}

bool Key(Hwnd window, bool enter) {
  return OnToolkit([window, enter](QtViews &views) {
    QWidget *widget = views.Widget(window);
    if (!widget) return false;
    QKeyEvent press = KeyEvent(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_Escape);
    QCoreApplication::sendEvent(widget, &press);
    return true;
  });
}

bool HelpKey(Hwnd window) {
  return OnToolkit([window](QtViews &views) {
    QWidget *widget = views.Widget(window);
    if (!widget) return false;
    QKeyEvent press = KeyEvent(QEvent::KeyPress, Qt::Key_F1);
    QCoreApplication::sendEvent(widget, &press);
    return true;
  });
}

bool Resize(Hwnd window, int32_t width, int32_t height) {
  return OnToolkit([=](QtViews &views) {
    QWidget *widget = views.Widget(window);
    if (!widget || !widget->isWindow() || width <= 0 || height <= 0) return false;
    widget->resize(width, height);
    return true;
  });
}

uint32_t PaintCount(Hwnd window) {
  return OnToolkit([window](QtViews &views) { return views.PaintCount(window); });
}

bool IsExposed(Hwnd window) {
  return OnToolkit([window](QtViews &views) {
    QWidget *widget = views.Widget(window);
    return widget && widget->windowHandle() && widget->windowHandle()->isExposed();
  });
}

bool Grab(Hwnd window, const std::string &path) {
  return OnToolkit([window, &path](QtViews &views) {
    QWidget *widget = views.Widget(window);
    return widget && widget->grab().save(QString::fromStdString(path), "PNG");
  });
}

bool Screenshot(const std::string &path) {
  return OnToolkit([&path](QtViews &) {
    QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->grabWindow(0).save(QString::fromStdString(path), "PNG");
  });
}

bool FrameRect(Hwnd window, Rect *frame) {
  return OnToolkit([window, frame](QtViews &views) {
    QWidget *widget = views.Widget(window);
    if (!widget || !widget->isWindow() || !widget->isVisible() || !frame) return false;
    const QRect r = widget->frameGeometry();
    *frame = Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
  });
}

bool LabelFit(Hwnd label, QtLabelFit *fit) {
  return OnToolkit([label, fit](QtViews &views) { return views.LabelFit(label, fit); });
}

bool TreeSelect(Hwnd tree, int32_t index) {
  return OnToolkit([tree, index](QtViews &views) { return QtDataTreeSelect(views.Widget(tree), index); });
}

bool GridEdit(Hwnd grid, int32_t row, int32_t column, std::u16string_view text) {
  std::u16string copy(text);
  return OnToolkit([&](QtViews &views) { return QtDataGridEdit(views.Widget(grid), row, column, copy); });
}

bool GridDoubleClick(Hwnd grid, int32_t row, int32_t column) {
  return OnToolkit([=](QtViews &views) { return QtDataGridDoubleClick(views.Widget(grid), row, column); });
}

std::u16string GridQuery(Hwnd grid, int32_t row, int32_t column, int32_t role) {
  return OnToolkit([=](QtViews &views) { return QtDataGridQuery(views.Widget(grid), row, column, role); });
}

bool GridCellPicture(Hwnd grid, int32_t row, int32_t column, Image *picture) {
  return OnToolkit([=](QtViews &views) { return QtDataGridCellPicture(views.Widget(grid), row, column, picture); });
}

bool SplitterDrag(Hwnd splitter, int32_t leftWidth) {
  return OnToolkit([=](QtViews &views) { return QtDataSplitterDrag(views.Widget(splitter), leftWidth); });
}

Backend *CurrentQtBack() { return g_qt.load(); }

int RunQtApplication(int &argc, char **argv, const std::function<int()> &logicMain) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // windows end with their threads' logic
  QScreen *screen = QGuiApplication::primaryScreen();
  QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
  Screens().Watch();
  {
    QtBack back(Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()},
                FontBaseUnits());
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

constexpr QtModuleTable kTable{.run = RunQtApplication,
                               .backend = CurrentQtBack,
                               .toolkitThread = ToolkitThread,
                               .click = Click,
                               .type = Type,
                               .key = Key,
                               .paintCount = PaintCount,
                               .isExposed = IsExposed,
                               .grab = Grab,
                               .screenshot = Screenshot,
                               .labelFit = LabelFit,
                               .treeSelect = TreeSelect,
                               .gridEdit = GridEdit,
                               .gridDoubleClick = GridDoubleClick,
                               .gridQuery = GridQuery,
                               .helpKey = HelpKey,
                               .gridCellPicture = GridCellPicture,
                               .splitterDrag = SplitterDrag,
                               .resize = Resize,
                               .frameRect = FrameRect};

}  // namespace
}  // namespace port::ui

// The library's one entry point (the rest of it is hidden).
extern "C" __attribute__((visibility("default"))) const port::ui::QtModuleTable *ZovQtModuleTable() {
  return &port::ui::kTable;
}
