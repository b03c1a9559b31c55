// Helpers of the tests of the generated schema classes: text conversions,
// the message a call raises, the bytes of a saved document, and commands of
// the outside tools.
#pragma once
#include <libxml/tree.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "schemas/xbind.h"

namespace schema_test {

inline std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

inline std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The message of the binding failure the call raises; "" when it raises
// none, "dom error" for a wrapper without node.
template <typename F>
std::string Raised(F &&call) {
  try {
    call();
  } catch (const xbind::Error &error) {
    return Narrow(error.Message());
  } catch (const xbind::DomError &) {
    return "dom error";
  }
  return "";
}

// The serialised form of one node (without declaration).
inline std::string Dump(const xbind::Node &node) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, node.GetNode()->doc, node.GetNode(), 0, 0);
  std::string out(reinterpret_cast<const char *>(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
  return out;
}

// Local names of the element children of a node, in document order.
inline std::vector<std::string> ChildNames(const xbind::Node &node) {
  std::vector<std::string> out;
  for (xmlNodePtr c = xmlFirstElementChild(node.GetNode()); c != nullptr; c = xmlNextElementSibling(c))
    out.emplace_back(reinterpret_cast<const char *>(c->name));
  return out;
}

// Runs a command; its standard output and error together, and its status.
inline int RunCommand(const std::string &command, std::string *output) {
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  output->clear();
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace schema_test
