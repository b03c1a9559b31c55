/*
 * Parses UTF-16 XML text into XmlNode trees with a recursive Parser that keeps a reference to the
 * caller's options and the start of the text. Element finds a tag, reads its name and then its
 * attributes, then alternates between taking text and recursing into children until an end tag,
 * which it checks against the name. Every value passes through SetValue: SetXmlText trims it and
 * drops escapes, then entities are decoded. Errors go into the options' first-error record, and a
 * failing step returns null up the recursion; LoadXmlFile reads a file into UTF-16 for the parse,
 * and the queries search a parsed node.
 */
#include "xmlreader.h"

#include <array>

#include "setup_files.h"
#include "setup_text.h"

namespace {

// The length counts units of the entity text: "&quot;" is 6.
constexpr std::array<XmlEntity, 5> kProgramEntities{{
    {u'&', u"&amp;", 5},
    {u'"', u"&quot;", 6},
    {u'\'', u"&apos;", 6},
    {u'<', u"&lt;", 4},
    {u'>', u"&gt;", 4},
}};

// Empty text counts as white only, so a node with no value yet takes the next run of text.
bool IsWhiteOnly(const std::u16string &text) {
  for (char16_t c : text) {
    if (!setup::IsWhiteSpace(c)) return false;
  }
  return true;
}

// The first occurrence of the character, or null before the terminator.
const char16_t *FindChar(const char16_t *p, char16_t c) {
  while (*p != 0 && *p != c) ++p;
  // Unlike FindCharOrEnd, which returns the terminator's position.
  return *p != 0 ? p : nullptr;
}

// The first occurrence of any of the characters, or null before the terminator.
const char16_t *FindAny(const char16_t *p, std::u16string_view set) {
  for (; *p != 0; ++p) {
    if (set.find(*p) != std::u16string_view::npos) return p;
  }
  return nullptr;
}

const char16_t *FindCharOrEnd(const char16_t *p, char16_t c) {
  while (*p != 0 && *p != c) ++p;
  return p;
}

const char16_t *SkipBlanks(const char16_t *p) {
  while (*p == u' ') ++p;
  return p;
}

// Names are copied as they stand, less every tab, line feed, carriage return
// and blank.
std::u16string CleanName(const char16_t *begin, const char16_t *end) {
  std::u16string name;
  for (const char16_t *p = begin; p < end; ++p) {
    if (*p != u'\t' && *p != u'\n' && *p != u'\r' && *p != u' ') name.push_back(*p);
  }
  return name;
}

class Parser {
 public:
  // The origin is the start of the outermost parse; recorded error offsets are measured from it.
  Parser(XmlParseOptions &options, const char16_t *origin) : options_(options), origin_(origin) {}

  const char16_t *Element(XmlNode &node, const char16_t *position, int depth);

 private:
  const char16_t *Attributes(XmlNode &node, const char16_t *position);
  // Sets the target from a range: SetXmlText, then entity decoding.
  void SetValue(const char16_t *begin, const char16_t *end, std::u16string &target);
  // The text up to the next "<" (or the end) becomes the node's value;
  // returns where that text ends.
  const char16_t *TakeText(XmlNode &node, const char16_t *position);
  void Record(const char16_t *at, int32_t code, std::u16string text);

  XmlParseOptions &options_;
  const char16_t *origin_;
};

void Parser::Record(const char16_t *at, int32_t code, std::u16string text) {
  // Only the first error of the options' life is recorded: a later code 3 does not replace an
  // earlier code 2.
  if (options_.errorMet) return;
  options_.errorMet = true;
  options_.errorOffset = at - origin_;
  options_.errorCode = code;
  options_.errorText = std::move(text);
}

// Whether some entity text of the table could begin in the text: most
// values hold no entity, and are then kept as they are.
bool MayHoldEntity(std::span<const XmlEntity> table, std::u16string_view text) {
  for (const XmlEntity &entity : table) {
    // Only the first unit of each entity text is looked for, as a cheap filter: in the program's
    // table every row begins with "&", so any "&" sends the value to decoding.
    if (entity.length > 0 && entity.length <= 10 && text.find(entity.text[0]) != std::u16string_view::npos)
      return true;
  }
  return false;
}

void Parser::SetValue(const char16_t *begin, const char16_t *end, std::u16string &target) {
  SetXmlText(begin, end, target, options_.trimValues, options_.escapeCharacter);
  if (options_.decodeEntities && !options_.entities.empty() && MayHoldEntity(options_.entities, target)) {
    target = DecodeXmlEntities(options_.entities, target);
  }
}

const char16_t *Parser::TakeText(XmlNode &node, const char16_t *position) {
  const char16_t *end = FindCharOrEnd(position, u'<');
  SetValue(position, end, node.value);
  return end;
}

const char16_t *Parser::Element(XmlNode &node, const char16_t *position, int depth) {
  node.children.clear();
  node.attributes.clear();

  const char16_t *open = FindChar(position, u'<');
  if (open == nullptr) return nullptr;
  // Returning at the "<" lets the caller see "</" and close its own element; this node keeps no
  // name and is dropped.
  if (open[1] == u'/') return open;  // an end tag: the caller's business
  // The outermost call passes depth 1, so 256 nested levels parse and a 257th fails with no error
  // record.
  if (depth > kMaxXmlDepth) return nullptr;

  const char16_t *nameEnd = FindAny(open + 1, u" />");
  if (nameEnd == nullptr) return nullptr;
  node.name = CleanName(open + 1, nameEnd);

  const char16_t *p = Attributes(node, nameEnd);
  if (p == nullptr) return nullptr;
  // Example: "<a/>" returns just past ">" with no text or children.
  if (*p == u'/') {
    if (p[1] != u'>') {
      Record(p, 1, u"Element must be closed.");
      return nullptr;
    }
    return p + 2;
  }

  // Attributes returns at "/" or ">", so p stands on ">" here.
  ++p;  // past ">"
  // Text is taken only while the value is still blank; once it holds other text, later runs are
  // passed over by the search for the next "<".
  if (IsWhiteOnly(node.value)) p = TakeText(node, p);

  for (;;) {
    // Text that ends inside the element ends the parse without an error.
    if (*p == 0) return p;
    auto child = std::make_unique<XmlNode>();
    child->parent = &node;
    const char16_t *next = Element(*child, p, depth + 1);
    // A child with a name is kept even when its parse failed, which leaves the partial tree in
    // place.
    if (!child->name.empty()) node.children.push_back(std::move(child));
    if (next == nullptr) return nullptr;
    p = next;
    if (p[0] == u'<' && p[1] == u'/') {
      p = SkipBlanks(p + 2);
      break;
    }
    if (IsWhiteOnly(node.value) && *p != u'<') p = TakeText(node, p);
  }

  // Example: "<a>x</a>" gives the end name "a" and returns just past ">".
  const char16_t *tagEnd = FindAny(p, u" >");
  if (tagEnd == nullptr) {
    Record(p, 2, u"it must be closed with </" + node.name + u">");
    return nullptr;
  }
  const std::u16string endName = CleanName(p, tagEnd);
  if (endName != node.name) {
    Record(p, 3, u"'<" + node.name + u"> ... </" + endName + u">' is not wel-formed.");
    return nullptr;
  }
  return tagEnd + 1;
}

const char16_t *Parser::Attributes(XmlNode &node, const char16_t *p) {
  for (;;) {
    // A terminator inside a tag fails without an error record.
    if (*p == 0) return nullptr;
    p = SkipBlanks(p);
    if (*p == u'/' || *p == u'>') return p;

    // Example: id = "7" gives the name "id", then blanks, "=", blanks and the quoted value.
    const char16_t *nameEnd = FindAny(p, u" =");
    if (nameEnd == nullptr) {
      Record(p, 4, u"<" + node.name + u"> attribute has error ");
      return nullptr;
    }
    auto owned = std::make_unique<XmlAttribute>();
    XmlAttribute &attribute = *owned;
    attribute.parent = &node;
    attribute.name = CleanName(p, nameEnd);
    node.attributes.push_back(std::move(owned));

    p = SkipBlanks(nameEnd);
    // Example: <a flag> gives an attribute "flag" with an empty value.
    if (*p != u'=') continue;  // no value: the attribute's value stays empty
    p = SkipBlanks(p + 1);

    char16_t quote = 0;
    const char16_t *begin = p;
    const char16_t *end;
    // A quoted value runs to the matching quote or the end; an unquoted one to a blank, ">" or the
    // end, so x=1 y=2 gives "1" and "2".
    if (*p == u'"' || *p == u'\'') {
      quote = *p;
      begin = p + 1;
      end = FindCharOrEnd(begin, quote);
    } else {
      end = begin;
      while (*end != 0 && *end != u' ' && *end != u'>') ++end;
    }
    SetValue(begin, end, attribute.value);
    p = end;
    // Without a closing quote p stays on the terminator, and the next pass returns null.
    if (quote != 0 && *p == quote) ++p;
  }
}

}  // namespace

std::span<const XmlEntity> ProgramXmlEntities() { return kProgramEntities; }

XmlParseOptions &ProgramXmlOptions() {
  static XmlParseOptions options;
  return options;
}

void SetXmlText(const char16_t *start, const char16_t *end, std::u16string &target, bool trim,
                char16_t escape) {
  if (trim) {
    while (start < end && setup::IsWhiteSpace(*start)) ++start;
    while (end > start && setup::IsWhiteSpace(end[-1])) --end;
  }
  // Returning here leaves a value set earlier in place.
  if (start >= end) return;
  if (escape == 0) {
    target.assign(start, end);
    return;
  }
  target.clear();
  for (const char16_t *p = start; p < end; ++p) {
    // Example with escape "\": a\b gives "ab", and a\\b gives a\b, since the second escape follows
    // the first and is kept.
    if (*p == escape && (p == start || p[-1] != escape)) continue;
    target.push_back(*p);
  }
}

std::u16string DecodeXmlEntities(std::span<const XmlEntity> table, std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const XmlEntity &entity : table) {
      // Rows with a length outside 1 to 10 never match.
      if (entity.length <= 0 || entity.length > 10) continue;
      const std::u16string_view name(entity.text, static_cast<size_t>(entity.length));
      // One pass: "&amp;lt;" becomes "&lt;" and is not decoded again; a match running past the end
      // compares fewer units and fails.
      if (text.compare(i, name.size(), name) == 0) {
        out.push_back(entity.character);
        i += name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

const char16_t *ParseXmlElement(XmlNode &node, const char16_t *position,
                                XmlParseOptions &options) {
  // A null position fails without an error record.
  if (position == nullptr) return nullptr;
  Parser parser(options, position);
  return parser.Element(node, position, 1);
}

bool LoadXmlFile(XmlNode &node, const std::u16string &fileName, XmlParseOptions &options) {
  std::string bytes;
  if (!setup::ReadWholeFile(fileName, bytes)) return false;
  // UTF-16 little-endian; an odd last byte is no character.  Whatever stands
  // before the first "<" (a byte-order mark among it) the parse skips.
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return ParseXmlElement(node, text.c_str(), options) != nullptr;
}

const std::u16string *GetAttribute(const XmlNode &node, std::u16string_view name) {
  const XmlAttribute *attribute = FindAttribute(node, name);
  return attribute != nullptr ? &attribute->value : nullptr;
}

XmlAttribute *FindAttribute(const XmlNode &node, std::u16string_view name) {
  for (const auto &attribute : node.attributes) {
    // With duplicate names the first attribute wins; FindChild likewise returns the first child.
    if (attribute->name == name) return attribute.get();
  }
  return nullptr;
}

XmlNode *FindChild(const XmlNode &node, std::u16string_view name) {
  for (const auto &child : node.children) {
    if (child->name == name) return child.get();
  }
  return nullptr;
}

XmlNode *GetChild(const XmlNode &node, size_t index) {
  return index < node.children.size() ? node.children[index].get() : nullptr;
}

size_t GetChildCount(const XmlNode &node) { return node.children.size(); }
