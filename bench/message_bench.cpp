// Message look-up in a small message file (the application's own, 40
// entries): the platform's look-up of an entry and the read of its first
// line, against opening the same file with stdio and scanning its lines for
// the key line, then reading the line after it, in the same run.  Two
// platform rows: the look-up that the message functions make (answered
// from the lines kept with the file's index) and GetErrAP, which hands out
// a text reader (for a small file, on the bytes kept with its index).  Both
// look at the file on every look-up, as the search for it does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap/ap.h"
#include "ap/ap_gerfiles.h"
#include "bench_main.h"
#include "ra/ra.h"

namespace {

constexpr int kEntries = 40;

AP *g_ap = nullptr;
std::string g_folder;

std::string FilePath() { return g_folder + "/ger/msgbench.ger"; }

// The key of the i-th entry, looked up in turn so that every place in the
// file is reached.
std::string Key(int i) {
  std::string key(1, '#');
  key += std::to_string(31000 + (i * 7) % kEntries);
  return key;
}

void BM_MessageLookup_Platform(benchmark::State &state) {
  char line[256];
  int i = 0;
  for (auto _ : state) {
    int16_t level = 0;
    RA *reader = GetErrAP(g_ap, Key(i++).c_str(), -1, &level);
    if (!reader || sGets_RA(reader, line, sizeof line) != 0) {
      state.SkipWithError("entry not found");
      break;
    }
    Destr_RA(reader);
    benchmark::DoNotOptimize(line);
  }
}

void BM_MessageLookup_PlatformText(benchmark::State &state) {
  char line[256];
  int i = 0;
  for (auto _ : state) {
    int16_t level = 0;
    MessageLines_AP entry;
    if (!entry.Find(g_ap, Key(i++).c_str(), -1, &level) || entry.Next(line, sizeof line) != 0) {
      state.SkipWithError("entry not found");
      break;
    }
    benchmark::DoNotOptimize(line);
  }
}

void BM_MessageLookup_StdioScan(benchmark::State &state) {
  const std::string path = FilePath();
  char line[256];
  int i = 0;
  for (auto _ : state) {
    const std::string key = Key(i++);
    std::FILE *file = std::fopen(path.c_str(), "rb");
    bool found = false;
    while (file && std::fgets(line, sizeof line, file)) {
      const size_t n = key.size();
      if (std::strncmp(line, key.c_str(), n) == 0 && (line[n] == ':' || line[n] == '\r' || line[n] == '\n')) {
        found = std::fgets(line, sizeof line, file) != nullptr;
        break;
      }
    }
    if (file) std::fclose(file);
    if (!found) {
      state.SkipWithError("entry not found");
      break;
    }
    benchmark::DoNotOptimize(line);
  }
}

BENCHMARK(BM_MessageLookup_Platform);
BENCHMARK(BM_MessageLookup_PlatformText);
BENCHMARK(BM_MessageLookup_StdioScan);

}  // namespace

void BenchSetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "msgbench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return;
  g_folder = base;
  std::filesystem::create_directories(g_folder + "/ger");
  std::ofstream out(FilePath(), std::ios::binary);
  out << "// Messages of the benchmark.\r\n\r\n";
  for (int i = 0; i < kEntries; ++i)
    out << "#" << 31000 + i << (i % 5 == 0 ? ":10" : "") << "\r\n!The operation " << i
        << " on \"%1\" failed: %2.\r\n!Try again later.\r\n\r\n";
  out.close();
  setenv("QUARLEX", g_folder.c_str(), 1);
  g_ap = hCreateSharedAP("msgbench", "1");
}

void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
