// Widgets of the Qt back end.
#include "port/ui/ui_qtview.h"

#include <QAbstractScrollArea>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QWindow>
#include <algorithm>

#include "port/ui/ui_dialog.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_qtdata.h"
#include "port/ui/ui_qtscreens.h"
#include "port/ui/ui_queue.h"

namespace port::ui {
namespace {

QString Q(const std::u16string &text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string U(const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), text.size()); }
QRect R(const Rect &r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// A top-level window: keys and closing become input of the model.
class TopWidget final : public QWidget {
public:
  TopWidget(Hwnd window, bool dialog) : QWidget(nullptr, Qt::Dialog), window_(window), dialog_(dialog) {}
  // The model gives the window another size: until the window system
  // reports that size, the sizes it reports are older than the model's and
  // not a person's (a few at most, in case it never gives that size).
  void ExpectSize(QSize size) {
    expected_ = size;
    stale_ = 0;
  }

protected:
  void keyPressEvent(QKeyEvent *event) override {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (dialog_ && (enter || event->key() == Qt::Key_Escape)) {
      enter ? PressEnter(window_) : PressEscape(window_);
      return;
    }
    // F1 anywhere in a dialog that its controls leave unused asks it for help.
    if (dialog_ && event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
      PressHelp(window_);
      return;
    }
    QWidget::keyPressEvent(event);
  }
  // A size a person (or the window system) gives the window becomes the
  // model's; the model's place stays, so that moves made by the window
  // system do not echo back.
  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    if (expected_.isValid()) {
      bool ours = event->size() == expected_;
      if (ours || ++stale_ >= kMostStaleSizes) expected_ = QSize();
      if (ours || expected_.isValid()) return;
    }
    Rect rect = GetWindowRect(window_);
    Rect sized{rect.left, rect.top, rect.left + event->size().width(), rect.top + event->size().height()};
    if (IsWindow(window_) && (sized.Width() != rect.Width() || sized.Height() != rect.Height())) MoveWindow(window_, sized);
  }
  void closeEvent(QCloseEvent *event) override {
    event->ignore();  // the window's thread decides
    PostMessage(window_, kMsgClose, 0, 0);
  }

private:
  static constexpr int kMostStaleSizes = 4;
  Hwnd window_;
  bool dialog_;
  QSize expected_;
  int stale_ = 0;
};

Qt::Alignment AlignmentOf(uint32_t flags) {
  Qt::Alignment horizontal = (flags & kFlagCenter) ? Qt::AlignHCenter : (flags & kFlagRight) ? Qt::AlignRight : Qt::AlignLeft;
  return horizontal | Qt::AlignTop;
}

// A text label that its rectangle gives one line of its font draws its text
// on one line, and grows to hold the whole of it (away from the side it is
// aligned to) where the rectangle is too narrow: a label is never cut.  A
// taller one wraps its words.
QRect LabelRect(QLabel *label, const WindowState &s) {
  QRect rect = R(s.rect);
  const QFontMetrics metrics = label->fontMetrics();
  const bool oneLine = rect.height() < metrics.height() + metrics.lineSpacing();
  label->setWordWrap(!oneLine);
  const int missing = oneLine ? label->sizeHint().width() - rect.width() : 0;
  if (missing <= 0) return rect;
  if (s.flags & kFlagCenter) rect.adjust(-missing / 2, 0, missing - missing / 2, 0);
  else if (s.flags & kFlagRight) rect.setLeft(rect.left() - missing);
  else rect.setRight(rect.right() + missing);
  return rect;
}

QMessageBox::Icon IconOf(uint32_t style) {
  switch (style & kBoxIconMask) {
  case kBoxIconError: return QMessageBox::Critical;
  case kBoxIconQuestion: return QMessageBox::Question;
  case kBoxIconWarning: return QMessageBox::Warning;
  case kBoxIconInformation: return QMessageBox::Information;
  default: return QMessageBox::NoIcon;
  }
}

QMessageBox::ButtonRole RoleOf(int32_t id) {
  switch (id) {
  case kIdOk: return QMessageBox::AcceptRole;
  case kIdCancel: return QMessageBox::RejectRole;
  case kIdYes: return QMessageBox::YesRole;
  case kIdNo: return QMessageBox::NoRole;
  default: return QMessageBox::ActionRole;
  }
}

}  // namespace

QtViews::~QtViews() {
  for (auto &[window, widget] : widgets_)
    if (widget && widget->isWindow()) delete widget.data();
}

QWidget *QtViews::MakeControl(const WindowState &c, Hwnd dialog, QWidget *parent) {
  Hwnd control = c.handle;
  switch (c.kind) {
  case Kind::Button: {
    auto *button = new QPushButton(parent);
    button->setAutoDefault(false);
    button->setDefault((c.flags & kFlagDefault) != 0);
    QObject::connect(button, &QPushButton::clicked, [dialog, id = c.id] { PressButton(dialog, id); });
    return button;
  }
  case Kind::ListBox: {
    auto *list = new QListWidget(parent);
    // The selection, not the current row: focus alone moves the current row.
    QObject::connect(list, &QListWidget::itemSelectionChanged, [list, control] {
      auto selected = list->selectedItems();
      SetSelection(control, selected.isEmpty() ? -1 : list->row(selected.front()));
    });
    return list;
  }
  case Kind::ComboBox: {
    auto *combo = new QComboBox(parent);
    QObject::connect(combo, &QComboBox::activated, [control](int index) { SetSelection(control, index); });
    return combo;
  }
  case Kind::Edit: {
    auto *edit = new QLineEdit(parent);
    if (c.flags & kFlagPassword) edit->setEchoMode(QLineEdit::Password);
    QObject::connect(edit, &QLineEdit::textEdited, [control](const QString &text) { SetWindowText(control, U(text)); });
    return edit;
  }
  case Kind::Progress: {
    auto *bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    return bar;
  }
  case Kind::Tree:
  case Kind::Splitter:
  case Kind::Grid:
    return MakeDataControl(c, parent);
  default: {
    auto *label = new QLabel(parent);
    label->setAlignment(c.kind == Kind::Static ? AlignmentOf(c.flags) : Qt::AlignCenter);
    if (c.flags & kFlagSunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return label;
  }
  }
}

void QtViews::Build(Hwnd window) {
  WindowState s;
  if (widgets_.count(window) || !GetWindowState(window, &s) || s.kind == Kind::Box) return;
  auto *top = new TopWidget(window, s.kind == Kind::Dialog);
  top->setProperty("hwnd", window);
  top->installEventFilter(this);
  widgets_[window] = top;
  for (Hwnd child : s.children) {
    WindowState c;
    if (!GetWindowState(child, &c)) continue;
    QWidget *widget = MakeControl(c, window, top);
    widget->setProperty("hwnd", child);
    widget->installEventFilter(this);
    // A scrolled view paints in its viewport: those paints are the control's.
    if (auto *scrolled = qobject_cast<QAbstractScrollArea *>(widget)) {
      scrolled->viewport()->setProperty("hwnd", child);
      scrolled->viewport()->installEventFilter(this);
    }
    widgets_[child] = widget;
    for (Change what : {Change::Text, Change::Items, Change::Selection, Change::Progress, Change::Image,
                        Change::Enabled, Change::Geometry, Change::Visible})
      Apply(widget, c, what);
  }
  for (Change what : {Change::Text, Change::Enabled, Change::Topmost, Change::Geometry, Change::Visible})
    Apply(top, s, what);
}

void QtViews::Refresh(Hwnd window, Change what) {
  WindowState s;
  QWidget *widget = Widget(window);
  if (widget && GetWindowState(window, &s)) Apply(widget, s, what);
}

void QtViews::Apply(QWidget *widget, const WindowState &s, Change what) {
  QSignalBlocker quiet(widget);
  switch (what) {
  case Change::Text:
    if (s.parent == 0) {
      widget->setWindowTitle(Q(s.text));
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
      label->setText(Q(s.text));
      if (s.kind == Kind::Static) label->setGeometry(LabelRect(label, s));  // the room follows the text
    } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
      button->setText(Q(s.text));
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && edit->text() != Q(s.text)) {
      edit->setText(Q(s.text));
    }
    break;
  case Change::Items:
  case Change::Selection:
    if (what == Change::Items && RefreshDataControl(widget, s, [this](Hwnd h) { return Widget(h); })) break;
    if (auto *list = qobject_cast<QListWidget *>(widget)) {
      if (what == Change::Items) {
        list->clear();
        for (const auto &item : s.items) list->addItem(Q(item));
      }
      list->clearSelection();
      if (s.selection >= 0) list->setCurrentRow(s.selection);
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
      if (what == Change::Items) {
        combo->clear();
        for (const auto &item : s.items) combo->addItem(Q(item));
      }
      combo->setCurrentIndex(s.selection);
    }
    break;
  case Change::Progress:
    if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
      bar->setRange(s.low, s.high);
      bar->setValue(s.position);
    }
    break;
  case Change::Image: {
    QImage image;
    if (s.image && s.image->width > 0 && s.image->height > 0 &&
        s.image->bgra.size() >= static_cast<size_t>(s.image->width) * static_cast<size_t>(s.image->height) * 4)
      image = QImage(s.image->bgra.data(), s.image->width, s.image->height, s.image->width * 4, QImage::Format_ARGB32).copy();
    if (s.parent == 0 && (s.kind == Kind::Dialog || s.kind == Kind::Window)) {
      widget->setWindowIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    } else if (auto *label = qobject_cast<QLabel *>(widget); label && s.kind != Kind::Static) {
      label->setPixmap(QPixmap::fromImage(image));
    }
    break;
  }
  case Change::Visible:
    if (s.parent == 0) widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
    widget->setVisible(s.visible);
    // A window above all others comes back above them: a window system
    // keeps an unmapped window's place in the stack.
    if (s.parent == 0 && s.visible && s.topmost) widget->raise();
    break;
  case Change::Enabled: widget->setEnabled(s.enabled); break;
  case Change::Topmost:
    if (s.parent == 0 && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != s.topmost) {
      bool shown = widget->isVisible();
      widget->setWindowFlag(Qt::WindowStaysOnTopHint, s.topmost);
      if (shown) widget->show();
    }
    break;
  case Change::Geometry:
    if (qobject_cast<QSplitter *>(widget->parentWidget())) break;  // the splitter places its panes
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
      // A combo box's rectangle includes its drop-down list; the toolkit
      // draws the list itself, so the box keeps its own height.
      QRect closed = R(s.rect);
      closed.setHeight(std::min(closed.height(), combo->sizeHint().height()));
      widget->setGeometry(closed);
    } else if (auto *label = qobject_cast<QLabel *>(widget); label && s.kind == Kind::Static) {
      widget->setGeometry(LabelRect(label, s));
    } else {
      auto *top = dynamic_cast<TopWidget *>(widget);
      if (top && top->size() != R(s.rect).size()) top->ExpectSize(R(s.rect).size());
      widget->setGeometry(R(s.rect));
    }
    break;
  case Change::Active:
    if (s.parent == 0 && widget->isVisible()) {
      widget->raise();
      widget->activateWindow();
    }
    break;
  }
}

void QtViews::Drop(Hwnd window) {
  auto found = widgets_.find(window);
  if (found == widgets_.end()) return;
  QPointer<QWidget> widget = found->second;
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    bool inside = it->second && widget && (it->second == widget || widget->isAncestorOf(it->second));
    it = inside || !it->second ? widgets_.erase(it) : std::next(it);
  }
  widgets_.erase(window);
  if (widget) {
    if (auto *box = qobject_cast<QMessageBox *>(widget.data())) box->done(0);
    widget->hide();
    widget->deleteLater();
  }
}

void QtViews::ShowBox(Hwnd window) {
  WindowState s;
  if (!GetWindowState(window, &s)) return;
  auto style = static_cast<uint32_t>(s.id);
  auto *box = new QMessageBox(IconOf(style), Q(s.text), Q(s.body), QMessageBox::NoButton);
  box->setProperty("hwnd", window);
  box->installEventFilter(this);
  for (int32_t id : BoxButtons(style)) {
    QPushButton *button = box->addButton(Q(BoxButtonName(id)), RoleOf(id));
    if (id == BoxDefaultButton(style)) box->setDefaultButton(button);
    QObject::connect(button, &QPushButton::clicked, [window, id] { EndModal(window, id); });
  }
  widgets_[window] = box;
  box->show();
  // The toolkit centres a box without a parent on the screen; the model
  // centred its rectangle on the owner and kept it on the owner's screen:
  // the box, at the size it now knows, goes there too.
  const QSize size = box->size();
  const int32_t x = s.rect.left + s.rect.Width() / 2, y = s.rect.top + s.rect.Height() / 2;
  const Rect centred{x - size.width() / 2, y - size.height() / 2, x - size.width() / 2 + size.width(),
                     y - size.height() / 2 + size.height()};
  const Rect kept = KeepInside(centred, WorkArea(s.rect));
  box->move(box->pos() + QPoint(kept.left, kept.top) - box->geometry().topLeft());
}

QWidget *QtViews::Widget(Hwnd window) const {
  auto found = widgets_.find(window);
  return found == widgets_.end() ? nullptr : found->second.data();
}

uint32_t QtViews::PaintCount(Hwnd window) const {
  auto found = paints_.find(window);
  return found == paints_.end() ? 0 : found->second;
}

bool QtViews::LabelFit(Hwnd window, QtLabelFit *fit) const {
  auto *label = qobject_cast<QLabel *>(Widget(window));
  if (!label || !fit) return false;
  // The room QLabel draws its text in: inside the frame, margin and indent.
  const int margin = label->margin();
  QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
  const QFontMetrics metrics = label->fontMetrics();
  int indent = label->indent();
  if (indent < 0 && label->frameWidth() > 0) indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2 - margin;
  if (indent > 0 && !(label->alignment() & Qt::AlignHCenter)) room.setWidth(room.width() - indent);
  const QString text = label->text();
  fit->width = room.width();
  fit->height = room.height();
  fit->textWidth = metrics.horizontalAdvance(text);
  fit->textHeight = metrics.height();
  fit->oneLine = !label->wordWrap() ||
                 metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), text).height() <= metrics.height();
  return true;
}

bool QtViews::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::Paint) ++paints_[watched->property("hwnd").toUInt()];
  // The frame a window system drew around a top-level window: later ones
  // are placed to keep theirs on the screen too.
  if (event->type() == QEvent::Show || event->type() == QEvent::Move) {
    auto *widget = qobject_cast<QWidget *>(watched);
    if (widget && widget->isWindow() && widget->windowHandle()) Screens().NoteFrame(widget->windowHandle()->frameMargins());
  }
  return false;
}

}  // namespace port::ui
