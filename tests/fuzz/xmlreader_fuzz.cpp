// The configuration XML reader on any UTF-16 text, with the options the
// first byte picks; the tree it builds is walked and queried.
#include "fuzz_support.h"
#include "xmlreader.h"

namespace {

size_t Walk(const XmlNode &node) {
  size_t count = 1;
  FindChild(node, u"component");
  GetAttribute(node, u"type");
  for (size_t i = 0; i < GetChildCount(node); ++i) count += Walk(*GetChild(node, i));
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const std::u16string text = fuzz::Utf16(data + 1, size - 1);
  XmlParseOptions options;
  options.trimValues = choice & 1;
  options.decodeEntities = choice & 2;
  if (choice & 4) options.entities = {};
  if (choice & 8) options.escapeCharacter = u'\\';
  XmlNode root;
  const char16_t *position = text.c_str();
  // The document's elements one after another, as far as they parse.
  for (int i = 0; i < 4 && position && *position; ++i) {
    XmlNode node;
    const char16_t *next = ParseXmlElement(node, position, options);
    if (next) Walk(node);
    if (next == position) break;
    position = next;
  }
  DecodeXmlEntities(ProgramXmlEntities(), text);
  return 0;
}
