// XML binding run time: documents.  The document class of a schema derives
// from Doc and fills DeclareNamespaces.
//
// Documents are read with network access, entity expansion and DTD loading
// off and every external entity refused; a document that declares entities
// is refused as a whole.
#pragma once
#include <libxml/tree.h>

#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "schemas/xbind_node.h"

namespace xbind {

// The document holder: the libxml2 document with the nodes outside its tree.
class Holder : public std::enable_shared_from_this<Holder> {
 public:
  explicit Holder(xmlDocPtr doc, bool templates = false);
  Holder(const Holder &) = delete;
  Holder &operator=(const Holder &) = delete;
  ~Holder();
  xmlDocPtr Doc() const { return doc_; }
  bool HoldsTemplates() const { return templates_; }
  // Keeps a node that is in no tree until the holder goes.
  void Keep(xmlNodePtr detached) { detached_.push_back(detached); }
  // The length of the text the document was read from, 0 for a document
  // made here: what its text will about come to when written again.
  size_t SourceBytes() const { return sourceBytes_; }
  void SetSourceBytes(size_t bytes) { sourceBytes_ = bytes; }
  // Puts source, a kept element, under parent as its last child named for
  // the member (ns, written), when unshared (no other wrapper reaches it)
  // and it is an element of this document outside every tree; false when
  // it has to be copied instead.
  bool Move(xmlNodePtr parent, xmlNodePtr source, const char *ns, const char *written, bool unshared);
  // The holder of a node's document, or none for a document of no holder.
  static Document Of(xmlNodePtr node);
  // This thread's template holder, made when missing.
  static Document Templates();

 private:
  xmlDocPtr doc_;
  bool templates_;
  std::vector<xmlNodePtr> detached_;
  size_t sourceBytes_ = 0;
};

// The document's text in UTF-8 without XML declaration: as it stands, or
// with indent its white-space-only texts dropped and the tree indented
// with line feeds and tabs (the document itself is left as it is).
std::string DocumentText(const Document &document, bool indent);

class Doc {
 public:
  Doc() = default;
  Doc(const Doc &) = delete;
  Doc &operator=(const Doc &) = delete;
  virtual ~Doc() = default;

  // Declares the schema's namespaces on the root of a created document.
  virtual void DeclareNamespaces(Node &root);

  // Encoding of the XML declaration; empty means "UTF-8".
  void SetEncoding(std::u16string encoding) { encoding_ = std::move(encoding); }
  void SetSchemaLocation(std::u16string location) { schemaLocation_ = std::move(location); }
  // The name of the root element of the next created document.
  void SetRootElementName(std::u16string_view ns, std::u16string_view local);
  const std::u16string &RootNamespace() const { return rootNamespace_; }
  const std::u16string &RootLocalName() const { return rootLocal_; }

  // Loads a file (a UTF-8 path); XmlException "Failed to load <file>:
  // <reason>" when it cannot be read or parsed.  Stores the root
  // element's name.
  Document Load(const std::string &file);
  // Loads a document from memory; name stands for the file in messages.
  Document LoadMemory(std::string_view bytes, const std::string &name);
  // Saves the root wrapper's document (a template root makes a new
  // document first), indented when asked.
  void Save(const std::string &file, Node &root, bool indent);
  // The bytes Save would write.
  std::string SaveToString(Node &root, bool indent);

  // Declares prefix (empty: the default namespace) for uri on the root
  // element of the wrapper's document.
  static void DeclareNamespace(Node &node, std::u16string_view prefix, std::u16string_view uri);

 private:
  xmlDocPtr Prepare(Node &root, bool indent);
  std::string EncodingName() const;
  std::u16string encoding_;
  std::u16string schemaLocation_;
  std::u16string rootNamespace_;
  std::u16string rootLocal_;
  bool rootSet_ = false;
};

}  // namespace xbind
