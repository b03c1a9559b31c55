// XML binding run time: loading, creating and saving documents.
#include "schemas/xbind_doc.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "port/port_utf16.h"
#include "schemas/xbind_local.h"

namespace xbind {

namespace detail {
extern thread_local bool t_refuseEntities;
}

namespace {

const xmlChar *X(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

std::string Utf8(std::u16string_view text) {
  std::string out;
  port::Utf16ToUtf8(text, &out);
  return out;
}

std::u16string Wide(std::string_view text) {
  std::u16string out;
  if (!port::Utf8ToUtf16(text, &out)) {
    out.clear();
    for (unsigned char c : text) out.push_back(c < 0x80 ? c : u'?');
  }
  return out;
}

[[noreturn]] void LoadFailure(const std::string &file, std::string_view reason) {
  throw XmlException(u"Failed to load " + Wide(file) + u": " + Wide(reason));
}

// An entity declaration stops the parse: no document that declares
// entities is read, whatever it would expand to.
thread_local bool t_entityDeclared = false;

void RefuseEntity(void *context, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
  t_entityDeclared = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void RefuseUnparsedEntity(void *context, const xmlChar *, const xmlChar *, const xmlChar *,
                          const xmlChar *) {
  t_entityDeclared = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

struct RefusingScope {
  RefusingScope() {
    detail::t_refuseEntities = true;
    t_entityDeclared = false;
  }
  ~RefusingScope() { detail::t_refuseEntities = false; }
};

std::string Trimmed(const char *message) {
  std::string out = message != nullptr ? message : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.empty() ? std::string("not well-formed") : out;
}

}  // namespace

void Doc::DeclareNamespaces(Node &) {}

void Doc::SetRootElementName(std::u16string_view ns, std::u16string_view local) {
  rootNamespace_.assign(ns);
  rootLocal_.assign(local);
  rootSet_ = true;
}

std::string Doc::EncodingName() const {
  return encoding_.empty() ? std::string("UTF-8") : Utf8(encoding_);
}

Document Doc::Load(const std::string &file) {
  std::FILE *stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) LoadFailure(file, std::strerror(errno));
  std::string bytes;
  std::error_code ignored;
  uintmax_t expected = std::filesystem::file_size(file, ignored);
  if (!ignored && expected < static_cast<uintmax_t>(INT_MAX)) bytes.reserve(static_cast<size_t>(expected) + 1);
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
  bool failed = std::ferror(stream) != 0;
  int error = errno;
  std::fclose(stream);
  if (failed) LoadFailure(file, std::strerror(error));
  return LoadMemory(bytes, file);
}

Document Doc::LoadMemory(std::string_view bytes, const std::string &name) {
  detail::Initialise();
  if (bytes.size() > static_cast<size_t>(INT_MAX)) LoadFailure(name, "file too large");
  RefusingScope refusing;
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (context == nullptr) LoadFailure(name, "out of memory");
  context->sax->entityDecl = RefuseEntity;
  context->sax->unparsedEntityDecl = RefuseUnparsedEntity;
  // No network, no entity expansion, no DTD loading or default attributes,
  // no huge texts; white space kept; messages are collected, not printed.
  // Short texts (attribute values mostly) are kept inside their nodes
  // instead of in blocks of their own: one allocation fewer per value.
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  // Nothing looks attributes up by ID: they are not registered as IDs or
  // references, which spares two checks of every attribute.
  context->loadsubset |= XML_SKIP_IDS;
  xmlParseDocument(context);
  xmlDocPtr doc = context->myDoc;
  context->myDoc = nullptr;
  std::string reason;
  if (t_entityDeclared) {
    reason = "entity declarations not allowed";
  } else if (!context->wellFormed || doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
    reason = Trimmed(context->lastError.message);
  }
  xmlFreeParserCtxt(context);
  if (!reason.empty()) {
    if (doc != nullptr) xmlFreeDoc(doc);
    LoadFailure(name, reason);
  }
  Document holder = std::make_shared<Holder>(doc);
  holder->SetSourceBytes(bytes.size());
  xmlNodePtr root = xmlDocGetRootElement(doc);
  rootLocal_ = WideText(root->name);
  rootNamespace_ = root->ns != nullptr ? WideText(root->ns->href) : std::u16string();
  rootSet_ = true;
  return holder;
}

namespace {

// "xmlns:xsi" when the root has no such declaration, then the schema
// location for its namespace.
void SchemaLocations(xmlNodePtr root, const std::u16string &location) {
  bool declared = false;
  for (xmlNsPtr d = root->nsDef; d != nullptr; d = d->next)
    declared = declared || xmlStrEqual(d->prefix, X("xsi"));
  if (!declared) xmlNewNs(root, X(kXsiNamespace), X("xsi"));
  if (location.empty()) return;
  const char *ns = root->ns != nullptr && root->ns->href != nullptr
                       ? reinterpret_cast<const char *>(root->ns->href)
                       : "";
  std::string text = XmlText(location);
  if (*ns == '\0')
    detail::SetAttribute(root, kXsiNamespace, "xsi:noNamespaceSchemaLocation", text);
  else
    detail::SetAttribute(root, kXsiNamespace, "xsi:schemaLocation", std::string(ns) + " " + text);
}

// libxml2 writes a namespace name as it stands, "<" included, which no
// parser reads back: a document holding one is not written at all.
void RefuseUnwritableNamespaces(xmlNodePtr node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (xmlNsPtr ns = node->nsDef; ns != nullptr; ns = ns->next)
      if (ns->href != nullptr && xmlStrchr(ns->href, '<') != nullptr)
        throw XmlException(u"Invalid namespace name " + WideText(ns->href));
    RefuseUnwritableNamespaces(node->children);
  }
}

}  // namespace

xmlDocPtr Doc::Prepare(Node &root, bool indent) {
  if (!root.holder_ || root.holder_->HoldsTemplates()) {
    if (!rootSet_) throw XmlException(std::u16string(kNoRootName));
    detail::Initialise();
    Document holder = std::make_shared<Holder>(xmlNewDoc(X("1.0")));
    std::string ns = XmlText(rootNamespace_), local = XmlText(rootLocal_);
    if (xmlValidateQName(X(local.c_str()), 0) != 0) throw XmlException(u"Invalid XML name " + rootLocal_);
    xmlNodePtr element = detail::CreateElement(holder->Doc(), nullptr, ns.c_str(), local.c_str(), false);
    xmlDocSetRootElement(holder->Doc(), element);
    if (root.node_ != nullptr) detail::CopyContent(root.node_, element, nullptr);
    root.Bind(holder, element);
    SchemaLocations(element, schemaLocation_);
    DeclareNamespaces(root);
    // Names copied before the root's declarations existed use them now.
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next)
      detail::DropRepeatedDeclarations(child);
  }
  xmlDocPtr doc = root.holder_->Doc();
  xmlNodePtr top = xmlDocGetRootElement(doc);
  if (top == nullptr) throw DomError{kPointerError};
  RefuseUnwritableNamespaces(top);
  SchemaLocations(top, schemaLocation_);
  if (indent) detail::Indent(top);
  return doc;
}

void Doc::Save(const std::string &file, Node &root, bool indent) {
  xmlDocPtr doc = Prepare(root, indent);
  std::string encoding = EncodingName();
  if (xmlSaveFileEnc(file.c_str(), doc, encoding.c_str()) < 0)
    throw XmlException(u"Failed to save " + Wide(file));
}

std::string Doc::SaveToString(Node &root, bool indent) {
  xmlDocPtr doc = Prepare(root, indent);
  std::string encoding = EncodingName();
  xmlChar *memory = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &memory, &size, encoding.c_str());
  if (memory == nullptr) throw XmlException(u"Failed to save the document as " + encoding_);
  std::string out(reinterpret_cast<const char *>(memory), static_cast<size_t>(size));
  xmlFree(memory);
  return out;
}

namespace {

bool BlankText(const xmlChar *text) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

// Drops the text nodes of white space only under node.
void DropBlankTexts(xmlNodePtr node) {
  for (xmlNodePtr c = node->children; c != nullptr;) {
    xmlNodePtr next = c->next;
    if (c->type == XML_TEXT_NODE && BlankText(c->content)) {
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      DropBlankTexts(c);
    }
    c = next;
  }
}

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

// What a character becomes in element text and in attribute values as
// libxml2's saver writes them in UTF-8: 0 for itself, else the index of
// its reference in kReferences.  Text escapes "<", ">", "&" and CR;
// attribute values also '"', LF and TAB.
constexpr const char *kReferences[] = {"", "&lt;", "&gt;", "&amp;", "&#13;", "&quot;", "&#10;", "&#9;"};

struct EscapeTable {
  unsigned char text[256] = {};
  unsigned char attribute[256] = {};
  constexpr EscapeTable() {
    for (unsigned char c : {'<', '>', '&', '\r'}) text[c] = attribute[c] = Reference(c);
    for (unsigned char c : {'"', '\n', '\t'}) attribute[c] = Reference(c);
  }
  static constexpr unsigned char Reference(unsigned char c) {
    switch (c) {
      case '<': return 1;
      case '>': return 2;
      case '&': return 3;
      case '\r': return 4;
      case '"': return 5;
      case '\n': return 6;
      default: return 7;  // TAB
    }
  }
};
constexpr EscapeTable kEscapes;

// The two outputs of the writer: the length the text will have, then the
// text itself, in a string reserved to that length once.
struct Counter {
  size_t size = 0;
  void Add(const char *, size_t length) { size += length; }
  void Add(char) { ++size; }
};

// Copies the text into the room of its string, which doubles when the text
// outgrows it (a document grown well past the length it was read at).
struct Appender {
  std::string *out;
  char *cursor;
  char *end;
  explicit Appender(std::string *text) : out(text), cursor(text->data()), end(text->data() + text->size()) {}
  void Grow(size_t more) {
    size_t used = static_cast<size_t>(cursor - out->data());
    out->resize(std::max(2 * out->size(), used + more));
    cursor = out->data() + used;
    end = out->data() + out->size();
  }
  void Add(const char *bytes, size_t length) {
    if (length > static_cast<size_t>(end - cursor)) Grow(length);
    std::memcpy(cursor, bytes, length);
    cursor += length;
  }
  void Add(char c) {
    if (cursor == end) Grow(1);
    *cursor++ = c;
  }
  // Cuts the string to the text written.
  void Finish() { out->resize(static_cast<size_t>(cursor - out->data())); }
};

template <typename Out>
void AddText(Out &out, const xmlChar *text) {
  const char *bytes = reinterpret_cast<const char *>(text);
  out.Add(bytes, std::strlen(bytes));
}

template <typename Out, size_t N>
void AddLiteral(Out &out, const char (&text)[N]) {
  out.Add(text, N - 1);
}

// Adds text, runs of plain characters at a time.
template <typename Out>
void AddEscaped(Out &out, const xmlChar *text, const unsigned char (&table)[256]) {
  const xmlChar *run = text;
  const xmlChar *p = text;
  for (; *p != 0; ++p) {
    if (table[*p] == 0) continue;
    out.Add(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
    const char *reference = kReferences[table[*p]];
    out.Add(reference, std::strlen(reference));
    run = p + 1;
  }
  out.Add(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
}

template <typename Out>
void AddName(Out &out, xmlNsPtr ns, const xmlChar *name) {
  if (ns != nullptr && ns->prefix != nullptr) {
    AddText(out, ns->prefix);
    out.Add(':');
  }
  AddText(out, name);
}

// A namespace name in the quotes libxml2 picks: double quotes, single ones
// when the name holds '"', and '"' written as "&quot;" when it holds both.
template <typename Out>
void AddQuoted(Out &out, const xmlChar *name) {
  const char *text = reinterpret_cast<const char *>(name);
  if (std::strchr(text, '"') == nullptr) {
    out.Add('"');
    AddText(out, name);
    out.Add('"');
  } else if (std::strchr(text, '\'') == nullptr) {
    out.Add('\'');
    AddText(out, name);
    out.Add('\'');
  } else {
    out.Add('"');
    for (const char *p = text; *p != 0; ++p) {
      if (*p == '"')
        AddLiteral(out, "&quot;");
      else
        out.Add(*p);
    }
    out.Add('"');
  }
}

// Writes one element (with everything under it), text or comment as
// libxml2's saver does unformatted in UTF-8; false at the first node of
// another kind (processing instructions, CDATA, entity references and the
// like), or an attribute whose value is not one text, which the caller
// leaves to libxml2.
template <typename Out>
bool WriteNode(Out &out, xmlNodePtr top) {
  xmlNodePtr node = top;
  for (;;) {
    switch (node->type) {
      case XML_ELEMENT_NODE: {
        out.Add('<');
        AddName(out, node->ns, node->name);
        for (xmlNsPtr d = node->nsDef; d != nullptr; d = d->next) {
          if (d->type != XML_LOCAL_NAMESPACE || d->href == nullptr) continue;
          if (d->prefix != nullptr && xmlStrEqual(d->prefix, X("xml"))) continue;
          if (d->prefix != nullptr) {
            AddLiteral(out, " xmlns:");
            AddText(out, d->prefix);
          } else {
            AddLiteral(out, " xmlns");
          }
          out.Add('=');
          AddQuoted(out, d->href);
        }
        for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
          out.Add(' ');
          AddName(out, a->ns, a->name);
          AddLiteral(out, "=\"");
          if (xmlNodePtr value = a->children; value != nullptr) {
            if (value->type != XML_TEXT_NODE || value->next != nullptr) return false;
            if (value->content != nullptr) AddEscaped(out, value->content, kEscapes.attribute);
          }
          out.Add('"');
        }
        if (node->children == nullptr) {
          AddLiteral(out, "/>");
          break;
        }
        out.Add('>');
        node = node->children;
        continue;
      }
      case XML_TEXT_NODE:
        if (node->content == nullptr) break;
        if (node->name == xmlStringTextNoenc)
          AddText(out, node->content);
        else
          AddEscaped(out, node->content, kEscapes.text);
        break;
      case XML_COMMENT_NODE:
        if (node->content != nullptr) {
          AddLiteral(out, "<!--");
          AddText(out, node->content);
          AddLiteral(out, "-->");
        }
        break;
      default:
        return false;
    }
    // Up to the next node in document order, closing the elements left.
    while (node != top && node->next == nullptr) {
      node = node->parent;
      AddLiteral(out, "</");
      AddName(out, node->ns, node->name);
      out.Add('>');
    }
    if (node == top) return true;
    node = node->next;
  }
}

template <typename Out>
bool WriteChildren(Out &out, xmlDocPtr doc) {
  for (xmlNodePtr child = doc->children; child != nullptr; child = child->next) {
    if (!WriteNode(out, child)) return false;
    out.Add('\n');
  }
  return true;
}

}  // namespace

namespace detail {

bool WriteDocument(xmlDocPtr doc, std::string *out, size_t expected) {
  out->clear();
  // A document type declaration may switch libxml2 to XHTML rules.
  if (doc->type != XML_DOCUMENT_NODE || doc->intSubset != nullptr || doc->extSubset != nullptr) return false;
  // The text goes into one block sized for it, instead of into a string
  // that doubles (and is copied) on the way, which touches twice the
  // memory: of the expected length with some room, or measured first.
  size_t room;
  if (expected > 0) {
    room = expected + expected / 8;
  } else {
    Counter counter;
    if (!WriteChildren(counter, doc)) return false;
    room = counter.size;
  }
  out->resize(room);
  Appender appender(out);
  if (!WriteChildren(appender, doc)) {
    out->clear();
    return false;
  }
  appender.Finish();
  return true;
}

std::string LibraryText(xmlDocPtr doc) {
  // Written straight into the string: libxml2's own growing buffer would
  // copy the text over and over.
  std::string out;
  auto append = [](void *context, const char *bytes, int length) -> int {
    static_cast<std::string *>(context)->append(bytes, static_cast<size_t>(length));
    return length;
  };
  xmlSaveCtxtPtr save = xmlSaveToIO(append, nullptr, &out, "UTF-8", XML_SAVE_NO_DECL);
  long written = save != nullptr ? xmlSaveDoc(save, doc) : -1;
  if (save != nullptr && xmlSaveClose(save) < 0) written = -1;
  if (written < 0) throw XmlException(u"Failed to save the document");
  return out;
}

}  // namespace detail

std::string DocumentText(const Document &document, bool indent) {
  if (!document || document->Doc() == nullptr) throw DomError{kPointerError};
  xmlDocPtr doc = document->Doc();
  RefuseUnwritableNamespaces(xmlDocGetRootElement(doc));
  std::unique_ptr<xmlDoc, DocFree> copy;
  if (indent) {
    copy.reset(xmlCopyDoc(doc, 1));
    if (!copy) throw DomError{static_cast<int32_t>(0x8007000Eu)};
    xmlNodePtr root = xmlDocGetRootElement(copy.get());
    if (root != nullptr) {
      DropBlankTexts(root);
      detail::Indent(root);
    }
    doc = copy.get();
  }
  // The common tree is written here in one pass; libxml2's saver, which
  // goes through its output buffer a few bytes at a time, writes the rest.
  std::string out;
  // A document read from a text of some length is written back at about
  // that length; an indented copy or a document made here is measured.
  size_t expected = indent ? 0 : document->SourceBytes();
  if (detail::WriteDocument(doc, &out, expected)) return out;
  return detail::LibraryText(doc);
}

void Doc::DeclareNamespace(Node &node, std::u16string_view prefix, std::u16string_view uri) {
  if (uri.empty()) return;
  if (prefix == u"xml" && Utf8(uri) == kXmlNamespace) return;
  if (!node.holder_) throw DomError{kPointerError};
  xmlNodePtr root = xmlDocGetRootElement(node.holder_->Doc());
  if (root == nullptr) throw DomError{kPointerError};
  std::string p = XmlText(prefix), u = XmlText(uri);
  if (!p.empty() && xmlValidateNCName(X(p.c_str()), 0) != 0) throw XmlException(u"Invalid XML name " + std::u16string(prefix));
  const xmlChar *key = p.empty() ? nullptr : X(p.c_str());
  for (xmlNsPtr d = root->nsDef; d != nullptr; d = d->next)
    if (xmlStrEqual(d->prefix, key)) return;  // the first declaration of a prefix stays
  // A default declaration would move an unqualified root into the namespace.
  if (key == nullptr && (root->ns == nullptr || !xmlStrEqual(root->ns->href, X(u.c_str())))) return;
  xmlNewNs(root, X(u.c_str()), key);
}

}  // namespace xbind
