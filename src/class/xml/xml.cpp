// The XML writer.
#include "xml/xml.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "col/col.h"
#include "gs/compgs.h"
#include "gs/gs.h"
#include "gs/gs_format_value.h"
#include "gs/gs_utf8.h"
#include "mp/mp.h"
#include "reg/reg.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"

namespace {

// Size of every number and hex text buffer in this file; the header asks callers of
// FormatXLong_XML and FormatDouble_XML for buffers at least this large.
constexpr int32_t kTextSize = 1040;
// One indentation level; Indent writes it depth times, so depth 2 gives six spaces.
constexpr const char *kIndent = "   ";

}  // namespace

// Per-document writer state allocated from the application's memory pool; nothing records which
// elements are open, only how deep the writer is and what it wrote last.
struct XML {
  AP *ap;
  MP *pool;
  WA *writer;
  // Count of start tags not yet ended: raised when a start tag is begun and lowered by
  // WriteEndStartTag_XML or WriteEndTag_XML, so unbalanced calls shift all later indentation.
  int32_t depth;
  // Only the start-tag state is ever tested: it tells the next start tag to break the line first
  // and an end tag to stay on the line of its start tag.
  int32_t lastOutput;  // 0 nothing open, 1 a start tag, 2 an end tag
  // Set to kTag_XML on creation and cleared by Destr_XML; AssertXml checks it.
  uint32_t tag;
};

namespace {

enum : int32_t { kNothing = 0, kStartTag = 1, kEndTag = 2 };

void AssertXml(const XML *xml) { AssertTag_SYS(xml, kTag_XML); }

void Indent(XML *xml) {
  for (int32_t i = 0; i < xml->depth; ++i) Puts_WA(xml->writer, kIndent);
}

// A text as XML character data: valid UTF-8 whatever the caller handed
// over (sValidUTF8_GS), and the characters that XML 1.0 allows in no form
// (the controls below U+0020 but tab, line feed and carriage return;
// U+FFFE and U+FFFF) as U+FFFD, so that the document stays well formed.
std::string CharacterData(const char *text) {
  const std::string data = sValidUTF8_GS(text);
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  // Only a reservation: each replaced control byte grows from one byte to three, so the output can
  // be longer than the input.
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    // Checking single bytes is enough for the controls, because in UTF-8 every byte below 0x80 is
    // a whole character and no byte of a multibyte sequence is below 0x80.
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      out += kReplacement;
    } else if (data.compare(i, 3, "\xEF\xBF\xBE") == 0 || data.compare(i, 3, "\xEF\xBF\xBF") == 0) {
      // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF; i += 2 plus the loop step skips the
      // whole sequence, so 'a' EF BF BF 'b' becomes 'a' EF BF BD 'b'.
      out += kReplacement;
      i += 2;
    } else {
      out.push_back(data[i]);
    }
  }
  return out;
}

// Writes a leading space and name="value" while a start tag is open; the value is cleaned by
// CharacterData and then escaped by PutXMLSafeString_WA, the name is written as given.
void AttributeText(XML *xml, const char *name, const char *text) {
  Puts_WA(xml->writer, " ");
  Puts_WA(xml->writer, name);
  Puts_WA(xml->writer, "=\"");
  PutXMLSafeString_WA(xml->writer, CharacterData(text).c_str());
  Puts_WA(xml->writer, "\"");
}

// The 8 bytes of the value with 44 mantissa bits kept, least significant
// first, as upper-case hexadecimal.
void BytesText(double value, char *text) {
  // The bits are reduced on a copy, so the caller's value is unchanged.
  double reduced = value;
  ReduceDoubleBits_GS(&reduced, 1, 44);
  unsigned char bytes[8];
  // memcpy takes the bytes in memory order, so the hex text follows the machine's byte order.
  std::memcpy(bytes, &reduced, sizeof bytes);
  BytetoHex_GS(bytes, 8, text, kTextSize);
  // The hex text is upper-cased in place; only the letters a to f are changed.
  for (char *p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'f') *p = static_cast<char>(*p - 'a' + 'A');
}

// Begins an Item start tag with its name attribute and leaves the tag open, so callers add
// attributes and then end it as an empty element or close it for children.
void StartItem(XML *xml, const char *name) {
  WriteStartTag_XML(xml, "Item");
  WriteAttribute_XML(xml, "name", name);
}

// One empty Value element with an integer index attribute under the given name, the value text
// and, when bits is not null, the bytes text of *bits.
void ValueElement(XML *xml, const char *indexName, int32_t index, const char *value, const double *bits) {
  WriteStartTag_XML(xml, "Value");
  WriteAttributeLong_XML(xml, indexName, index);
  WriteAttribute_XML(xml, "value", value);
  if (bits) {
    // A buffer of its own, because value may point into the caller's buffer, which must not be
    // overwritten before it is written.
    char text[kTextSize];
    BytesText(*bits, text);
    WriteAttribute_XML(xml, "bytes", text);
  }
  WriteEndStartTag_XML(xml);
}

}  // namespace

void FormatXLong_XML(char *buffer, int64_t value) {
  sFormatStr_GS(buffer, kTextSize, &value, kXLong_GS, 0, 0);
}

namespace {

// Integer texts of the value's own type, so that its own dummy is "*".
void FormatLong(char *buffer, int32_t value) { sFormatStr_GS(buffer, kTextSize, &value, kLong_GS, 0, 0); }
void FormatShort(char *buffer, int16_t value) { sFormatStr_GS(buffer, kTextSize, &value, kShort_GS, 0, 0); }

}  // namespace

// With words not 0, GS_R8DM, GS_R8MX and GS_R8MN are tested in that order and written as their
// names; any other value, or every value when words is 0, goes to sFormatStr_GS.
void FormatDouble_XML(char *buffer, double value, int16_t words) {
  if (words) {
    // Compared exactly: only the three values themselves are words.
    if (value == GS_R8DM) {
      strcpy_GS(buffer, "GS_R8DM", kTextSize);
      return;
    }
    if (value == GS_R8MX) {
      strcpy_GS(buffer, "GS_R8MX", kTextSize);
      return;
    }
    if (value == GS_R8MN) {
      strcpy_GS(buffer, "GS_R8MN", kTextSize);
      return;
    }
  }
  sFormatStr_GS(buffer, kTextSize, &value, kDouble_GS, 5, 10);
}

// The writer is zeroed after allocation, so depth starts at 0 and lastOutput at kNothing; when
// allocation fails, null is returned and the text writer stays with the caller.
XML *hCreatWAXML(AP *ap, WA *writer, int16_t header) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && writer != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *xml = static_cast<XML *>(IAlloc_MP(pool, sizeof(XML), "hCreatWAXML", __FILE__, __LINE__, 0));
  if (!xml) return nullptr;
  std::memset(xml, 0, sizeof(XML));
  xml->ap = ap;
  xml->pool = pool;
  xml->writer = writer;
  xml->tag = kTag_XML;
  if (header) WriteXmlHeader_XML(xml);
  return xml;
}

XML *hCreatFile_XML(AP *ap, const char *name, int16_t header) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  WA *writer = hCreat_WA(ap, name, 0, 3);
  if (!writer) return nullptr;
  XML *xml = hCreatWAXML(ap, writer, header);
  // Only a successful hCreatWAXML takes ownership of the text writer, so the one made here is
  // destroyed when the XML writer cannot be made.
  if (!xml) Destr_WA(writer);
  return xml;
}

// Destroying the text writer first lets it write out what it holds; the tag is cleared before the
// memory goes back to the pool, so AssertXml no longer accepts the handle.
void Destr_XML(XML *xml) {
  TRACE_FRAME();
  AssertXml(xml);
  Destr_WA(xml->writer);
  xml->tag = 0;
  Free_MP(xml->pool, xml);
}

void WriteXmlHeader_XML(XML *xml) {
  AssertXml(xml);
  Putslf_WA(xml->writer, "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

void WriteStartTag_XML(XML *xml, const char *name) {
  AssertXml(xml);
  Assert_SYS(name != nullptr);
  // The previous start tag was closed with '>' but no line end, so the new tag begins a line of
  // its own.
  if (xml->lastOutput == kStartTag) Putlf_WA(xml->writer);
  // Indents at the old depth and then raises it, so the document element sits at the margin and
  // its child (depth 1) is indented three spaces.
  Indent(xml);
  ++xml->depth;
  xml->lastOutput = kStartTag;
  Puts_WA(xml->writer, "<");
  Puts_WA(xml->writer, name);
}

void WriteFullStartTag_XML(XML *xml, const char *name) {
  WriteStartTag_XML(xml, name);
  Puts_WA(xml->writer, ">");
}

// Writes only '>': depth and lastOutput stay as WriteStartTag_XML left them, so a following start
// tag breaks the line while a direct end tag stays on it.
void WriteCloseStartTag_XML(XML *xml) {
  AssertXml(xml);
  Puts_WA(xml->writer, ">");
}

void WriteStartObjectItem_XML(XML *xml, const char *name, const char *type) {
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", type);
  WriteCloseStartTag_XML(xml);
}

// Ends the open start tag as '/>' with a line end and undoes its depth step; lastOutput becomes
// kNothing, so the next start tag adds no second line break.
void WriteEndStartTag_XML(XML *xml) {
  AssertXml(xml);
  --xml->depth;
  xml->lastOutput = kNothing;
  Putslf_WA(xml->writer, "/>");
}

void WriteEndTag_XML(XML *xml, const char *name) {
  AssertXml(xml);
  Assert_SYS(name != nullptr);
  // Depth is lowered before indenting so the end tag lines up with its start tag; right after a
  // start tag nothing is indented, giving <a></a> on one line.
  --xml->depth;
  if (xml->lastOutput != kStartTag) Indent(xml);
  xml->lastOutput = kEndTag;
  Puts_WA(xml->writer, "</");
  Puts_WA(xml->writer, name);
  Putslf_WA(xml->writer, ">");
}

void WriteAttribute_XML(XML *xml, const char *name, const char *value) {
  AssertXml(xml);
  Assert_SYS(name != nullptr && value != nullptr);
  AttributeText(xml, name, value);
}

void WriteAttributeLong_XML(XML *xml, const char *name, int32_t value) {
  char text[kTextSize];
  FormatLong(text, value);
  WriteAttribute_XML(xml, name, text);
}

// Formats with words set, so the three special values appear as their names.
void WriteAttributeDouble_XML(XML *xml, const char *name, double value) {
  char text[kTextSize];
  FormatDouble_XML(text, value, 1);
  WriteAttribute_XML(xml, name, text);
}

// Neither indented nor followed by a line end, and the state is left alone, so text written right
// after a start tag gives <a>text</a> on one line.
void WriteData_XML(XML *xml, const char *text) {
  AssertXml(xml);
  Assert_SYS(text != nullptr);
  PutXMLSafeString_WA(xml->writer, CharacterData(text).c_str());
}

// Length 0 returns before the null check, so data may be null then; other lengths write data as it
// stands, without cleaning or escaping.
void WriteRawData_XML(XML *xml, const char *data, int32_t length) {
  AssertXml(xml);
  Assert_SYS(length >= -1);
  if (length == 0) return;
  Assert_SYS(data != nullptr);
  if (length == -1) {
    Puts_WA(xml->writer, data);
  } else {
    Putb_WA(xml->writer, data, length);
  }
}

void WriteStartCDATA_XML(XML *xml) {
  AssertXml(xml);
  Puts_WA(xml->writer, "<![CDATA[");
}

void WriteEndCDATA_XML(XML *xml) {
  AssertXml(xml);
  Putslf_WA(xml->writer, "]]>");
}

// Cleaned by CharacterData first, and the search runs on that copy. Example: a]]>b writes a]],
// then ]]><![CDATA[, then >b, giving a]]]]><![CDATA[>b; the search resumes at the '>'.
void WriteCDATAText_XML(XML *xml, const char *text) {
  AssertXml(xml);
  Assert_SYS(text != nullptr);
  const std::string data = CharacterData(text);
  const char *from = data.c_str();
  for (const char *end; (end = std::strstr(from, "]]>")) != nullptr; from = end + 2) {
    // "]]" ends this section and ">" begins the next one.
    Putb_WA(xml->writer, from, static_cast<int32_t>(end + 2 - from));
    Puts_WA(xml->writer, "]]><![CDATA[");
  }
  Puts_WA(xml->writer, from);
}

void WriteItem_XML(XML *xml, const char *name, const char *value) {
  StartItem(xml, name);
  WriteAttribute_XML(xml, "value", value);
  WriteEndStartTag_XML(xml);
}

void WriteItemFlag_XML(XML *xml, const char *name, int16_t value) {
  WriteItem_XML(xml, name, value ? "True" : "False");
}

void WriteItemShort_XML(XML *xml, const char *name, int16_t value) {
  char text[kTextSize];
  FormatShort(text, value);
  WriteItem_XML(xml, name, text);
}

void WriteItemLong_XML(XML *xml, const char *name, int32_t value) {
  char text[kTextSize];
  FormatLong(text, value);
  WriteItem_XML(xml, name, text);
}

void WriteItemXLong_XML(XML *xml, const char *name, int64_t value) {
  char text[kTextSize];
  FormatXLong_XML(text, value);
  WriteItem_XML(xml, name, text);
}

// text holds the number text first and is written before BytesText overwrites it with the hex
// bytes, so these steps must stay in this order.
void WriteItemDouble_XML(XML *xml, const char *name, double value) {
  char text[kTextSize];
  FormatDouble_XML(text, value, 1);
  StartItem(xml, name);
  WriteAttribute_XML(xml, "value", text);
  BytesText(value, text);
  WriteAttribute_XML(xml, "bytes", text);
  WriteEndStartTag_XML(xml);
}

void WriteItemD4MATRIX_XML(XML *xml, const char *name, const double *matrix) {
  AssertXml(xml);
  Assert_SYS(matrix != nullptr);
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", "D4MATRIX");
  WriteCloseStartTag_XML(xml);
  char text[kTextSize];
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // y is the outer loop and x the inner; x = 1, y = 2 reads matrix[6]. Words are 0 here, so
      // the special values appear as numbers, unlike in WriteItemDouble_XML.
      double value = matrix[4 * x + y];
      FormatDouble_XML(text, value, 0);
      WriteStartTag_XML(xml, "Value");
      WriteAttributeLong_XML(xml, "x", x);
      WriteAttributeLong_XML(xml, "y", y);
      WriteAttribute_XML(xml, "value", text);
      BytesText(value, text);
      WriteAttribute_XML(xml, "bytes", text);
      WriteEndStartTag_XML(xml);
    }
  }
  WriteEndTag_XML(xml, "Item");
}

void WriteItemCOLANY_XML(XML *xml, const char *name, uint32_t colour) {
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", "COL_ANY");
  // sWriteXML_COL is handed the writer while the Item start tag is still open; the tag is then
  // ended as an empty element.
  sWriteXML_COL(colour, xml);
  WriteEndStartTag_XML(xml);
}

void WriteItemXLongArray_XML(XML *xml, const char *name, const int64_t *values, int32_t count) {
  AssertXml(xml);
  Assert_SYS(values != nullptr && count >= 1);
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", "Long64Array");
  WriteCloseStartTag_XML(xml);
  char text[kTextSize];
  for (int32_t i = 0; i < count; ++i) {
    FormatXLong_XML(text, values[i]);
    // No bits are passed, so the 64-bit values carry no bytes attribute.
    ValueElement(xml, "index", i, text, nullptr);
  }
  WriteEndTag_XML(xml, "Item");
}

void WriteItemDoubleArray_XML(XML *xml, const char *name, const double *values, int32_t count) {
  AssertXml(xml);
  Assert_SYS(values != nullptr && count >= 1);
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", "DoubleArray");
  WriteCloseStartTag_XML(xml);
  char text[kTextSize];
  for (int32_t i = 0; i < count; ++i) {
    FormatDouble_XML(text, values[i], 1);
    // Each element also carries the bytes text of its value.
    ValueElement(xml, "index", i, text, &values[i]);
  }
  WriteEndTag_XML(xml, "Item");
}

int16_t sWriteItemREG_XML(XML *xml, const char *name, REG *reg) {
  TRACE_FRAME();
  AssertXml(xml);
  Assert_SYS(name != nullptr && reg != nullptr);
  // The iterator is made before anything is written, so its failure returns 1 with no output.
  SREG *iterator = hCreat_SREG(reg);
  if (!iterator) return 1;
  StartItem(xml, name);
  WriteAttribute_XML(xml, "type", "REG");
  WriteCloseStartTag_XML(xml);
  // The nesting is Item, REG, Attributes and one Item for each entry in the iterator's order; the
  // three end tags close them in reverse.
  WriteFullStartTag_XML(xml, "REG");
  WriteFullStartTag_XML(xml, "Attributes");
  while (HASHENTRY *entry = hNext_SREG(iterator)) WriteItem_XML(xml, szGetKey_REG(entry), szGetValue_REG(entry));
  WriteEndTag_XML(xml, "Attributes");
  WriteEndTag_XML(xml, "REG");
  WriteEndTag_XML(xml, "Item");
  Destr_SREG(iterator);
  return 0;
}
