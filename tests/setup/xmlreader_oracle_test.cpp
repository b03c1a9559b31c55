// The configuration XML reader against python's xml.etree: for documents in
// the reader's grammar both build the same tree from the same UTF-16LE file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "port/port_thread.h"
#include "setup_text.h"
#include "xmlreader.h"

namespace {

// The same escaping as the python side: printable ASCII as it is, every other
// UTF-16 unit as \uXXXX, the backslash doubled.
std::string Escape(const std::u16string &text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit == u'\\') {
      out += "\\\\";
    } else if (unit >= 0x20 && unit <= 0x7E) {
      out.push_back(static_cast<char>(unit));
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kDigits[(unit >> shift) & 0xF]);
    }
  }
  return out;
}

void Dump(const XmlNode &node, int depth, std::string &out) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  out += pad + "<" + Escape(node.name) + "\n";
  for (const auto &attribute : node.attributes) {
    out += pad + "@" + Escape(attribute->name) + "=" + Escape(attribute->value) + "\n";
  }
  out += pad + "=" + Escape(node.value) + "\n";
  for (const auto &child : node.children) Dump(*child, depth + 1, out);
  out += pad + "/\n";
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

std::string ElementTreeDump(const std::filesystem::path &file, const std::filesystem::path &out) {
  const std::string command = Quoted(ZOV_PYTHON3) + " " + Quoted(ZOV_SETUP_ETREE_DUMP) + " " +
                              Quoted(file.string()) + " > " + Quoted(out.string());
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(XmlReaderOracle, TreesEqualThoseOfPythonsElementTree) {
  std::vector<std::filesystem::path> files;
  for (const auto &entry : std::filesystem::directory_iterator(ZOV_SETUP_FIXTURES)) {
    if (entry.path().extension() == ".xml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 8u);

  // Named for this process: other test runs may share the temp folder.
  const auto out = std::filesystem::path(testing::TempDir()) /
                   ("setup_etree_dump_" + std::to_string(port::ProcessId()) + ".txt");
  for (const auto &file : files) {
    SCOPED_TRACE(file.filename().string());
    XmlParseOptions options;
    XmlNode root;
    ASSERT_TRUE(LoadXmlFile(root, setup::Utf8ToUtf16(file.string()), options));
    EXPECT_FALSE(options.errorMet);
    std::string ours;
    Dump(root, 0, ours);
    EXPECT_EQ(ours, ElementTreeDump(file, out));
  }
  std::filesystem::remove(out);
}

}  // namespace
