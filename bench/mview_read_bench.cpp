// Map views, the read half: a map of 50 views of 20 groups of 1000 drawing
// records is written once; each iteration reopens it read-only, opens every
// view, starts every group for reading and reads its records one by one,
// then closes the views and the map.  libgsf reads the same storage tree
// (written once from our file's streams) stream by stream in the same run:
// a floor, not an equal-work peer, since it reads each stream's bytes whole
// and decodes no record.  Reading syncs nothing, so the I/O of both rows is
// the same.
#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "mview_tree.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;
bool g_written = false;

// The map written once for all rows.
const std::string &MapFile() {
  static const std::string file = g_folder + "/ours.map";
  if (!g_written) g_written = mview_tree::WriteMap(g_ap, file);
  return file;
}

void BM_ReadOurs(benchmark::State &state) {
  const std::string &file = MapFile();
  if (!g_written) state.SkipWithError("no map written");
  for (auto _ : state)
    if (!mview_tree::ReadMap(g_ap, file)) state.SkipWithError("view read failed");
}

void BM_ReadLibgsf(benchmark::State &state) {
  const std::string path = g_folder + "/gsf.map";
  mview_tree::Node root;
  const std::string &file = MapFile();
  SBF *sbf = g_written ? hCreat_SBF(g_ap, file.c_str(), 0, 0) : nullptr;
  if (!sbf || !mview_tree::Collect(g_ap, sbf, &root)) state.SkipWithError("no map to copy");
  if (sbf) Destr_SBF(sbf);
  const int64_t expected = mview_tree::TreeBytes(root);
  if (!mview_tree::WriteGsfFile(path, root)) state.SkipWithError("close failed");
  for (auto _ : state) {
    const int64_t read = mview_tree::ReadGsfFile(path);
    if (read < 0) {
      state.SkipWithError("reopen failed");
      break;
    }
    if (read != expected) state.SkipWithError("read back differs");
  }
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("mview read bench", "1");
  g_folder = MakeBenchFolder("mview_read_bench");
  benchmark::RegisterBenchmark("mview_read/ours", BM_ReadOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("mview_read/libgsf_floor", BM_ReadLibgsf)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BenchTearDown() {
  std::filesystem::remove_all(g_folder);
  ReleaseSharedAP(g_ap);
}
