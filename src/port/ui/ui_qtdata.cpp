// Trees, splitters and grids of the Qt back end.
#include "port/ui/ui_qtdata.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "port/ui/ui_datactl.h"

namespace port::ui {
namespace {

// Both helpers copy UTF-16 code units unchanged in either direction and take the length from the
// size, so embedded nulls are kept.
QString Q(const std::u16string &text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
std::u16string U(const QString &text) { return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), text.size()); }

// A null pixmap comes back when there is no image, a size is not positive, or the buffer holds
// fewer than width*height*4 bytes (a 16 x 16 image needs 1024). The QImage only wraps bgra, and
// copy() detaches it from that buffer.
QPixmap Pixmap(const std::shared_ptr<const Image> &image) {
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->bgra.size() < static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
    return {};
  return QPixmap::fromImage(
      QImage(image->bgra.data(), image->width, image->height, image->width * 4, QImage::Format_ARGB32).copy());
}

// The low byte is red, the next green and the third blue, e.g. 0x0000FF is pure red. The top byte
// is ignored.
QColor Colour(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// A role private to this file that carries a Choice cell's options from the model to the delegate.
// Trees use Qt::UserRole itself for node numbers.
constexpr int kChoicesRole = Qt::UserRole + 1;

// Nonzero while a setData call waits inside EditGridCell. ToolkitIsSending reports it so that
// another thread does not block on the toolkit's thread meanwhile.
std::atomic<int> g_sending{0};

// ---------------------------------------------------------------- tree
class TreeWidget final : public QTreeView {
public:
  TreeWidget(Hwnd control, QWidget *parent) : QTreeView(parent), control_(control) {
    setModel(&model_);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Each node stores its index in the snapshot's node list under Qt::UserRole. A change of
    // current item reports that index to the owning control.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
      if (current.isValid()) ClickTreeNode(control_, current.data(Qt::UserRole).toInt());
    });
  }
  void Show(const TreeData &data) {
    // Selection signals stay blocked during the rebuild. Without this, clearing the model and
    // restoring the selection would be reported as clicks.
    QSignalBlocker quiet(selectionModel());
    model_.clear();
    std::vector<QStandardItem *> items;
    std::vector<QIcon> icons;
    for (const auto &image : data.images) icons.push_back(QIcon(Pixmap(image)));
    for (size_t i = 0; i < data.nodes.size(); ++i) {
      const TreeNodeData &node = data.nodes[i];
      auto *item = new QStandardItem(Q(node.text));
      item->setData(static_cast<int>(i), Qt::UserRole);
      // A node whose image index is out of range gets no icon.
      if (node.image >= 0 && static_cast<size_t>(node.image) < icons.size()) item->setIcon(icons[static_cast<size_t>(node.image)]);
      // A parent must be an earlier node, since only built items are found. A negative or later
      // parent puts the node at the top level.
      QStandardItem *parent = node.parent >= 0 && static_cast<size_t>(node.parent) < items.size()
                                  ? items[static_cast<size_t>(node.parent)]
                                  : model_.invisibleRootItem();
      parent->appendRow(item);
      items.push_back(item);
    }
    // Expansion is applied only once every node exists, so each item's index is final.
    for (size_t i = 0; i < data.nodes.size(); ++i)
      if (data.nodes[i].expanded) setExpanded(items[i]->index(), true);
    // A selection out of range leaves no current item.
    if (data.selection >= 0 && static_cast<size_t>(data.selection) < items.size())
      setCurrentIndex(items[static_cast<size_t>(data.selection)]->index());
  }
  // A depth-first search over the whole model, starting at the invisible root, for the item whose
  // stored node number matches. It returns an invalid index when none does.
  QModelIndex IndexOf(int32_t node) const {
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
      QModelIndex at = pending.back();
      pending.pop_back();
      for (int r = 0; r < model_.rowCount(at); ++r) {
        QModelIndex child = model_.index(r, 0, at);
        if (child.data(Qt::UserRole).toInt() == node) return child;
        pending.push_back(child);
      }
    }
    return {};
  }

private:
  Hwnd control_;
  QStandardItemModel model_;
};

// ---------------------------------------------------------------- grid
// The grid's cells as the model of a QTableView: data rows and columns are
// the snapshot's without its header row and column, which become the
// views' headers.
class GridModel final : public QAbstractTableModel {
public:
  explicit GridModel(Hwnd control) : control_(control) {}
  // The fast path below applies when the generation and size are the same and at least as many
  // rows are filled. It reports only the rows newly filled and keeps the images from the last
  // reset. Any other snapshot resets the model and rebuilds the images.
  void Show(std::shared_ptr<const GridData> data) {
    // More rows of the same content: only they change.
    if (data && data_ && data->generation == data_->generation && data->rows == data_->rows &&
        data->columns == data_->columns && data->filledRows >= data_->filledRows) {
      int32_t first = data_->filledRows;
      data_ = std::move(data);
      if (data_->filledRows > first && data_->columns > 1) {
        // filledRows counts snapshot rows, header row included, and model row r is snapshot row
        // r+1. Going from 5 to 9 filled rows gives from 4 and to 7, which are snapshot rows 5 to
        // 8.
        int32_t from = std::max(0, first - 1), to = data_->filledRows - 2;
        if (to >= from) {
          emit dataChanged(index(from, 0), index(to, data_->columns - 2));
          emit headerDataChanged(Qt::Vertical, from, to);
        }
      }
      return;
    }
    beginResetModel();
    data_ = std::move(data);
    images_.clear();
    if (data_)
      for (const auto &image : data_->images) images_.push_back(Pixmap(image));
    endResetModel();
  }
  const GridData *Data() const { return data_.get(); }

  // Snapshot row 0 and column 0 are headers, so r snapshot rows give r-1 model rows, never fewer
  // than 0. The model is flat: valid parents have no children.
  int rowCount(const QModelIndex &parent) const override {
    return parent.isValid() || !data_ ? 0 : std::max(0, data_->rows - 1);
  }
  int columnCount(const QModelIndex &parent) const override {
    return parent.isValid() || !data_ ? 0 : std::max(0, data_->columns - 1);
  }
  QVariant data(const QModelIndex &index, int role) const override {
    if (!data_ || !index.isValid()) return {};
    return Cell(data_->At(index.row() + 1, index.column() + 1), role);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (!data_ || section < 0) return {};
    // Horizontal section s reads snapshot cell (0, s+1), vertical section s reads (s+1, 0). The
    // bounds check answers nothing for sections past the snapshot.
    int32_t row = orientation == Qt::Horizontal ? 0 : section + 1;
    int32_t column = orientation == Qt::Horizontal ? section + 1 : 0;
    if (row >= data_->rows || column >= data_->columns) return {};
    return Cell(data_->At(row, column), role);
  }
  Qt::ItemFlags flags(const QModelIndex &index) const override {
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!data_ || !index.isValid()) return flags;
    const GridCellData &cell = data_->At(index.row() + 1, index.column() + 1);
    // A cell is editable only when both the grid and the cell are writable and the cell is Edit or
    // Choice. Every cell stays enabled and selectable.
    if (!data_->readOnly && !cell.readOnly && (cell.kind == CellKind::Edit || cell.kind == CellKind::Choice))
      flags |= Qt::ItemIsEditable;
    return flags;
  }
  // An edit goes to the owning thread, which validates and stores it and
  // publishes the grid again; a refused text leaves the cell as it was.
  bool setData(const QModelIndex &index, const QVariant &value, int role) override {
    if (role != Qt::EditRole || !index.isValid()) return false;
    ++g_sending;
    // EditGridCell runs synchronously on this thread while g_sending is raised. Its verdict is
    // kept for QtDataGridEdit to read back.
    lastStored_ = EditGridCell(control_, index.row() + 1, index.column() + 1, U(value.toString()));
    --g_sending;
    return lastStored_;
  }
  QVariant Cell(const GridCellData &cell, int role) const {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        // Display and edit share the text, so an editor opens holding what the cell shows.
        return Q(cell.text);
      case Qt::ToolTipRole:
        return cell.tooltip.empty() ? QVariant() : QVariant(Q(cell.tooltip));
      case Qt::DecorationRole:
        // Icon cells index the shared images_, built at the last reset. Bitmap cells convert their
        // own bitmap on every query.
        if ((cell.kind == CellKind::Icon || cell.kind == CellKind::IconHeader) && cell.image >= 0 &&
            static_cast<size_t>(cell.image) < images_.size())
          return images_[static_cast<size_t>(cell.image)];
        if (cell.kind == CellKind::Bitmap && cell.bitmap) return Pixmap(cell.bitmap);
        return {};
      case Qt::BackgroundRole:
        return cell.hasBackground ? QVariant(Colour(cell.background)) : QVariant();
      // The options go out in the snapshot's order; the delegate sorts them.
      case kChoicesRole: {
        QStringList choices;
        for (const auto &choice : cell.choices) choices << Q(choice);
        return choices;
      }
      default:
        return {};
    }
  }

  // Whether the last edit was stored.
  bool LastStored() const { return lastStored_; }

private:
  Hwnd control_;
  bool lastStored_ = false;
  std::shared_ptr<const GridData> data_;
  std::vector<QPixmap> images_;
};

// The gap between a cell's left edge and its image, and between the image
// and the text; the image area of an icon cell.
constexpr int kImageGap = 3;
// Icon cells reserve 16 x 16 whatever their picture's size; bitmap cells use the bitmap's own
// size.
constexpr int kIconSide = 16;

// Choices in a drop-down list, sorted as the list keeps them; text in a
// line edit; no editor at all on image cells.  Image cells draw their image
// 3 pixels in from the cell's left edge, centred down (at the top of a cell
// lower than the image) and clipped to the cell, and their text from 3
// pixels past the image on; a bitmap's transparent pixels show the cell's
// background.
class GridDelegate final : public QStyledItemDelegate {
public:
  explicit GridDelegate(GridModel *model, QObject *parent) : QStyledItemDelegate(parent), model_(model) {}
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const GridData *data = model_->Data();
    const GridCellData *cell = data && index.isValid() ? &data->At(index.row() + 1, index.column() + 1) : nullptr;
    // Cells that are neither Icon nor Bitmap, and every cell when there is no snapshot, are drawn
    // by the base class.
    if (!cell || (cell->kind != CellKind::Icon && cell->kind != CellKind::Bitmap)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
    const QString text = item.text;
    // The background, selection and focus as the style draws an item.
    item.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    item.icon = QIcon();
    item.text.clear();
    QStyle *style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    const QRect cellRect = option.rect;
    int width = cell->kind == CellKind::Icon ? kIconSide : picture.width();
    int height = cell->kind == CellKind::Icon ? kIconSide : picture.height();
    // A cell 20 pixels high with a 16-pixel icon puts the image 2 pixels down. A cell 12 high puts
    // it at the top, and the clip cuts off the rest.
    int down = cellRect.height() < height ? 0 : (cellRect.height() - height) / 2;
    QRect imageRect(cellRect.left() + kImageGap, cellRect.top() + down, width, height);
    painter->save();
    // Clipping to the part of the image inside the cell keeps a large bitmap out of its
    // neighbours.
    painter->setClipRect(cellRect.intersected(imageRect));
    if (!picture.isNull()) painter->drawPixmap(imageRect.topLeft(), picture);
    painter->restore();
    // For an icon cell the text starts 3 + 16 + 3 = 22 pixels from the cell's left edge.
    QRect textRect = cellRect.adjusted(kImageGap + width + kImageGap, 0, 0, 0);
    if (textRect.width() <= 0 || text.isEmpty()) return;
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->setClipRect(textRect);
    painter->setFont(item.font);
    // The pen follows the selection state so the text stays readable on the highlight.
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      item.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
  }
  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const GridData *data = model_->Data();
    if (!data) return nullptr;
    const GridCellData &cell = data->At(index.row() + 1, index.column() + 1);
    // Returning nullptr opens no editor, both for image cells and for icon headers.
    if (cell.kind == CellKind::Icon || cell.kind == CellKind::Bitmap || cell.kind == CellKind::IconHeader) return nullptr;
    if (cell.kind == CellKind::Choice) {
      auto *combo = new QComboBox(parent);
      QStringList choices = index.data(kChoicesRole).toStringList();
      // The options are sorted case-insensitively before they are shown, so combo indices follow
      // that order, not the snapshot's.
      choices.sort(Qt::CaseInsensitive);
      combo->addItems(choices);
      return combo;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
  void setEditorData(QWidget *editor, const QModelIndex &index) const override {
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
      // findText gives -1 when the cell's text is not an option, which leaves the combo with no
      // current item.
      combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
      return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
  }
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override {
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
      // The combo's current text is committed through setData, so it goes to the owning thread
      // like typed text.
      model->setData(index, combo->currentText(), Qt::EditRole);
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

private:
  GridModel *model_;
};

class GridWidget final : public QTableView {
public:
  GridWidget(Hwnd control, QWidget *parent) : QTableView(parent), control_(control), model_(control) {
    setModel(&model_);
    // The delegate is parented to the widget, so it is deleted with it.
    setItemDelegate(new GridDelegate(&model_, this));
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Double clicks are reported in snapshot coordinates to the owning control, whether or not an
    // editor opens.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
      DoubleClickGridCell(control_, index.row() + 1, index.column() + 1);
    });
  }
  void Show(std::shared_ptr<const GridData> data) {
    // A snapshot of the same generation goes straight to the model. The row height, header width
    // and column widths set for that generation stay as they are.
    if (data && model_.Data() && data->generation == model_.Data()->generation) {
      model_.Show(std::move(data));  // more rows of what is shown
      return;
    }
    if (data) {
      // columnWidths[0] is the width of the header column, which the vertical header draws.
      verticalHeader()->setDefaultSectionSize(data->rowHeight);
      if (!data->columnWidths.empty()) verticalHeader()->setFixedWidth(data->columnWidths[0]);
    }
    // The snapshot is kept because data is moved into the model. The widths are applied after the
    // reset, which rebuilds the header's sections.
    std::shared_ptr<const GridData> kept = data;
    model_.Show(std::move(data));
    // Snapshot column c is view column c-1. The loop stops at the shorter of columns and
    // columnWidths.
    if (kept)
      for (int32_t c = 1; c < kept->columns && static_cast<size_t>(c) < kept->columnWidths.size(); ++c)
        setColumnWidth(c - 1, kept->columnWidths[static_cast<size_t>(c)]);
  }
  GridModel &Model() { return model_; }

private:
  Hwnd control_;
  GridModel model_;
};

// ---------------------------------------------------------------- splitter
// A bar the person moves tells the owning thread the left pane's width.
class SplitterWidget final : public QSplitter {
public:
  SplitterWidget(Hwnd control, QWidget *parent) : QSplitter(Qt::Horizontal, parent), control_(control) {
    // splitterMoved fires for a person's drag and also for Drag's moveSplitter call. Either way
    // the first pane's size is reported.
    connect(this, &QSplitter::splitterMoved, this, [this] {
      QList<int> widths = sizes();
      if (!widths.isEmpty()) MoveSplitter(control_, widths.front());
    });
  }
  // Moves the bar as a person's drag does.
  void Drag(int leftWidth) { moveSplitter(leftWidth, 1); }

private:
  Hwnd control_;
};

}  // namespace

// True while a grid edit is waiting for the owning thread to store it.
bool ToolkitIsSending() { return g_sending.load() != 0; }

// Only trees, grids and splitters get a widget here; nullptr for any other kind leaves it to the
// caller.
QWidget *MakeDataControl(const WindowState &c, QWidget *parent) {
  switch (c.kind) {
    case Kind::Tree: return new TreeWidget(c.handle, parent);
    case Kind::Grid: return new GridWidget(c.handle, parent);
    case Kind::Splitter: return new SplitterWidget(c.handle, parent);
    default: return nullptr;
  }
}

// Returns true for any data control, even one with no data, so the caller stops there; false hands
// the widget back. A tree with no data keeps what it shows, while a grid receives the null
// snapshot and empties.
bool RefreshDataControl(QWidget *widget, const WindowState &s, const std::function<QWidget *(Hwnd)> &widgetOf) {
  if (auto *tree = dynamic_cast<TreeWidget *>(widget)) {
    if (auto data = GetTreeData(s.handle)) tree->Show(*data);
    return true;
  }
  if (auto *grid = dynamic_cast<GridWidget *>(widget)) {
    grid->Show(GetGridData(s.handle));
    return true;
  }
  // qobject_cast accepts any QSplitter, not only a SplitterWidget.
  if (auto *splitter = qobject_cast<QSplitter *>(widget)) {
    Hwnd left = 0, right = 0;
    int32_t leftWidth = 0;
    if (!GetSplitterPanes(s.handle, &left, &right, &leftWidth)) return true;
    QWidget *panes[2] = {widgetOf(left), widgetOf(right)};
    // A pane is moved into slot i only when it is not already there. A handle with no widget is
    // skipped.
    for (int i = 0; i < 2; ++i)
      if (panes[i] && splitter->indexOf(panes[i]) != i) splitter->insertWidget(i, panes[i]);
    // The right pane gets the rest of the control's width, never below 0. A 600-pixel control with
    // leftWidth 200 gives {200, 400}.
    splitter->setSizes({leftWidth, std::max(0, s.rect.Width() - leftWidth)});
    return true;
  }
  return false;
}

bool QtDataTreeSelect(QWidget *widget, int32_t index) {
  auto *tree = dynamic_cast<TreeWidget *>(widget);
  if (!tree) return false;
  QModelIndex at = tree->IndexOf(index);
  if (!at.isValid()) return false;
  // The current index is set through the selection model, so currentChanged fires and the owner
  // hears it as it hears a person's choice.
  tree->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
  return true;
}

// Follows the view's edit path without showing anything: the delegate builds the editor, loads the
// cell, receives the text and commits it. The result is the owning thread's verdict. Header row
// and column 0 are refused.
bool QtDataGridEdit(QWidget *widget, int32_t row, int32_t column, std::u16string_view text) {
  auto *grid = dynamic_cast<GridWidget *>(widget);
  if (!grid || row < 1 || column < 1) return false;
  QModelIndex index = grid->Model().index(row - 1, column - 1);
  if (!index.isValid() || !(grid->Model().flags(index) & Qt::ItemIsEditable)) return false;
  QStyleOptionViewItem option;
  QAbstractItemDelegate *delegate = grid->itemDelegate();
  // The editor is parented to the viewport but owned by the unique_ptr, so it is deleted on every
  // return.
  std::unique_ptr<QWidget> editor(delegate->createEditor(grid->viewport(), option, index));
  if (!editor) return false;
  delegate->setEditorData(editor.get(), index);
  const QString typed = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  if (auto *combo = qobject_cast<QComboBox *>(editor.get())) {
    // The text must match an option exactly, case included (findText's default flags), or the edit
    // fails.
    int found = combo->findText(typed);
    if (found < 0) return false;
    combo->setCurrentIndex(found);
  } else if (auto *line = qobject_cast<QLineEdit *>(editor.get())) {
    line->setText(typed);
  } else {
    // Only combos and line edits can take typed text; any other editor fails the edit.
    return false;
  }
  delegate->setModelData(editor.get(), &grid->Model(), index);
  return grid->Model().LastStored();
}

bool QtDataGridDoubleClick(QWidget *widget, int32_t row, int32_t column) {
  auto *grid = dynamic_cast<GridWidget *>(widget);
  if (!grid || row < 1 || column < 1) return false;
  QModelIndex index = grid->Model().index(row - 1, column - 1);
  if (!index.isValid()) return false;
  // The view emits its double-click signal as it does for a real one, and
  // opens no editor on a cell that has none.
  emit grid->doubleClicked(index);
  return true;
}

bool QtDataGridCellPicture(QWidget *widget, int32_t row, int32_t column, Image *picture) {
  auto *grid = dynamic_cast<GridWidget *>(widget);
  if (!grid || !picture || row < 1 || column < 1) return false;
  QModelIndex index = grid->Model().index(row - 1, column - 1);
  if (!index.isValid()) return false;
  // Scrolling comes first so the visual rectangle lies within the viewport. An empty rectangle
  // means the cell cannot be pictured.
  grid->scrollTo(index);
  QRect rect = grid->visualRect(index);
  if (rect.isEmpty()) return false;
  // The grab is converted to ARGB32 so that each row's 4-byte pixels copy into bgra unchanged.
  QImage image = grid->viewport()->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  picture->width = image.width();
  picture->height = image.height();
  picture->bgra.resize(static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()) * 4);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(picture->bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width()) * 4,
                image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  return true;
}

bool QtDataSplitterDrag(QWidget *widget, int32_t leftWidth) {
  auto *splitter = dynamic_cast<SplitterWidget *>(widget);
  // With fewer than two panes there is no bar to drag.
  if (!splitter || splitter->count() < 2) return false;
  splitter->Drag(leftWidth);
  return true;
}

std::u16string QtDataGridQuery(QWidget *widget, int32_t row, int32_t column, int32_t role) {
  auto *grid = dynamic_cast<GridWidget *>(widget);
  if (!grid) return {};
  QVariant value;
  // Row 0 with a column of 1 or more reads the horizontal header, and column 0 with a row of 1 or
  // more reads the vertical one. (0, 0) and negative positions leave the value empty, which gives
  // an empty string.
  if (row == 0 && column >= 1) value = grid->Model().headerData(column - 1, Qt::Horizontal, role);
  else if (column == 0 && row >= 1) value = grid->Model().headerData(row - 1, Qt::Vertical, role);
  else if (row >= 1 && column >= 1) value = grid->Model().index(row - 1, column - 1).data(role);
  if (role == Qt::DecorationRole) {
    QPixmap pixmap = value.value<QPixmap>();
    if (pixmap.isNull()) return {};
    // A decoration is reported by its size, e.g. a 16 x 16 icon gives "16x16".
    return U(QString("%1x%2").arg(pixmap.width()).arg(pixmap.height()));
  }
  return U(value.toString());
}

}  // namespace port::ui
