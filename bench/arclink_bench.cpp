// Layer-document links with a 64 MiB layer copy: the link is read from a
// map file (the copy streamed into a temporary layer file beside the map)
// and written again into a new byte file (the copy streamed back out); the
// peer is std::filesystem::copy_file of the same layer bytes twice (layer
// to a first file, that file to a second), in the same run.  Both remove
// what they made in each iteration; "ours_nosync" is ours with file syncs
// answered at once.  The map file is built with the help of
// the tests' independent writers, its layer copy replaced by the 64 MiB
// layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "datalinkd/datalinkd.h"
#include "port/port_seam.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

constexpr int64_t kLayerSize = int64_t{64} << 20;
// Stream and block headers: magic, byte count, stamp, version, 16 bytes.
constexpr size_t kHeader = 32;

AP *g_ap = nullptr;
std::string g_folder, g_map, g_layer;

void Put(std::string *bytes, size_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) (*bytes)[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The answer (hex, one line) of a test writer script to one request.
std::string Writer(const char *script, const std::string &request) {
  const std::string requests = g_folder + "/request.json";
  std::ofstream(requests) << request << "\n";
  std::string out;
  if (!RunProgram({"/usr/bin/python3", std::string(ZOV_TEST_SCRIPTS) + "/" + script, requests}, {}, &out)) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Unhex(const std::string &hex) {
  std::string bytes(hex.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// The map file and the layer file: the link (a snapshot and the name of a
// layer file that is gone) from the tests' independent writers with an
// empty layer copy, that copy then replaced by the 64 MiB layer.
bool MakeFiles() {
  const std::string ipj = Writer(
      "ipj/ipj_stream.py",
      R"({"name": "Pulkovo 1942 / Gauss-Kruger zone 7", "datum": "Pulkovo 1942", "ellipsoid": "Krassowsky 1940",)"
      R"( "radius": 6378245.0, "eccentricity": 0.0818133340169312, "units_name": "m", "units_scale": 1.0,)"
      R"( "proj": "Gauss-Kruger zone 7", "proj_type": 11,)"
      R"( "parameters": [0.0, 39.0, null, null, 1.0, 7500000.0, 0.0, null]})");
  const std::string png = Writer("snpsht/snpsht_stream.py", R"({"png": [2, 2, 5]})");
  const std::string snapshot = Writer("snpsht/snpsht_stream.py",
                                      R"({"snapshot": {"pixels": [2, 2], "extents": [0, 0, 10, 10], "ipj": ")" + ipj +
                                          R"(", "png": ")" + png + "\"}}");
  const std::string link = Writer("snpsht/snpsht_stream.py",
                                  R"({"datalinkd": {"name": "6c696e6b00", "concrete": "626681df518e94488703ab986814fe64",)"
                                  R"( "snapshot": ")" + snapshot +
                                      R"(", "arc": {"name": "676f6e652f726f6164732e6c797200", "layer": ""}}})");
  if (ipj.empty() || png.empty() || snapshot.empty() || link.empty()) return false;
  std::string head = Unhex(link);
  // The stream ends with the second block: its header and the int64 0.
  if (head.size() < 3 * kHeader + 8) return false;
  const size_t block2 = head.size() - kHeader - 8;
  std::string layer(static_cast<size_t>(kLayerSize), '\0');
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<char>((i * 7919 + i / 13) & 0xFF);
  Put(&head, block2 + kHeader, static_cast<uint64_t>(kLayerSize), 8);
  Put(&head, block2 + 4, static_cast<uint64_t>(8 + kLayerSize), 4);
  Put(&head, 4, head.size() - kHeader + static_cast<uint64_t>(kLayerSize), 4);
  std::ofstream map(g_map, std::ios::binary), copy(g_layer, std::ios::binary);
  map << head << layer;
  copy << layer;
  return map.good() && copy.good();
}

void BM_LinkOurs(benchmark::State &state) {
  const std::string written = g_folder + "/written.map";
  for (auto _ : state) {
    IBF *in = IBF::ipCreateFile(g_ap, g_map.c_str(), kReadOnly_BF);
    IDataLinkD *link = in ? IDataLinkD::ipCreate(in, nullptr, "View", "Group") : nullptr;
    IBF *out = link ? IBF::ipCreateFile(g_ap, written.c_str(), kWriteNew_BF) : nullptr;
    // Written again under the name the link now refers to (none: the copy
    // was opened), so only the copy's size is known here.
    const bool ok = out && link->sSerial(out) == 0 && out->xTell() > kLayerSize;
    if (!ok) { APTLS *b = pGetTLS_AP(g_ap); for (int i = 0; b && i < b->errorCount; ++i) std::fprintf(stderr, "%d %s\n", b->errors[i].number, b->errors[i].function); }
    if (out) out->Destroy();
    if (link) link->Destroy();
    if (in) in->Destroy();
    std::filesystem::remove(written);
    // The component-less layer openings leave their records.
    ClearErr_AP(g_ap);
    if (!ok) {
      state.SkipWithError("the link was not read and written again");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * kLayerSize);
}

// The same with every file sync answered at once through the portability
// layer's file-operations seam: the byte files sync what they wrote when
// they close, copy_file does not, so this is the equal-work row.
int NoSync(int) { return 0; }

void BM_LinkOursNoSync(benchmark::State &state) {
  port::FileOps ops = port::RealFileOps();
  ops.fsync = NoSync;
  ops.fdatasync = NoSync;
  const port::FileOps *before = port::SetFileOps(&ops);
  BM_LinkOurs(state);
  port::SetFileOps(before);
}

void BM_LinkCopyFile(benchmark::State &state) {
  const std::string first = g_folder + "/first.lyr", second = g_folder + "/second.lyr";
  for (auto _ : state) {
    const bool ok = std::filesystem::copy_file(g_layer, first) && std::filesystem::copy_file(first, second);
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    if (!ok) {
      state.SkipWithError("copy_file failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * 2 * kLayerSize);
}

}  // namespace

void BenchSetUp() {
  // The installation's tables as the build writes them.
  setenv("QUARLEX2", ZOV_CS_USER_FOLDER, 1);
  g_ap = hCreateSharedAP("arclink bench", "1");
  g_folder = MakeBenchFolder("arclink_bench");
  g_map = g_folder + "/layers.map";
  g_layer = g_folder + "/layer.lyr";
  // The snapshot's picture is opened through the object-type table.
  if (!g_ap || sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()) != 0 ||
      g_folder.empty() || !MakeFiles()) {
    std::fprintf(stderr, "arclink_bench: the map file could not be made\n");
    return;
  }
  benchmark::RegisterBenchmark("arclink/ours", BM_LinkOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("arclink/ours_nosync", BM_LinkOursNoSync)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("arclink/copy_file", BM_LinkCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BenchTearDown() {
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
  if (g_ap) {
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    ReleaseSharedAP(g_ap);
  }
}
