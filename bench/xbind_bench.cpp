// The XML binding run time: loading and saving, indented, a 10 MB own-schema
// document (a warp of 10^5 control points) against libxml2's own read and
// formatted save of the same file with the same parser options; building
// such a warp through the classes; and the memory that 10^5 templates
// leave behind.  And an ISO metadata document of 10^4 geographic bounding
// boxes built and saved through the classes, beside python3-lxml building,
// serialising and freeing the same tree (python times itself: the median of
// 5 runs, so that, as in ours, each run after the first pays for freeing
// the one before).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_main.h"
#include "schemas/iso/gmd.h"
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

constexpr int kBoxes = 10000;

// The coordinates of box i, shared with the lxml peer's script.
double Coordinate(int i, int side) { return -180.0 + (i % 3600) * 0.1 + side * 0.025 + 1.0 / 3.0; }

void BuildIsoBoxes(metadataEntity::gmd::CMD_Metadata_Type &root, int boxes) {
  using namespace metadataEntity;
  gmd::CMD_Identification_PropertyType info = root.NewIdentificationInfo();
  root.AddIdentificationInfo(info);
  gmd::CMD_DataIdentification_Type data = info.NewMD_DataIdentification();
  info.AddMD_DataIdentification(data);
  gmd::CEX_Extent_PropertyType extentProperty = data.NewExtent();
  data.AddExtent(extentProperty);
  gmd::CEX_Extent_Type extent = extentProperty.NewEX_Extent();
  extentProperty.AddEX_Extent(extent);
  using B = gmd::CEX_GeographicBoundingBox_Type;
  void (B::*adds[])(gco::CDecimal_PropertyType &) = {&B::AddWestBoundLongitude, &B::AddEastBoundLongitude,
                                                     &B::AddSouthBoundLatitude, &B::AddNorthBoundLatitude};
  for (int i = 0; i < boxes; ++i) {
    gmd::CEX_GeographicExtent_PropertyType element = extent.NewGeographicElement();
    extent.AddGeographicElement(element);
    B box = element.NewEX_GeographicBoundingBox();
    element.AddEX_GeographicBoundingBox(box);
    for (int side = 0; side < 4; ++side) {
      gco::CDecimal_PropertyType coordinate = box.NewEastBoundLongitude();
      coordinate.AddDecimal(Coordinate(i, side));
      (box.*adds[side])(coordinate);
    }
  }
}

void BM_IsoBuildSave(benchmark::State &state) {
  using namespace metadataEntity;
  size_t bytes = 0;
  for (auto _ : state) {
    CmetadataEntityDoc doc;
    gmd::CMD_Metadata_Type root(doc.LoadMemory("<gmd:MD_Metadata xmlns:gmd='http://www.isotc211.org/2005/gmd' "
                                               "xmlns:gco='http://www.isotc211.org/2005/gco'/>",
                                               "template.xml"));
    BuildIsoBoxes(root, kBoxes);
    bytes = doc.SaveToString(root, true).size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kBoxes);
}

// python3-lxml builds the same tree, formats the decimals the same way,
// serialises it indented and frees it; it reports the median of 5 runs, in
// wall-clock and in processor time.
double g_lxmlSeconds = -1;
double g_lxmlBytes = 0;
double g_lxmlCpuSeconds = 0;  // its processor time, for a loaded machine

void MeasureLxml() {
  const char *script =
      "import math, sys, time\n"
      "from lxml import etree\n"
      "GMD = '{http://www.isotc211.org/2005/gmd}'\n"
      "GCO = '{http://www.isotc211.org/2005/gco}'\n"
      "NS = {'gmd': GMD[1:-1], 'gco': GCO[1:-1]}\n"
      "def decimal(v):\n"
      "    p = 15 if v == 0 else max(0, int(math.log10(2251799813685247) - math.log10(abs(v))))\n"
      "    t = ('%.*f' % (p, v))[:47]\n"
      "    if '.' in t: t = t.rstrip('0').rstrip('.')\n"
      "    return t\n"
      "names = ['westBoundLongitude', 'eastBoundLongitude', 'southBoundLatitude', 'northBoundLatitude']\n"
      "n = int(sys.argv[1])\n"
      "walls, cpus = [], []\n"
      "for _ in range(5):\n"
      "    t0 = time.perf_counter()\n"
      "    c0 = time.process_time()\n"
      "    root = etree.Element(GMD + 'MD_Metadata', nsmap=NS)\n"
      "    ext = etree.SubElement(etree.SubElement(etree.SubElement(etree.SubElement(root, GMD + 'identificationInfo'),\n"
      "        GMD + 'MD_DataIdentification'), GMD + 'extent'), GMD + 'EX_Extent')\n"
      "    for i in range(n):\n"
      "        box = etree.SubElement(etree.SubElement(ext, GMD + 'geographicElement'), GMD + 'EX_GeographicBoundingBox')\n"
      "        for side in range(4):\n"
      "            v = -180.0 + (i % 3600) * 0.1 + side * 0.025 + 1.0 / 3.0\n"
      "            etree.SubElement(etree.SubElement(box, GMD + names[side]), GCO + 'Decimal').text = decimal(v)\n"
      "    data = etree.tostring(root, xml_declaration=True, encoding='UTF-8', pretty_print=True)\n"
      "    del root, ext, box\n"  // the tree is freed inside the time, as ours is
      "    t = time.perf_counter() - t0\n"
      "    c = time.process_time() - c0\n"
      "    walls.append(t)\n"
      "    cpus.append(c)\n"
      "print(sorted(walls)[2], len(data), sorted(cpus)[2])\n";
  std::string output;
  if (!RunProgram({"/usr/bin/python3", "-c", script, std::to_string(kBoxes)}, {"PATH=/usr/bin:/bin"}, &output)) return;
  std::sscanf(output.c_str(), "%lf %lf %lf", &g_lxmlSeconds, &g_lxmlBytes, &g_lxmlCpuSeconds);
}

void BM_LxmlBuildSave(benchmark::State &state) {
  if (g_lxmlSeconds < 0) MeasureLxml();
  if (g_lxmlSeconds < 0) {
    state.SkipWithError("python3-lxml did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(g_lxmlSeconds);
  state.counters["bytes"] = g_lxmlBytes;
  state.counters["cpu_ms"] = g_lxmlCpuSeconds * 1000.0;
  state.SetItemsProcessed(state.iterations() * kBoxes);
}

}  // namespace

BENCHMARK(BM_IsoBuildSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LxmlBuildSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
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
