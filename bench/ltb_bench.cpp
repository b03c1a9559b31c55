// Loading a 100,000 x 20 comma-separated table: our lookup table (reading,
// splitting, a word dictionary and the cell grid) against libcsv parsing the
// same file into the same kind of grid of word numbers.
#include <benchmark/benchmark.h>
#include <csv.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ltb/ltb.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;
std::string g_file;
constexpr int kRecords = 100000;
constexpr int kFields = 20;

// Writes a header row F0 to F19, then one row per record with key K<r>. Every fifth column is a
// quoted field holding a comma, and the rest are decimals; r=2, c=5 gives "text, 19", and r=2, c=1
// gives 27.1.
void MakeFile() {
  char pattern[] = "/tmp/ltbbench-XXXXXX";
  // mkdtemp fills in the XXXXXX in place; every later path depends on this folder, so failure
  // aborts.
  if (!mkdtemp(pattern)) std::abort();
  g_folder = pattern;
  g_file = g_folder + "/table.csv";
  FILE *f = std::fopen(g_file.c_str(), "wb");
  for (int c = 0; c < kFields; ++c) std::fprintf(f, "%sF%d", c ? "," : "", c);
  std::fputc('\n', f);
  for (int r = 0; r < kRecords; ++r) {
    std::fprintf(f, "K%d", r);
    for (int c = 1; c < kFields; ++c) {
      if (c % 5 == 0)
        std::fprintf(f, ",\"text, %d\"", (r * 7 + c) % 1000);
      else
        std::fprintf(f, ",%d.%d", (r * 13 + c) % 5000, c);
    }
    std::fputc('\n', f);
  }
  std::fclose(f);
}

void BM_LookupTable(benchmark::State &state) {
  for (auto _ : state) {
    LTB *t = hCreatFromFile_LTB(g_ap, g_file.c_str(), 0, 1, 0, "", nullptr);
    // Under these arguments the header row is not counted, so exactly kRecords records must come
    // back.
    if (!t || lRecords_LTB(t) != kRecords) std::abort();
    Destr_LTB(t);
  }
}
BENCHMARK(BM_LookupTable)->Unit(benchmark::kMillisecond);

// Each distinct field text gets the next number in order of first sight, and cells holds those
// numbers row by row.
struct Peer {
  std::unordered_map<std::string, int32_t> words;
  std::vector<int32_t> cells;
  int32_t Word(const char *text, size_t n) {
    // The size is read before insertion, so the first word gets 0; a repeated word keeps its
    // existing number.
    auto [it, added] = words.try_emplace(std::string(text, n), static_cast<int32_t>(words.size()));
    return it->second;
  }
};

void BM_Libcsv(benchmark::State &state) {
  for (auto _ : state) {
    Peer peer;
    // There are (100000 + 1) * 20 = 2,000,020 cells, header included, so push_back never
    // reallocates while parsing.
    peer.cells.reserve(static_cast<size_t>(kRecords + 1) * kFields);
    struct csv_parser parser;
    if (csv_init(&parser, 0) != 0) std::abort();
    FILE *f = std::fopen(g_file.c_str(), "rb");
    char buffer[65536];
    size_t n;
    auto field = [](void *text, size_t len, void *user) {
      auto *p = static_cast<Peer *>(user);
      // An empty field becomes -1 rather than a word number.
      p->cells.push_back(len ? p->Word(static_cast<const char *>(text), len) : -1);
    };
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      if (csv_parse(&parser, buffer, n, field, nullptr, &peer) != n) std::abort();
    // Hands over any field still pending at the end of input before the parser is freed.
    csv_fini(&parser, field, nullptr, &peer);
    csv_free(&parser);
    std::fclose(f);
    benchmark::DoNotOptimize(peer.cells.data());
  }
}
BENCHMARK(BM_Libcsv)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  MakeFile();
}
void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
