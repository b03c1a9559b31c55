// Names of new attributes and elements of the XML binding run time: the
// prefix the naming rule gives and the declaration the name points at,
// under declarations that repeat, shadow and default a namespace.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "schemas/xbind_local.h"

namespace {

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

const xmlChar *X(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

DocPtr Parse(const std::string &text) {
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "case.xml", nullptr, XML_PARSE_NONET));
}

// The deepest element on the first-child path: where the case adds names.
xmlNodePtr Deepest(xmlDocPtr doc) {
  xmlNodePtr node = xmlDocGetRootElement(doc);
  while (node->children != nullptr && node->children->type == XML_ELEMENT_NODE) node = node->children;
  return node;
}

// The element as written, declarations and all.
std::string Written(xmlNodePtr node) {
  std::string text;
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node->doc, node, 0, 0);
  text.assign(reinterpret_cast<const char *>(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
  return text;
}

TEST(XbindNames, AttributesAndElementsTakeTheBoundPrefix) {
  struct Case {
    const char *document;
    const char *ns;
    const char *attribute;  // the deepest element after SetAttribute(ns, "w:x", "1")
    const char *element;    // the element CreateElement(ns, "w:e") appends there
  };
  const Case cases[] = {
      {"<r xmlns:p='u'><d/></r>", "u", "<d p:x=\"1\"/>", "<p:e/>"},
      // The nearest declaration wins; the first of an element's two.
      {"<r xmlns:p='u'><c xmlns:q='u'><d/></c></r>", "u", "<d q:x=\"1\"/>", "<q:e/>"},
      {"<r xmlns:p='u' xmlns:q='u'><d/></r>", "u", "<d p:x=\"1\"/>", "<p:e/>"},
      // A prefix bound again below to another URI is out of scope.
      {"<r xmlns:p='u'><c xmlns:p='v'><d/></c></r>", "u", "<d xmlns:w=\"u\" w:x=\"1\"/>",
       "<w:e xmlns:w=\"u\"/>"},
      {"<r xmlns:p='u'><c xmlns:p='v'><d/></c></r>", "v", "<d p:x=\"1\"/>", "<p:e/>"},
      // The nearest declaration being a default one, the written prefix
      // is declared, even with another prefix bound further up.
      {"<r xmlns='u'><d/></r>", "u", "<d xmlns:w=\"u\" w:x=\"1\"/>", "<w:e xmlns:w=\"u\"/>"},
      {"<r xmlns:p='u'><c xmlns='u'><d/></c></r>", "u", "<d xmlns:w=\"u\" w:x=\"1\"/>",
       "<w:e xmlns:w=\"u\"/>"},
      // No declaration: the written prefix is declared where the name is.
      {"<r><d/></r>", "u", "<d xmlns:w=\"u\" w:x=\"1\"/>", "<w:e xmlns:w=\"u\"/>"},
      {"<r xmlns:w='v'><d/></r>", "u", "<d xmlns:w=\"u\" w:x=\"1\"/>", "<w:e xmlns:w=\"u\"/>"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.document) + " in " + c.ns);
    DocPtr doc = Parse(c.document);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr deepest = Deepest(doc.get());
    xbind::detail::SetAttribute(deepest, c.ns, "w:x", "1");
    EXPECT_EQ(Written(deepest), c.attribute);
    DocPtr other = Parse(c.document);
    xmlNodePtr element = xbind::detail::CreateElement(other.get(), Deepest(other.get()), c.ns, "w:e", true);
    EXPECT_EQ(Written(element), c.element);
  }
}

// On trees with declarations drawn at random, every new name (attribute,
// new element, element moved in) is in its namespace and its declaration is the one in scope for its prefix, which
// is what the written document says.
TEST(XbindNames, NewNamesPointAtTheDeclarationInScope) {
  std::mt19937 random(1214);
  const char *uris[] = {"u1", "u2", "u3"};
  const char *prefixes[] = {"a", "b", nullptr};
  for (int round = 0; round < 100; ++round) {
    DocPtr doc(xmlNewDoc(X("1.0")));
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, X("r"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    std::vector<xmlNodePtr> elements{root};
    for (int n = 0; n < 12; ++n) {
      xmlNodePtr child = xmlNewChild(elements[random() % elements.size()], nullptr, X("c"), nullptr);
      for (int k = static_cast<int>(random() % 3); k > 0; --k)
        xmlNewNs(child, X(uris[random() % 3]), reinterpret_cast<const xmlChar *>(prefixes[random() % 3]));
      elements.push_back(child);
    }
    for (int n = 0; n < 20; ++n) {
      xmlNodePtr at = elements[random() % elements.size()];
      const char *uri = uris[random() % 3];
      xmlNodePtr made;
      xmlNsPtr ns;
      int kind = static_cast<int>(random() % 3);
      if (kind == 2) {
        // An element from outside the tree, put under at by name.
        made = xmlNewDocNode(doc.get(), nullptr, X("m"), nullptr);
        xmlNewChild(made, nullptr, X("inner"), nullptr);
        xbind::detail::RenameInPlace(made, at, uri, "w:m");
        ns = made->ns;
        EXPECT_EQ(made->parent, at) << round;
      } else if (kind == 1) {
        std::string name = "x" + std::to_string(n);
        xbind::detail::SetAttribute(at, uri, ("w:" + name).c_str(), "v");
        xmlAttrPtr attribute = xmlHasNsProp(at, X(name.c_str()), X(uri));
        ASSERT_NE(attribute, nullptr) << round;
        ns = attribute->ns;
        made = at;
        ASSERT_NE(ns->prefix, nullptr) << round;
      } else {
        made = xbind::detail::CreateElement(doc.get(), at, uri, "w:e", true);
        ns = made->ns;
      }
      ASSERT_NE(ns, nullptr) << round;
      EXPECT_STREQ(reinterpret_cast<const char *>(ns->href), uri) << round;
      EXPECT_EQ(xmlSearchNs(doc.get(), made, ns->prefix), ns) << round;
    }
  }
}

}  // namespace
