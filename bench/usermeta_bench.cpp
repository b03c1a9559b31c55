// One round of user metadata on a 30 KB ISO 19139 companion with an own
// block: load the file, read the seven properties, set three, and write
// the document out again, beside python3-lxml doing the same in the same
// run: parse the file, read the seven paths by XPath, set the three values
// (in the ISO elements and in the own block, as the object's save does),
// and serialise.  Our row "usermeta/round" serialises into memory, as lxml
// does; "usermeta/round+file" is the whole SaveFile with its temporary
// file, forced to disk and renamed.  Every row is warm (the file is in the
// page cache, the first call is not counted).  lxml times itself: the
// median of 5 runs of 200 rounds each, in elapsed time (its row's Time
// column, beside ours) and in processor time of its own process (its
// "cpu_us" counter, beside the CPU column of our rows).  Both are needed on
// a shared machine: elapsed time alone counts the waits for the core.
//
// The lineage rows write N = 10^3 and 10^4 lineage records into a new
// document in both the ISO and the own-block form, serialise it, read it
// back and count the steps; lxml/lineage does the same with its own tree
// (median of 5 runs, after one run that is not counted; elapsed time in its
// Time column, processor time in its "cpu_ms" counter).  Every row is warm.
// The "faults" counters are the page faults of a round on either side:
// memory a round takes fresh from the system.
#include <benchmark/benchmark.h>
#include <schemas/iso/gmd.h>
#include <schemas/zov/zovmeta.h>

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gs/gs_date.h"
#include "gs/gs_string.h"
#include "lineage.h"
#include "usermeta/usermeta.h"

namespace {

std::string g_folder, g_file, g_output;

// Page faults of this process so far: fresh memory a round touches shows
// up here (a row's "faults" counter, per round).
double MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}
AP *g_ap = nullptr;

// A companion of about 30 KB: the seven properties in their ISO elements
// and in the own block, whose lineage of 100 processes makes up the size.
std::string Companion() {
  const std::string text = "<gco:CharacterString>", end = "</gco:CharacterString>";
  std::string out =
      "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" xmlns:gco=\"http://www.isotc211.org/2005/gco\" "
      "xmlns:zov=\"http://www.quarlex.example/schema/zov\">\n"
      "<zov:quarlex><zov:dataset version=\"1\"><zov:title>Survey grid</zov:title>"
      "<zov:file_format>Quarlex Grid</zov:file_format><zov:project_name>North survey</zov:project_name>"
      "<zov:data_created_by>CORP\\ann</zov:data_created_by><zov:data_creation_date>2008-05-14</zov:data_creation_date>"
      "<zov:metadata_created_by>CORP\\bo</zov:metadata_created_by>"
      "<zov:metadata_creation_date>2009-02-28</zov:metadata_creation_date>\n<zov:lineage>\n";
  for (int i = 0; i < 100; ++i) {
    out += "<zov:process name=\"grid_step_" + std::to_string(i) +
           "\" user=\"CORP\\ann\" version=\"9.1\" date=\"2008-05-14\" time=\"09:05:30\">"
           "<zov:parameter name=\"CELL\" value=\"25\" type=\"double\"/>"
           "<zov:parameter name=\"METHOD\" value=\"minimum curvature\" type=\"string\"/>"
           "<zov:source name=\"data\\line_" + std::to_string(i) + ".gdb\" type=\"DB\"/></zov:process>\n";
  }
  out += "</zov:lineage>\n<zov:georeference><zov:dataextents><zov:extent2d minx=\"300000\" miny=\"4500000\" "
         "maxx=\"700000\" maxy=\"5500000\"/></zov:dataextents></zov:georeference></zov:dataset></zov:quarlex>\n"
         "<gmd:contact><gmd:CI_ResponsibleParty><gmd:individualName>" + text + "CORP\\bo" + end +
         "</gmd:individualName></gmd:CI_ResponsibleParty></gmd:contact>\n"
         "<gmd:dateStamp><gco:Date>2009-2-28</gco:Date></gmd:dateStamp>\n"
         "<gmd:identificationInfo><gmd:MD_DataIdentification><gmd:citation><gmd:CI_Citation>"
         "<gmd:title>" + text + "Survey grid" + end + "</gmd:title>"
         "<gmd:date><gmd:CI_Date><gmd:date><gco:Date>2008-5-14</gco:Date></gmd:date></gmd:CI_Date></gmd:date>"
         "<gmd:collectiveTitle>" + text + "North survey" + end + "</gmd:collectiveTitle>"
         "</gmd:CI_Citation></gmd:citation>"
         "<gmd:pointOfContact><gmd:CI_ResponsibleParty><gmd:individualName>" + text + "CORP\\ann" + end +
         "</gmd:individualName></gmd:CI_ResponsibleParty></gmd:pointOfContact>"
         "<gmd:resourceFormat><gmd:MD_Format><gmd:name>" + text + "Quarlex Grid" + end +
         "</gmd:name></gmd:MD_Format></gmd:resourceFormat>"
         "</gmd:MD_DataIdentification></gmd:identificationInfo>\n</gmd:MD_Metadata>\n";
  return out;
}

// Loads the companion, reads the seven properties and sets title, project
// and metadata date; empty (the row skipped) when the load fails.
IUserMetaPtr LoadReadAndSet(benchmark::State &state, const std::u16string &file, int round) {
  IUserMetaPtr meta = IUserMeta::Create(0, file);
  if (!meta) {
    state.SkipWithError("load failed");
    return meta;
  }
  benchmark::DoNotOptimize(meta->strTitle().size() + meta->strFormat().size() + meta->strProject().size() +
                           meta->strDataCreator().size() + meta->strMetaCreator().size());
  benchmark::DoNotOptimize(meta->dDataCreated() + meta->dMetaCreated());
  meta->strTitle = u"Survey grid " + wsFromLong_GS(round);
  meta->strProject = u"North survey, second pass";
  meta->dMetaCreated = dMakeDate_GS(2010, 3, 1);
  return meta;
}

void BM_Round(benchmark::State &state) {
  const std::u16string file = wsFromUTF8_GS(g_file.c_str());
  int round = 0;
  for (auto _ : state) {
    IUserMetaPtr meta = LoadReadAndSet(state, file, ++round);
    if (!meta) break;
    auto *impl = static_cast<UserMeta *>(meta.get());
    if (impl->SaveZov() != 0 || impl->SaveIso() != 0) {
      state.SkipWithError("save failed");
      break;
    }
    std::string text = xbind::DocumentText(impl->GetDocument(), false);
    benchmark::DoNotOptimize(text.data());
  }
  ClearErr_AP(g_ap);
}

void BM_RoundFile(benchmark::State &state) {
  const std::u16string file = wsFromUTF8_GS(g_file.c_str()), output = wsFromUTF8_GS(g_output.c_str());
  int round = 0;
  for (auto _ : state) {
    IUserMetaPtr meta = LoadReadAndSet(state, file, ++round);
    if (!meta) break;
    if (meta->SaveFile(output, true) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  ClearErr_AP(g_ap);
}

double g_lxml = -1, g_lxmlCpu = -1;
bool g_lxmlRan = false;

void RunLxml() {
  g_lxmlRan = true;
  const char *script = R"(
import sys, time, statistics
from lxml import etree
G = 'http://www.isotc211.org/2005/gmd'; C = 'http://www.isotc211.org/2005/gco'
Z = 'http://www.quarlex.example/schema/zov'
ns = {'gmd': G, 'gco': C, 'zov': Z}
ident = 'gmd:identificationInfo/gmd:MD_DataIdentification/'
cit = ident + 'gmd:citation/gmd:CI_Citation/'
paths = [cit + 'gmd:title/gco:CharacterString', ident + 'gmd:resourceFormat/gmd:MD_Format/gmd:name/gco:CharacterString',
         cit + 'gmd:collectiveTitle/gco:CharacterString',
         ident + 'gmd:pointOfContact/gmd:CI_ResponsibleParty/gmd:individualName/gco:CharacterString',
         cit + 'gmd:date/gmd:CI_Date/gmd:date/gco:Date',
         'gmd:contact/gmd:CI_ResponsibleParty/gmd:individualName/gco:CharacterString', 'gmd:dateStamp/gco:Date']
xpaths = [etree.XPath(p, namespaces=ns) for p in paths]
block = [etree.XPath('zov:quarlex/zov:dataset/zov:' + n, namespaces=ns)
         for n in ('title', 'project_name', 'metadata_creation_date')]
def one(i):
    root = etree.parse(sys.argv[1]).getroot()
    values = [x(root)[0].text for x in xpaths]
    xpaths[0](root)[0].text = 'Survey grid %d' % i
    xpaths[2](root)[0].text = 'North survey, second pass'
    xpaths[6](root)[0].text = '2010-3-1'
    block[0](root)[0].text = 'Survey grid %d' % i
    block[1](root)[0].text = 'North survey, second pass'
    block[2](root)[0].text = '2010-03-01'
    return etree.tostring(root, encoding='UTF-8')
one(0)
walls, cpus = [], []
for r in range(5):
    w0, c0 = time.perf_counter(), time.process_time()
    for i in range(200):
        one(i)
    walls.append((time.perf_counter() - w0) / 200)
    cpus.append((time.process_time() - c0) / 200)
print(statistics.median(walls), statistics.median(cpus))
)";
  std::string output;
  bool ok = RunProgram({"/usr/bin/python3", "-c", script, g_file}, {"PATH=/usr/bin:/bin"}, &output);
  if (!ok || std::sscanf(output.c_str(), "%lf %lf", &g_lxml, &g_lxmlCpu) != 2) g_lxml = -1;
}

void BM_Lxml(benchmark::State &state) {
  if (!g_lxmlRan) RunLxml();
  if (g_lxml < 0) {
    state.SkipWithError("python3-lxml not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(g_lxml);
  state.counters["cpu_us"] = g_lxmlCpu * 1e6;
}

// ------------------------------------------------------------------ lineage
// N lineage records of 5 parameters and 2 MAP sources each, made once (they
// are the running scripts' input, not part of the work): each row writes
// them as ISO process steps and own-block processes into a new document,
// serialises it, reads it back as user metadata and counts the steps of
// both kinds.  lxml builds, serialises, parses and counts the same tree.
std::vector<std::unique_ptr<StackLineage>> g_records;

void MakeRecords(int count) {
  while (static_cast<int>(g_records.size()) < count) {
    int i = static_cast<int>(g_records.size());
    auto record = std::make_unique<StackLineage>(u"step_" + wsFromLong_GS(i) + u".gx");
    record->wsDescription = u"Gridding pass";
    record->wsUser = u"CORP\\ann";
    record->wsVersion = u"9.1";
    record->dDate = dMakeDate_GS(2008, 5, 14);
    record->dTime = 9.5;
    for (int p = 0; p < 5; ++p) record->mapParameters[u"P" + wsFromLong_GS(p)] = {wsFromLong_GS(i * 5 + p), p % 3};
    record->mapSources[u"data/map_" + wsFromLong_GS(i) + u"_a.map"] = 0;
    record->mapSources[u"data/map_" + wsFromLong_GS(i) + u"_b.map"] = 0;
    g_records.push_back(std::move(record));
  }
}

void BM_Lineage(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  MakeRecords(count);
  const double faults = MinorFaults();
  for (auto _ : state) {
    IUserMetaPtr meta = IUserMeta::Create();
    auto *impl = static_cast<UserMeta *>(meta.get());
    for (int i = 0; i < count; ++i) {
      if (impl->SaveISOLineage(*g_records[i]) != 0 || impl->SaveZovLineage(*g_records[i]) != 0) {
        state.SkipWithError("lineage failed");
        return;
      }
    }
    std::string text = xbind::DocumentText(impl->GetDocument(), false);
    IUserMetaPtr back = IUserMeta::Create(1, wsFromUTF8_GS(text.c_str()));
    if (!back) {
      state.SkipWithError("load failed");
      return;
    }
    auto *read = static_cast<UserMeta *>(back.get());
    metadataEntity::gmd::CMD_Metadata_Type root(read->GetDocument());
    int steps = root.GetDataQualityInfo().GetDQ_DataQuality().GetLineage().GetLI_Lineage().GetProcessStepCount();
    zovmeta::zov::CLineage_Type lineage;
    int processes = read->GetZovLineage(lineage) ? lineage.GetProcessCount() : 0;
    if (steps != count || processes != count) {
      state.SkipWithError("count differs");
      return;
    }
  }
  state.counters["faults"] = (MinorFaults() - faults) / static_cast<double>(state.iterations());
  ClearErr_AP(g_ap);
}

// lxml's medians in elapsed and in processor time, for N = 10^3 and 10^4.
double g_lineageLxml[2] = {-1, -1}, g_lineageLxmlCpu[2] = {-1, -1}, g_lineageLxmlFaults[2] = {-1, -1};

void RunLineageLxml() {
  const char *script = R"(
import sys, time, statistics
from lxml import etree
G = 'http://www.isotc211.org/2005/gmd'; C = 'http://www.isotc211.org/2005/gco'
Z = 'http://www.quarlex.example/schema/zov'; X = 'http://www.w3.org/1999/xlink'
NS = {'gmd': G, 'gco': C, 'zov': Z, 'xlink': X}
def q(ns, name): return '{%s}%s' % (ns, name)
def one(n):
    root = etree.Element(q(G, 'MD_Metadata'), nsmap=NS)
    lineage = etree.SubElement(etree.SubElement(etree.SubElement(root, q(Z, 'quarlex')), q(Z, 'dataset')), q(Z, 'lineage'))
    steps = etree.SubElement(etree.SubElement(etree.SubElement(etree.SubElement(root, q(G, 'dataQualityInfo')),
        q(G, 'DQ_DataQuality')), q(G, 'lineage')), q(G, 'LI_Lineage'))
    for i in range(n):
        name = 'step_%d.gx' % i
        params = [('P%d' % p, str(i * 5 + p), ('string', 'double', 'integer')[p % 3]) for p in range(5)]
        sources = ['data/map_%d_a.map' % i, 'data/map_%d_b.map' % i]
        step = etree.SubElement(steps, q(G, 'processStep'), {q(X, 'type'): 'Quarlex Process', q(X, 'title'): name})
        body = etree.SubElement(step, q(G, 'LI_ProcessStep'))
        etree.SubElement(etree.SubElement(body, q(G, 'description')), q(C, 'CharacterString')).text = 'Gridding pass'
        etree.SubElement(etree.SubElement(body, q(G, 'dateTime')), q(C, 'DateTime')).text = '2008-05-14T09:30:00'
        etree.SubElement(etree.SubElement(etree.SubElement(etree.SubElement(body, q(G, 'processor')),
            q(G, 'CI_ResponsibleParty')), q(G, 'individualName')), q(C, 'CharacterString')).text = 'CORP\\ann'
        for key, value, kind in params:
            etree.SubElement(etree.SubElement(body, q(G, 'source'), {q(X, 'type'): 'Data Parameter',
                q(X, 'role'): key, q(X, 'title'): value}), q(G, 'LI_Source'))
        for source in sources:
            etree.SubElement(etree.SubElement(body, q(G, 'source'), {q(X, 'type'): 'Data Source',
                q(X, 'role'): 'MAP', q(X, 'title'): source}), q(G, 'LI_Source'))
        process = etree.SubElement(lineage, q(Z, 'process'), {'name': name, 'description': 'Gridding pass',
            'user': 'CORP\\ann', 'version': '9.1', 'date': '2008-05-14', 'time': '09:30:00'})
        for key, value, kind in params:
            etree.SubElement(process, q(Z, 'parameter'), {'name': key, 'value': value, 'type': kind})
        for source in sources:
            etree.SubElement(process, q(Z, 'source'), {'name': source, 'type': 'MAP'})
    text = etree.tostring(root, encoding='UTF-8')
    back = etree.fromstring(text)
    steps = back.findall('gmd:dataQualityInfo/gmd:DQ_DataQuality/gmd:lineage/gmd:LI_Lineage/gmd:processStep', NS)
    processes = back.findall('zov:quarlex/zov:dataset/zov:lineage/zov:process', NS)
    assert len(steps) == n and len(processes) == n
import resource
def faults(): return resource.getrusage(resource.RUSAGE_SELF).ru_minflt
out = []
for n in (1000, 10000):
    one(n)
    walls, cpus, touched = [], [], []
    for r in range(5):
        f0, w0, c0 = faults(), time.perf_counter(), time.process_time()
        one(n)
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
        touched.append(faults() - f0)
    out += [statistics.median(walls), statistics.median(cpus), statistics.median(touched)]
print(*out)
)";
  std::string output;
  bool ok = RunProgram({"/usr/bin/python3", "-c", script}, {"PATH=/usr/bin:/bin"}, &output);
  if (!ok || std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf %lf", &g_lineageLxml[0], &g_lineageLxmlCpu[0],
                         &g_lineageLxmlFaults[0], &g_lineageLxml[1], &g_lineageLxmlCpu[1],
                         &g_lineageLxmlFaults[1]) != 6)
    g_lineageLxml[0] = g_lineageLxml[1] = -1;
}

void BM_LineageLxml(benchmark::State &state) {
  if (g_lineageLxml[0] < 0) RunLineageLxml();
  const int row = state.range(0) == 1000 ? 0 : 1;
  double seconds = g_lineageLxml[row];
  if (seconds < 0) {
    state.SkipWithError("python3-lxml not run");
    for (auto _ : state) {
    }
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
  state.counters["cpu_ms"] = g_lineageLxmlCpu[row] * 1e3;
  state.counters["faults"] = g_lineageLxmlFaults[row];
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("usermeta bench", "1");
  g_folder = std::filesystem::temp_directory_path() / ("usermeta_bench_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(g_folder);
  g_file = g_folder + "/companion.grd.xml";
  g_output = g_folder + "/saved.grd.xml";
  std::ofstream(g_file, std::ios::binary) << Companion();
  std::fprintf(stderr, "companion: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(g_file)));
  benchmark::RegisterBenchmark("usermeta/round", BM_Round)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("usermeta/round+file", BM_RoundFile)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("lxml/round", BM_Lxml)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("usermeta/lineage", BM_Lineage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("lxml/lineage", BM_LineageLxml)
      ->Arg(1000)
      ->Arg(10000)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void BenchTearDown() {
  // Newest first, as the scripts' records leave the thread's stack.
  while (!g_records.empty()) g_records.pop_back();
  std::filesystem::remove_all(g_folder);
  ReleaseSharedAP(g_ap);
}
