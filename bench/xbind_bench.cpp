// The XML binding run time: loading and saving, indented, a 10 MB own-schema
// document (a warp of 10^5 control points) against libxml2's own read and
// formatted save of the same file with the same parser options; building
// such a warp through the classes; and the memory that 10^5 templates
// leave behind.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_main.h"
#include "schemas/zov/zovmeta.h"

namespace {

using namespace zovmeta::zov;

std::string g_folder;
std::string g_document;  // the 10 MB document
constexpr int kPoints = 100000;

std::string FilePath(const char *name) { return g_folder + "/" + name; }

// Resident memory in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void BuildWarp(CWarp_Type &warp, int points) {
  warp.AddType(u"MULTIPOINT");
  for (int i = 0; i < points; ++i) {
    CPointConversion2d_Type point;
    point.AddIx(i * 0.001 + 421000.123);
    point.AddIy(i * 0.002 + 6512000.456);
    point.AddOx(i * 0.0003 - 81.123456789);
    point.AddOy(i * 0.0001 + 43.987654321);
    warp.AddWarp_point(point);
  }
}

void WriteDocument() {
  zovmeta::CzovmetaDoc doc;
  doc.SetRootElementName(kNamespaceW, u"projection");
  CProjection_Type projection;
  projection.AddName(u"benchmark");
  doc.SaveToString(projection, false);
  CWarp_Type warp = projection.NewWarp();
  projection.AddWarp(warp);
  BuildWarp(warp, kPoints);
  g_document = FilePath("warp.xml");
  doc.Save(g_document, projection, true);
}

void BM_BindingLoadSave(benchmark::State &state) {
  std::string out = FilePath("binding_out.xml");
  for (auto _ : state) {
    zovmeta::CzovmetaDoc doc;
    CProjection_Type projection(doc.Load(g_document));
    doc.Save(out, projection, true);
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(g_document));
}

void BM_Libxml2LoadSave(benchmark::State &state) {
  std::string out = FilePath("libxml2_out.xml");
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadFile(g_document.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
      state.SkipWithError("libxml2 could not read the document");
      break;
    }
    xmlSaveFormatFileEnc(out.c_str(), doc, "UTF-8", 1);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * std::filesystem::file_size(g_document));
}

void BM_BuildWarp(benchmark::State &state) {
  for (auto _ : state) {
    zovmeta::CzovmetaDoc doc;
    doc.SetRootElementName(kNamespaceW, u"projection");
    CProjection_Type projection;
    doc.SaveToString(projection, false);
    CWarp_Type warp = projection.NewWarp();
    projection.AddWarp(warp);
    BuildWarp(warp, static_cast<int>(state.range(0)));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Templates made, filled and dropped: the resident memory after 10^5 of
// them, against before, in KiB (flat when each is freed with its wrapper).
void BM_TemplatesLeaveNoMemory(benchmark::State &state) {
  long before = ResidentKiB();
  for (auto _ : state) {
    for (int i = 0; i < kPoints; ++i) {
      CPoint3d_Type point;
      point.AddX(i);
      benchmark::DoNotOptimize(point.GetNode());
    }
  }
  state.counters["rss_growth_kib"] = static_cast<double>(ResidentKiB() - before);
  state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

BENCHMARK(BM_BindingLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2LoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWarp)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplatesLeaveNoMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BenchSetUp() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zov-xbind-bench-XXXXXX";
  if (mkdtemp(base.data())) g_folder = base;
  WriteDocument();
}

void BenchTearDown() {
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
