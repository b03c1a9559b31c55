// The metadata browser window and its property grid, as models that own
// all their data and know no toolkit: the window keeps the tree of a
// store's classes and items and the grid's whole data model (columns,
// cells, enumeration texts, images); the grid answers every count, size and
// cell style from it on demand and writes every edit straight into the
// shown store.  A view (the user-interface layer's tree, splitter and grid
// controls) shows what they publish and hands input back to them on the
// owning thread.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "objimage.h"
#include "zovutil.h"

struct AP;
struct MP;
struct META;
struct SELMON;
struct SELSRV;
struct SMETA;
struct VV;
struct VVV;

class CZovPropCtlWnd;

// Control identifiers of the grid's cells and the user attributes of their
// styles.
constexpr int32_t kCtlHeader_CMETA = 52520;
constexpr int32_t kCtlEdit_CMETA = 52512;
constexpr int32_t kCtlDropDownList_CMETA = 52529;
constexpr int32_t kCtlIconHeader_CMETA = 19252;
constexpr int32_t kCtlIconEdit_CMETA = 19251;
constexpr int32_t kCtlBitmapEdit_CMETA = 19250;
constexpr int32_t kUaActivationAttribute_CMETA = 19253;
constexpr int32_t kUaActivationObject_CMETA = 19254;
constexpr int32_t kUaBitmapToken_CMETA = 19255;
constexpr int32_t kUaIconEdit_CMETA = 19256;
constexpr int32_t kUaIconHeader_CMETA = 19257;
constexpr int32_t kUaIconSizeX_CMETA = 19258;
constexpr int32_t kUaIconSizeY_CMETA = 19259;
constexpr int32_t kUaTooltip_CMETA = 51022;

// Cell images: an index into the grid's image list, or these.
constexpr uint8_t kNoImage_CMETA = 0xFF;
constexpr uint8_t kBitmapImage_CMETA = 0xFE;
// The most columns and grid images.
constexpr int32_t kMaxColumns_CMETA = 64;
constexpr int32_t kMaxImages_CMETA = 64;

// A colour as red, green and blue bytes (0x00BBGGRR), or a system colour.
constexpr uint32_t Rgb_CMETA(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}
constexpr int32_t kSysColorInactiveBorder_CMETA = 11;

// One cell's style as the grid asks for it.
struct CELLSTYLE_CMETA {
  std::u16string value;
  int32_t control = 0;                       // one of kCtl..., 0 none
  std::u16string choiceList;                 // drop-down entries, each ended by a line feed
  std::map<int32_t, std::u16string> user;    // user attributes (kUa...)
  bool readOnly = false;
  bool hasBackground = false;
  uint32_t background = 0;                   // Rgb_CMETA when set
  int32_t systemBackground = -1;             // a system colour number, -1 none
};

// The grid's "modify type" for a removal, and the type of a base-style
// query.
constexpr int32_t kModifyRemove_CMETA = 4;
constexpr int32_t kBaseStyleQuery_CMETA = -1;

// The property grid: a virtual grid over its parent's model.  Rows and
// columns count from 1 for data; row 0 and column 0 are the headers.
class CZovPropertyWnd {
public:
  explicit CZovPropertyWnd(CZovPropCtlWnd *parent) : parent_(parent) {}

  int32_t GetRowCount() const;
  int32_t GetColCount() const;
  // Sizes in pixels, from the grid's own metrics below.
  int32_t GetRowHeight(int32_t row);
  int32_t GetColWidth(int32_t column);
  // The style of a cell; false for a cell the grid shows nothing in.
  bool GetStyleRowCol(int32_t row, int32_t column, CELLSTYLE_CMETA *style, int32_t modifyType, int32_t type);
  // Stores a cell's text in the shown store; false when it is not stored.
  bool StoreStyleRowCol(int32_t row, int32_t column, const CELLSTYLE_CMETA &style, int32_t modifyType,
                        int32_t type);
  // Whether text may be stored in the cell.
  bool OnValidateCell(int32_t row, int32_t column, const std::u16string &text);
  // The end of an edit in the cell's standard edit control; modified tells
  // whether its text changed.
  bool OnEndEditing(int32_t row, int32_t column, bool standardEdit, bool modified);
  // A double click: activates an object cell; false when the cell is none.
  bool OnLButtonDblClkRowCol(int32_t row, int32_t column);

  // The flag the parent sets once a node is loaded.
  uint16_t dataReady = 0;
  // Whether the grid takes edits at all.
  bool readOnly = true;
  // The grid kit's metrics: default sizes, the client width and the sizes
  // that rows and columns were given (in pixels; a zoom of 100 percent).
  int32_t defaultRowHeight = 18;
  int32_t defaultColWidth = 64;
  int32_t clientWidth = 400;
  std::map<int32_t, int32_t> rowHeights, colWidths;
  std::map<int32_t, bool> hiddenRows, hiddenCols;
  // Repaints requested by the model (a view clears it as it paints).
  uint32_t repaints = 0;

private:
  friend class CZovPropCtlWnd;
  // The data row and column of a grid cell.
  void DataCell(int32_t row, int32_t column, int32_t *r, int32_t *c) const;
  bool Loaded() const;

  CZovPropCtlWnd *parent_;
};

// One node of the tree: its text, token and image; its children in order.
struct TREEITEM_CMETA {
  std::u16string text;
  int32_t token = -1;
  int32_t image = 0;
  int32_t parent = -1;  // -1 at the root
  std::vector<int32_t> children;
  bool expanded = false;
};

// Images of the tree: class, item, type, attribute, Table class.
constexpr int32_t kTreeClass_CMETA = 0;
constexpr int32_t kTreeItem_CMETA = 1;
constexpr int32_t kTreeType_CMETA = 2;
constexpr int32_t kTreeAttribute_CMETA = 3;
constexpr int32_t kTreeTable_CMETA = 4;
// Their icon resources, in image order.
constexpr int32_t kTreeIcons_CMETA[5] = {19109, 19111, 19112, 19108, 19110};

// One cell of the model: the row's object or the value's data node.
#pragma pack(push, 4)
struct CELL_CMETA {
  int32_t token;
  uint8_t hasValue;
  uint8_t image;
  uint8_t unused[2];
};
#pragma pack(pop)
static_assert(sizeof(CELL_CMETA) == 8);

// What a view of the window does for the model.
class PropCtlView {
public:
  virtual ~PropCtlView() = default;
  // The tree's items or selection changed.
  virtual void TreeChanged() {}
  // The grid's counts, cells or styles changed; repaint.
  virtual void GridChanged() {}
  // The editable state changed.
  virtual void EditableChanged(bool /*editable*/) {}
};

// The metadata browser window's model.
class CZovPropCtlWnd {
public:
  CZovPropCtlWnd();
  virtual ~CZovPropCtlWnd();
  CZovPropCtlWnd(const CZovPropCtlWnd &) = delete;
  CZovPropCtlWnd &operator=(const CZovPropCtlWnd &) = delete;

  // Keeps the application object, its pool and the context word; the
  // window's handle is that of the view (0 headless without one).
  bool Create(AP *ap, GUIWND parent, uint32_t context);
  void SetEditable(uint16_t editable);
  // Builds the model: the tree at once when a store is set, else a
  // selection monitor on the application's selection server.  0, or -1.
  int32_t OnCreate();
  int16_t sStartTree(int32_t root, uint16_t showSchema);
  int16_t sPopulateTree(int32_t cls, int32_t parentItem, uint16_t *hasContent, uint16_t showSchema);
  void DrawGridBySelection();
  // Selects a tree item (-1 none) as the user does; the grid follows.
  void SelectTreeItem(int32_t item);
  void OnSelChangedTree();
  int16_t sShowGrid(int32_t cls);
  int16_t sShowTable(int32_t node);
  int16_t sLoadGridColumns(int32_t cls, uint16_t showSchema);
  int16_t sLoadTableColumns(int32_t node, uint16_t showSchema);
  int16_t sSetupColumns(const char *title);
  void ClearColumns();
  int16_t sLoadGridData(int32_t cls, uint16_t showSchema);
  int16_t sLoadTableData(int32_t node, uint16_t showSchema);
  int16_t sLoadRowData(int32_t object, int32_t row, uint16_t showSchema);
  int32_t lGetIcon(const ICON_GUI *icon, const char *name);
  void ClearIcons();
  int16_t sActivate(int32_t object, int32_t attribute);
  void UpdateMetaChanges();
  void ConnectSelection(SELMON *monitor, const char *name);
  void DisconnectSelection(SELMON *monitor);

  static int16_t sProduceColumns(META *meta, int32_t cls, uint16_t showSchema, uint32_t *columnCount,
                                 uint32_t *rowCount, int32_t *commonClass, int32_t *attributes, int32_t size);
  static int16_t sProduceItemColumns(META *meta, uint32_t *columnCount, int32_t object, uint16_t showSchema,
                                     int32_t *commonClass, int32_t *firstOwner, uint16_t *firstPass,
                                     int32_t *attributes, int32_t size);

  // The cell at data row r and column c (r < row count, c < column count).
  CELL_CMETA *Cell(int32_t r, int32_t c);
  const TREEITEM_CMETA *TreeItem(int32_t item) const;
  int32_t TreeRoot() const { return treeRoot_; }
  int32_t SelectedTreeItem() const { return selectedItem_; }
  int32_t FindTreeItem(int32_t token) const;
  void SetView(PropCtlView *view) { view_ = view; }
  GUIWND Window() const { return window_; }
  void SetWindow(GUIWND window) { window_ = window; }
  // Asks a data node's image record (a 1040-byte text buffer): its icon,
  // text and bitmap.
  int16_t LoadImage(int32_t data, IMAGE_GUI *image, char (&text)[1040]);

  // Members, as the grid and the view read them.
  AP *ap = nullptr;
  MP *mp = nullptr;
  META *meta = nullptr;  // the shown store
  int32_t rootToken = -1;
  uint16_t showSchema = 0;
  uint32_t context = 0;
  CZovPropertyWnd grid{this};
  uint16_t editable = 0;
  SELSRV *selectionServer = nullptr;
  SELMON *monitor = nullptr;
  SMETA *session = nullptr;
  META *selectionMeta = nullptr;
  int32_t schema[5] = {-1, -1, -1, -1, -1};
  uint32_t columnCount = 0;
  int32_t commonClass = -1;
  int32_t columnAttributes[kMaxColumns_CMETA] = {};
  uint8_t columnKinds[kMaxColumns_CMETA] = {};
  char *columnTitles[kMaxColumns_CMETA] = {};
  std::vector<std::u16string> enumTexts[kMaxColumns_CMETA];
  uint32_t rowCount = 0;
  VV *cells = nullptr;
  VVV *cellCursor = nullptr;
  uint16_t mode = 0;  // 0 grid, 1 table
  int32_t imageCount = 0;
  const ICON_GUI *imageIcons[kMaxImages_CMETA] = {};
  std::vector<std::u16string> imageNames;

private:
  int32_t InsertTreeItem(int32_t parent, const char *name, int32_t token, int32_t image);
  void DeleteTreeItem(int32_t item);
  void DeleteAllTreeItems();
  int16_t ReadClassType(int32_t cls, uint32_t *type);
  bool Skipped(int32_t data, uint16_t showSchema);
  int16_t SizeCells(uint32_t count);
  void Repaint();

  GUIWND window_ = 0;
  GUIWND parent_ = 0;
  PropCtlView *view_ = nullptr;
  std::vector<TREEITEM_CMETA> tree_;
  std::vector<bool> treeLive_;
  int32_t treeRoot_ = -1;
  int32_t selectedItem_ = -1;
};

// Kinds of columns, by the base type of the attribute's type.
enum ColumnKind_CMETA : uint8_t {
  kKindString = 0, kKindEnum, kKindObject, kKindBytes, kKindInt, kKindUInt, kKindReal
};
// The names and icon resources of the kinds, the first seven grid images.
extern const char *const kKindNames_CMETA[7];
extern const int32_t kKindIcons_CMETA[7];
