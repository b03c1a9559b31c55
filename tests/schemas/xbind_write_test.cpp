// The document text writer of the XML binding run time against libxml2's
// saver, which it stands in for: every document it writes comes out byte
// for byte as libxml2 writes it, and a document it does not write goes to
// libxml2 whole.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "schemas/xbind_doc.h"
#include "schemas/xbind_local.h"

namespace {

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

DocPtr Parse(const std::string &text) {
  return DocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), "case.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT));
}

struct Case {
  const char *text;
  bool written;  // false: left to libxml2
};

TEST(XbindWrite, TextEqualsLibxml2s) {
  const Case cases[] = {
      {"<a/>", true},
      {"<a></a>", true},
      {"<a>x &lt; y &gt; z &amp; &#13; &quot;q&quot; 'q'\ttab</a>", true},
      {"<a b='&lt;&gt;&amp;&quot;&#10;&#13;&#9; plain \"x\"'/>", true},
      {"<a b=''/>", true},
      {"<a b='caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80'>caf\xC3\xA9 \xF0\x9F\x98\x80</a>", true},
      {"<p:a xmlns:p='urn:p' xmlns='urn:d' xmlns:q=\"it's\" p:b='1' c='2'><q:c xmlns:q='urn:q2'/><d/></p:a>",
       true},
      {"<a xmlns:x='urn:&quot;x&apos;'/>", true},
      {"<a xmlns:x='urn:&quot;x'/>", true},
      {"<a xml:lang='en' xml:space='preserve'> </a>", true},
      {"<!--before--><a><!--in - side--><b>t</b>tail<c/><!----></a><!--after-->", true},
      {"<a>\n  <b>\n    <c>deep</c>\n  </b>\n</a>", true},
      {"<a><?pi data?></a>", false},
      {"<?top?><a/>", false},
      {"<a><![CDATA[x]]>y]]&gt;</a>", false},
      {"<!DOCTYPE a><a/>", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    DocPtr doc = Parse(c.text);
    ASSERT_NE(doc, nullptr);
    std::string expected = xbind::detail::LibraryText(doc.get());
    // Measured first, and reserved for a length given short and long.
    for (size_t hint : {size_t{0}, size_t{3}, size_t{1000}}) {
      std::string out;
      EXPECT_EQ(xbind::detail::WriteDocument(doc.get(), &out, hint), c.written) << hint;
      EXPECT_EQ(out, c.written ? expected : "") << hint;
    }
    xbind::Document holder = std::make_shared<xbind::Holder>(doc.release());
    EXPECT_EQ(xbind::DocumentText(holder, false), expected);
    // Loaded through the binding, which knows the length of the text.
    xbind::Doc loader;
    EXPECT_EQ(xbind::DocumentText(loader.LoadMemory(c.text, "case.xml"), false), expected);
  }
}

// A document read from a short text and grown well past it afterwards (as
// a new companion gathering lineage is): the writer outgrows the room the
// source length gave, many times over, and the text still comes out whole.
TEST(XbindWrite, DocumentGrownPastItsSource) {
  for (int children : {0, 1, 7, 1000}) {
    SCOPED_TRACE(children);
    xbind::Doc loader;
    xbind::Document document = loader.LoadMemory("<a xmlns:p='urn:p'><b/></a>", "case.xml");
    xmlNodePtr root = xmlDocGetRootElement(document->Doc());
    for (int i = 0; i < children; ++i) {
      std::string value = "v<" + std::to_string(i) + "&";
      xmlNodePtr child = xmlNewChild(root, root->nsDef, reinterpret_cast<const xmlChar *>("c"), nullptr);
      xmlSetProp(child, reinterpret_cast<const xmlChar *>("n"), reinterpret_cast<const xmlChar *>(value.c_str()));
      xmlNodeAddContent(child, reinterpret_cast<const xmlChar *>(value.c_str()));
    }
    EXPECT_EQ(xbind::DocumentText(document, false), xbind::detail::LibraryText(document->Doc()));
  }
}

// Trees built through libxml2's own calls, with names, namespaces, texts
// and values drawn at random, among them every character the writer
// escapes, non-ASCII ones, unescaped text nodes and attributes of no value.
TEST(XbindWrite, RandomTreesEqualLibxml2s) {
  std::mt19937 random(20261214);
  const char *pieces[] = {"a", "&", "<", ">", "\"", "'", "\n", "\r", "\t", " ", "\xC3\xA9", "\xE2\x82\xAC",
                          "\xF0\x9F\x98\x80", "]]>", "x y", "0"};
  auto textOf = [&] {
    std::string text;
    for (int n = static_cast<int>(random() % 6); n > 0; --n) text += pieces[random() % std::size(pieces)];
    return text;
  };
  for (int round = 0; round < 200; ++round) {
    DocPtr doc(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
    xmlNodePtr root = xmlNewDocNode(doc.get(), nullptr, reinterpret_cast<const xmlChar *>("root"), nullptr);
    xmlDocSetRootElement(doc.get(), root);
    xmlNsPtr spaces[] = {nullptr, xmlNewNs(root, reinterpret_cast<const xmlChar *>("urn:one"), nullptr),
                         xmlNewNs(root, reinterpret_cast<const xmlChar *>("urn:two"),
                                  reinterpret_cast<const xmlChar *>("t"))};
    std::vector<xmlNodePtr> elements{root};
    for (int n = 0; n < 40; ++n) {
      xmlNodePtr parent = elements[random() % elements.size()];
      std::string text = textOf();
      const xmlChar *value = reinterpret_cast<const xmlChar *>(text.c_str());
      switch (random() % 6) {
        case 0:
        case 1: {
          std::string name = "e" + std::to_string(random() % 4);
          elements.push_back(xmlNewChild(parent, spaces[random() % 3], reinterpret_cast<const xmlChar *>(name.c_str()),
                                         nullptr));
          break;
        }
        case 2:
          xmlAddChild(parent, random() % 4 == 0 ? xmlNewTextLen(value, static_cast<int>(text.size()))
                                                : xmlNewDocText(doc.get(), value));
          if (random() % 4 == 0) xmlAddChild(parent, xmlNewDocTextLen(doc.get(), nullptr, 0));
          break;
        case 3: {
          std::string name = "v" + std::to_string(random() % 3);
          xmlNsPtr ns = random() % 2 == 0 ? nullptr : spaces[2];
          xmlSetNsProp(parent, ns, reinterpret_cast<const xmlChar *>(name.c_str()), value);
          if (random() % 8 == 0) xmlSetProp(parent, reinterpret_cast<const xmlChar *>("bare"), nullptr);
          break;
        }
        case 4:
          xmlAddChild(parent, xmlNewDocComment(doc.get(), value));
          break;
        default: {
          xmlNodePtr raw = xmlNewDocText(doc.get(), value);
          raw->name = xmlStringTextNoenc;
          xmlAddChild(parent, raw);
          break;
        }
      }
    }
    std::string expected = xbind::detail::LibraryText(doc.get()), out;
    ASSERT_TRUE(xbind::detail::WriteDocument(doc.get(), &out, round % 2 == 0 ? 0 : 16)) << round;
    ASSERT_EQ(out, expected) << round;
  }
}

}  // namespace
