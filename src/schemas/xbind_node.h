// XML binding run time: the node wrapper that every generated binding class
// derives from, over libxml2.
//
// A wrapper is a document holder and a node of that document.  The holder
// owns the libxml2 document and every node that is not (or no longer) part
// of its tree: detached elements made for New<M>, templates of
// default-constructed wrappers, and elements taken out by Remove or
// Replace.  They are freed with the holder, when its last wrapper goes, so a
// wrapper never refers to freed memory, whatever was removed or released
// before it.
//
// Default-constructed wrappers (templates) live in a holder of the calling
// thread, made when the thread first needs one and freed with its last
// template.  A document and its wrappers are used by one thread at a time.
#pragma once
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "schemas/xbind_error.h"
#include "schemas/xbind_values.h"

namespace xbind {

// The W3C namespaces the run time writes.
inline constexpr const char *kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char *kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

class Holder;
// A loaded or created document; the root constructors take it.
using Document = std::shared_ptr<Holder>;

// The UTF-8 form of a text for the document, or XmlException "Invalid XML
// character" when the text holds a character XML 1.0 cannot carry.
std::string XmlText(std::u16string_view text);
// The UTF-16 form of a document's UTF-8 text.
std::u16string WideText(const xmlChar *text);

class Node {
 public:
  // A template: a new element "tmp" of this thread's template holder,
  // outside every tree.
  Node();
  // Child form: a node found under parent, in the parent's document.
  Node(const Node &parent, xmlNodePtr node);
  // From-node form: the node in its own document; DomError for no node.
  explicit Node(xmlNodePtr node);
  // Root form: the document's root element; DomError for no document or no
  // root element.
  explicit Node(const Document &document);
  Node(const Node &other);
  // Node assignment: the target refers to the same node and document.
  Node &operator=(const Node &other);
  virtual ~Node();

  xmlNodePtr GetNode() const { return node_; }
  const Document &GetDocument() const { return holder_; }

 protected:
  // Member operations of the generated accessors.  ns is the member's
  // namespace URI ("" unqualified), local its local name, written its
  // written name (with prefix where it has one).
  bool HasElement(const char *ns, const char *local) const;
  bool HasAttribute(const char *ns, const char *local) const;
  int CountElements(const char *ns, const char *local) const;
  xmlNodePtr ElementAt(const char *ns, const char *local, int index) const;
  std::u16string ElementTextAt(const char *ns, const char *local, int index) const;
  std::u16string AttributeTextAt(const char *ns, const char *local, int index) const;
  xmlNodePtr NewElement(const char *ns, const char *local) const;
  void AppendElementText(const char *ns, const char *written, const SchemaType &value);
  void SetAttributeText(const char *ns, const char *written, const SchemaType &value);
  void AppendCopy(const char *ns, const char *written, Node &prepared);
  void ReplaceElementTextAt(const char *ns, const char *written, int index,
                            const SchemaType &value);
  void ReplaceAttributeTextAt(const char *ns, const char *local, int index,
                              const SchemaType &value);
  void RemoveElementAt(const char *ns, const char *local, int index);
  void RemoveEveryElement(const char *ns, const char *local);
  void SetXsiTypeName(const char *written);

  // The wrapper's node, or DomError when it has none.
  xmlNodePtr Checked() const;

 private:
  friend class Doc;
  // Binds the wrapper to node of holder.  Each node counts the wrappers
  // bound to it (in its _private field), so that an element that only its
  // prepared wrapper can reach is moved into the tree rather than copied.
  void Bind(Document holder, xmlNodePtr node);
  Document holder_;
  xmlNodePtr node_ = nullptr;
};

}  // namespace xbind
