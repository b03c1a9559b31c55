// The property grid: counts, sizes and cell styles computed from the
// browser window's model at every query, and edits written into the shown
// store.
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs_number.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "port/ui/ui_text.h"
#include "propctl.h"
#include "sys/sys.h"

namespace {

// Size of the stack buffer ValueText tries first; a value whose reported size exceeds it gets a
// buffer from the application's pool instead.
constexpr int32_t kTextBuffer = 4096;
// Icons in kind headers and icon cells are declared as 16 by 16 pixels through the size user
// attributes.
constexpr int32_t kImageSize = 16;

// User attributes carry numbers as decimal text, and OnLButtonDblClkRowCol parses the activation
// ones back with sAtol_GS.
std::u16string Decimal(int32_t value) { return port::ui::FromUtf8(std::to_string(value)); }

// The value's text: a 4096-byte buffer, or one of the value's size for a
// longer value (not asked for objects); empty when it cannot be produced.
std::u16string ValueText(AP *ap, META *meta, int32_t data, bool object) {
  char buffer[kTextBuffer];
  // An object's size is never asked; a size of 0 keeps it on the stack buffer.
  int32_t size = object ? 0 : lQueryDataSize_META(meta, data);
  // The pooled buffer is size + 1 bytes so the terminator fits; without an application pool, or
  // when the allocation fails, the 4096-byte buffer is used instead.
  if (size > kTextBuffer && ap && ap->mp) {
    auto *large = static_cast<char *>(IAlloc_MP(ap->mp, size + 1, "CZovPropertyWnd::GetStyleRowCol", __FILE__, __LINE__, 0));
    if (large) {
      std::u16string text;
      // When production fails the text stays empty, and the pooled buffer is still freed before
      // returning.
      if (sProduceString_META(meta, data, large, size + 1) == 0) text = port::ui::FromUtf8(large);
      Free_MP(ap->mp, large);
      return text;
    }
  }
  if (sProduceString_META(meta, data, buffer, kTextBuffer) != 0) return {};
  return port::ui::FromUtf8(buffer);
}

}  // namespace

// Until both counts are set, only the two header cells "Attribute" and "Value" are styled.
bool CZovPropertyWnd::Loaded() const { return parent_->rowCount != 0 && parent_->columnCount != 0; }

int32_t CZovPropertyWnd::GetRowCount() const {
  if (!dataReady) return 0;
  // In grid mode each object is a row and the attributes are columns, less column 0, which holds
  // the names; table mode transposes this.
  if (parent_->mode == 0) return static_cast<int32_t>(parent_->rowCount);
  return static_cast<int32_t>(parent_->columnCount) - 1;
}

int32_t CZovPropertyWnd::GetColCount() const {
  // One data column before the data is ready, so the unloaded header shows "Attribute" and
  // "Value".
  if (!dataReady) return 1;
  if (parent_->mode == 0) return static_cast<int32_t>(parent_->columnCount) - 1;
  return static_cast<int32_t>(parent_->rowCount) - 1;
}

int32_t CZovPropertyWnd::GetRowHeight(int32_t row) {
  if (hiddenRows.count(row) && hiddenRows[row]) return 0;
  // The first query fixes the row's height at the default plus 3 (18 gives 21); later changes to
  // defaultRowHeight do not affect it.
  if (!rowHeights.count(row)) rowHeights[row] = defaultRowHeight + 3;
  return rowHeights[row];
}

int32_t CZovPropertyWnd::GetColWidth(int32_t column) {
  auto widthOf = [&](int32_t c) {
    if (hiddenCols.count(c) && hiddenCols[c]) return 0;
    auto own = colWidths.find(c);
    return own != colWidths.end() ? own->second : defaultColWidth;
  };
  int32_t w = widthOf(column);
  if (column == 0) {
    // The name column is at least 125 wide and at most the client width less 50 (350 at 400); min
    // is applied last, so a client narrower than 175 wins over the 125.
    w = std::max(w, 125);
    return std::min(w, clientWidth - 50);
  }
  // The last column stretches to fill the client: with width 400, column 0 at 125 and column 1 at
  // 114, column 2 gets 400 - 239 - 1 = 160, unless its own width is larger.
  if (column == GetColCount()) {
    int32_t left = 0;
    for (int32_t c = 0; c < column; ++c) left += c == 0 ? std::min(std::max(widthOf(0), 125), clientWidth - 50) : widthOf(c);
    int32_t remainder = clientWidth - left - 1;
    if (remainder >= w) return remainder;
    return w;
  }
  bool hidden = hiddenCols.count(column) && hiddenCols[column];
  // A visible middle column is given the default plus 50 (114) on its first query and keeps that
  // stored width.
  if (!hidden && !colWidths.count(column)) colWidths[column] = defaultColWidth + 50;
  return w;
}

void CZovPropertyWnd::DataCell(int32_t row, int32_t column, int32_t *r, int32_t *c) const {
  // In table mode grid rows are model columns and grid columns are model rows, so every later step
  // works on the model's r and c.
  if (parent_->mode == 0) {
    *r = row;
    *c = column;
  } else {
    *r = column;
    *c = row;
  }
}

bool CZovPropertyWnd::GetStyleRowCol(int32_t row, int32_t column, CELLSTYLE_CMETA *style, int32_t modifyType,
                                     int32_t type) {
  Assert_SYS(style != nullptr);
  if (type == kBaseStyleQuery_CMETA) return false;
  CZovPropCtlWnd &model = *parent_;
  if (!Loaded()) {
    if (row != 0) return false;
    style->value = column == 0 ? u"Attribute" : u"Value";
    style->control = kCtlHeader_CMETA;
    return true;
  }
  int32_t r, c;
  DataCell(row, column, &r, &c);
  Assert_SYS(r >= 0 && c >= 0 && static_cast<uint32_t>(r) <= model.rowCount && static_cast<uint32_t>(c) <= model.columnCount);
  // A removal gets no style; it is checked only after the loaded header case.
  if (modifyType == kModifyRemove_CMETA) return false;
  META *meta = model.meta;
  if (r == 0) {
    style->value = port::ui::FromUtf8(model.columnTitles[c] ? model.columnTitles[c] : "");
    if (c == 0) {
      style->control = kCtlHeader_CMETA;
      return true;
    }
    // The kind doubles as the grid image index, since the first seven images are the kinds' icons,
    // and also selects the tooltip's kind name.
    uint8_t kind = model.columnKinds[c];
    style->control = kCtlIconHeader_CMETA;
    style->user[kUaIconSizeX_CMETA] = Decimal(kImageSize);
    style->user[kUaIconSizeY_CMETA] = Decimal(kImageSize);
    style->user[kUaIconHeader_CMETA] = Decimal(kind);
    style->user[kUaTooltip_CMETA] = port::ui::FromUtf8(kKindNames_CMETA[kind]);
    return true;
  }
  Assert_SYS(static_cast<uint32_t>(c) < model.columnCount);
  // Model rows count from 0 while data rows count from 1, hence r - 1.
  CELL_CMETA cell = *model.Cell(r - 1, c);
  if (c == 0) {
    style->control = kCtlHeader_CMETA;
    // In table mode the header of the first value column reads "Value" instead of an object's
    // name.
    if (model.mode == 1 && r == 1) {
      style->value = u"Value";
      return true;
    }
    style->value = port::ui::FromUtf8(szMetaObjectName_META(meta, cell.token));
    return true;
  }
  uint8_t kind = model.columnKinds[c];
  int32_t attribute = model.columnAttributes[c];
  // With a value the token is the data node and its text is shown; data the store reports as not
  // visible gets a pink background (0x008080FF). Without one the token is the row's object and the
  // text stays empty.
  if (cell.hasValue) {
    style->value = ValueText(model.ap, meta, cell.token, kind == kKindObject);
    if (!bVisibleData_META(meta, cell.token)) {
      style->hasBackground = true;
      style->background = Rgb_CMETA(255, 128, 128);
    }
  }
  if (kind == kKindEnum) {
    style->control = kCtlDropDownList_CMETA;
    for (const std::u16string &text : model.enumTexts[c]) style->choiceList += text + u"\n";
  } else if (cell.image == kNoImage_CMETA) {
    style->control = kCtlEdit_CMETA;
  } else if (cell.image == kBitmapImage_CMETA) {
    style->control = kCtlBitmapEdit_CMETA;
    IMAGE_GUI image;
    char text[1040];
    // The bitmap's tooltip comes from the image record's text; the cell's token is passed on
    // either way.
    if (cell.hasValue && model.LoadImage(cell.token, &image, text) == 0)
      style->user[kUaTooltip_CMETA] = port::ui::FromUtf8(text);
    style->user[kUaBitmapToken_CMETA] = Decimal(cell.token);
  } else {
    style->control = kCtlIconEdit_CMETA;
    style->user[kUaIconEdit_CMETA] = Decimal(cell.image);
    style->user[kUaIconSizeX_CMETA] = Decimal(kImageSize);
    style->user[kUaIconSizeY_CMETA] = Decimal(kImageSize);
    // The tooltip is set only when the image index falls within imageNames.
    if (cell.image < model.imageNames.size()) style->user[kUaTooltip_CMETA] = model.imageNames[cell.image];
  }
  if (kind == kKindObject) {
    // Object cells name their owner and attribute for a double click: the data node's parent when
    // there is a value, else the row's object.
    int32_t owner = cell.hasValue ? hQueryDataParent_META(meta, cell.token) : cell.token;
    style->user[kUaActivationObject_CMETA] = Decimal(owner);
    style->user[kUaActivationAttribute_CMETA] = Decimal(attribute);
  } else if (kind == kKindBytes || (attribute != -1 && !bEditableAttribute_META(meta, attribute))) {
    style->readOnly = true;
    style->systemBackground = kSysColorInactiveBorder_CMETA;
  }
  return true;
}

bool CZovPropertyWnd::StoreStyleRowCol(int32_t row, int32_t column, const CELLSTYLE_CMETA &style, int32_t modifyType,
                                       int32_t type) {
  if (type == kBaseStyleQuery_CMETA) return false;
  if (modifyType == kModifyRemove_CMETA || !Loaded() || row == 0) return false;
  CZovPropCtlWnd &model = *parent_;
  int32_t r, c;
  DataCell(row, column, &r, &c);
  Assert_SYS(r >= 0 && c >= 0 && static_cast<uint32_t>(r) <= model.rowCount && static_cast<uint32_t>(c) < model.columnCount);
  // Names and headers are not values: a store there is refused, as is one
  // into a cell the grid shows read-only.
  if (r == 0 || c == 0 || readOnly) return false;
  CELLSTYLE_CMETA shown;
  // The cell's style is built again, so every cell GetStyleRowCol marks read-only is refused here
  // too.
  if (!GetStyleRowCol(row, column, &shown, 0, 0) || shown.readOnly) return false;
  META *meta = model.meta;
  CELL_CMETA *cell = model.Cell(r - 1, c);
  int32_t object, attribute;
  // An existing value names its own object and attribute; an empty cell takes the row's object and
  // the column's attribute.
  if (cell->hasValue) {
    object = hQueryDataParent_META(meta, cell->token);
    attribute = hQueryDataAttribute_META(meta, cell->token);
  } else {
    object = cell->token;
    attribute = model.columnAttributes[c];
  }
  std::string text = port::ui::ToUtf8(style.value);
  if (sSetString_META(meta, object, attribute, text.c_str()) != 0) {
    // The cell keeps what it had; the user sees why.
    ErrorTool_GUI(model.Window());
    return false;
  }
  // The data node is looked up after the store, because an empty cell had none before.
  int32_t data = hFindData_META(meta, object, attribute);
  Assert_SYS(data != -1);
  cell = model.Cell(r - 1, c);
  cell->token = data;
  cell->hasValue = 1;
  // The image starts as none and becomes an icon index (none when lGetIcon is negative) or the
  // bitmap marker only if the image record loads.
  cell->image = kNoImage_CMETA;
  IMAGE_GUI image;
  char name[1040];
  if (model.LoadImage(data, &image, name) == 0) {
    cell = model.Cell(r - 1, c);
    if (image.icon) {
      int32_t index = model.lGetIcon(image.icon, name);
      cell->image = index < 0 ? kNoImage_CMETA : static_cast<uint8_t>(index);
    } else if (image.bitmap) {
      cell->image = kBitmapImage_CMETA;
    }
  }
  // The repaint is only counted here; the view clears the count as it paints.
  ++repaints;
  return true;
}

bool CZovPropertyWnd::OnValidateCell(int32_t row, int32_t column, const std::u16string &text) {
  // Empty text is always accepted; any other text is checked against the attribute of the model
  // column, so name and out-of-range columns refuse it.
  if (text.empty()) return true;
  CZovPropCtlWnd &model = *parent_;
  int32_t c = model.mode == 0 ? column : row;
  if (c <= 0 || static_cast<uint32_t>(c) >= model.columnCount) return false;
  std::string utf8 = port::ui::ToUtf8(text);
  return bValidString_META(model.meta, model.columnAttributes[c], utf8.c_str()) != 0;
}

bool CZovPropertyWnd::OnEndEditing(int32_t, int32_t, bool standardEdit, bool modified) {
  // Only a modified standard edit passes its changes on to the window.
  if (standardEdit && modified) parent_->UpdateMetaChanges();
  return true;
}

bool CZovPropertyWnd::OnLButtonDblClkRowCol(int32_t row, int32_t column) {
  CELLSTYLE_CMETA style;
  // Only object cells carry both activation attributes, so other cells return false and activate
  // nothing.
  if (!GetStyleRowCol(row, column, &style, 0, 0)) return false;
  auto attribute = style.user.find(kUaActivationAttribute_CMETA);
  auto object = style.user.find(kUaActivationObject_CMETA);
  if (attribute == style.user.end() || object == style.user.end()) return false;
  int32_t objectToken = -1, attributeToken = -1;
  sAtol_GS(port::ui::ToUtf8(object->second).c_str(), &objectToken);
  sAtol_GS(port::ui::ToUtf8(attribute->second).c_str(), &attributeToken);
  // The result of sActivate is ignored; the click counts as handled.
  parent_->sActivate(objectToken, attributeToken);
  return true;
}
