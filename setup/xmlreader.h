// The configuration XML reader: a small reader of UTF-16 XML text that builds
// a tree of element nodes, each with its attributes and one text value.
//
// It accepts elements, attributes with quoted or unquoted values, text and
// the five predefined entities.  It knows no declarations, processing
// instructions, comments, CDATA sections, document types or numeric
// character references: a declaration or comment before the root element is
// read as the root element itself.  Between attributes only blanks (U+0020)
// may stand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class XmlNode;

class XmlAttribute {
 public:
  std::u16string name;
  std::u16string value;
  XmlNode *parent = nullptr;
};

// One element.  The root node of a parse is the document's first element;
// there is no separate document node.  A node owns its children and
// attributes; the parent links make nodes neither copyable nor movable.
class XmlNode {
 public:
  XmlNode() = default;
  XmlNode(const XmlNode &) = delete;
  XmlNode &operator=(const XmlNode &) = delete;

  std::u16string name;
  std::u16string value;  // the element's text
  XmlNode *parent = nullptr;
  std::vector<std::unique_ptr<XmlNode>> children;
  std::vector<std::unique_ptr<XmlAttribute>> attributes;
};

// One row of an entity table: the character and the entity text that stands
// for it.
struct XmlEntity {
  char16_t character;
  char16_t text[11];  // at most ten units and the terminator
  int32_t length;     // of text, in units
};

// The program's entity table: "&amp;", "&quot;", "&apos;", "&lt;", "&gt;", in
// that order.
std::span<const XmlEntity> ProgramXmlEntities();

// Elements nested deeper than this make the parse fail, so that a crafted
// document cannot exhaust the stack.
constexpr int kMaxXmlDepth = 256;

struct XmlParseOptions {
  bool trimValues = true;
  bool decodeEntities = true;
  std::span<const XmlEntity> entities = ProgramXmlEntities();  // empty: none
  char16_t escapeCharacter = 0;                                 // 0: none

  // The first error met.  Once set it is kept: later errors, also of later
  // parses, are not recorded.  The position is an offset in characters from
  // the position at which the outermost ParseXmlElement began, so that the
  // record stays meaningful after the parsed text is gone.
  bool errorMet = false;
  int64_t errorOffset = -1;
  int32_t errorCode = 0;
  std::u16string errorText;
};

// The parse options the configuration reader uses for the whole run; their
// error record is never reset.
XmlParseOptions &ProgramXmlOptions();

// Reads the whole file as UTF-16 little-endian text and parses it into the
// node.  False when the file cannot be opened or read or the parse fails.
bool LoadXmlFile(XmlNode &node, const std::u16string &fileName, XmlParseOptions &options);

// Parses one element starting at the first "<" at or after the position of
// the zero-terminated text.  Returns the position after the element, the
// position of the "<" when it begins an end tag (the node's name then stays
// unset), or null on failure.  A failure leaves whatever was parsed before it.
const char16_t *ParseXmlElement(XmlNode &node, const char16_t *position, XmlParseOptions &options);

// Sets the target from the range [start, end): trimmed of white space when
// asked; an empty range leaves the target unchanged; with an escape character
// every escape character that does not follow another one is dropped.
void SetXmlText(const char16_t *start, const char16_t *end, std::u16string &target, bool trim,
                char16_t escape);

// Replaces each entity text of the table by its character, in one pass; at
// each position the first matching row wins.  Other references stay as they
// are.
std::u16string DecodeXmlEntities(std::span<const XmlEntity> table, std::u16string_view text);

// Queries; every name comparison is exact.
const std::u16string *GetAttribute(const XmlNode &node, std::u16string_view name);
XmlAttribute *FindAttribute(const XmlNode &node, std::u16string_view name);
XmlNode *FindChild(const XmlNode &node, std::u16string_view name);
XmlNode *GetChild(const XmlNode &node, size_t index);  // null past the end
size_t GetChildCount(const XmlNode &node);
