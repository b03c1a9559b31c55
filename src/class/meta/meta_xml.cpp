// The XML forms of a store, written through the XML writer from the root
// class down: the schema form (classes, types, attributes and items with
// their descriptive values), the user-data form (the classes holding user
// content with their values and tables of items) and the value list (the
// texts of the user values).  Node references are absolute UMNs.
//
// Every text written comes from the store, so it is made well-formed XML
// here whatever it holds: markup characters and the white-space controls
// become character references (so that a reader gets the very text back),
// and what XML 1.0 cannot carry at all (other control characters, bytes
// that are not UTF-8) becomes U+FFFD.  The bytes of an object value go into
// one CDATA section, split where they hold "]]>"; bytes that are not such
// legal text, or that hold a CR (which readers would fold), go as base64
// with encoding="base64".
//
// The class trees are walked with a stack of their own, so a deep tree
// costs no call stack.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "meta/meta_lineage.h"
#include "meta/meta_local.h"
#include "mp/mp.h"
#include "xml/xml.h"

namespace {

constexpr int32_t kSchemaUmnBytes = 1040;
constexpr int32_t kSchemaValueBytes = 1024;
constexpr int32_t kFormBytes = 4096;

// The next code point of UTF-8 text at *at (advanced), or -1 for a byte that
// begins no well-formed sequence (advanced by one byte).
int32_t NextCodePoint(const unsigned char *text, size_t length, size_t *at) {
  unsigned char c = text[*at];
  if (c < 0x80) {
    ++*at;
    return c;
  }
  int32_t need = 0, value = 0, least = 0;
  if (c >= 0xC2 && c <= 0xDF) need = 1, value = c & 0x1F, least = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) need = 2, value = c & 0x0F, least = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) need = 3, value = c & 0x07, least = 0x10000;
  else {
    ++*at;
    return -1;
  }
  if (*at + static_cast<size_t>(need) >= length) {
    ++*at;
    return -1;
  }
  for (int32_t i = 1; i <= need; ++i) {
    if ((text[*at + i] & 0xC0) != 0x80) {
      ++*at;
      return -1;
    }
    value = (value << 6) | (text[*at + i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*at;
    return -1;
  }
  *at += static_cast<size_t>(need) + 1;
  return value;
}

// A character XML 1.0 can carry.
bool XmlChar(int32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Appends text as XML character data that reads back as the same text.
void AppendEscaped(std::string &out, const char *text, size_t length) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t at = 0;
  while (at < length) {
    size_t from = at;
    int32_t c = NextCodePoint(bytes, length, &at);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        if (c == -1 || !XmlChar(c))
          out += "\xEF\xBF\xBD";
        else
          out.append(text + from, at - from);
        break;
    }
  }
}

// Whether bytes can stand in a CDATA section as they are and read back the
// same: legal XML characters in UTF-8, without CR.
bool PlainCdata(const unsigned char *bytes, size_t length) {
  size_t at = 0;
  while (at < length) {
    int32_t c = NextCodePoint(bytes, length, &at);
    if (c == -1 || c == '\r' || !XmlChar(c)) return false;
  }
  return true;
}

void AppendBase64(std::string &out, const unsigned char *bytes, size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (length - i == 1) {
    uint32_t v = bytes[i] << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (length - i == 2) {
    uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
}

// A work buffer of at least kFormBytes, or of the value's size from the
// pool of the store's application object.
struct ValueBuffer {
  MP *pool = nullptr;
  char *block = nullptr;
  char local[kFormBytes];

  char *Get(META *meta, int32_t size, int32_t *granted) {
    if (size <= kFormBytes) {
      *granted = kFormBytes;
      return local;
    }
    pool = hGethMP_AP(meta->ap);
    block = static_cast<char *>(IAlloc_MP(pool, size, "WriteXmlDataMETAEx", __FILE__, __LINE__, 0));
    *granted = size;
    return block;
  }
  ~ValueBuffer() {
    if (block) Free_MP(pool, block);
  }
};

class Writer {
public:
  Writer(META *meta, XML *xml) : meta_(meta), xml_(xml) { scratch_.reserve(256); }

  // An attribute whose value is escaped here.
  void Attribute(const char *name, const char *value) { Attribute(name, value, std::strlen(value)); }
  void Attribute(const char *name, const char *value, size_t length) {
    scratch_.clear();
    scratch_ += ' ';
    scratch_ += name;
    scratch_ += "=\"";
    AppendEscaped(scratch_, value, length);
    scratch_ += '"';
    WriteRawData_XML(xml_, scratch_.data(), static_cast<int32_t>(scratch_.size()));
  }
  void Content(const char *text) {
    scratch_.clear();
    AppendEscaped(scratch_, text, std::strlen(text));
    if (!scratch_.empty()) WriteRawData_XML(xml_, scratch_.data(), static_cast<int32_t>(scratch_.size()));
  }
  // One CDATA section holding exactly the bytes (base64 when they cannot
  // stand there as they are: the caller has asked with PlainCdata).
  void Cdata(const unsigned char *bytes, size_t length, bool plain) {
    scratch_.assign("<![CDATA[");
    if (plain) {
      const char *text = reinterpret_cast<const char *>(bytes);
      size_t from = 0;
      for (size_t at = 0; at + 3 <= length; ++at) {
        if (text[at] == ']' && text[at + 1] == ']' && text[at + 2] == '>') {
          scratch_.append(text + from, at + 2 - from);
          scratch_ += "]]><![CDATA[";
          from = at + 2;
        }
      }
      scratch_.append(text + from, length - from);
    } else {
      AppendBase64(scratch_, bytes, length);
    }
    scratch_ += "]]>";
    WriteRawData_XML(xml_, scratch_.data(), static_cast<int32_t>(scratch_.size()));
  }

  // The absolute UMN of a node, or false.
  bool Umn(int32_t token, char *buffer, int32_t size) {
    if (!IsObject(meta_, token)) return false;
    sGenTokenUMN_META(meta_, token, -1, buffer, size);
    return true;
  }

  // ---- schema form
  void SchemaClass(int32_t cls, int16_t all);
  // ---- user-data form
  void ContentClasses(int32_t cls);
  void ContentValues(int32_t object);
  void ContentItems(int32_t cls);
  // ---- value list
  void ListClasses(int32_t cls);
  void ListValues(int32_t object);

private:
  void SchemaNode(int32_t node, int16_t all);
  bool ContentValue(int32_t data);

  META *meta_;
  XML *xml_;
  std::string scratch_;
  char umn_[kFormBytes];
};

const char *SchemaElement(META *meta, int32_t node) {
  switch (meta->nodes[node].kind) {
    case kMetaClass: return "class";
    case kMetaType: return "type";
    case kMetaAttrib: return "attrib";
    default: return "item";
  }
}

// The start tag of a schema node with its names, and its descriptive (or
// all) values; the element stays open.
void Writer::SchemaNode(int32_t node, int16_t all) {
  WriteStartTag_XML(xml_, SchemaElement(meta_, node));
  Attribute("name", NameOf(meta_, node));
  int32_t base = -1;
  if (IsKind(meta_, node, kMetaType)) base = hQueryParentType_META(meta_, node);
  if (IsKind(meta_, node, kMetaAttrib)) base = hQueryAttributeParentType_META(meta_, node);
  if (base != -1 && Umn(base, umn_, kSchemaUmnBytes)) Attribute("inherit", umn_);
  WriteCloseStartTag_XML(xml_);
  char value[kSchemaValueBytes];
  for (int32_t d = hIterateData_META(meta_, -1, node); d != -1; d = hIterateData_META(meta_, d, node)) {
    int32_t attribute = hQueryDataAttribute_META(meta_, d);
    if (!all && !bPredefined_META(meta_, attribute)) continue;
    WriteStartTag_XML(xml_, "data");
    if (Umn(attribute, umn_, kSchemaUmnBytes)) Attribute("attrib", umn_);
    WriteCloseStartTag_XML(xml_);
    if (!bIsEmptyData_META(meta_, d) && sProduceString_META(meta_, d, value, sizeof value) == 0) Content(value);
    WriteEndTag_XML(xml_, "data");
  }
}

bool SkippedInSchema(META *meta, int32_t node) {
  if (!IsKind(meta, node, kMetaClass)) return false;
  const char *name = NameOf(meta, node);
  return stricmp_SYS(name, "Predefined") == 0 || stricmp_SYS(name, "Objects") == 0;
}

void Writer::SchemaClass(int32_t cls, int16_t all) {
  struct Frame {
    int32_t cls, previous;
  };
  std::vector<Frame> stack{{cls, -1}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    int32_t child = hIterateNodeMETA(meta_, top.previous, top.cls, kMetaAnyKind);
    if (child == -1) {
      stack.pop_back();
      if (!stack.empty()) WriteEndTag_XML(xml_, "class");
      continue;
    }
    top.previous = child;
    if (SkippedInSchema(meta_, child)) continue;
    SchemaNode(child, all);
    if (IsKind(meta_, child, kMetaClass))
      stack.push_back(Frame{child, -1});
    else
      WriteEndTag_XML(xml_, SchemaElement(meta_, child));
  }
}

// The value of the user-data form: an ATTRIBUTE element with the value's
// text, or for a live object without one its bytes in a VALUE element.
// False when the block for a large value cannot be had: the element is
// closed without the value, and the pool's record stays.
bool Writer::ContentValue(int32_t data) {
  int32_t attribute = hQueryDataAttribute_META(meta_, data);
  WriteStartTag_XML(xml_, "ATTRIBUTE");
  Attribute("name", NameOf(meta_, attribute));
  int32_t type = hQueryDataType_META(meta_, data);
  if (type != -1 && Umn(type, umn_, kFormBytes)) {
    const char *colon = std::strchr(umn_, ':');
    Attribute("type", colon ? colon + 1 : umn_);
  }
  if (bIsEmptyData_META(meta_, data)) {
    WriteEndStartTag_XML(xml_);
    return true;
  }
  ValueBuffer buffer;
  int32_t size = 0;
  if (meta_->nodes[data].flag != kMetaLiveObject) {
    // A text of an ANSI store grows when it becomes UTF-8.
    int32_t bytes = lQueryDataSize_META(meta_, data);
    int32_t want = bytes + 1 <= (INT32_MAX - 1) / 3 ? (meta_->ansiText ? 3 * bytes + 1 : bytes + 1) : bytes;
    char *text = buffer.Get(meta_, want, &size);
    if (text && sProduceString_META(meta_, data, text, size) == 0) Attribute("value", text);
    WriteEndStartTag_XML(xml_);
    return text != nullptr;
  }
  if (sProduceString_META(meta_, data, buffer.local, kFormBytes) == 0) {
    Attribute("value", buffer.local);
    WriteEndStartTag_XML(xml_);
    return true;
  }
  WriteCloseStartTag_XML(xml_);
  // Writes the object back into bytes.
  int32_t bytes = lQueryDataSize_META(meta_, data);
  char *block = bytes > 0 ? buffer.Get(meta_, bytes, &size) : nullptr;
  if (block && sGetData_META(meta_, data, block, size) == 0) {
    const auto *raw = reinterpret_cast<const unsigned char *>(block);
    bool plain = PlainCdata(raw, static_cast<size_t>(bytes));
    WriteStartTag_XML(xml_, "VALUE");
    if (!plain) Attribute("encoding", "base64");
    WriteCloseStartTag_XML(xml_);
    Cdata(raw, static_cast<size_t>(bytes), plain);
    WriteEndTag_XML(xml_, "VALUE");
  }
  WriteEndTag_XML(xml_, "ATTRIBUTE");
  return bytes <= 0 || block != nullptr;
}

// A value whose block cannot be had ends the object's values.
void Writer::ContentValues(int32_t object) {
  for (int32_t d = hIterateData_META(meta_, -1, object); d != -1; d = hIterateData_META(meta_, d, object)) {
    if (bPredefined_META(meta_, hQueryDataAttribute_META(meta_, d))) continue;
    if (!ContentValue(d)) return;
  }
}

void Writer::ContentItems(int32_t cls) {
  int32_t item = hIterateItem_META(meta_, -1, cls);
  if (item == -1) return;
  WriteFullStartTag_XML(xml_, "TABLE");
  for (; item != -1; item = hIterateItem_META(meta_, item, cls)) {
    WriteStartTag_XML(xml_, "ITEM");
    const char *name = pGetNodeStringMETA(meta_, item);
    if (name) Attribute("name", name);
    WriteCloseStartTag_XML(xml_);
    ContentValues(item);
    WriteEndTag_XML(xml_, "ITEM");
  }
  WriteEndTag_XML(xml_, "TABLE");
}

void Writer::ContentClasses(int32_t cls) {
  struct Frame {
    int32_t cls, previous;
  };
  std::vector<Frame> stack{{cls, -1}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    int32_t child = hIterateClass_META(meta_, top.previous, top.cls);
    if (child == -1) {
      stack.pop_back();
      if (!stack.empty()) WriteEndTag_XML(xml_, "CLASS");
      continue;
    }
    top.previous = child;
    if (!bHasTextMETA(meta_, child)) continue;
    WriteStartTag_XML(xml_, "CLASS");
    Attribute("name", NameOf(meta_, child));
    WriteCloseStartTag_XML(xml_);
    ContentValues(child);
    ContentItems(child);
    stack.push_back(Frame{child, -1});
  }
}

bool RealType(META *meta, int32_t type) {
  return type == meta->tokens[kPdR4] || type == meta->tokens[kPdR8];
}

void Writer::ListValues(int32_t object) {
  for (int32_t d = hIterateData_META(meta_, -1, object); d != -1; d = hIterateData_META(meta_, d, object)) {
    if (!bVisibleData_META(meta_, d) || bPredefined_META(meta_, hQueryDataAttribute_META(meta_, d)) ||
        bIsEmptyData_META(meta_, d) || meta_->nodes[d].flag == kMetaLiveObject)
      continue;
    int32_t type = hQueryDataType_META(meta_, d);
    if (type != -1 && (RealType(meta_, type) || RealType(meta_, hQueryCoreType_META(meta_, type)))) continue;
    int32_t bytes = lQueryDataSize_META(meta_, d);
    ValueBuffer buffer;
    int32_t size = 0;
    char *text = buffer.Get(meta_, meta_->ansiText && bytes <= (INT32_MAX - 1) / 3 ? 3 * bytes + 1 : bytes + 1, &size);
    if (!text) return;  // the object's other values are left out; the pool's record stays
    if (sProduceString_META(meta_, d, text, size) != 0) continue;
    WriteStartTag_XML(xml_, "item");
    Attribute("value", text);
    WriteEndStartTag_XML(xml_);
  }
}

void Writer::ListClasses(int32_t cls) {
  struct Frame {
    int32_t cls, previous;
  };
  std::vector<Frame> stack{{cls, -1}};
  while (!stack.empty()) {
    Frame &top = stack.back();
    int32_t child = hIterateClass_META(meta_, top.previous, top.cls);
    if (child == -1) {
      stack.pop_back();
      continue;
    }
    top.previous = child;
    if (!bHasTextMETA(meta_, child)) continue;
    ListValues(child);
    stack.push_back(Frame{child, -1});
  }
}

void AssertEntry(META *meta, XML *xml, int32_t token) {
  AssertMeta(meta);
  Assert_SYS(xml != nullptr);
  Assert_SYS(token != -1);
}

void AssertClass(META *meta, XML *xml, int32_t cls) {
  AssertEntry(meta, xml, cls);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
}

}  // namespace

int16_t sWriteXMLMETA(META *meta, XML *xml, int32_t cls, int16_t all) {
  TRACE_FRAME();
  AssertClass(meta, xml, cls);
  Writer(meta, xml).SchemaClass(cls, all);
  return 0;
}

int16_t sWriteXML_META(META *meta, XML *xml, int16_t all) {
  TRACE_FRAME();
  AssertMeta(meta);
  AssertEntry(meta, xml, meta->tokens[kPdBase]);
  WriteFullStartTag_XML(xml, "meta");
  int16_t status = sWriteXMLMETA(meta, xml, meta->tokens[kPdBase], all);
  if (status == 0) WriteEndTag_XML(xml, "meta");
  return status;
}

void WriteXmlDataMETAEx(META *meta, XML *xml, int32_t object) {
  TRACE_FRAME();
  AssertEntry(meta, xml, object);
  Writer(meta, xml).ContentValues(object);
}

void WriteXmlItemMETAEx(META *meta, XML *xml, int32_t cls) {
  TRACE_FRAME();
  AssertClass(meta, xml, cls);
  Writer(meta, xml).ContentItems(cls);
}

int16_t sWriteXmlMETAEx(META *meta, XML *xml, int32_t cls) {
  TRACE_FRAME();
  AssertClass(meta, xml, cls);
  Writer(meta, xml).ContentClasses(cls);
  return 0;
}

int16_t sWriteXMLEx_META(META *meta, XML *xml) {
  TRACE_FRAME();
  AssertMeta(meta);
  AssertEntry(meta, xml, meta->tokens[kPdBase]);
  WriteFullStartTag_XML(xml, "meta");
  if (sWriteXmlMETAEx(meta, xml, meta->tokens[kPdBase]) != 0) return 1;
  WriteEndTag_XML(xml, "meta");
  return 0;
}

void WriteDataXmlDataMETA(META *meta, XML *xml, int32_t object) {
  TRACE_FRAME();
  AssertEntry(meta, xml, object);
  Writer(meta, xml).ListValues(object);
}

int16_t sWriteDataXmlMETA(META *meta, XML *xml, int32_t cls) {
  TRACE_FRAME();
  AssertClass(meta, xml, cls);
  Writer(meta, xml).ListClasses(cls);
  return 0;
}

int16_t sWriteDataXML_META(META *meta, XML *xml) {
  TRACE_FRAME();
  AssertMeta(meta);
  AssertEntry(meta, xml, meta->tokens[kPdBase]);
  WriteFullStartTag_XML(xml, "meta");
  if (sWriteDataXmlMETA(meta, xml, meta->tokens[kPdBase]) != 0) return 1;
  WriteEndTag_XML(xml, "meta");
  return 0;
}

bool bMigrateXMLMETA(int32_t state, const std::vector<StackLineage::Output> &outputs, const char *target,
                     int32_t kind) {
  TRACE_FRAME();
  Assert_SYS(target != nullptr);
  if (state != 1 || outputs.empty() || outputs.front().iKind != kind) return false;
  char name[1040];
  w2strcpy_GS(name, outputs.front().wsFile.c_str(), sizeof name);
  if (kind == 4) pcQualifiers_GS(name);
  strcat_GS(name, ".xml", sizeof name);
  if (stricmp_SYS(name, target) == 0 || !sFileExist_SYS(name)) return false;
  return sCopyFile_SYS(name, target) == 0;
}

bool StackLineage::bMigrateXML(const char *target, int32_t kind) const {
  return bMigrateXMLMETA(iOutputState, vOutputs, target, kind);
}
