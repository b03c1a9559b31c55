// XML binding run time: tree helpers shared by the node wrapper and the
// document level (not for users of the bindings).
#pragma once
#include <libxml/tree.h>

#include <string>

namespace xbind::detail {

// Makes libxml2 ready once per process.
void Initialise();

// A new element outside every tree, named by the naming rule from name
// (local or written) and ns, as seen from context (the element it will be
// put under, or the element whose scope decides the prefix).  When attach
// is true the element is appended to context.
xmlNodePtr CreateElement(xmlDocPtr doc, xmlNodePtr context, const char *ns, const char *name,
                         bool attach);
// Copies the attributes and children of source into target,
// an element outside the tree that will be put under destination (none:
// under nothing); declarations in scope at destination are reused.
void CopyContent(xmlNodePtr source, xmlNodePtr target, xmlNodePtr destination);
// Puts node, an element outside every tree, under parent as its last child
// with the name and declaration a new element named by the naming rule
// would get there, and points the names below it at declarations in scope.
void RenameInPlace(xmlNodePtr node, xmlNodePtr parent, const char *ns, const char *written);
// Drops declarations of the subtree of top that repeat one in scope above
// it, moving their users to the outer one.
void DropRepeatedDeclarations(xmlNodePtr top);
// Sets an attribute of element: unqualified when ns is empty, else in ns
// under the prefix the naming rule gives (declared on element if needed).
void SetAttribute(xmlNodePtr element, const char *ns, const char *written, const std::string &value);
// The document's text in UTF-8 without declaration, byte for byte as
// libxml2's saver writes it: WriteDocument for documents of elements, text
// and comments only (false, out empty, for any other), LibraryText through
// libxml2 for every document.  expected, when not 0, is about the length
// of the text (the writer then reserves for it instead of measuring).
bool WriteDocument(xmlDocPtr doc, std::string *out, size_t expected = 0);
std::string LibraryText(xmlDocPtr doc);
// Indents the tree under root with line feeds and tabs; elements holding
// text besides white space keep their content as it is.
void Indent(xmlNodePtr root);

}  // namespace xbind::detail
