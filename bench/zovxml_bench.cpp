// Coordinate systems in the own XML schema: 10^4 systems of every method,
// with views and warps among them, written to 10^4 files through the file
// form of the writer and read back through the file form of the reader,
// beside python3-lxml writing the same documents (built from the same
// items) and parsing them with every attribute taken as a number or text.
// python times itself: the median of 5 runs.  And one warp element of 10^5
// control points read.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ipj/ipj.h"
#include "ipj/ipj_xml.h"
#include "schemas/zov/zovmeta.h"
#include "warp/warp.h"
#include "warp/xmlwarp.h"

namespace {

constexpr int kSystems = 10000;
std::string g_folder;
AP *g_ap = nullptr;
std::vector<IPJ *> g_systems;
std::vector<std::u16string> g_files;

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

IPJ *MakeSystem(int i) {
  IPJ *ipj = hCreat_IPJ(g_ap);
  IPJDEF def;
  GetDef_IPJ(ipj, &def);
  const int32_t type = 1 + i % (kMethods_IPJ - 1);
  std::snprintf(def.Name, sizeof def.Name, "System %d", i);
  std::strcpy(def.Datum, "WGS 84");
  std::strcpy(def.Ellipsoid, "WGS 84");
  std::strcpy(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  def.Radius = 6378137.0;
  def.Eccentricity = 0.0818191908426215;
  def.Dx = -87.5 + i * 0.001, def.Dy = 98.25, def.Dz = 121.0;
  def.ProjType = type;
  const IPJ_METHOD &row = MethodRow_IPJ(type);
  for (int k = 0; k < 13; ++k)
    if (row.slot[k] >= 0) def.Parameters[row.slot[k]] = 0.25 * k + i * 1e-4;
  SetDef_IPJ(ipj, &def);
  if (i % 4 == 1) sSetPlanView_IPJ(ipj, 1000.5, 2000.25, -50, 33.5);
  if (i % 4 == 2) sSet3DView_IPJ(ipj, 1, 2, 3, 10, -20, 30.5, 1, 2, 0.5, 3, 5);
  if (i % 8 == 3) {
    const WARP_POINT points[4] = {{0, 0, 10, 20}, {1000, 0, 1010, 25}, {1000, 1000, 1005, 1030}, {0, 1000, 5, 1018}};
    sAddWarp_IPJ(ipj, warp_type::QUAD, 4, points);
  }
  return ipj;
}

void BM_ExportFiles(benchmark::State &state) {
  for (auto _ : state) {
    for (int i = 0; i < kSystems; ++i)
      if (sExportZovXML_IPJ(g_systems[i], g_files[i]) != 0) state.SkipWithError("export failed");
  }
  state.SetItemsProcessed(state.iterations() * kSystems);
}

void BM_ImportFiles(benchmark::State &state) {
  IPJ *ipj = hCreat_IPJ(g_ap);
  for (auto _ : state) {
    for (int i = 0; i < kSystems; ++i)
      if (sImportZovXML_IPJ(ipj, g_files[i]) != 0) state.SkipWithError("import failed");
  }
  Destr_IPJ(ipj);
  state.SetItemsProcessed(state.iterations() * kSystems);
}

// A TRANS3 warp of 10^5 control points read from its element: the points
// are read in one pass and fitted by least squares.
constexpr int kWarpPoints = 100000;
xbind::Document g_warpDocument;

void BM_ReadLargeWarp(benchmark::State &state) {
  zovmeta::zov::CWarp_Type element(xmlDocGetRootElement(g_warpDocument->Doc()));
  for (auto _ : state) {
    WARP *warp = hCreatXML_WARP(g_ap, element, false);
    if (!warp) state.SkipWithError("read failed");
    Destr_WARP(warp);
  }
  state.SetItemsProcessed(state.iterations() * kWarpPoints);
}

// lxml: the documents our writer wrote, parsed once outside the time and
// kept as item lists; then, timed, built into trees and written to files,
// and the files parsed with every attribute converted as our reader does.
double g_write = -1, g_read = -1;
double g_writeCpu = 0, g_readCpu = 0;  // python's processor time, for a loaded machine

void MeasureLxml() {
  const char *script =
      "import glob, sys, time\n"
      "from lxml import etree\n"
      "ZOV = 'http://www.quarlex.example/schema/zov'\n"
      "TEXT = {'type', 'name', 'projection', 'ellipsoid', 'datum', 'datumtrf', 'datumtrf_description', 'order'}\n"
      "def items(e):\n"
      "    return (e.tag, dict(e.attrib), [items(c) for c in e])\n"
      "def build(parent, item):\n"
      "    tag, attrib, children = item\n"
      "    e = etree.SubElement(parent, tag, attrib) if parent is not None else etree.Element(tag, attrib, nsmap={'zov': ZOV})\n"
      "    for c in children: build(e, c)\n"
      "    return e\n"
      "def read(e, out):\n"
      "    for k, v in e.attrib.items():\n"
      "        out.append(v if k in TEXT or v in ('true', 'false') else float(v))\n"
      "    for c in e: read(c, out)\n"
      "files = sorted(glob.glob(sys.argv[1] + '/sys*.xml'))\n"
      "docs = [items(etree.parse(f).getroot()) for f in files]\n"
      "writes, reads, wcpu, rcpu = [], [], [], []\n"
      "for _ in range(5):\n"
      "    t0, c0 = time.perf_counter(), time.process_time()\n"
      "    for f, d in zip(files, docs):\n"
      "        etree.ElementTree(build(None, d)).write(f + '.lxml', xml_declaration=True, encoding='UTF-8', pretty_print=True)\n"
      "    writes.append(time.perf_counter() - t0)\n"
      "    wcpu.append(time.process_time() - c0)\n"
      "    t0, c0 = time.perf_counter(), time.process_time()\n"
      "    for f in files:\n"
      "        out = []\n"
      "        read(etree.parse(f + '.lxml').getroot(), out)\n"
      "    reads.append(time.perf_counter() - t0)\n"
      "    rcpu.append(time.process_time() - c0)\n"
      "print(sorted(writes)[2], sorted(reads)[2], sorted(wcpu)[2], sorted(rcpu)[2])\n";
  std::string output;
  if (!RunProgram({"/usr/bin/python3", "-c", script, g_folder}, {"PATH=/usr/bin:/bin"}, &output)) return;
  std::sscanf(output.c_str(), "%lf %lf %lf %lf", &g_write, &g_read, &g_writeCpu, &g_readCpu);
}

// python's median time as the iteration's time.
void Report(benchmark::State &state, bool write) {
  if (g_write < 0) MeasureLxml();
  if (g_write < 0) {
    state.SkipWithError("python3-lxml did not run");
    return;
  }
  for (auto _ : state) state.SetIterationTime(write ? g_write : g_read);
  state.counters["cpu_ms"] = (write ? g_writeCpu : g_readCpu) * 1000.0;
  state.SetItemsProcessed(state.iterations() * kSystems);
}

void BM_LxmlWriteFiles(benchmark::State &state) { Report(state, true); }
void BM_LxmlReadFiles(benchmark::State &state) { Report(state, false); }

}  // namespace

BENCHMARK(BM_ReadLargeWarp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LxmlWriteFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_ImportFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LxmlReadFiles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BenchSetUp() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zov-zovxml-bench-XXXXXX";
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("zovxml bench", "1");
  for (int i = 0; i < kSystems; ++i) {
    g_systems.push_back(MakeSystem(i));
    char name[32];
    std::snprintf(name, sizeof name, "/sys%05d.xml", i);
    g_files.push_back(Wide(g_folder + name));
    sExportZovXML_IPJ(g_systems.back(), g_files.back());
  }
  std::string warp = "<zov:warp xmlns:zov=\"http://www.quarlex.example/schema/zov\" type=\"TRANS3\">";
  for (int i = 0; i < kWarpPoints; ++i) {
    char point[160];
    std::snprintf(point, sizeof point, "<zov:warp_point ix=\"%d\" iy=\"%d\" ox=\"%g\" oy=\"%g\"/>", i % 1000,
                  i / 1000, i % 1000 * 1.5 + 3, i / 1000 * 0.5 - 7);
    warp += point;
  }
  warp += "</zov:warp>";
  static zovmeta::CzovmetaDoc doc;
  g_warpDocument = doc.LoadMemory(warp, "warp.xml");
}

void BenchTearDown() {
  for (IPJ *ipj : g_systems) Destr_IPJ(ipj);
  g_warpDocument.reset();
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
