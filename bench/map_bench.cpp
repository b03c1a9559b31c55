// Map documents: a new map with its font and pattern tables, 1000
// snapshots and 200 packed files of 64 KiB is created and closed, then
// reopened read-only and closed; libgsf writes the same storage tree with
// the same stream bytes (taken from our file) and reads it back (every root
// stream read whole, the packed files listed) in the same run.  A new map
// also writes its user-metadata companion (name.map.xml), so the peer writes
// the same companion bytes beside its file.
//
// The libgsf row is a floor, not an equal-work peer: libgsf writes stream
// bytes that are already finished (our snapshot list, tables and companion
// encoded once, before the timing) and reads them back without decoding
// them, where our round encodes and decodes every record.  It bounds what
// the same storage tree costs to put on disk and take back.
//
// Our commit makes the file durable: the transaction layer under the
// storage syncs the file at each commit, and the companion is synced before
// it is renamed into place.  libgsf does not sync, so "map/ours" is measured
// as it is (its I/O is not the floor's), and "map/ours_nosync" with every
// file sync answered at once through the portability layer's
// file-operations seam: the only row whose I/O equals the floor's.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "map/map.h"
#include "port/port_seam.h"
#include "sbf/sbf.h"
#include "vv/vv.h"

namespace {

constexpr int kSnapshots = 1000, kPacked = 200;
constexpr int32_t kPackedSize = 64 * 1024;
const char *const kRootStreams[] = {"INFO", "MAP", "REG", "META", "Snapshots"};

AP *g_ap = nullptr;
std::string g_folder;
std::vector<uint8_t> g_packed(kPackedSize);

std::string PackedName(int i) { return "file" + std::to_string(i) + ".grd"; }

double KernelSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) * 1e-6;
}

// Reports the kernel's share of each round (system CPU ms per iteration),
// where both sides pay for the file cache's copy and the unlinks.
struct KernelShare {
  benchmark::State &state;
  double start = KernelSeconds();
  ~KernelShare() {
    const auto rounds = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["sys_ms"] = benchmark::Counter((KernelSeconds() - start) * 1e3 / rounds);
  }
};

// Ours: create, fill, close; reopen read-only, close.
bool OurRound(const std::string &name) {
  std::filesystem::remove(name + ".map");
  std::filesystem::remove(name + ".map.xml");
  MAP *map = hCreat_MAP(g_ap, name.c_str(), 1);
  if (!map) return false;
  const double rect[4] = {0, 0, 100, 100};
  bool ok = true;
  for (int i = 0; i < kSnapshots && ok; ++i)
    ok = sAddSnapshot_MAP(map, ("grid" + std::to_string(i) + ".grd").c_str(), "view", rect) == 0;
  for (int i = 0; i < kPacked && ok; ++i) {
    IBF *bf = hCreatStrm_SBF(map->packed, PackedName(i).c_str(), 1);
    ok = bf && bf->sWrite(g_packed.data(), kPackedSize) == 0;
    if (bf) bf->Destroy();
  }
  Destr_MAP(map);
  if (!ok) return false;
  map = hCreat_MAP(g_ap, (name + ".map").c_str(), 0);
  if (!map) return false;
  ok = map->packedCount == kPacked && Len_VV(map->snapshots) == kSnapshots;
  Destr_MAP(map);
  ClearErr_AP(g_ap);
  return ok;
}

void BM_MapOurs(benchmark::State &state) {
  const std::string name = g_folder + "/ours";
  KernelShare share{state};
  for (auto _ : state)
    if (!OurRound(name)) state.SkipWithError("map round failed");
}

int NoSync(int) { return 0; }

void BM_MapOursNoSync(benchmark::State &state) {
  port::FileOps ops = port::RealFileOps();
  ops.fsync = NoSync;
  ops.fdatasync = NoSync;
  const port::FileOps *before = port::SetFileOps(&ops);
  BM_MapOurs(state);
  port::SetFileOps(before);
}

std::string FileBytes(const std::string &path) {
  std::string bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

// The root streams of our file, for the peer to write.
std::vector<std::string> RootStreamBytes() {
  std::vector<std::string> out;
  SBF *sbf = hCreat_SBF(g_ap, (g_folder + "/ours.map").c_str(), 0, 0);
  for (const char *name : kRootStreams) {
    std::string bytes;
    if (IBF *bf = sbf ? hCreatStrm_SBF(sbf, name, 0) : nullptr) {
      char chunk[65536];
      int32_t n;
      while ((n = bf->lRead(chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(n));
      bf->Destroy();
    }
    out.push_back(bytes);
  }
  if (sbf) Destr_SBF(sbf);
  return out;
}

void BM_MapLibgsf(benchmark::State &state) {
  const std::string path = g_folder + "/gsf.map";
  if (!OurRound(g_folder + "/ours")) state.SkipWithError("no map to copy");
  const std::vector<std::string> streams = RootStreamBytes();
  const std::string companion = FileBytes(g_folder + "/ours.map.xml");
  if (companion.empty()) state.SkipWithError("no companion to copy");
  KernelShare share{state};
  for (auto _ : state) {
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".xml");
    if (FILE *f = std::fopen((path + ".xml").c_str(), "wb")) {
      if (std::fwrite(companion.data(), 1, companion.size(), f) != companion.size()) state.SkipWithError("companion failed");
      std::fclose(f);
    }
    {
      GsfOutput *out = gsf_output_stdio_new(path.c_str(), nullptr);
      GsfOutfile *ole = gsf_outfile_msole_new(out);
      g_object_unref(out);
      for (size_t i = 0; i < streams.size(); ++i) {
        GsfOutput *child = gsf_outfile_new_child(ole, kRootStreams[i], FALSE);
        gsf_output_write(child, streams[i].size(), reinterpret_cast<const guint8 *>(streams[i].data()));
        gsf_output_close(child);
        g_object_unref(child);
      }
      for (const char *storage : {"VIEWS", "EmbededFiles"}) {
        GsfOutput *dir = gsf_outfile_new_child(ole, storage, TRUE);
        gsf_output_close(dir);
        g_object_unref(dir);
      }
      GsfOutfile *packed = GSF_OUTFILE(gsf_outfile_new_child(ole, "PackedFiles", TRUE));
      for (int i = 0; i < kPacked; ++i) {
        GsfOutput *child = gsf_outfile_new_child(packed, PackedName(i).c_str(), FALSE);
        gsf_output_write(child, kPackedSize, g_packed.data());
        gsf_output_close(child);
        g_object_unref(child);
      }
      gsf_output_close(GSF_OUTPUT(packed));
      g_object_unref(packed);
      if (!gsf_output_close(GSF_OUTPUT(ole))) state.SkipWithError("close failed");
      g_object_unref(ole);
    }
    {
      GsfInput *in = gsf_input_stdio_new(path.c_str(), nullptr);
      GsfInfile *ole = gsf_infile_msole_new(in, nullptr);
      g_object_unref(in);
      if (!ole) {
        state.SkipWithError("reopen failed");
        break;
      }
      for (size_t i = 0; i < streams.size(); ++i) {
        GsfInput *child = gsf_infile_child_by_name(ole, kRootStreams[i]);
        const auto size = static_cast<size_t>(gsf_input_size(child));
        std::vector<guint8> bytes(size);
        if (!child || (size && !gsf_input_read(child, size, bytes.data()))) state.SkipWithError("read failed");
        if (child) g_object_unref(child);
      }
      GsfInput *packed = gsf_infile_child_by_name(ole, "PackedFiles");
      int count = 0;
      for (int i = 0; packed && i < gsf_infile_num_children(GSF_INFILE(packed)); ++i)
        if (gsf_infile_name_by_index(GSF_INFILE(packed), i)) ++count;
      if (count != kPacked) state.SkipWithError("listing failed");
      if (packed) g_object_unref(packed);
      g_object_unref(ole);
    }
  }
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("map bench", "1");
  g_folder = (std::filesystem::temp_directory_path() / ("map_bench_" + std::to_string(std::random_device{}()))).string();
  std::filesystem::create_directories(g_folder);
  for (int32_t i = 0; i < kPackedSize; ++i) g_packed[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);
  benchmark::RegisterBenchmark("map/ours", BM_MapOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("map/ours_nosync", BM_MapOursNoSync)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("map/libgsf_floor", BM_MapLibgsf)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BenchTearDown() {
  std::filesystem::remove_all(g_folder);
  ReleaseSharedAP(g_ap);
}
