// Fixture of the metadata browser tests: the shared application object with
// the GUI helpers attached (the browser's object types are in their table
// from the program's start), and a store to build classes, items and values
// in.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ap/ap.h"
#include "c_meta.h"
#include "gui_test_support.h"
#include "meta/meta.h"
#include "port/ui/ui_text.h"
#include "propctl.h"

class BrowserTest : public guitest::GuiTest {
protected:
  void SetUp() override {
    GuiTest::SetUp();
    sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    if (meta_) Destr_META(meta_);
    sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
    GuiTest::TearDown();
  }

  int32_t T(int32_t slot) const { return meta_->tokens[slot]; }
  int32_t Root() const { return T(kPdBase); }
  int32_t Class(const char *name, int32_t parent) { return hCreateClass_META(meta_, name, parent); }
  int32_t Table(const char *name, int32_t parent) {
    return hCreateTable_SCHEMA(meta_, parent, name, nullptr, nullptr, nullptr);
  }
  int32_t Attribute(const char *name, int32_t cls, int32_t type) {
    return hCreateAttribute_META(meta_, name, cls, type);
  }
  int32_t Item(const char *name, int32_t owner) { return hCreateItem_META(meta_, name, owner); }
  void Set(int32_t object, int32_t attribute, const char *text) {
    ASSERT_EQ(sSetString_META(meta_, object, attribute, text), 0) << text;
  }
  void SetFlag(int32_t attribute, int32_t flag, uint32_t value) {
    ASSERT_EQ(sSetAttribValue_META(meta_, attribute, T(flag), T(kPdBool), &value), 0);
  }

  // A browser window on the store, made as the Metadata Tool makes it.
  CZovPropCtlWnd *Open(int32_t root, uint16_t showSchema = 0, uint16_t editable = 1) {
    window_ = std::make_unique<CZovPropCtlWnd>();
    window_->meta = meta_;
    window_->rootToken = root;
    window_->showSchema = showSchema;
    window_->editable = editable;
    EXPECT_TRUE(window_->Create(ap_, 0, 7));
    return window_.get();
  }
  // The names of the tree's nodes, depth first, indented by depth.
  std::string TreeText(const CZovPropCtlWnd *w) const {
    std::string out;
    Walk(w, w->TreeRoot(), 0, &out);
    return out;
  }
  // One grid cell's value as UTF-8.
  std::string Cell(CZovPropCtlWnd *w, int32_t row, int32_t column) {
    CELLSTYLE_CMETA style;
    if (!w->grid.GetStyleRowCol(row, column, &style, 0, 0)) return "<none>";
    return port::ui::ToUtf8(style.value);
  }
  void Select(CZovPropCtlWnd *w, int32_t token) {
    int32_t item = w->FindTreeItem(token);
    ASSERT_GE(item, 0) << token;
    w->SelectTreeItem(item);
  }

  META *meta_ = nullptr;
  std::unique_ptr<CZovPropCtlWnd> window_;

private:
  void Walk(const CZovPropCtlWnd *w, int32_t item, int depth, std::string *out) const {
    const TREEITEM_CMETA *node = w->TreeItem(item);
    if (!node) return;
    *out += std::string(static_cast<size_t>(depth) * 2, ' ') + port::ui::ToUtf8(node->text) + "\n";
    for (int32_t child : node->children) Walk(w, child, depth + 1, out);
  }
};
