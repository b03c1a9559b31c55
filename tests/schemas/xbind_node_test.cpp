// The node wrapper and document level of the XML binding run time, through
// the classes generated from a small test schema (probe.classes).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <string>

#include "isolated_fixture.h"
#include "schemas/probe/probe.h"

namespace {

using probe::CItem_Type;
using probe::CProbeDoc;

// Exercises the node wrapper and document level through the generated probe classes by pairing
// each call with what it returns, what it raises or the bytes it saves. The SchemaNode fixture
// loads text with doc_, keeps the result in document_ and binds the root class to it. Body saves
// through doc_ and cuts the declaration line, so most checks compare the body alone. Raised turns
// any binding or DOM failure into one string, so table-driven cases compare a single value.
// Templates, which are wrappers built with no node, are saved once SetRootElementName has named a
// root.
constexpr const char *kNs = "http://probe.example/ns";

std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Gives "" when the call returns normally, the narrowed message of an xbind::Error, or "dom " and
// the decimal code of a DomError; 0x80004003 gives "dom 2147500035". Exceptions of any other type
// pass through.
template <typename F>
std::string Raised(F &&call) {
  try {
    call();
  } catch (const xbind::Error &error) {
    return Narrow(error.Message());
  } catch (const xbind::DomError &error) {
    return "dom " + std::to_string(static_cast<uint32_t>(error.code));
  }
  return "";
}

class SchemaNode : public IsolatedTest {
 protected:
  // Loads text as a document and binds the root class to its root.
  CItem_Type Root(const std::string &text) {
    // Each call replaces what document_ held, so a second Root in one test rebinds the fixture to
    // the new document.
    document_ = doc_.LoadMemory(text, "memory.xml");
    return CItem_Type(document_);
  }
  // The document as saved, without its declaration line.
  std::string Body(CItem_Type &root, bool indent = false) {
    std::string all = doc_.SaveToString(root, indent);
    // Everything after the first newline; with no newline, npos + 1 wraps to 0 and the whole text
    // is kept.
    return all.substr(all.find('\n') + 1);
  }
  CProbeDoc doc_;
  xbind::Document document_;
};

TEST_F(SchemaNode, ElementsAreFoundByNamespaceWhateverThePrefix) {
  // The attribute a only holds the namespace URI as a value, and the unprefixed title is in no
  // namespace, so exactly one title matches.
  CItem_Type root = Root(std::string("<r xmlns:z='") + kNs + "' a='" + kNs + "'>"
                         "<z:title>one</z:title><title>no namespace</title><z:other/></r>");
  EXPECT_TRUE(root.HasTitle());
  EXPECT_EQ(root.GetTitleCount(), 1);
  EXPECT_EQ(root.GetTitle().Text(), u"one");
  // V writes the prefix the document binds, not the schema's usual one,
  // and the attribute holding the URI is no declaration.
  root.AddTitle(u"two");
  // Index 0 is the loaded z:title, so only the appended title is left, written with the document's
  // z prefix at the end.
  root.RemoveTitleAt(0);
  EXPECT_EQ(root.GetTitleCount(), 1);
  EXPECT_EQ(Body(root), std::string("<r xmlns:z=\"") + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" a=\"" +
                            kNs + "\"><title>no namespace</title><z:other/><z:title>two</z:title></r>\n");
}

// No prefix for the namespace is in scope, so the new element declares pr itself; code is an
// attribute and is written without a prefix.
TEST_F(SchemaNode, UndeclaredNamespaceIsDeclaredOnTheNewElement) {
  CItem_Type root = Root("<r/>");
  root.AddTitle(u"t");
  root.AddCode(u"c");
  EXPECT_EQ(Body(root), std::string("<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" code=\"c\">"
                                    "<pr:title xmlns:pr=\"") + kNs + "\">t</pr:title></r>\n");
}

TEST_F(SchemaNode, DefaultNamespaceKeepsTheWrittenPrefix) {
  CItem_Type root = Root(std::string("<r xmlns='") + kNs + "'><title>a</title></r>");
  EXPECT_EQ(root.GetTitle().Text(), u"a");
  root.AddTitle(u"b");
  EXPECT_EQ(root.GetTitleCount(), 2);
  // A prefix shadowed below is not used there.
  CItem_Type shadow = Root(std::string("<r xmlns:z='") + kNs + "'><z:item xmlns:z='urn:other'><z:item/></z:item></r>");
  EXPECT_FALSE(shadow.HasItem());
}

// Adding a made element rebinds made to the element in the tree, so the later title lands there,
// inside the declaration written on pr:item.
TEST_F(SchemaNode, NewThenAddWritesTheMembersWrittenName) {
  CItem_Type root = Root("<r/>");
  CItem_Type made = root.NewItem();
  made.AddCode(u"x");
  root.AddItem(made);
  made.AddTitle(u"after");
  EXPECT_EQ(Body(root), std::string("<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><pr:item xmlns:pr=\"") +
                            kNs + "\" code=\"x\"><pr:title>after</pr:title></pr:item></r>\n");
}

TEST_F(SchemaNode, AddRebindsThePreparedWrapperOnly) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'/>");
  // A default-constructed wrapper stands for a template element that no document holds yet.
  CItem_Type prepared;  // a template
  prepared.AddTitle(u"first");
  CItem_Type other = prepared;  // another wrapper of the template
  root.AddItem(prepared);
  prepared.AddTitle(u"through the rebound wrapper");
  other.AddTitle(u"stays in the template");
  CItem_Type appended = root.GetItem();
  ASSERT_EQ(appended.GetTitleCount(), 2);
  EXPECT_EQ(appended.GetTitleAt(1).Text(), u"through the rebound wrapper");
  // other still reaches the template, so the template is copied rather than moved, and other's
  // later title stays there.
  EXPECT_EQ(other.GetTitleCount(), 2);
  EXPECT_EQ(other.GetTitleAt(1).Text(), u"stays in the template");
  EXPECT_EQ(prepared.GetDocument(), root.GetDocument());
  // The template's name never reaches the document.
  EXPECT_EQ(Body(root).find("tmp"), std::string::npos);
}

// Element members accumulate one element per Add, while an attribute member holds one value that
// each Add overwrites.
TEST_F(SchemaNode, ElementValuesAddUpAttributesReplace) {
  CItem_Type root = Root("<r/>");
  root.AddTitle(u"a");
  root.AddTitle(u"b");
  EXPECT_EQ(root.GetTitleCount(), 2);
  root.AddCode(u"1");
  root.AddCode(u"2");
  EXPECT_EQ(root.GetCode().Text(), u"2");
  EXPECT_EQ(Body(root).find("code=\"1\""), std::string::npos);
  // A null value writes nothing; an empty one an empty element.
  xbind::SchemaString null(u"x");
  // A null string adds no element, while a default SchemaDouble adds a size member that reads back
  // empty.
  null.SetNull();
  root.AddTitle(null);
  root.AddSize(xbind::SchemaDouble());
  EXPECT_EQ(root.GetTitleCount(), 2);
  EXPECT_TRUE(root.HasSize());
  EXPECT_TRUE(root.GetSize().IsEmpty());
  root.AddTitle(u"");
  EXPECT_EQ(root.GetTitleCount(), 3);
  EXPECT_EQ(root.GetTitleAt(2).Text(), u"");
}

// Each row calls one member on a document with bad values in it and expects the exact message; the
// letters G, A, R, X, V and H in the descriptions stand as the table writes them.
TEST_F(SchemaNode, FailuresAndTheirMessages) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "' size='abc' colour='blue'><pr:title>t</pr:title>"
                         "<pr:when>2007-02-29</pr:when></r>");
  // Taken before the cases so the check below proves that no failing call changed the document.
  std::string before = Body(root);
  struct Case {
    const char *what;
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {"G of a missing element", [&] { root.GetItem(); }, "Not found"},
      {"A past the last element", [&] { root.GetTitleAt(1); }, "Index out of range"},
      {"A at a negative index", [&] { root.GetTitleAt(-1); }, "Index out of range"},
      {"G of a missing attribute", [&] { root.GetCode(); }, "Index out of range"},
      {"A of an attribute at 1", [&] { root.GetCodeAt(1); }, "Index must be zero"},
      {"R of a missing attribute", [&] { root.ReplaceCodeAt(u"x", 0); }, "Not found"},
      {"R of an attribute at 1", [&] { root.ReplaceCodeAt(u"x", 1); }, "Index must be zero"},
      {"R past the last element", [&] { root.ReplaceTitleAt(u"x", 1); }, "Index out of range"},
      {"X past the last element", [&] { root.RemoveTitleAt(1); }, "Index out of range"},
      {"X of a missing element", [&] { root.RemoveItem(); }, "Not found"},
      {"G of a double that is no number", [&] { root.GetSize(); }, "Values are not convertable"},
      {"G of a date that does not exist", [&] { root.GetWhen(); }, "Format error"},
      {"G of a name outside the list", [&] { root.GetColour(); }, "Validation error"},
      {"V of a character XML cannot carry", [&] { root.AddTitle(u"a\x01"); }, "Invalid XML character"},
      {"V of a lone surrogate", [&] { root.AddCode(std::u16string(1, char16_t(0xD800))); }, "Invalid XML character"},
      {"an enumeration value outside the list", [&] { probe::CColour_Enumeration(u"Red"); }, "Validation error"},
  };
  // Each failure is reported by the case's description so that one failing row does not hide the
  // others.
  for (const Case &c : cases) EXPECT_EQ(Raised(c.call), c.message) << c.what;
  EXPECT_EQ(Body(root), before);
  // H still answers for an attribute whose value is refused.
  EXPECT_TRUE(root.HasColour());
}

TEST_F(SchemaNode, ReplaceDropsWhatTheElementHeld) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'><pr:title>a<b>c</b>d</pr:title><pr:title>2</pr:title></r>");
  // Text joins the text of every descendant, here "a", "c" and "d" around the b element.
  EXPECT_EQ(root.GetTitle().Text(), u"acd");  // the text of the element and its descendants
  // Replacing sets only the new text, dropping the b child along with the old text.
  root.ReplaceTitleAt(u"new", 0);
  EXPECT_EQ(Body(root), std::string("<r xmlns:pr=\"") + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                        "<pr:title>new</pr:title><pr:title>2</pr:title></r>\n");
}

TEST_F(SchemaNode, RemoveEveryAndRemoveFirst) {
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'><pr:note>1</pr:note><pr:title>a</pr:title>"
                         "<pr:note>2</pr:note><pr:title>b</pr:title></r>");
  // RemoveNote without an index removes every note, while RemoveTitle below removes only the first
  // title, leaving "b".
  root.RemoveNote();
  EXPECT_FALSE(root.HasNote());
  root.RemoveNote();  // an absent member raises nothing
  root.RemoveTitle();
  ASSERT_EQ(root.GetTitleCount(), 1);
  EXPECT_EQ(root.GetTitle().Text(), u"b");
}

TEST_F(SchemaNode, TextIsNeverMarkup) {
  CItem_Type root = Root("<r/>");
  // Markup characters, an entity-like sequence, quotes, a character outside ASCII and one outside
  // the basic plane must all read back as the same text, both directly and after a save and
  // reload.
  const std::u16string text = u"a<b>&amp;c\"' \u00e9\U0001F600";
  root.AddTitle(text);
  root.AddCode(text);
  EXPECT_EQ(root.GetTitle().Text(), text);
  EXPECT_EQ(root.GetCode().Text(), text);
  std::string saved = doc_.SaveToString(root, false);
  CProbeDoc again;
  CItem_Type reread(again.LoadMemory(saved, "again.xml"));
  EXPECT_EQ(reread.GetTitle().Text(), text);
  EXPECT_EQ(reread.GetCode().Text(), text);
  EXPECT_FALSE(reread.GetTitle().Text().empty());
}

TEST_F(SchemaNode, NullNodesAndDocuments) {
  // The DOM code raised for a missing node or document, in the form Raised gives it.
  const std::string pointer = "dom " + std::to_string(0x80004003u);
  EXPECT_EQ(Raised([] { CItem_Type(static_cast<xmlNodePtr>(nullptr)); }), pointer);
  EXPECT_EQ(Raised([] { (void)CItem_Type(xbind::Document()); }), pointer);
  CItem_Type root = Root("<r/>");
  // Takes root's context but no node; every use, and passing it to Add, raises the DOM failure.
  CItem_Type nothing(root, nullptr);
  EXPECT_EQ(Raised([&] { nothing.HasTitle(); }), pointer);
  EXPECT_EQ(Raised([&] { nothing.AddTitle(u"x"); }), pointer);
  EXPECT_EQ(Raised([&] { root.AddItem(nothing); }), pointer);
}

TEST_F(SchemaNode, AChildOfAnotherDocumentStaysInItsDocument) {
  CItem_Type root = Root("<r/>");
  CProbeDoc otherDoc;
  CItem_Type other(otherDoc.LoadMemory("<o/>", "o.xml"));
  // Built with root's context around a node of the other document: GetDocument and every Add
  // follow the node, not the context.
  CItem_Type foreign(root, other.GetNode());
  EXPECT_EQ(foreign.GetDocument(), other.GetDocument());
  foreign.AddTitle(u"x");
  EXPECT_EQ(other.GetTitleCount(), 1);
  EXPECT_FALSE(root.HasTitle());
}

TEST_F(SchemaNode, WrappersOutliveRemovedNodesAndTheirDocument) {
  CItem_Type kept;
  xbind::SchemaString title;
  {
    CProbeDoc doc;
    CItem_Type root(doc.LoadMemory(std::string("<r xmlns:pr='") + kNs + "'><pr:item><pr:title>deep</pr:title>"
                                   "<pr:item/></pr:item></r>", "m.xml"));
    kept = root.GetItem();
    CItem_Type inner = kept.GetItem();
    // After both removals neither element has a parent; the wrappers must keep them usable.
    root.RemoveItem();        // kept's element leaves the tree
    kept.RemoveItemAt(0);     // and inner's leaves kept's
    inner.AddTitle(u"still usable");
    EXPECT_EQ(inner.GetTitle().Text(), u"still usable");
  }
  // The document and every other wrapper are gone; this one still holds.
  EXPECT_EQ(kept.GetTitle().Text(), u"deep");
  kept.AddCode(u"c");
  EXPECT_EQ(kept.GetCode().Text(), u"c");
}

TEST_F(SchemaNode, DeclaredNamespacesGoOnTheRoot) {
  CItem_Type root = Root("<r xmlns:a='urn:a'><c/></r>");
  // Declarations asked for on the child land on the root, as the saved body shows.
  CItem_Type child(root, xmlFirstElementChild(root.GetNode()));
  struct Case {
    const char16_t *prefix, *uri;
    const char *error;
  } cases[] = {{u"b", u"urn:b", ""},
               {u"a", u"urn:other", ""},  // the first declaration of a prefix stays
               {u"e", u"", ""},           // an empty URI declares nothing
               {u"xml", u"http://www.w3.org/XML/1998/namespace", ""},
               {u"", u"urn:default", ""},  // would move the unqualified root: not declared
               {u"1x", u"urn:x", "Invalid XML name 1x"}};
  for (const Case &c : cases)
    EXPECT_EQ(Raised([&] { xbind::Doc::DeclareNamespace(child, c.prefix, c.uri); }), c.error);
  // Only b is added; a keeps urn:a, and the empty-URI, xml and default cases add nothing.
  EXPECT_EQ(Body(root), "<r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><c/></r>\n");
}

TEST_F(SchemaNode, SetXsiTypeUsesTheInScopePrefix) {
  CItem_Type root = Root("<r xmlns:i='http://www.w3.org/2001/XMLSchema-instance'><a/></r>");
  // Called twice to show that a second call leaves a single type attribute, written with the
  // in-scope prefix i.
  root.SetXsiType();
  root.SetXsiType();
  // The schema-location step declares "xsi" still: it looks for that name.
  EXPECT_EQ(Body(root), "<r xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" "
                        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" i:type=\"pr:Item_Type\"><a/></r>\n");
}

TEST_F(SchemaNode, CreatedDocumentDeclaresPrefixAndSchemaLocation) {
  struct Case {
    const char16_t *ns;
    const char *expected;
  } cases[] = {
      {u"http://probe.example/ns",
       "<root xmlns=\"http://probe.example/ns\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xmlns:pr=\"http://probe.example/ns\" code=\"c\" xsi:schemaLocation=\"http://probe.example/ns probe.xsd\">"
       "<pr:title>t</pr:title></root>\n"},
      {u"",
       "<root xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:pr=\"http://probe.example/ns\" "
       "code=\"c\" xsi:noNamespaceSchemaLocation=\"probe.xsd\"><pr:title>t</pr:title></root>\n"},
  };
  // For a namespace, the root is written in that namespace as the default; with an empty one, the
  // location goes into noNamespaceSchemaLocation and no default is declared.
  for (const Case &c : cases) {
    CProbeDoc doc;
    CItem_Type root;
    root.AddCode(u"c");
    root.AddTitle(u"t");
    // A template has no root name, so saving fails until one is set, and a name with a space is
    // refused on save.
    EXPECT_EQ(Raised([&] { doc.SaveToString(root, false); }), "Call SetRootElementName first");
    doc.SetRootElementName(c.ns, u"a b");
    EXPECT_EQ(Raised([&] { doc.SaveToString(root, false); }), "Invalid XML name a b");
    doc.SetRootElementName(c.ns, u"root");
    doc.SetSchemaLocation(u"probe.xsd");
    std::string all = doc.SaveToString(root, false);
    EXPECT_EQ(all.substr(0, all.find('\n')), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(all.substr(all.find('\n') + 1), c.expected);
    // The root wrapper now stands for the document's root.
    EXPECT_EQ(root.GetNode(), xmlDocGetRootElement(root.GetDocument()->Doc()));
  }
}

// Indented bytes written by hand: each child element on a line of its own,
// one tab per level, mixed content left as it is.
TEST_F(SchemaNode, IndentedSaveMatchesHandWrittenBytesAndNeverStacks) {
  // A pure template tree, with inner added into item after item itself was added to root, must
  // still indent to the golden bytes.
  CProbeDoc doc;
  doc.SetRootElementName(u"http://probe.example/ns", u"pr:root");
  CItem_Type root;
  CItem_Type item;
  item.AddCode(u"1");
  item.AddTitle(u"first");
  root.AddItem(item);
  CItem_Type inner = item.NewItem();
  item.AddItem(inner);
  inner.AddTitle(u"deep");
  root.AddTitle(u"mixed");
  const std::string golden =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<pr:root xmlns:pr=\"http://probe.example/ns\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "\t<pr:item code=\"1\">\n"
      "\t\t<pr:title>first</pr:title>\n"
      "\t\t<pr:item>\n"
      "\t\t\t<pr:title>deep</pr:title>\n"
      "\t\t</pr:item>\n"
      "\t</pr:item>\n"
      "\t<pr:title>mixed</pr:title>\n"
      "</pr:root>\n";
  std::string first = doc.SaveToString(root, true);
  EXPECT_EQ(first, golden);
  // Saved, loaded and saved again, the bytes do not change; nor does a
  // second indentation of the same tree.
  doc.Save(Path("one.xml"), root, true);
  EXPECT_EQ(ReadFile(Path("one.xml")), golden);
  CProbeDoc reader;
  CItem_Type loaded(reader.LoadMemory(first, "first.xml"));
  EXPECT_EQ(reader.SaveToString(loaded, true), golden);
  EXPECT_EQ(reader.SaveToString(loaded, true), golden);
  // Another indentation is replaced, not added to.
  std::string spaced = first;
  // Each tab becomes two spaces; reindenting must strip these whitespace nodes rather than keep
  // them next to new indentation.
  for (size_t at; (at = spaced.find('\t')) != std::string::npos;) spaced.replace(at, 1, "  ");
  CProbeDoc respaced;
  CItem_Type spacedRoot(respaced.LoadMemory(spaced, "spaced.xml"));
  EXPECT_EQ(respaced.SaveToString(spacedRoot, true), golden);
  // The loaded document reports its root's local name without the pr prefix, and the namespace
  // that prefix binds.
  EXPECT_EQ(reader.RootLocalName(), u"root");
  EXPECT_EQ(reader.RootNamespace(), u"http://probe.example/ns");
}

TEST_F(SchemaNode, TheDeclarationNamesTheEncodingSet) {
  CItem_Type root = Root("<r/>");
  root.AddTitle(u"\u00e9");
  doc_.SetEncoding(u"ISO-8859-1");
  std::string saved = doc_.SaveToString(root, false);
  EXPECT_EQ(saved.substr(0, saved.find('\n')), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  // In ISO-8859-1 the character é is written as the single byte 0xE9, not as its two UTF-8 bytes.
  EXPECT_NE(saved.find(">\xe9<"), std::string::npos);
  CProbeDoc reader;
  EXPECT_EQ(CItem_Type(reader.LoadMemory(saved, "latin.xml")).GetTitle().Text(), u"\u00e9");
}

TEST_F(SchemaNode, MixedContentIsNotIndented) {
  // The title holds text and an element together, so indentation must not add whitespace inside
  // it.
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'><pr:title>a <b>bold</b> c</pr:title></r>");
  EXPECT_EQ(Body(root, true), std::string("<r xmlns:pr=\"") + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                              "\t<pr:title>a <b>bold</b> c</pr:title>\n</r>\n");
  EXPECT_EQ(root.GetTitle().Text(), u"a bold c");
}

TEST_F(SchemaNode, AddCopiesFromAnotherDocumentAndFromItsOwnAncestor) {
  CProbeDoc otherDoc;
  CItem_Type other(otherDoc.LoadMemory(std::string("<o xmlns:q='") + kNs + "'><q:item code='k'><q:title>x</q:title>"
                                       "<!--c--><q:item/></q:item></o>", "o.xml"));
  std::string otherBefore = otherDoc.SaveToString(other, false);
  CItem_Type root = Root(std::string("<r xmlns:pr='") + kNs + "'><pr:item/></r>");
  CItem_Type source = other.GetItem();
  root.AddItem(source);
  // Copying from another document leaves that document as it was saved before.
  EXPECT_EQ(otherDoc.SaveToString(other, false), otherBefore);
  // source wrapper is rebound to the copy in root's document, though the original stays in the
  // other one.
  EXPECT_EQ(source.GetDocument(), root.GetDocument());
  // Copying the root into its own first child copies the tree as it was.
  CItem_Type child = root.GetItem();
  // self is a second wrapper of root, so root is copied; the copy is taken before insertion, so it
  // holds no copy of itself.
  CItem_Type self = root;
  child.AddItem(self);
  // The q prefix declared on the other document's o element is not copied, so each copied q
  // element declares it on itself.
  EXPECT_EQ(Body(root), std::string("<r xmlns:pr=\"") + kNs + "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                        "<pr:item><pr:item><pr:item/><pr:item code=\"k\"><q:title xmlns:q=\"" + kNs + "\">x</q:title>"
                        "<!--c--><q:item xmlns:q=\"" + kNs + "\"/></pr:item></pr:item></pr:item>"
                        "<pr:item code=\"k\"><q:title xmlns:q=\"" + kNs + "\">x</q:title><!--c--><q:item xmlns:q=\"" + kNs +
                        "\"/></pr:item></r>\n");
}

TEST_F(SchemaNode, TemplatesAreFreedWithTheirLastWrapper) {
  // Observes the template holder without keeping it alive, so expiry proves it was freed.
  std::weak_ptr<xbind::Holder> holder;
  {
    CItem_Type a;
    CItem_Type b;
    // Templates of one thread share a holder.
    EXPECT_EQ(a.GetDocument(), b.GetDocument());
    holder = a.GetDocument();
    b.AddTitle(u"x");
  }
  EXPECT_TRUE(holder.expired());
  // A template of another thread lives in that thread's holder.
  CItem_Type mine;
  xbind::Document theirs;
  // The wrapper made on the other thread returns its holder through theirs, which must differ from
  // this thread's.
  std::thread([&] { theirs = CItem_Type().GetDocument(); }).join();
  EXPECT_NE(theirs, mine.GetDocument());
}

}  // namespace
