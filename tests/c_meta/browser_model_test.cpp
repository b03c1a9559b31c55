// The browser window's model without a toolkit: the tree it builds from a
// store, the columns, cells and images of its grid, and the selection it
// follows.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "browser_fixture.h"
#include "ap/ap_services.h"
#include "meta/smeta.h"
#include "sel/selmon.h"

namespace {

using BrowserWindow = BrowserTest;

// Survey keeps a visible value and Lines an item. Stations has no items, Hollow holds only a value
// of an attribute flagged invisible, and Empty holds nothing, so only the first two should remain.
TEST_F(BrowserWindow, TheTreeKeepsClassesWithContentAndDropsEmptyTables) {
  int32_t survey = Class("Survey", Root());
  int32_t name = Attribute("Name", survey, T(kPdString));
  Set(survey, name, "North block");
  int32_t lines = Table("Lines", survey);
  int32_t number = Attribute("Number", lines, T(kPdI4));
  Set(Item("L1", lines), number, "10");
  Table("Stations", survey);                  // no items: leaves the tree
  int32_t hollow = Class("Hollow", survey);   // nothing visible: leaves the tree
  int32_t hidden = Attribute("Hidden", hollow, T(kPdI4));
  // A boolean 0 in the attribute's visible flag makes the value set next count as no content for
  // Hollow.
  SetFlag(hidden, kPdVisible, 0);
  Set(hollow, hidden, "5");
  Class("Empty", survey);

  CZovPropCtlWnd *w = Open(survey);
  EXPECT_EQ(TreeText(w), "Survey\n  Lines\n");
  // The table is not descended into: its item is shown in the grid.
  EXPECT_EQ(w->TreeItem(w->FindTreeItem(lines))->image, kTreeTable_CMETA);
  EXPECT_EQ(w->TreeItem(w->TreeRoot())->image, kTreeClass_CMETA);
  // The root is selected, expanded and shown as a table of its values.
  EXPECT_EQ(w->SelectedTreeItem(), w->TreeRoot());
  EXPECT_TRUE(w->TreeItem(w->TreeRoot())->expanded);
  EXPECT_EQ(w->grid.dataReady, 1);
  // Mode 1 is the attribute and value table used for a class; selecting a table switches to mode
  // 0, the item grid.
  EXPECT_EQ(w->mode, 1);

  // With the schema shown every class, type and attribute stays.
  window_.reset();
  // With the schema shown, the window is opened on the same class again, after the first one has
  // been released.
  CZovPropCtlWnd *all = Open(survey, 1);
  std::string tree = TreeText(all);
  for (const char *node : {"Lines\n", "Number\n", "L1\n", "Stations\n", "Hollow\n", "Hidden\n", "Empty\n", "Name\n"})
    EXPECT_NE(tree.find(node), std::string::npos) << node << " in\n" << tree;
}

TEST_F(BrowserWindow, TheTableModeHasOneValueColumnUnderTheAttributeCorner) {
  int32_t survey = Class("Survey", Root());
  int32_t name = Attribute("Name", survey, T(kPdString));
  int32_t flag = Attribute("Flag", survey, T(kPdBool));
  Set(survey, name, "North");
  Set(survey, flag, "True");
  CZovPropCtlWnd *w = Open(survey);
  ASSERT_EQ(w->mode, 1);
  // The counts leave out the header row and the header column: one value column and two attribute
  // rows.
  EXPECT_EQ(w->grid.GetColCount(), 1);
  EXPECT_EQ(w->grid.GetRowCount(), 2);
  EXPECT_EQ(Cell(w, 0, 0), "Attribute");
  EXPECT_EQ(Cell(w, 0, 1), "Value");
  // Rows are the attributes, with their type icons in the header column.
  std::vector<std::string> rows{Cell(w, 1, 0), Cell(w, 2, 0)};
  // Sorting lets the test ignore the order in which the grid lists the attributes.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Flag", "Name"}));
  for (int32_t row = 1; row <= 2; ++row) {
    CELLSTYLE_CMETA header, value;
    ASSERT_TRUE(w->grid.GetStyleRowCol(row, 0, &header, 0, 0));
    ASSERT_TRUE(w->grid.GetStyleRowCol(row, 1, &value, 0, 0));
    EXPECT_EQ(header.control, kCtlIconHeader_CMETA);
    EXPECT_EQ(header.user[kUaIconSizeX_CMETA], u"16");
    if (header.value == u"Flag") {
      EXPECT_EQ(header.user[kUaTooltip_CMETA], u"Enum");
      EXPECT_EQ(value.control, kCtlDropDownList_CMETA);
      // The list control sorts the enumeration's names.
      EXPECT_TRUE(value.choiceList == u"False\nTrue\n" || value.choiceList == u"True\nFalse\n");
      EXPECT_EQ(value.value, u"True");
    } else {
      EXPECT_EQ(header.user[kUaTooltip_CMETA], u"String");
      EXPECT_EQ(value.control, kCtlEdit_CMETA);
      EXPECT_EQ(value.value, u"North");
    }
  }
}

// A window that was never created has no store, so its grid has only the header row. The dataReady
// flag is set by hand so that the headers can be read, and row 1 does not exist.
TEST_F(BrowserWindow, NothingLoadedShowsOnlyTheHeaders) {
  CZovPropCtlWnd w;
  EXPECT_EQ(w.grid.GetRowCount(), 0);
  EXPECT_EQ(w.grid.GetColCount(), 1);
  w.grid.dataReady = 1;
  CELLSTYLE_CMETA corner, value, other;
  ASSERT_TRUE(w.grid.GetStyleRowCol(0, 0, &corner, 0, 0));
  ASSERT_TRUE(w.grid.GetStyleRowCol(0, 1, &value, 0, 0));
  EXPECT_EQ(corner.value, u"Attribute");
  EXPECT_EQ(value.value, u"Value");
  EXPECT_EQ(corner.control, kCtlHeader_CMETA);
  EXPECT_FALSE(w.grid.GetStyleRowCol(1, 1, &other, 0, 0));
}

// Both classes own an attribute named Reading, so each column title is prefixed with its class's
// name and a backslash, and Survey is found as the classes' common class.
TEST_F(BrowserWindow, SiblingClassAttributesGetTitlesFromTheirCommonClass) {
  int32_t survey = Class("Survey", Root());
  int32_t a = Class("Gravity", survey);
  int32_t b = Class("Magnetics", survey);
  int32_t ga = Attribute("Reading", a, T(kPdR8));
  int32_t mb = Attribute("Reading", b, T(kPdR8));
  int32_t stations = Table("Stations", survey);
  int32_t s1 = Item("S1", stations);
  int32_t s2 = Item("S2", stations);
  Set(s1, ga, "9.81");
  Set(s2, mb, "51000");
  CZovPropCtlWnd *w = Open(survey);
  Select(w, stations);
  ASSERT_EQ(w->mode, 0);
  EXPECT_EQ(w->grid.GetRowCount(), 2);
  ASSERT_EQ(w->grid.GetColCount(), 2);
  EXPECT_EQ(w->commonClass, survey);
  std::vector<std::string> titles{Cell(w, 0, 1), Cell(w, 0, 2)};
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"Gravity\\Reading", "Magnetics\\Reading"}));
  EXPECT_EQ(Cell(w, 0, 0), "Item");
  std::vector<std::string> rows{Cell(w, 1, 0), Cell(w, 2, 0)};
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"S1", "S2"}));
}

// Both passes fill the same table. The first item uses A0 to A62, and the second reuses those
// through hFindAttribute_META and adds only A63, giving 64 attribute columns in all. sShowGrid
// returns 0 when the grid loads and 1 when it fails.
TEST_F(BrowserWindow, ASixtyFifthAttributeColumnFailsTheLoad) {
  int32_t survey = Class("Survey", Root());
  int32_t table = Table("Wide", survey);
  for (int32_t count : {63, 64}) {
    int32_t item = Item(("I" + std::to_string(count)).c_str(), table);
    for (int32_t i = 0; i < count; ++i) {
      std::string name = "A" + std::to_string(i);
      int32_t attribute = hFindAttribute_META(meta_, name.c_str(), table);
      if (attribute == -1) attribute = Attribute(name.c_str(), table, T(kPdI4));
      Set(item, attribute, "1");
    }
    CZovPropCtlWnd *w = Open(survey);
    Select(w, table);
    // 63 attributes and the name column fit; the 64th attribute is one too many.
    if (count == 63) {
      EXPECT_EQ(w->grid.GetColCount(), 63);
      EXPECT_EQ(w->sShowGrid(table), 0);
    } else {
      // The grid then shows only its headers.
      EXPECT_EQ(w->grid.GetRowCount(), 0);
      EXPECT_EQ(Cell(w, 0, 0), "Attribute");
      EXPECT_EQ(w->sShowGrid(table), 1);
    }
    // Each pass opens its own window on the grown table.
    window_.reset();
  }
}

// ClearIcons leaves the seven built-in kind images, from "String" to "Real". Each new icon takes
// the next index from 7 up to kMaxImages_CMETA - 1 and gets -1 after that. Asking again for
// icons[3] under another name returns its first index, 3 + 7 = 10, without growing the list.
TEST_F(BrowserWindow, TheImageListHoldsEachIconOnceAndAtMostSixtyFour) {
  CZovPropCtlWnd w;
  w.ClearIcons();
  EXPECT_EQ(w.imageCount, 7);
  EXPECT_EQ(w.imageNames.front(), u"String");
  EXPECT_EQ(w.imageNames.back(), u"Real");
  // The array is static, so every icon keeps one address for the whole test.
  static ICON_GUI icons[70];
  for (int32_t i = 0; i < 70; ++i) {
    int32_t index = w.lGetIcon(&icons[i], "icon");
    EXPECT_EQ(index, i + 7 < kMaxImages_CMETA ? i + 7 : -1) << i;
  }
  EXPECT_EQ(w.imageCount, kMaxImages_CMETA);
  EXPECT_EQ(w.lGetIcon(&icons[3], "again"), 10);
}

// Three items hold an object value of the schema's Meta type. They must share one added image,
// index 7, which is why the count is 8 and not 10.
TEST_F(BrowserWindow, ManyObjectValuesShareOneImageAndOpenByTheirCells) {
  QUARLEX_SCHEMA core{};
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  int32_t survey = Class("Survey", Root());
  int32_t table = Table("Notes", survey);
  int32_t nested = Attribute("Nested", table, core.Meta);
  META *value = hCreat_META(ap_);
  for (const char *name : {"N1", "N2", "N3"}) ASSERT_EQ(sSetObject_META(meta_, Item(name, table), nested, value), 0);
  Destr_META(value);
  CZovPropCtlWnd *w = Open(survey);
  Select(w, table);
  ASSERT_EQ(w->grid.GetRowCount(), 3);
  EXPECT_EQ(w->imageCount, 8);  // the seven kinds and the store's icon
  for (int32_t row = 1; row <= 3; ++row) {
    CELLSTYLE_CMETA style;
    ASSERT_TRUE(w->grid.GetStyleRowCol(row, 1, &style, 0, 0));
    EXPECT_EQ(style.control, kCtlIconEdit_CMETA);
    EXPECT_EQ(style.user[kUaIconEdit_CMETA], u"7");
    EXPECT_EQ(style.user[kUaTooltip_CMETA], u"metadata");
    // The activation attribute is the Nested attribute's token written as decimal text.
    EXPECT_EQ(style.user[kUaActivationAttribute_CMETA], port::ui::FromUtf8(std::to_string(nested)));
    EXPECT_FALSE(style.readOnly);
  }
}

// With the schema shown, every attribute gets a row; the map keys each value cell by its row
// header.
TEST_F(BrowserWindow, ReadOnlyCellsByKindAndEditableAndHiddenValuesInRed) {
  int32_t survey = Class("Survey", Root());
  int32_t bytes = Attribute("Raw", survey, T(kPdBytes));
  int32_t fixed = Attribute("Fixed", survey, T(kPdI4));
  int32_t hidden = Attribute("Hidden", survey, T(kPdI4));
  int32_t free = Attribute("Free", survey, T(kPdI4));
  SetFlag(fixed, kPdEditable, 0);
  SetFlag(hidden, kPdVisible, 0);
  uint8_t raw[3] = {1, 2, 3};
  int32_t data = hCreateData_META(meta_, survey, bytes, raw, 3);
  ASSERT_NE(data, -1);
  Set(survey, fixed, "1");
  Set(survey, hidden, "2");
  Set(survey, free, "3");
  CZovPropCtlWnd *w = Open(survey, 1);
  Select(w, survey);
  std::map<std::string, CELLSTYLE_CMETA> byName;
  for (int32_t row = 1; row <= w->grid.GetRowCount(); ++row) {
    CELLSTYLE_CMETA style;
    ASSERT_TRUE(w->grid.GetStyleRowCol(row, 1, &style, 0, 0));
    byName[Cell(w, row, 0)] = style;
  }
  ASSERT_EQ(byName.count("Raw"), 1u);
  EXPECT_TRUE(byName["Raw"].readOnly);
  // A byte value is read-only whatever its flags, and it is greyed with the system inactive-border
  // colour.
  EXPECT_EQ(byName["Raw"].systemBackground, kSysColorInactiveBorder_CMETA);
  EXPECT_TRUE(byName["Fixed"].readOnly);
  EXPECT_FALSE(byName["Free"].readOnly);
  EXPECT_TRUE(byName["Hidden"].hasBackground);
  // A value of an attribute flagged invisible is still listed but tinted light red.
  EXPECT_EQ(byName["Hidden"].background, Rgb_CMETA(255, 128, 128));
  EXPECT_FALSE(byName["Free"].hasBackground);
}

TEST_F(BrowserWindow, AValueLongerThanTheTextBufferIsShownWhole) {
  int32_t survey = Class("Survey", Root());
  int32_t note = Attribute("Note", survey, T(kPdString));
  // The final 'y' would be lost by any cut, so an equal string proves the value was not shortened.
  std::string text(5000, 'x');
  text.back() = 'y';
  Set(survey, note, text.c_str());
  CZovPropCtlWnd *w = Open(survey);
  EXPECT_EQ(Cell(w, 1, 1), text);
}

TEST_F(BrowserWindow, EditsAreValidatedStoredAndRefusedWhereTheyDoNotBelong) {
  int32_t survey = Class("Survey", Root());
  int32_t table = Table("Lines", survey);
  int32_t number = Attribute("Number", table, T(kPdI4));
  int32_t nameAttr = Attribute("Label", table, T(kPdString));
  int32_t l1 = Item("L1", table);
  int32_t l2 = Item("L2", table);
  Set(l1, number, "1");
  Set(l2, nameAttr, "two");
  int32_t most = 100;
  // Sets an upper limit of 100, stored as a 4-byte integer, on Number.
  ASSERT_EQ(sSetMaxValidation_META(meta_, number, &most, 4), 0);
  CZovPropCtlWnd *w = Open(survey);
  Select(w, table);
  // The column and row order is not fixed, so they are found by header. With two data rows, L1 is
  // 3 minus L2's row.
  int32_t numberColumn = Cell(w, 0, 1) == "Number" ? 1 : 2;
  int32_t l2Row = Cell(w, 1, 0) == "L2" ? 1 : 2;
  int32_t l1Row = 3 - l2Row;
  CELLSTYLE_CMETA typed;
  typed.value = u"42";
  // L2 has no number yet: typing creates the value.
  EXPECT_TRUE(w->grid.OnValidateCell(l2Row, numberColumn, u"42"));
  EXPECT_FALSE(w->grid.OnValidateCell(l2Row, numberColumn, u"420"));
  EXPECT_TRUE(w->grid.OnValidateCell(l2Row, numberColumn, u""));
  ASSERT_TRUE(w->grid.StoreStyleRowCol(l2Row, numberColumn, typed, 0, 0));
  int32_t data = hFindData_META(meta_, l2, number);
  ASSERT_NE(data, -1);
  // The window's cell table has no header row, so grid row r is cell row r - 1.
  EXPECT_EQ(w->Cell(l2Row - 1, numberColumn)->token, data);
  EXPECT_EQ(Cell(w, l2Row, numberColumn), "42");
  // The name column and the headers take no store.
  CELLSTYLE_CMETA rename;
  rename.value = u"renamed";
  EXPECT_FALSE(w->grid.StoreStyleRowCol(l1Row, 0, rename, 0, 0));
  EXPECT_FALSE(w->grid.StoreStyleRowCol(0, 1, rename, 0, 0));
  EXPECT_STREQ(szMetaObjectName_META(meta_, l1), "L1");
  // A store the store refuses leaves the cell as it was and says so.
  guitest::Answerer answers({"box ok"});
  CELLSTYLE_CMETA bad;
  bad.value = u"420";
  int32_t before = w->Cell(l1Row - 1, numberColumn)->token;
  EXPECT_FALSE(w->grid.StoreStyleRowCol(l1Row, numberColumn, bad, 0, 0));
  EXPECT_EQ(w->Cell(l1Row - 1, numberColumn)->token, before);
  EXPECT_EQ(Cell(w, l1Row, numberColumn), "1");
  ASSERT_EQ(answers.Boxes().size(), 1u);
  EXPECT_NE(answers.Boxes()[0].text.find("100"), std::string::npos) << answers.Boxes()[0].text;
  // Read-only windows take no edits.
  w->SetEditable(0);
  EXPECT_FALSE(w->grid.StoreStyleRowCol(l1Row, numberColumn, typed, 0, 0));
}

// ---------------------------------------------------------------- following a selection

class BrowserSelection : public BrowserTest {
protected:
  // A second store carries the property-tool selection. Its first object gets the browsed store in
  // tokens_[1], -1 in tokens_[2], false in tokens_[3] and true in tokens_[4].
  void SetUp() override {
    BrowserTest::SetUp();
    server_ = hGethSELSRV_AP(ap_);
    ASSERT_NE(server_, nullptr);
    selectionMeta_ = hCreat_META(ap_);
    ASSERT_EQ(sPROPERTYTOOL_SCHEMA(selectionMeta_, tokens_), 0);
    survey_ = Class("Survey", Root());
    Set(survey_, Attribute("Name", survey_, T(kPdString)), "North");
    ASSERT_EQ(sSetObject_META(selectionMeta_, tokens_[0], tokens_[1], meta_), 0);
    int32_t root = -1;
    ASSERT_EQ(sSetAttribValue_META(selectionMeta_, tokens_[0], tokens_[2], selectionMeta_->tokens[kPdI4], &root), 0);
    uint32_t no = 0, yes = 1;
    ASSERT_EQ(sSetAttribValue_META(selectionMeta_, tokens_[0], tokens_[3], selectionMeta_->tokens[kPdBool], &no), 0);
    ASSERT_EQ(sSetAttribValue_META(selectionMeta_, tokens_[0], tokens_[4], selectionMeta_->tokens[kPdBool], &yes), 0);
  }
  // The server's selection points at a local variable of the test, so it is cleared before that
  // variable goes away.
  void TearDown() override {
    window_.reset();
    server_->selection = nullptr;
    Destr_META(selectionMeta_);
    BrowserTest::TearDown();
  }
  // Unlike Open, no store or root is set here: the window takes them only from the server's
  // selection.
  CZovPropCtlWnd *Follow() {
    window_ = std::make_unique<CZovPropCtlWnd>();
    EXPECT_TRUE(window_->Create(ap_, 0, 0));
    return window_.get();
  }

  SELSRV *server_ = nullptr;
  META *selectionMeta_ = nullptr;
  int32_t tokens_[5] = {};
  int32_t survey_ = -1;
};

// A selection under any other name leaves the window empty even though it carries the same store.
TEST_F(BrowserSelection, OnlyThePropertyToolSelectionIsShown) {
  SELSRV_SELECTION other{"Another Selection", selectionMeta_};
  server_->selection = &other;
  CZovPropCtlWnd *w = Follow();
  EXPECT_EQ(w->TreeRoot(), -1);
  EXPECT_EQ(w->meta, nullptr);
  EXPECT_EQ(w->grid.GetRowCount(), 0);

  window_.reset();
  SELSRV_SELECTION tool{"Property Tool Selection", selectionMeta_};
  server_->selection = &tool;
  w = Follow();
  ASSERT_NE(w->session, nullptr);
  ASSERT_NE(w->meta, nullptr);
  EXPECT_EQ(TreeText(w), "Survey\n");
  EXPECT_EQ(w->editable, 1);
  EXPECT_EQ(Cell(w, 1, 1), "North");
  // Closing while connected ends the session first.
  window_.reset();
  // Every session slot of the selection's store must be cleared once the window is destroyed.
  for (SMETA *s : selectionMeta_->sessions) EXPECT_EQ(s, nullptr);
}

// DisconnectSelection must clear the session, the store, the tree and the grid's data, and mark
// the monitor's slot in the server as disconnected.
TEST_F(BrowserSelection, DisconnectingEmptiesTheWindow) {
  SELSRV_SELECTION tool{"Property Tool Selection", selectionMeta_};
  server_->selection = &tool;
  CZovPropCtlWnd *w = Follow();
  ASSERT_NE(w->monitor, nullptr);
  ASSERT_NE(w->session, nullptr);
  w->DisconnectSelection(w->monitor);
  EXPECT_EQ(w->session, nullptr);
  EXPECT_EQ(w->meta, nullptr);
  EXPECT_EQ(w->TreeRoot(), -1);
  EXPECT_EQ(w->grid.dataReady, 0);
  EXPECT_EQ(server_->monitors[w->monitor->slot].connected, 0);
}

}  // namespace
