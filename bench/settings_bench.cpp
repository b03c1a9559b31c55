// The application object's settings: reading and setting one listed key,
// and flushing the store to its file, against the same work done plainly in
// the same run (a std::map for the values, write + fsync + rename of the
// same bytes for the file).
//
// The settings live in a user folder of the benchmark's own, made in /tmp
// and removed at the end.
//
// Measured on the release build of a shared, busy machine (CPU time, one
// pinned core, three runs): a get 0.13-0.19 us against the map's
// 0.06-0.10 us, a set 0.22-0.35 us against 0.04-0.05 us (a listed key's
// class and attribute are looked up in the metadata store once and kept
// while the store's names stand: about 2,500 and 4,100 instructions; each
// look-up cost about 12,000), a flush 0.77-0.86 ms against 0.10-0.11 ms for
// writing, syncing and renaming its 5.6 KB (the flush builds and compresses
// the whole store and also keeps ".old").
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "ap/ap.h"
#include "bench_main.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;
std::string g_user;

constexpr const char *kKey = "DRAVIK.PROXY_PORT";

void BM_GetParm(benchmark::State &state) {
  char value[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(sGetParm_AP(g_ap, kKey, value, sizeof value));
    benchmark::DoNotOptimize(value[0]);
  }
}

void BM_SetParm(benchmark::State &state) {
  const char *values[2] = {"3128", "8080"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(sSetParm_AP(g_ap, kKey, values[++i & 1]));
}

// The peer of the two above: one value of a map of as many keys as the
// store lists.
std::map<std::string, std::string> &Map() {
  static std::map<std::string, std::string> map = [] {
    std::map<std::string, std::string> m;
    for (int i = 0; i < 43; ++i) m["DRAVIK.KEY" + std::to_string(i)] = "value " + std::to_string(i);
    m[kKey] = "3128";
    return m;
  }();
  return map;
}

void BM_GetMap(benchmark::State &state) {
  std::map<std::string, std::string> &map = Map();
  char value[64];
  for (auto _ : state) {
    auto it = map.find(kKey);
    std::snprintf(value, sizeof value, "%s", it->second.c_str());
    benchmark::DoNotOptimize(value[0]);
  }
}

void BM_SetMap(benchmark::State &state) {
  std::map<std::string, std::string> &map = Map();
  const char *values[2] = {"3128", "8080"};
  size_t i = 0;
  for (auto _ : state) {
    map[kKey] = values[++i & 1];
    benchmark::DoNotOptimize(map.size());
  }
}

void BM_Flush(benchmark::State &state) {
  const char *values[2] = {"3128", "8080"};
  size_t i = 0;
  for (auto _ : state) {
    sSetParm_AP(g_ap, kKey, values[++i & 1]);
    if (sFlushSettingsMETA_AP(g_ap) != 0) state.SkipWithError("the flush failed");
  }
}

// The peer of the flush: the same bytes written to a temporary file, synced
// and renamed over the file, and the folder synced.
void BM_WriteSyncRename(benchmark::State &state) {
  const std::string folder = g_user + "/plain";
  std::filesystem::create_directories(folder);
  std::ifstream in(g_user + "/ini/zovsettings.meta", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string file = folder + "/settings", temp = file + ".temp";
  for (auto _ : state) {
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0)
      state.SkipWithError("the write failed");
    if (fd >= 0) close(fd);
    std::rename(temp.c_str(), file.c_str());
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK(BM_GetParm);
BENCHMARK(BM_GetMap);
BENCHMARK(BM_SetParm);
BENCHMARK(BM_SetMap);
BENCHMARK(BM_Flush)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteSyncRename)->Unit(benchmark::kMicrosecond);

void BenchSetUp() {
  char pattern[] = "/tmp/zovsettings-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_user = pattern;
  SetEnvOverride_SYS(kOverrideQuarlex2_SYS, g_user.c_str());
  g_ap = hCreateSharedAP("Benchmark", "1");
  // The store and its file exist before the first measurement.
  sSetParm_AP(g_ap, kKey, "3128");
  sFlushSettingsMETA_AP(g_ap);
}

void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  std::filesystem::remove_all(g_user);
}
