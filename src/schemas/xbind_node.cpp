// XML binding run time: the node wrapper and its member operations.
#include "schemas/xbind_node.h"

#include <libxml/parser.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "port/port_utf16.h"
#include "schemas/xbind_doc.h"
#include "schemas/xbind_local.h"

namespace xbind {

namespace {

const xmlChar *X(const char *text) { return reinterpret_cast<const xmlChar *>(text); }
const char *C(const xmlChar *text) { return reinterpret_cast<const char *>(text); }

// The namespace URI of an element or attribute; "" for none.
const char *UriOf(xmlNsPtr ns) { return ns != nullptr && ns->href != nullptr ? C(ns->href) : ""; }

// The local part of a name: after its first ':', or the whole name.
const char *LocalPart(const char *name) {
  const char *colon = std::strchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

bool Matches(xmlNodePtr child, const char *ns, const char *local) {
  return child->type == XML_ELEMENT_NODE && std::strcmp(C(child->name), local) == 0 &&
         std::strcmp(UriOf(child->ns), ns) == 0;
}

xmlAttrPtr FindAttribute(xmlNodePtr element, const char *ns, const char *local) {
  for (xmlAttrPtr a = element->properties; a != nullptr; a = a->next)
    if (std::strcmp(C(a->name), local) == 0 && std::strcmp(UriOf(a->ns), ns) == 0) return a;
  return nullptr;
}

std::string ContentOf(xmlNodePtr node) {
  xmlChar *text = xmlNodeGetContent(node);
  std::string out = text != nullptr ? C(text) : "";
  xmlFree(text);
  return out;
}

[[noreturn]] void Raise(std::u16string_view message) { throw XmlException(std::u16string(message)); }

// The prefix bound to ns as seen from start: the nearest element that
// declares ns decides (its first such declaration), as long as that
// declaration is still in scope at start.  False when none is: the name is
// then used as passed.  A default declaration gives the empty prefix.
xmlNsPtr BoundDeclaration(xmlNodePtr start, const char *ns) {
  for (xmlNodePtr n = start; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
    for (xmlNsPtr d = n->nsDef; d != nullptr; d = d->next) {
      if (d->href == nullptr || std::strcmp(C(d->href), ns) != 0) continue;
      if (xmlSearchNs(start->doc, start, d->prefix) != d) continue;  // shadowed below
      return d;
    }
  }
  return nullptr;
}

bool BoundPrefix(xmlNodePtr start, const char *ns, std::string *prefix) {
  xmlNsPtr d = BoundDeclaration(start, ns);
  if (d == nullptr) return false;
  *prefix = d->prefix != nullptr ? C(d->prefix) : "";
  return true;
}

// The declaration a name in ns takes at context when the naming rule gives
// it a bound non-empty prefix: the bound declaration itself, which is what
// the general path below (prefix, then the declaration in scope for it)
// comes to as well, in one walk up the tree instead of three.  Null when the
// general path has to decide.
xmlNsPtr BoundPrefixed(xmlNodePtr context, const char *ns) {
  if (*ns == '\0' || context == nullptr) return nullptr;
  xmlNsPtr d = BoundDeclaration(context, ns);
  return d != nullptr && d->prefix != nullptr && *d->prefix != 0 ? d : nullptr;
}

// The name a new node gets: a bound non-empty prefix replaces the written
// one; otherwise the name is used as passed.
std::string NewName(xmlNodePtr context, const char *ns, const char *name) {
  if (*ns == '\0' || context == nullptr) return name;
  std::string prefix;
  if (BoundPrefix(context, ns, &prefix) && !prefix.empty()) {
    prefix += ':';
    prefix += LocalPart(name);
    return prefix;
  }
  return name;
}

// The same as prefix and local name, without building the whole name:
// the local name points into name.
const char *NewPrefixAndLocal(xmlNodePtr context, const char *ns, const char *name, std::string *prefix) {
  const char *local = LocalPart(name);
  if (*ns != '\0' && context != nullptr && BoundPrefix(context, ns, prefix) && !prefix->empty()) return local;
  prefix->assign(name, local == name ? name : local - 1);
  return local;
}

// The declaration of (prefix, uri) for a node under context: one in scope
// is reused, else it is declared on owner.  A prefix already bound to
// another URI on owner itself gets a number appended.
xmlNsPtr Declaration(xmlNodePtr owner, xmlNodePtr context, const std::string &prefix,
                     const char *uri) {
  const xmlChar *p = prefix.empty() ? nullptr : X(prefix.c_str());
  if (xmlNsPtr own = xmlSearchNs(owner->doc, owner, p); own != nullptr) {
    if (std::strcmp(UriOf(own), uri) == 0) return own;
  } else if (context != nullptr) {
    xmlNsPtr outer = xmlSearchNs(context->doc, context, p);
    if (outer != nullptr && std::strcmp(UriOf(outer), uri) == 0) return outer;
  }
  if (xmlNsPtr made = xmlNewNs(owner, X(uri), p); made != nullptr) return made;
  // The prefix is taken on owner itself by another URI.
  for (int k = 1;; ++k) {
    std::string other = (prefix.empty() ? std::string("ns") : prefix) + std::to_string(k);
    if (xmlSearchNs(owner->doc, owner, X(other.c_str())) != nullptr) continue;
    if (xmlNsPtr made = xmlNewNs(owner, X(uri), X(other.c_str())); made != nullptr) return made;
  }
}

std::once_flag g_once;
xmlExternalEntityLoader g_defaultLoader = nullptr;

}  // namespace

// ------------------------------------------------------------------ texts
std::string XmlText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) ||
               c == 0xFFFE || c == 0xFFFF) {
      Raise(kInvalidCharacter);
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string WideText(const xmlChar *text) {
  std::u16string out;
  if (text == nullptr) return out;
  const unsigned char *p = text;
  // ASCII, the common case, needs no decoder.
  while (*p != 0 && *p < 0x80) out.push_back(*p++);
  if (*p != 0) {
    std::u16string rest;
    port::Utf8ToUtf16(C(p), &rest);
    out += rest;
  }
  return out;
}

// ------------------------------------------------------------------ helpers
namespace detail {

// Refuses every external entity, the external subset included, while the
// binding parses; other readers of the process keep the loader they had.
thread_local bool t_refuseEntities = false;

namespace {
xmlParserInputPtr RefusingLoader(const char *url, const char *id, xmlParserCtxtPtr context) {
  if (t_refuseEntities) return nullptr;
  return g_defaultLoader != nullptr ? g_defaultLoader(url, id, context) : nullptr;
}
}  // namespace

void Initialise() {
  std::call_once(g_once, [] {
    xmlInitParser();
    g_defaultLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RefusingLoader);
  });
}

xmlNodePtr CreateElement(xmlDocPtr doc, xmlNodePtr context, const char *ns, const char *name,
                         bool attach) {
  if (xmlNsPtr bound = BoundPrefixed(context, ns); bound != nullptr) {
    xmlNodePtr element = xmlNewDocNode(doc, nullptr, X(LocalPart(name)), nullptr);
    if (element == nullptr) throw DomError{static_cast<int32_t>(0x8007000Eu)};
    if (attach) xmlAddChild(context, element);
    xmlSetNs(element, bound);
    return element;
  }
  std::string prefix;
  const char *local = NewPrefixAndLocal(context, ns, name, &prefix);
  xmlNodePtr element = xmlNewDocNode(doc, nullptr, X(local), nullptr);
  if (element == nullptr) throw DomError{static_cast<int32_t>(0x8007000Eu)};
  if (attach) xmlAddChild(context, element);
  xmlNodePtr scope = attach ? nullptr : context;
  if (*ns != '\0') {
    xmlSetNs(element, Declaration(element, scope, prefix, ns));
  } else if (xmlNsPtr outer = xmlSearchNs(doc, attach ? element : context, nullptr);
             outer != nullptr && *UriOf(outer) != '\0') {
    // No namespace under a default one: undeclare it here.
    xmlSetNs(element, xmlNewNs(element, X(""), nullptr));
  }
  return element;
}

namespace {

// Points the names of node and of everything below it at declarations in
// scope at their place, declaring one where none is.
void Reconcile(xmlNodePtr node) {
  if (node->type != XML_ELEMENT_NODE) return;
  if (node->ns != nullptr && xmlSearchNs(node->doc, node, node->ns->prefix) != node->ns) {
    std::string prefix = node->ns->prefix != nullptr ? C(node->ns->prefix) : "";
    node->ns = Declaration(node, nullptr, prefix, UriOf(node->ns));
  }
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr || xmlSearchNs(node->doc, node, a->ns->prefix) == a->ns) continue;
    std::string prefix = a->ns->prefix != nullptr ? C(a->ns->prefix) : "ns";
    a->ns = Declaration(node, nullptr, prefix, UriOf(a->ns));
  }
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) Reconcile(c);
}

}  // namespace

void RenameInPlace(xmlNodePtr node, xmlNodePtr parent, const char *ns, const char *written) {
  // The name and declaration a new element would get under parent (as
  // CreateElement gives them), with the node's own declarations set aside:
  // the names below it are pointed at declarations in scope afterwards.
  std::string prefix;
  xmlNsPtr bound = BoundPrefixed(parent, ns);
  const char *local = bound != nullptr ? LocalPart(written) : NewPrefixAndLocal(parent, ns, written, &prefix);
  xmlNsPtr own = node->nsDef;
  node->nsDef = nullptr;
  node->ns = nullptr;
  xmlNodeSetName(node, X(local));
  if (bound != nullptr) {
    xmlSetNs(node, bound);
  } else if (*ns != '\0') {
    xmlSetNs(node, Declaration(node, parent, prefix, ns));
  } else if (xmlNsPtr outer = xmlSearchNs(node->doc, parent, nullptr); outer != nullptr && *UriOf(outer) != '\0') {
    // No namespace under a default one: undeclare it here.
    xmlSetNs(node, xmlNewNs(node, X(""), nullptr));
  }
  xmlAddChild(parent, node);
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    if (a->ns == nullptr) continue;
    std::string p = a->ns->prefix != nullptr ? C(a->ns->prefix) : "ns";
    a->ns = Declaration(node, nullptr, p, UriOf(a->ns));
  }
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) Reconcile(c);
  if (own != nullptr) xmlFreeNsList(own);
  DropRepeatedDeclarations(node);
}

void SetAttribute(xmlNodePtr element, const char *ns, const char *written, const std::string &value) {
  if (*ns == '\0') {
    xmlSetNsProp(element, nullptr, X(written), X(value.c_str()));
    return;
  }
  if (xmlNsPtr bound = BoundPrefixed(element, ns); bound != nullptr) {
    xmlSetNsProp(element, bound, X(LocalPart(written)), X(value.c_str()));
    return;
  }
  std::string name = NewName(element, ns, written);
  std::string prefix = "ns";
  const char *local = name.c_str();
  if (const char *colon = std::strchr(local, ':'); colon != nullptr) {
    prefix.assign(local, colon);
    local = colon + 1;
  }
  // An attribute takes no default namespace: it needs a prefix bound to ns.
  xmlNsPtr declaration = nullptr;
  if (xmlNsPtr found = xmlSearchNsByHref(element->doc, element, X(ns));
      found != nullptr && found->prefix != nullptr && std::strcmp(C(found->prefix), prefix.c_str()) == 0)
    declaration = found;
  if (declaration == nullptr) declaration = Declaration(element, nullptr, prefix, ns);
  xmlSetNsProp(element, declaration, X(local), X(value.c_str()));
}

namespace {

// The declaration for a copied node's namespace: one of the copy above it,
// else one in scope at the destination, else a new one on the copy.
xmlNsPtr Resolve(xmlNodePtr copy, xmlNodePtr destination, xmlNsPtr original) {
  if (original == nullptr) {
    // No namespace: a default one in scope is undeclared on the copy.
    xmlNsPtr outer = xmlSearchNs(copy->doc, copy, nullptr);
    if (outer == nullptr && destination != nullptr)
      outer = xmlSearchNs(destination->doc, destination, nullptr);
    if (outer == nullptr || *UriOf(outer) == '\0') return outer;
    return xmlNewNs(copy, X(""), nullptr);
  }
  std::string prefix = original->prefix != nullptr ? C(original->prefix) : "";
  return Declaration(copy, destination, prefix, UriOf(original));
}

// Declarations are not copied: each copied name is declared where it is not
// in scope, so a copy never carries a declaration its place does not need.
void CopyAttributes(xmlNodePtr source, xmlNodePtr target, xmlNodePtr destination) {
  for (xmlAttrPtr a = source->properties; a != nullptr; a = a->next) {
    std::string value = ContentOf(reinterpret_cast<xmlNodePtr>(a));
    xmlNsPtr ns = nullptr;
    if (a->ns != nullptr) {
      std::string prefix = a->ns->prefix != nullptr ? C(a->ns->prefix) : "ns";
      ns = Declaration(target, destination, prefix, UriOf(a->ns));
    }
    xmlSetNsProp(target, ns, a->name, X(value.c_str()));
  }
}

void CopyChildren(xmlNodePtr source, xmlNodePtr target, xmlNodePtr destination) {
  xmlDocPtr doc = target->doc;
  for (xmlNodePtr s = source->children; s != nullptr; s = s->next) {
    xmlNodePtr copy = nullptr;
    switch (s->type) {
      case XML_ELEMENT_NODE:
        copy = xmlNewDocNode(doc, nullptr, s->name, nullptr);
        xmlAddChild(target, copy);
        CopyAttributes(s, copy, destination);
        xmlSetNs(copy, Resolve(copy, destination, s->ns));
        CopyChildren(s, copy, destination);
        continue;
      case XML_TEXT_NODE:
        copy = xmlNewDocText(doc, s->content);
        break;
      case XML_CDATA_SECTION_NODE:
        copy = xmlNewCDataBlock(doc, s->content, xmlStrlen(s->content));
        break;
      case XML_COMMENT_NODE:
        copy = xmlNewDocComment(doc, s->content);
        break;
      case XML_PI_NODE:
        copy = xmlNewDocPI(doc, s->name, s->content);
        break;
      case XML_ENTITY_REF_NODE:
        copy = xmlNewDocText(doc, X(ContentOf(s).c_str()));
        break;
      default:
        break;
    }
    if (copy != nullptr) xmlAddChild(target, copy);
  }
}

void MoveUsers(xmlNodePtr node, xmlNsPtr from, xmlNsPtr to) {
  for (xmlNodePtr n = node; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->ns == from) n->ns = to;
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
      if (a->ns == from) a->ns = to;
    MoveUsers(n->children, from, to);
  }
}

}  // namespace

void DropRepeatedDeclarations(xmlNodePtr top) {
  if (top == nullptr || top->type != XML_ELEMENT_NODE) return;
  xmlNsPtr *link = &top->nsDef;
  while (*link != nullptr) {
    xmlNsPtr d = *link;
    xmlNsPtr outer = top->parent != nullptr && top->parent->type == XML_ELEMENT_NODE
                         ? xmlSearchNs(top->doc, top->parent, d->prefix)
                         : nullptr;
    if (outer != nullptr && xmlStrEqual(outer->href, d->href)) {
      *link = d->next;
      d->next = nullptr;
      if (top->ns == d) top->ns = outer;
      for (xmlAttrPtr a = top->properties; a != nullptr; a = a->next)
        if (a->ns == d) a->ns = outer;
      MoveUsers(top->children, d, outer);
      xmlFreeNs(d);
    } else {
      link = &d->next;
    }
  }
  for (xmlNodePtr c = top->children; c != nullptr; c = c->next) DropRepeatedDeclarations(c);
}

void CopyContent(xmlNodePtr source, xmlNodePtr target, xmlNodePtr destination) {
  CopyAttributes(source, target, destination);
  CopyChildren(source, target, destination);
}

namespace {

bool Blank(const xmlChar *text) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
  return true;
}

bool IsText(xmlNodePtr node, const std::string &text) {
  return node != nullptr && node->type == XML_TEXT_NODE && node->content != nullptr &&
         text == reinterpret_cast<const char *>(node->content);
}

// Whether the children already stand indented: the inner indentation
// before each child, the closing one after the last.
bool Indented(xmlNodePtr element, const std::string &inner, const std::string &closing) {
  xmlNodePtr c = element->children;
  while (c != nullptr) {
    if (!IsText(c, inner) || c->next == nullptr || c->next->type == XML_TEXT_NODE) break;
    c = c->next->next;
    if (IsText(c, closing) && c->next == nullptr) return true;
  }
  return false;
}

// A white-space text node; its text is shared through the document's
// dictionary when it has one, as the parser shares blanks between tags.
xmlNodePtr IndentText(xmlDocPtr doc, const std::string &text) {
  if (doc->dict == nullptr) return xmlNewDocText(doc, X(text.c_str()));
  xmlNodePtr node = xmlNewDocText(doc, nullptr);
  if (node != nullptr)
    node->content = const_cast<xmlChar *>(xmlDictLookup(doc->dict, X(text.c_str()), static_cast<int>(text.size())));
  return node;
}

void IndentElement(xmlNodePtr element, int level) {
  bool holdsElements = false, mixed = false;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) holdsElements = true;
    if ((c->type == XML_TEXT_NODE && !Blank(c->content)) || c->type == XML_CDATA_SECTION_NODE ||
        c->type == XML_ENTITY_REF_NODE)
      mixed = true;
  }
  if (holdsElements && !mixed) {
    std::string inner(level + 2, '\t');
    inner[0] = '\n';
    std::string closing(level + 1, '\t');
    closing[0] = '\n';
    if (!Indented(element, inner, closing)) {
      // Old indentation goes first, so that indenting twice gives the same.
      for (xmlNodePtr c = element->children; c != nullptr;) {
        xmlNodePtr next = c->next;
        if (c->type == XML_TEXT_NODE) {
          xmlUnlinkNode(c);
          xmlFreeNode(c);
        }
        c = next;
      }
      for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
        xmlAddPrevSibling(c, IndentText(element->doc, inner));
      xmlAddChild(element, IndentText(element->doc, closing));
    }
  }
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) IndentElement(c, level + 1);
}

}  // namespace

void Indent(xmlNodePtr root) {
  if (root != nullptr && root->type == XML_ELEMENT_NODE) IndentElement(root, 0);
}

}  // namespace detail

// ------------------------------------------------------------------ holder
namespace {
thread_local std::weak_ptr<Holder> t_templates;
}

Holder::Holder(xmlDocPtr doc, bool templates) : doc_(doc), templates_(templates) {
  if (doc_ == nullptr) throw DomError{static_cast<int32_t>(0x8007000Eu)};
  doc_->_private = this;
}

Holder::~Holder() {
  // Nodes outside the tree first: they share the document's dictionary.
  for (xmlNodePtr node : detached_)
    if (node->parent == nullptr) xmlFreeNode(node);
  xmlFreeDoc(doc_);
}

Document Holder::Of(xmlNodePtr node) {
  if (node == nullptr || node->doc == nullptr || node->doc->_private == nullptr) return nullptr;
  return static_cast<Holder *>(node->doc->_private)->shared_from_this();
}

Document Holder::Templates() {
  Document holder = t_templates.lock();
  if (!holder) {
    detail::Initialise();
    holder = std::make_shared<Holder>(xmlNewDoc(X("1.0")), true);
    t_templates = holder;
  }
  return holder;
}

namespace {

// Whether no wrapper is bound to a node below top.
bool NoWrappersBelow(xmlNodePtr top) {
  for (xmlNodePtr c = top->children; c != nullptr; c = c->next)
    if (c->_private != nullptr || !NoWrappersBelow(c)) return false;
  return true;
}

}  // namespace

bool Holder::Move(xmlNodePtr parent, xmlNodePtr source, const char *ns, const char *written, bool unshared) {
  // Only an element of this document that stands in no tree and that no
  // wrapper but the prepared one reaches, neither it nor a node below it:
  // moving it is then the same as copying it and dropping the original,
  // which nothing could see.
  if (!unshared || source->parent != nullptr || source->doc != doc_ || source->type != XML_ELEMENT_NODE) return false;
  if (!NoWrappersBelow(source)) return false;
  for (xmlNodePtr up = parent; up != nullptr; up = up->parent)
    if (up == source) return false;
  auto kept = std::find(detached_.rbegin(), detached_.rend(), source);
  if (kept == detached_.rend()) return false;
  *kept = detached_.back();
  detached_.pop_back();
  detail::RenameInPlace(source, parent, ns, written);
  return true;
}

// ------------------------------------------------------------------ node
namespace {

uintptr_t Wrappers(xmlNodePtr node) { return reinterpret_cast<uintptr_t>(node->_private); }
void Retain(xmlNodePtr node) {
  if (node != nullptr) node->_private = reinterpret_cast<void *>(Wrappers(node) + 1);
}
void Release(xmlNodePtr node) {
  if (node != nullptr) node->_private = reinterpret_cast<void *>(Wrappers(node) - 1);
}

}  // namespace

Node::Node() : holder_(Holder::Templates()) {
  node_ = xmlNewDocNode(holder_->Doc(), nullptr, X("tmp"), nullptr);
  if (node_ == nullptr) throw DomError{static_cast<int32_t>(0x8007000Eu)};
  holder_->Keep(node_);
  Retain(node_);
}

Node::Node(const Node &parent, xmlNodePtr node) : holder_(parent.holder_), node_(node) {
  // A node of another document is held by that document's holder.
  if (node != nullptr && holder_ && node->doc != holder_->Doc()) holder_ = Holder::Of(node);
  Retain(node_);
}

Node::Node(xmlNodePtr node) : holder_(Holder::Of(node)), node_(node) {
  if (!holder_) throw DomError{kPointerError};
  Retain(node_);
}

Node::Node(const Document &document) : holder_(document) {
  if (!holder_) throw DomError{kPointerError};
  node_ = xmlDocGetRootElement(holder_->Doc());
  if (node_ == nullptr) throw DomError{kPointerError};
  Retain(node_);
}

Node::Node(const Node &other) : holder_(other.holder_), node_(other.node_) { Retain(node_); }

Node &Node::operator=(const Node &other) {
  if (this != &other) Bind(other.holder_, other.node_);
  return *this;
}

Node::~Node() { Release(node_); }

void Node::Bind(Document holder, xmlNodePtr node) {
  Retain(node);
  Release(node_);
  node_ = node;
  holder_ = std::move(holder);  // last: the old holder keeps the old node until here
}

xmlNodePtr Node::Checked() const {
  if (node_ == nullptr || !holder_) throw DomError{kPointerError};
  return node_;
}

bool Node::HasElement(const char *ns, const char *local) const {
  for (xmlNodePtr c = Checked()->children; c != nullptr; c = c->next)
    if (Matches(c, ns, local)) return true;
  return false;
}

bool Node::HasAttribute(const char *ns, const char *local) const {
  return FindAttribute(Checked(), ns, local) != nullptr;
}

int Node::CountElements(const char *ns, const char *local) const {
  int count = 0;
  for (xmlNodePtr c = Checked()->children; c != nullptr; c = c->next)
    if (Matches(c, ns, local)) ++count;
  return count;
}

xmlNodePtr Node::ElementAt(const char *ns, const char *local, int index) const {
  int number = 0;
  for (xmlNodePtr c = Checked()->children; c != nullptr; c = c->next) {
    if (!Matches(c, ns, local)) continue;
    if (number == index) return c;
    ++number;
  }
  Raise(number > 0 ? kIndexOutOfRange : kNotFound);
}

std::u16string Node::ElementTextAt(const char *ns, const char *local, int index) const {
  xmlChar *text = xmlNodeGetContent(ElementAt(ns, local, index));
  std::u16string out = WideText(text);
  xmlFree(text);
  return out;
}

std::u16string Node::AttributeTextAt(const char *ns, const char *local, int index) const {
  xmlNodePtr element = Checked();
  if (index > 0) Raise(kIndexMustBeZero);
  xmlAttrPtr attribute = FindAttribute(element, ns, local);
  if (attribute == nullptr) Raise(kIndexOutOfRange);
  xmlChar *text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
  std::u16string out = WideText(text);
  xmlFree(text);
  return out;
}

xmlNodePtr Node::NewElement(const char *ns, const char *local) const {
  xmlNodePtr element = detail::CreateElement(holder_ ? holder_->Doc() : nullptr, Checked(), ns,
                                             local, false);
  holder_->Keep(element);
  return element;
}

void Node::AppendElementText(const char *ns, const char *written, const SchemaType &value) {
  xmlNodePtr element = Checked();
  if (value.IsNull()) return;
  std::string text = XmlText(value.ToString());
  xmlNodePtr child = detail::CreateElement(holder_->Doc(), element, ns, written, true);
  if (!text.empty()) xmlAddChild(child, xmlNewDocTextLen(holder_->Doc(), X(text.c_str()),
                                                        static_cast<int>(text.size())));
}

void Node::SetAttributeText(const char *ns, const char *written, const SchemaType &value) {
  xmlNodePtr element = Checked();
  if (value.IsNull()) return;
  detail::SetAttribute(element, ns, written, XmlText(value.ToString()));
}

void Node::AppendCopy(const char *ns, const char *written, Node &prepared) {
  xmlNodePtr element = Checked();
  xmlNodePtr source = prepared.Checked();
  if (holder_->Move(element, source, ns, written, Wrappers(source) == 1)) return;
  Document keep = prepared.holder_;  // the template stays alive while it is copied
  // The copy is made outside the tree and attached when complete, so that a
  // template that holds this element is copied as it was.
  xmlNodePtr copy = detail::CreateElement(holder_->Doc(), element, ns, written, false);
  detail::CopyContent(source, copy, element);
  xmlAddChild(element, copy);
  detail::DropRepeatedDeclarations(copy);
  prepared.Bind(holder_, copy);
}

void Node::ReplaceElementTextAt(const char *ns, const char *written, int index,
                                const SchemaType &value) {
  xmlNodePtr element = Checked();
  std::string text = XmlText(value.ToString());
  xmlNodePtr old = ElementAt(ns, LocalPart(written), index);
  xmlNodePtr fresh = detail::CreateElement(holder_->Doc(), element, ns, written, false);
  if (!text.empty())
    xmlAddChild(fresh, xmlNewDocTextLen(holder_->Doc(), X(text.c_str()), static_cast<int>(text.size())));
  xmlReplaceNode(old, fresh);
  detail::DropRepeatedDeclarations(fresh);
  holder_->Keep(old);
}

void Node::ReplaceAttributeTextAt(const char *ns, const char *local, int index,
                                  const SchemaType &value) {
  xmlNodePtr element = Checked();
  if (index > 0) Raise(kIndexMustBeZero);
  xmlAttrPtr attribute = FindAttribute(element, ns, local);
  if (attribute == nullptr) Raise(kNotFound);
  std::string text = XmlText(value.ToString());
  xmlSetNsProp(element, attribute->ns, attribute->name, X(text.c_str()));
}

void Node::RemoveElementAt(const char *ns, const char *local, int index) {
  xmlNodePtr old = ElementAt(ns, local, index);
  xmlUnlinkNode(old);
  holder_->Keep(old);
}

void Node::RemoveEveryElement(const char *ns, const char *local) {
  while (HasElement(ns, local)) RemoveElementAt(ns, local, 0);
}

void Node::SetXsiTypeName(const char *written) {
  detail::SetAttribute(Checked(), kXsiNamespace, "xsi:type", XmlText(WideText(X(written))));
}

}  // namespace xbind
