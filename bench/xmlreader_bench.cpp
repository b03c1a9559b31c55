// The configuration XML reader against libxml2's tree reader on the same
// documents of 1 and 10 MB: components with attributes, nested checks and
// texts with entities, as a product configuration holds them.  Both sides
// start from the file's bytes in memory (UTF-16 little-endian with its
// byte-order mark, which the configuration is stored as), build the whole
// tree and free it.  libxml2 reading the same document as UTF-8, its own
// encoding, is shown beside it as a floor: it skips the conversion that
// both readers of the UTF-16 text make.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_main.h"
#include "xmlreader.h"

namespace {

// A configuration of about bytes bytes of UTF-8 text.
std::string Document(size_t bytes) {
  std::string out = "<Configuration Product=\"Sample Product\" Version=\"9.2\">\n";
  char line[1024];
  for (int i = 0; out.size() < bytes; ++i) {
    std::snprintf(line, sizeof line,
                  "  <Component Name=\"component%d\" Version=\"%d.%d.%d\" Size=\"%d\" Required=\"%s\">\n"
                  "    <Download Url=\"https://downloads.example/components/%d/setup.exe\" Hash=\"%08x%08x\"/>\n"
                  "    <Check Type=\"File\" Path=\"%%ProgramFiles%%\\Sample\\bin\\component%d.dll\" MinVersion=\"1.%d\"/>\n"
                  "    <Check Type=\"Registry\" Key=\"Software\\Sample\\Component%d\" Value=\"Installed\"/>\n"
                  "    <Text>Component %d &amp; its parts: install before &lt;Sample&gt; starts.</Text>\n"
                  "    <Arguments>/quiet /norestart /log &quot;setup%d.log&quot;</Arguments>\n"
                  "  </Component>\n",
                  i, i % 10, i % 7, i % 1000, i * 1024, i % 3 ? "yes" : "no", i, i * 2654435761u, i ^ 0x5bd1e995, i,
                  i % 9, i, i, i);
    out += line;
  }
  out += "</Configuration>\n";
  return out;
}

// The document as stored: UTF-16 little-endian after a byte-order mark
// (the text is ASCII).
std::string AsUtf16File(const std::string &text) {
  std::string out = "\xFF\xFE";
  out.reserve(2 + 2 * text.size());
  for (char c : text) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

const std::string &Utf8(int megabytes) {
  static std::string one = Document(size_t{1} << 19), ten = Document(size_t{5} << 20);
  return megabytes == 1 ? one : ten;
}

const std::string &Utf16File(int megabytes) {
  static std::string one = AsUtf16File(Utf8(1)), ten = AsUtf16File(Utf8(10));
  return megabytes == 1 ? one : ten;
}

void BM_Configuration(benchmark::State &state) {
  const std::string &file = Utf16File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The file's bytes become the text the reader parses, as the loader does.
    std::u16string text(file.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(static_cast<unsigned char>(file[2 * i]) |
                                      (static_cast<unsigned char>(file[2 * i + 1]) << 8));
    XmlNode root;
    XmlParseOptions options;
    const char16_t *end = ParseXmlElement(root, text.c_str(), options);
    if (!end || root.children.empty()) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(root.children.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void BM_Libxml2(benchmark::State &state, bool utf16) {
  const int megabytes = static_cast<int>(state.range(0));
  const std::string &bytes = utf16 ? Utf16File(megabytes) : Utf8(megabytes);
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_HUGE);
    if (!doc) state.SkipWithError("libxml2 parse failed");
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Utf16File(megabytes).size()));
}

BENCHMARK(BM_Configuration)->Name("configuration/utf16")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libxml2, utf16, true)->Name("libxml2/utf16")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Libxml2, utf8_floor, false)
    ->Name("libxml2/utf8 (floor)")
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
