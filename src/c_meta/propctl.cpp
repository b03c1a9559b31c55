/*
 * Drives the property grid: a tree of classes, types, attributes and items built from a store, and
 * a grid of cells for the selected tree node. The store comes one of two ways. Either meta is set
 * before Create, as the modal tool does, or a selection monitor's connection hands over a store
 * and its settings through the property-tool schema. Selecting a tree item loads the columns first
 * and then the cells into a flat array. Images shown in cells go into a bounded image list that
 * each load starts with the seven kind icons. The view is told after each change to the tree or
 * the grid.
 */
#include "propctl.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "gs/gs_sort.h"
#include "gs/gs_string.h"
#include "meta/imeta.h"
#include "meta/meta.h"
#include "meta/smeta.h"
#include "mp/mp.h"
#include "port/ui/ui_text.h"
#include "sel/selmon.h"
#include "sys/sys.h"
#include "vv/vv.h"
#include "vv/vvv.h"

#include "c_meta.h"

// ClearIcons puts these first in the image list in this order, so when the seven icons are
// distinct they take indexes 0 to 6 after each clear.
const char *const kKindNames_CMETA[7] = {"String", "Enum", "Object", "Bytes", "Int", "UInt", "Real"};
const int32_t kKindIcons_CMETA[7] = {19074, 19069, 19072, 19068, 19070, 19075, 19073};

namespace {

constexpr char kSelectionName[] = "Property Tool Selection";
// Sorting puts the largest first, so this key keeps the name column at index 0 as long as every
// owner token is smaller; sSetupColumns checks that it stayed there.
constexpr int32_t kKeyOfNameColumn = 10000000;

// Only a connection under the tool's selection name is taken up; other names are ignored.
void OnConnect(SELMON *monitor, void *window, const char *name) {
  if (name && std::strcmp(name, kSelectionName) == 0) static_cast<CZovPropCtlWnd *>(window)->ConnectSelection(monitor, name);
}

void OnDisconnect(SELMON *monitor, void *window) {
  static_cast<CZovPropCtlWnd *>(window)->DisconnectSelection(monitor);
}

// Maps an attribute's core type to a column kind. Booleans show as enums, and every integer width
// shows as Int or UInt. Any other core type, including one not listed, shows as Bytes.
uint8_t KindOf(META *meta, int32_t attribute) {
  int32_t core = hQueryCoreType_META(meta, hQueryAttributeType_META(meta, attribute));
  const int32_t *t = meta->tokens;
  if (core == t[kPdString]) return kKindString;
  if (core == t[kPdEnum] || core == t[kPdBool]) return kKindEnum;
  if (core == t[kPdObject]) return kKindObject;
  if (core == t[kPdI1] || core == t[kPdI2] || core == t[kPdI4] || core == t[kPdI8]) return kKindInt;
  if (core == t[kPdU1] || core == t[kPdU2] || core == t[kPdU4] || core == t[kPdU8]) return kKindUInt;
  if (core == t[kPdR4] || core == t[kPdR8]) return kKindReal;
  return kKindBytes;
}

// A column's place in the order: its attribute's owner class and the
// attribute's position there.
struct ColumnKey {
  int32_t owner, ordinal, attribute;
};

// Sorts descending by owner, then by ordinal; keys equal in both compare equal, so the sort alone
// decides their order.
int16_t LargestFirst(const void *a, const void *b, void *) {
  const auto *x = static_cast<const ColumnKey *>(a);
  const auto *y = static_cast<const ColumnKey *>(b);
  if (x->owner != y->owner) return x->owner > y->owner ? -1 : 1;
  if (x->ordinal != y->ordinal) return x->ordinal > y->ordinal ? -1 : 1;
  return 0;
}

}  // namespace

CZovPropCtlWnd::CZovPropCtlWnd() = default;

// The columns go first because their titles belong to the memory pool. The cursor is destroyed
// before the array it was made on.
CZovPropCtlWnd::~CZovPropCtlWnd() {
  ClearColumns();
  if (cellCursor) Destr_VVV(cellCursor);
  if (cells) Destr_VV(cells);
  if (monitor) {
    // A connected monitor cannot be destroyed: its session ends first.
    if (monitor->session) Disconnect_SELMON(monitor);
    Destr_SELMON(monitor);
  }
}

// Only records the application, pool, context and parent window. The store and the settings have
// to be set on the public fields before this call, because OnCreate reads them.
bool CZovPropCtlWnd::Create(AP *application, GUIWND parent, uint32_t contextWord) {
  TRACE_FRAME();
  Assert_SYS(application != nullptr);
  ap = application;
  mp = application->mp;
  context = contextWord;
  parent_ = parent;
  return OnCreate() == 0;
}

void CZovPropCtlWnd::SetEditable(uint16_t flag) {
  editable = flag;
  grid.readOnly = flag == 0;
  if (view_) view_->EditableChanged(flag != 0);
}

// There are two paths. With a store already set, the tree is built at once and its result decides
// success. Without one, a selection monitor is made and the tree waits for a connection. -1 means
// failure, which Create turns into false.
int32_t CZovPropCtlWnd::OnCreate() {
  TRACE_FRAME();
  SetEditable(editable);
  cells = hCreat_VV(ap, -8, 0);
  if (!cells) return -1;
  cellCursor = hCreat_VVV(cells, 1);
  if (!cellCursor) return -1;
  if (meta) return sStartTree(rootToken, showSchema) == 0 ? 0 : -1;
  selectionServer = hGethSELSRV_AP(ap);
  if (!selectionServer) return -1;
  monitor = hCreat_SELMON(selectionServer, this, OnConnect, OnDisconnect);
  return monitor ? 0 : -1;
}

// ---------------------------------------------------------------- tree

int32_t CZovPropCtlWnd::InsertTreeItem(int32_t parent, const char *name, int32_t token, int32_t image) {
  // Items live in a vector addressed by index and are only marked dead, never erased, so stored
  // indexes stay valid. The first item without a parent becomes the root.
  TREEITEM_CMETA item;
  item.text = port::ui::FromUtf8(name ? name : "");
  item.token = token;
  item.image = image;
  item.parent = parent;
  int32_t index = static_cast<int32_t>(tree_.size());
  tree_.push_back(std::move(item));
  treeLive_.push_back(true);
  if (parent >= 0)
    tree_[static_cast<size_t>(parent)].children.push_back(index);
  else if (treeRoot_ < 0)
    treeRoot_ = index;
  return index;
}

// Deletes the subtree depth-first over a copy of the child list, because each child's deletion
// edits its parent's list. Negative and already dead items are ignored, so a repeated delete does
// nothing.
void CZovPropCtlWnd::DeleteTreeItem(int32_t item) {
  if (item < 0 || !treeLive_[static_cast<size_t>(item)]) return;
  std::vector<int32_t> children = tree_[static_cast<size_t>(item)].children;
  for (int32_t child : children) DeleteTreeItem(child);
  treeLive_[static_cast<size_t>(item)] = false;
  int32_t parent = tree_[static_cast<size_t>(item)].parent;
  if (parent >= 0) {
    auto &siblings = tree_[static_cast<size_t>(parent)].children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  }
  if (treeRoot_ == item) treeRoot_ = -1;
  if (selectedItem_ == item) selectedItem_ = -1;
}

// This is the only place where item storage is released; new items are numbered from 0 again.
void CZovPropCtlWnd::DeleteAllTreeItems() {
  tree_.clear();
  treeLive_.clear();
  treeRoot_ = -1;
  selectedItem_ = -1;
  if (view_) view_->TreeChanged();
}

const TREEITEM_CMETA *CZovPropCtlWnd::TreeItem(int32_t item) const {
  if (item < 0 || static_cast<size_t>(item) >= tree_.size() || !treeLive_[static_cast<size_t>(item)]) return nullptr;
  return &tree_[static_cast<size_t>(item)];
}

// A linear search over live items; when a token appears twice, the lowest index wins.
int32_t CZovPropCtlWnd::FindTreeItem(int32_t token) const {
  for (size_t i = 0; i < tree_.size(); ++i)
    if (treeLive_[i] && tree_[i].token == token) return static_cast<int32_t>(i);
  return -1;
}

// A class without the class-type value reads as type 0 and succeeds; only a failed read returns 1.
int16_t CZovPropCtlWnd::ReadClassType(int32_t cls, uint32_t *type) {
  *type = 0;
  int32_t attribute = meta->tokens[kPdClassType];
  if (hFindData_META(meta, cls, attribute) == -1) return 0;
  uint32_t value = 0;
  if (sGetAttribValue_META(meta, cls, attribute, meta->tokens[kPdClassTypeType], &value) != 0) return 1;
  *type = value;
  return 0;
}

// The root item shows the table picture for class type 2 and the class picture otherwise. The view
// is told even when populating fails, but the grid is drawn only on success.
int16_t CZovPropCtlWnd::sStartTree(int32_t root, uint16_t schemaShown) {
  TRACE_FRAME();
  uint32_t type = 0;
  if (ReadClassType(root, &type) != 0) return 1;
  int32_t item = InsertTreeItem(-1, szMetaObjectName_META(meta, root), root, type == 2 ? kTreeTable_CMETA : kTreeClass_CMETA);
  uint16_t hasContent = 0;
  int16_t status = sPopulateTree(root, item, &hasContent, schemaShown);
  if (view_) view_->TreeChanged();
  if (status == 0) DrawGridBySelection();
  return status;
}

// Without the schema view, types, attributes and classes of type 1 are left out. A class then
// stays only when it has visible values of its own, content below it, or is a non-empty table.
// Example: class B has no values of its own but one item child; the item sets B's flag through the
// recursion, so B stays and its parent learns there is content.
int16_t CZovPropCtlWnd::sPopulateTree(int32_t cls, int32_t parentItem, uint16_t *hasContent, uint16_t schemaShown) {
  *hasContent = 0;
  for (int32_t child = hIterateClassChild_META(meta, -1, cls); child != -1;
       child = hIterateClassChild_META(meta, child, cls)) {
    META_OBJECT_TYPE kind = eMetaObjectType_META(meta, child);
    uint32_t classType = 0;
    if (kind == META_CLASS && ReadClassType(child, &classType) != 0) return 1;
    if (!schemaShown && (kind == META_TYPE || kind == META_ATTRIB || (kind == META_CLASS && classType == 1))) continue;
    bool own = false;
    if (kind == META_CLASS) {
      // In the schema view any value counts as own; otherwise only a visible value of a
      // non-predefined attribute does. The loop stops at the first such value.
      for (int32_t d = hIterateData_META(meta, -1, child); d != -1 && !own; d = hIterateData_META(meta, d, child))
        own = schemaShown || (bVisibleData_META(meta, d) && !bPredefined_META(meta, hQueryDataAttribute_META(meta, d)));
      if (own) *hasContent = 1;
    }
    const char *name = szMetaObjectName_META(meta, child);
    switch (kind) {
      case META_CLASS: {
        bool table = classType == 2;
        int32_t item = InsertTreeItem(parentItem, name, child, table ? kTreeTable_CMETA : kTreeClass_CMETA);
        if (table && !schemaShown) {
          // A table is not descended into; an empty one leaves the tree.
          if (hIterateItem_META(meta, -1, child) == -1) DeleteTreeItem(item);
          *hasContent = 1;
          break;
        }
        uint16_t below = 0;
        if (sPopulateTree(child, item, &below, schemaShown) != 0) return 1;
        if (below) *hasContent = 1;
        // In the schema view no class item is removed.
        if (!schemaShown && !own && !below) DeleteTreeItem(item);
        break;
      }
      case META_TYPE:
        InsertTreeItem(parentItem, name, child, kTreeType_CMETA);
        break;
      case META_ATTRIB:
        InsertTreeItem(parentItem, name, child, kTreeAttribute_CMETA);
        break;
      case META_ITEM:
        InsertTreeItem(parentItem, name, child, kTreeItem_CMETA);
        *hasContent = 1;
        break;
      default:
        ProgrammingError_SYS(__FILE__, __LINE__);
        return 1;
    }
  }
  return 0;
}

// Marks every item reachable from the root as expanded, using an explicit stack, then selects the
// root, which loads its grid.
void CZovPropCtlWnd::DrawGridBySelection() {
  if (treeRoot_ < 0) return;
  std::vector<int32_t> pending{treeRoot_};
  while (!pending.empty()) {
    int32_t item = pending.back();
    pending.pop_back();
    tree_[static_cast<size_t>(item)].expanded = true;
    for (int32_t child : tree_[static_cast<size_t>(item)].children) pending.push_back(child);
  }
  SelectTreeItem(treeRoot_);
}

void CZovPropCtlWnd::SelectTreeItem(int32_t item) {
  selectedItem_ = TreeItem(item) ? item : -1;
  if (view_) view_->TreeChanged();
  OnSelChangedTree();
}

// Chooses the loader by node. Items, types, attributes and classes of type 0 get a one-row table
// of their own values, and classes of types 1 and 2 get a grid with one row per item. A failed
// class-type read returns before the grid is repainted.
void CZovPropCtlWnd::OnSelChangedTree() {
  TRACE_FRAME();
  const TREEITEM_CMETA *item = TreeItem(selectedItem_);
  if (!item || !meta) return;
  int32_t token = item->token;
  int16_t status = 0;
  switch (eMetaObjectType_META(meta, token)) {
    case META_ITEM:
    case META_TYPE:
    case META_ATTRIB:
      status = sShowTable(token);
      break;
    case META_CLASS: {
      uint32_t type = 0;
      if (ReadClassType(token, &type) != 0) return;
      if (type == 0)
        status = sShowTable(token);
      else if (type == 1 || type == 2)
        status = sShowGrid(token);
      else {
        ProgrammingError_SYS(__FILE__, __LINE__);
        return;
      }
      break;
    }
    default:
      break;
  }
  if (status == 0) {
    grid.dataReady = 1;
  } else {
    // A failed load leaves counts that its cells do not match: the grid
    // shows nothing rather than cells that are not there.
    grid.dataReady = 0;
    ClearColumns();
  }
  Repaint();
}

void CZovPropCtlWnd::Repaint() {
  ++grid.repaints;
  if (view_) view_->GridChanged();
}

// ---------------------------------------------------------------- columns

int16_t CZovPropCtlWnd::sShowGrid(int32_t cls) {
  TRACE_FRAME();
  ClearIcons();
  mode = 0;
  if (sLoadGridColumns(cls, showSchema) != 0) return 1;
  return sLoadGridData(cls, showSchema);
}

int16_t CZovPropCtlWnd::sShowTable(int32_t node) {
  TRACE_FRAME();
  ClearIcons();
  // Mode 1 makes Cell ignore the row, because a table holds a single row of cells.
  mode = 1;
  if (sLoadTableColumns(node, showSchema) != 0) return 1;
  return sLoadTableData(node, showSchema);
}

int16_t CZovPropCtlWnd::sLoadGridColumns(int32_t cls, uint16_t schemaShown) {
  ClearColumns();
  columnAttributes[0] = -1;
  if (sProduceColumns(meta, cls, schemaShown, &columnCount, &rowCount, &commonClass, columnAttributes,
                      kMaxColumns_CMETA) != 0)
    return 1;
  return sSetupColumns("Item");
}

// Column 0 is the name column; the node's own values add the rest.
int16_t CZovPropCtlWnd::sLoadTableColumns(int32_t node, uint16_t schemaShown) {
  ClearColumns();
  columnAttributes[0] = -1;
  commonClass = -1;
  columnCount = 1;
  rowCount = 0;
  int32_t firstOwner = -1;
  uint16_t firstPass = 1;
  if (sProduceItemColumns(meta, &columnCount, node, schemaShown, &commonClass, &firstOwner, &firstPass,
                          columnAttributes, kMaxColumns_CMETA) != 0)
    return 1;
  if (sSetupColumns("Attribute") != 0) return 1;
  rowCount = 2;
  return 0;
}

// One row per item. Columns are gathered across all items, each attribute once, with column 0 kept
// for the names.
int16_t CZovPropCtlWnd::sProduceColumns(META *meta, int32_t cls, uint16_t schemaShown, uint32_t *columns,
                                        uint32_t *rows, int32_t *common, int32_t *attributes, int32_t size) {
  *columns = 1;
  *rows = 0;
  *common = -1;
  int32_t firstOwner = -1;
  uint16_t firstPass = 1;
  for (int32_t item = hIterateItem_META(meta, -1, cls); item != -1; item = hIterateItem_META(meta, item, cls)) {
    ++*rows;
    if (sProduceItemColumns(meta, columns, item, schemaShown, common, &firstOwner, &firstPass, attributes, size) != 0)
      return 1;
  }
  return 0;
}

// common is the class that column names are given from. It stays -1 while every attribute belongs
// to the first owner, and becomes their shared root class once another owner appears. Example:
// attributes of A, A, then B make common the root of A and B; a later C narrows it further with C.
// A full column array returns 1.
int16_t CZovPropCtlWnd::sProduceItemColumns(META *meta, uint32_t *columns, int32_t object, uint16_t schemaShown,
                                            int32_t *common, int32_t *firstOwner, uint16_t *firstPass,
                                            int32_t *attributes, int32_t size) {
  for (int32_t d = hIterateData_META(meta, -1, object); d != -1; d = hIterateData_META(meta, d, object)) {
    int32_t attribute = hQueryDataAttribute_META(meta, d);
    if (!schemaShown && (!bVisibleData_META(meta, d) || bPredefined_META(meta, attribute))) continue;
    // Duplicates are found by searching the filled part from index 1, since column 0 holds no
    // attribute.
    if (std::find(attributes + 1, attributes + *columns, attribute) != attributes + *columns) continue;
    if (static_cast<int32_t>(*columns) >= size) return 1;
    attributes[(*columns)++] = attribute;
    int32_t owner = hGetClass_META(meta, attribute);
    if (*firstPass) {
      *firstOwner = owner;
      *firstPass = 0;
    } else if (*common == -1) {
      if (owner != *firstOwner) *common = hFindRootClass_META(meta, *firstOwner, owner);
    } else {
      *common = hFindRootClass_META(meta, *common, owner);
    }
  }
  return 0;
}

bool CZovPropCtlWnd::Skipped(int32_t data, uint16_t schemaShown) {
  return !schemaShown && (!bVisibleData_META(meta, data) || bPredefined_META(meta, hQueryDataAttribute_META(meta, data)));
}

// Sorts the attribute columns with the name column as key 0, so it stays first. Example: keys
// (9,1), (7,2), (7,1) sort as owner 9 first, then owner 7 with ordinal 2, then ordinal 1. Titles
// are then taken from the pool: names relative to the common class when there is one, else plain
// names.
int16_t CZovPropCtlWnd::sSetupColumns(const char *title) {
  TRACE_FRAME();
  if (columnCount > 1) {
    std::vector<ColumnKey> keys(columnCount);
    keys[0] = {kKeyOfNameColumn, kKeyOfNameColumn, -1};
    for (uint32_t i = 1; i < columnCount; ++i)
      keys[i] = {hGetClass_META(meta, columnAttributes[i]), lMetaOrdinal_META(meta, columnAttributes[i]),
                 columnAttributes[i]};
    sSort_GS(keys.data(), static_cast<int16_t>(sizeof(ColumnKey)), static_cast<int32_t>(columnCount), LargestFirst,
             nullptr);
    if (keys[0].attribute != -1) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return 1;
    }
    for (uint32_t i = 1; i < columnCount; ++i) columnAttributes[i] = keys[i].attribute;
  }
  for (uint32_t i = 0; i < columnCount; ++i) {
    char name[1040];
    if (i == 0) {
      strcpy_GS(name, title, static_cast<int32_t>(sizeof name));
      columnKinds[0] = kKindString;
    } else {
      int32_t attribute = columnAttributes[i];
      if (commonClass != -1)
        sNameFromRoot_META(meta, commonClass, attribute, name, static_cast<int32_t>(sizeof name));
      else
        strcpy_GS(name, szMetaObjectName_META(meta, attribute), static_cast<int32_t>(sizeof name));
      columnKinds[i] = KindOf(meta, attribute);
      // Enum columns also gather the names of the enum class's items as their texts.
      if (columnKinds[i] == kKindEnum) {
        enumTexts[i].clear();
        int32_t enumClass = hGetClass_META(meta, hQueryAttributeType_META(meta, attribute));
        if (enumClass != -1 && eMetaObjectType_META(meta, enumClass) == META_CLASS)
          for (int32_t item = hIterateItem_META(meta, -1, enumClass); item != -1;
               item = hIterateItem_META(meta, item, enumClass))
            enumTexts[i].push_back(port::ui::FromUtf8(szMetaObjectName_META(meta, item)));
      }
    }
    // The new title is allocated before the old one is freed, so a failed allocation leaves the
    // previous title in place.
    size_t bytes = std::strlen(name) + 1;
    auto *copy = static_cast<char *>(
        IAlloc_MP(mp, static_cast<int32_t>(bytes), "CZovPropCtlWnd::sSetupColumns", __FILE__, __LINE__, 0));
    if (!copy) return 1;
    std::memcpy(copy, name, bytes);
    if (columnTitles[i]) Free_MP(mp, columnTitles[i]);
    columnTitles[i] = copy;
  }
  return 0;
}

// Resets the counts, so the grid has nothing to show; the attribute and kind arrays are
// overwritten by the next load.
void CZovPropCtlWnd::ClearColumns() {
  for (char *&title : columnTitles) {
    if (title && mp) Free_MP(mp, title);
    title = nullptr;
  }
  columnCount = 0;
  rowCount = 0;
}

// ---------------------------------------------------------------- cells

int16_t CZovPropCtlWnd::SizeCells(uint32_t count) {
  // The cursor's lock is released before the array is resized. Each cell starts with token -1, no
  // value and no image, which sLoadRowData relies on to spot a cell filled twice.
  FreeLock_VVV(cellCursor);
  if (SetLn_VV(cells, static_cast<int32_t>(count)) != 0) return 1;
  CELL_CMETA empty{-1, 0, kNoImage_CMETA, {0, 0}};
  if (count > 0 && Fill_VV(cells, static_cast<int32_t>(count), &empty) != 0) return 1;
  return 0;
}

// Grid cells are stored row-major: with 3 columns, row 2 column 1 is index 7. In table mode the
// row is ignored.
CELL_CMETA *CZovPropCtlWnd::Cell(int32_t r, int32_t c) {
  Assert_SYS(r >= 0 && c >= 0 && static_cast<uint32_t>(c) < columnCount);
  int32_t index = mode == 0 ? r * static_cast<int32_t>(columnCount) + c : c;
  Assert_SYS(index < Len_VV(cells));
  auto *cell = static_cast<CELL_CMETA *>(pPtr_VVV(cellCursor, index));
  Assert_SYS(cell != nullptr);
  return cell;
}

// Items are walked in the same order sProduceColumns counted them, so row numbers match rowCount.
int16_t CZovPropCtlWnd::sLoadGridData(int32_t cls, uint16_t schemaShown) {
  if (SizeCells(rowCount * columnCount) != 0) return 1;
  int32_t row = 0;
  for (int32_t item = hIterateItem_META(meta, -1, cls); item != -1; item = hIterateItem_META(meta, item, cls))
    if (sLoadRowData(item, row++, schemaShown) != 0) return 1;
  return 0;
}

int16_t CZovPropCtlWnd::sLoadTableData(int32_t node, uint16_t schemaShown) {
  if (SizeCells(columnCount) != 0) return 1;
  return sLoadRowData(node, 0, schemaShown);
}

// Points the image record at the caller's buffer before asking the store for the value's picture.
int16_t CZovPropCtlWnd::LoadImage(int32_t data, IMAGE_GUI *image, char (&text)[1040]) {
  *image = IMAGE_GUI{};
  text[0] = 0;
  image->text = text;
  image->textSize = static_cast<int32_t>(sizeof text);
  return sLoadDataImage_META(meta, data, image);
}

// Every cell of the row first gets the object's token, so the name cell and empty cells refer to
// the object. A value then replaces its column's token with its data token. A value without a
// column, or a second value in one column, fails as a programming error.
int16_t CZovPropCtlWnd::sLoadRowData(int32_t object, int32_t row, uint16_t schemaShown) {
  for (uint32_t c = 0; c < columnCount; ++c) {
    CELL_CMETA *cell = Cell(row, static_cast<int32_t>(c));
    if (cell->token != -1) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return 1;
    }
    cell->token = object;
    cell->hasValue = 0;
  }
  for (int32_t d = hIterateData_META(meta, -1, object); d != -1; d = hIterateData_META(meta, d, object)) {
    if (Skipped(d, schemaShown)) continue;
    int32_t attribute = hQueryDataAttribute_META(meta, d);
    int32_t column = -1;
    for (uint32_t c = 1; c < columnCount && column < 0; ++c)
      if (columnAttributes[c] == attribute) column = static_cast<int32_t>(c);
    if (column < 0) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return 1;
    }
    CELL_CMETA *cell = Cell(row, column);
    if (cell->hasValue) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return 1;
    }
    cell->image = kNoImage_CMETA;
    // An empty value keeps the object's token and shows no value.
    if (bIsEmptyData_META(meta, d)) continue;
    cell->token = d;
    cell->hasValue = 1;
    // Only values of object types have pictures.
    if (columnKinds[column] != kKindObject) continue;
    IMAGE_GUI image;
    char text[1040];
    // A picture that fails to load leaves the value without an image but does not fail the row.
    if (LoadImage(d, &image, text) != 0) continue;
    cell = Cell(row, column);
    if (image.icon) {
      int32_t index = lGetIcon(image.icon, text);
      // A full image list (-1) shows no image; a value with a bitmap but no icon is marked to draw
      // its bitmap.
      cell->image = index < 0 ? kNoImage_CMETA : static_cast<uint8_t>(index);
    } else if (image.bitmap) {
      cell->image = kBitmapImage_CMETA;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- images

int32_t CZovPropCtlWnd::lGetIcon(const ICON_GUI *icon, const char *name) {
  // Icons are matched by pointer, so the same icon loaded again reuses its slot and keeps its
  // first name. A full list returns -1.
  for (int32_t i = 0; i < imageCount; ++i)
    if (imageIcons[i] == icon) return i;
  if (imageCount >= kMaxImages_CMETA) return -1;
  imageIcons[imageCount] = icon;
  imageNames.push_back(port::ui::FromUtf8(name ? name : ""));
  return imageCount++;
}

void CZovPropCtlWnd::ClearIcons() {
  imageCount = 0;
  imageNames.clear();
  for (int32_t kind = 0; kind < 7; ++kind) lGetIcon(hLoadIcon_GUI(kKindIcons_CMETA[kind]), kKindNames_CMETA[kind]);
}

// ---------------------------------------------------------------- activation and selections

int16_t CZovPropCtlWnd::sActivate(int32_t object, int32_t attribute) {
  // The selection server is locked, and progress shown, around the activation. The tree selection
  // is kept by index and applied again on success, which reloads the grid from the store the
  // activation may have changed.
  TRACE_FRAME();
  int32_t remembered = selectedItem_;
  ACTIVATE_GUI record;
  record.parent = parent_;
  // Editing is allowed only when both the window and the attribute allow it.
  record.editable = editable ? static_cast<uint16_t>(bEditableAttribute_META(meta, attribute) != 0) : 0;
  record.context = context;
  if (selectionServer) Lock_SELSRV(selectionServer);
  sProgress_AP(ap, 1);
  int16_t status = sActivateAttribute_META(meta, object, attribute, &record);
  sProgress_AP(ap, 0);
  if (selectionServer) Unlock_SELSRV(selectionServer);
  // Errors are shown whatever the outcome.
  ErrorTool_GUI(window_);
  if (status == 0) {
    UpdateMetaChanges();
    SelectTreeItem(remembered);
  }
  return status;
}

// Sends the shown store back into the selection as one change. Without a session, as in the modal
// tool, nothing is sent.
void CZovPropCtlWnd::UpdateMetaChanges() {
  if (!session) return;
  if (sOpenChange_SMETA(session) != 0) return;
  if (sSetObject_SMETA(session, schema[0], schema[1], meta) != 0) return;
  sCloseChange_SMETA(session);
}

// Reads the store and three settings from the selection's property-tool object. It uses the tokens
// of sPROPERTYTOOL_SCHEMA: class, object, root, schema flag and editable flag. The tree then
// starts with the same root rule as the modal tool. A failing step returns without building the
// tree, and meta stays null unless the object was found.
void CZovPropCtlWnd::ConnectSelection(SELMON *selectionMonitor, const char *) {
  TRACE_FRAME();
  meta = nullptr;
  session = hConnect_SELMON(selectionMonitor);
  if (!session) return;
  selectionMeta = hGethMETA_SMETA(session);
  if (sPROPERTYTOOL_SCHEMA(selectionMeta, schema) != 0) return;
  auto *shown = static_cast<META *>(hAccessObject_META(selectionMeta, schema[0], schema[1]));
  if (!shown) return;
  meta = shown;
  int16_t schemaFlag = 0, editableFlag = 0;
  int32_t root = -1;
  if (sGetAttribBool_META(selectionMeta, schema[0], schema[3], &schemaFlag) != 0 ||
      sGetAttribBool_META(selectionMeta, schema[0], schema[4], &editableFlag) != 0 ||
      sGetAttribValue_META(selectionMeta, schema[0], schema[2], selectionMeta->tokens[kPdI4], &root) != 0)
    return;
  showSchema = schemaFlag != 0;
  if (root == -1 && !showSchema) root = hFindBestRootClass_META(meta, meta->tokens[kPdBase]);
  if (root == -1) root = meta->tokens[kPdBase];
  rootToken = root;
  SetEditable(editableFlag != 0);
  sStartTree(root, showSchema);
}

// Clears the grid, columns, images and tree before ending the session, so nothing shown still
// refers to the store being dropped.
void CZovPropCtlWnd::DisconnectSelection(SELMON *selectionMonitor) {
  TRACE_FRAME();
  grid.dataReady = 0;
  Repaint();
  ClearColumns();
  ClearIcons();
  DeleteAllTreeItems();
  if (selectionMonitor->session) Disconnect_SELMON(selectionMonitor);
  selectionMeta = nullptr;
  session = nullptr;
  meta = nullptr;
}
