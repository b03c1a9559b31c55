// Adding a prepared element that only its own wrapper reaches puts that
// element into the tree instead of a copy: the result must be the one a
// copy gives, and an element any other wrapper still reaches is copied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "schema_test_util.h"
#include "schemas/probe/probe.h"

namespace {

using probe::CItem_Type;
using probe::CProbeDoc;
using schema_test::Dump;

constexpr const char *kNs = "http://probe.example/ns";

class SchemaMove : public IsolatedTest {
 protected:
  CItem_Type Root(const std::string &text) {
    document_ = doc_.LoadMemory(text, "memory.xml");
    return CItem_Type(document_);
  }
  // The document as saved and read back: what a reader sees.
  std::string Reread(CItem_Type &root) {
    std::string saved = doc_.SaveToString(root, false);
    CProbeDoc again;
    CItem_Type reread(again.LoadMemory(saved, "again.xml"));
    return Dump(reread);
  }
  CProbeDoc doc_;
  xbind::Document document_;
};

TEST_F(SchemaMove, SharedPreparedElementsAreCopied) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'/>");
  CItem_Type made = root.NewItem();
  made.AddTitle(u"first");
  CItem_Type other = made;  // a second wrapper of the prepared element
  root.AddItem(made);
  made.AddTitle(u"in the tree");
  other.AddTitle(u"in the original");
  EXPECT_EQ(Dump(root), std::string("<r xmlns:pr=\"") + kNs +
                            "\"><pr:item><pr:title>first</pr:title><pr:title>in the tree</pr:title></pr:item></r>");
  EXPECT_EQ(other.GetTitleCount(), 2);
  EXPECT_EQ(other.GetTitleAt(1).Text(), u"in the original");
  EXPECT_EQ(other.GetNode()->parent, nullptr);
}

// The same building, once with the prepared elements moved and once with
// a second wrapper of each kept so that they are copied, saves the same
// document.
TEST_F(SchemaMove, MovedElementsAreNamedAndDeclaredAsCopiesAre) {
  const std::string documents[] = {
      std::string("<r xmlns:pr='") + kNs + "'><x/></r>",
      "<r/>",
      std::string("<r xmlns='") + kNs + "'/>",
      std::string("<r xmlns:a='") + kNs + "' xmlns:pr='urn:other'/>",
      "<r xmlns='urn:other'/>",
  };
  for (const std::string &document : documents) {
    std::string saved[2];
    for (int copy = 0; copy < 2; ++copy) {
      CItem_Type root = Root(document);
      std::vector<CItem_Type> shared;
      CItem_Type item = root.NewItem();
      item.AddTitle(u"t");
      item.AddCode(u"c");
      CItem_Type inner = item.NewItem();
      inner.AddTitle(u"inner");
      if (copy) shared.push_back(inner);
      item.AddItem(inner);
      if (copy) shared.push_back(item);
      root.AddItem(item);
      item.AddTitle(u"after");
      saved[copy] = doc_.SaveToString(root, true);
    }
    EXPECT_EQ(saved[0], saved[1]) << document;
  }
}

TEST_F(SchemaMove, ElementsMadeElsewhereKeepTheirNamespaces) {
  // Made below one parent of another document, filled, added here.
  CProbeDoc otherDoc;
  CItem_Type elsewhere(otherDoc.LoadMemory(std::string("<o xmlns:q='") + kNs + "'><q:item/></o>", "other.xml"));
  CItem_Type made = elsewhere.NewItem();
  made.AddTitle(u"from elsewhere");
  CItem_Type inner = made.NewItem();
  inner.AddCode(u"c");
  made.AddItem(inner);
  CItem_Type root = Root("<r/>");
  root.AddItem(made);
  EXPECT_EQ(made.GetDocument(), root.GetDocument());
  CProbeDoc again;
  CItem_Type reread(again.LoadMemory(doc_.SaveToString(root, false), "again.xml"));
  EXPECT_EQ(reread.GetItem().GetTitle().Text(), u"from elsewhere");
  EXPECT_EQ(reread.GetItem().GetItem().GetCode().Text(), u"c");

  // Made below one element, added below another of the same document: as
  // a copy would be.
  std::string added[2];
  for (int copy = 0; copy < 2; ++copy) {
    CItem_Type tree = Root(std::string("<r><a xmlns:x='") + kNs + "'/><b xmlns:y='" + kNs + "'/></r>");
    xbind::Node a(tree, xmlFirstElementChild(tree.GetNode()));
    xbind::Node b(tree, xmlNextElementSibling(a.GetNode()));
    CItem_Type underA(tree, a.GetNode()), underB(tree, b.GetNode());
    CItem_Type moved = underA.NewItem();
    moved.AddTitle(u"moved");
    CItem_Type second = copy ? moved : CItem_Type(tree, nullptr);
    underB.AddItem(moved);
    added[copy] = Dump(b);
  }
  EXPECT_EQ(added[0], added[1]);
  EXPECT_EQ(added[0].find("<y:item>"), std::string("<b xmlns:y=\"").size() + std::string(kNs).size() + 2);
}

TEST_F(SchemaMove, ElementsWithWrappersBelowThemAreCopied) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'/>");
  CItem_Type item = root.NewItem();
  CItem_Type inner = item.NewItem();
  item.AddItem(inner);  // inner is bound to the child of the prepared element
  root.AddItem(item);
  inner.AddTitle(u"stays in the original");
  item.AddCode(u"in the tree");
  EXPECT_EQ(Dump(root), std::string("<r xmlns:pr=\"") + kNs + "\"><pr:item code=\"in the tree\"><pr:item/></pr:item></r>");
  EXPECT_EQ(inner.GetTitle().Text(), u"stays in the original");
}

TEST_F(SchemaMove, MovedElementsCanBeRemovedAndAddedAgain) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'/>");
  CItem_Type item = root.NewItem();
  item.AddTitle(u"t");
  root.AddItem(item);
  root.RemoveItem();
  // The removed element is reached by its wrapper only: it moves back.
  root.AddItem(item);
  root.RemoveItemAt(0);
  CItem_Type keep = item;
  root.AddItem(item);  // shared now: copied
  EXPECT_EQ(root.GetItemCount(), 1);
  EXPECT_EQ(keep.GetNode()->parent, nullptr);
  // An element is never put below itself.
  CItem_Type outer = root.NewItem();
  CItem_Type child = outer.NewItem();
  outer.AddItem(child);
  child.AddItem(outer);
  EXPECT_EQ(child.GetItemCount(), 1);
  document_.reset();
  // Wrappers outlive the document; everything is freed once with them.
}

}  // namespace
