// Map views: a new map gets 50 views of 20 groups, each group started
// with its attribute set and given 1000 drawing records through the group
// attribute setters; the map is closed, reopened read-only and every
// group of every view read record by record.  libgsf writes the same
// storage tree with the same stream bytes (taken from our file) and reads
// every stream back whole, in the same run.  The libgsf rows are floors,
// not equal-work peers: libgsf writes bytes that are already finished and
// reads them back without decoding a record, where our rounds encode and
// decode every group, attribute set and drawing record.
//
// The "mview_write" rows time the write half alone: our views written and
// the map closed and committed, against libgsf writing the same tree.
//
// Our storage commit syncs the file; libgsf does not, so "mview/ours" is
// measured as it is (its I/O is not the floor's) and the "_nosync" rows
// with every file sync answered at once through the portability layer's
// file-operations seam: the only rows whose I/O equals the floor's.
#include <benchmark/benchmark.h>
#include <gsf/gsf.h>

#include <filesystem>
#include <string>

#include "bench_main.h"
#include "mview_tree.h"
#include "port/port_seam.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;

bool WriteMap(const std::string &file) { return mview_tree::WriteMap(g_ap, file); }
bool ReadMap(const std::string &file) { return mview_tree::ReadMap(g_ap, file); }

void BM_ViewsOurs(benchmark::State &state) {
  const std::string file = g_folder + "/ours.map";
  for (auto _ : state)
    if (!WriteMap(file) || !ReadMap(file)) state.SkipWithError("view round failed");
}

int NoSync(int) { return 0; }

// Runs a row with every file sync answered at once.
template <typename Row>
void WithoutSync(benchmark::State &state, Row row) {
  port::FileOps ops = port::RealFileOps();
  ops.fsync = NoSync;
  ops.fdatasync = NoSync;
  const port::FileOps *before = port::SetFileOps(&ops);
  row(state);
  port::SetFileOps(before);
}

void BM_ViewsOursNoSync(benchmark::State &state) { WithoutSync(state, BM_ViewsOurs); }

// The write half alone: the views written through the setters, the map
// closed and committed.
void BM_ViewsOursNoSyncWrite(benchmark::State &state) {
  const std::string file = g_folder + "/ours.map";
  WithoutSync(state, [&](benchmark::State &s) {
    for (auto _ : s)
      if (!WriteMap(file)) s.SkipWithError("view write failed");
  });
}

// Our file's tree, to be written by libgsf.
mview_tree::Node OurTree(benchmark::State &state) {
  const std::string ours = g_folder + "/ours.map";
  mview_tree::Node root;
  SBF *sbf = WriteMap(ours) ? hCreat_SBF(g_ap, ours.c_str(), 0, 0) : nullptr;
  if (!sbf || !mview_tree::Collect(g_ap, sbf, &root)) state.SkipWithError("no map to copy");
  if (sbf) Destr_SBF(sbf);
  return root;
}

void BM_ViewsLibgsf(benchmark::State &state) {
  const std::string path = g_folder + "/gsf.map";
  const mview_tree::Node root = OurTree(state);
  const int64_t expected = mview_tree::TreeBytes(root);
  for (auto _ : state) {
    if (!mview_tree::WriteGsfFile(path, root)) state.SkipWithError("close failed");
    const int64_t read = mview_tree::ReadGsfFile(path);
    if (read < 0) {
      state.SkipWithError("reopen failed");
      break;
    }
    if (read != expected) state.SkipWithError("read back differs");
  }
}

// libgsf's write half: the same tree written and closed.
void BM_ViewsLibgsfWrite(benchmark::State &state) {
  const std::string path = g_folder + "/gsf.map";
  const mview_tree::Node root = OurTree(state);
  for (auto _ : state)
    if (!mview_tree::WriteGsfFile(path, root)) state.SkipWithError("close failed");
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("mview bench", "1");
  g_folder = MakeBenchFolder("mview_bench");
  benchmark::RegisterBenchmark("mview/ours", BM_ViewsOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("mview/ours_nosync", BM_ViewsOursNoSync)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("mview/libgsf_floor", BM_ViewsLibgsf)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("mview_write/ours_nosync", BM_ViewsOursNoSyncWrite)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("mview_write/libgsf_floor", BM_ViewsLibgsfWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BenchTearDown() {
  std::filesystem::remove_all(g_folder);
  ReleaseSharedAP(g_ap);
}
