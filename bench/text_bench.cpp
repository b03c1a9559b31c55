// The text reader against getline(3) and the text writer against stdio, in
// the same run: every line of a 100 MB text of CR LF lines of 20 to 120
// bytes is read; the same lines are written.  Both sides use 4096/8192-byte
// buffers of their own choosing and the same file system.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ra/ra.h"
#include "wa/wa.h"

namespace {

// 100 MiB (104857600 bytes); Source stops at the first line that reaches it, so the file can run
// up to one line over, while throughput always counts exactly this figure.
constexpr int64_t kTextSize = 100 << 20;

AP *g_ap = nullptr;
std::string g_folder;
std::vector<std::string> g_lines;

std::string FilePath(const char *name) { return g_folder + "/" + name; }

// Built once, on the first call, through a function-local static; later calls return the same
// path. It needs BenchSetUp to have filled g_lines, since each line is picked by index modulo its
// size.
const std::string &Source() {
  static std::string path = [] {
    std::string p = FilePath("text.txt");
    std::FILE *out = std::fopen(p.c_str(), "wb");
    int64_t written = 0;
    for (int i = 0; written < kTextSize; ++i) {
      const std::string &line = g_lines[static_cast<size_t>(i) % g_lines.size()];
      std::fwrite(line.data(), 1, line.size(), out);
      std::fwrite("\r\n", 1, 2, out);
      written += static_cast<int64_t>(line.size()) + 2;
    }
    std::fclose(out);
    return p;
  }();
  return path;
}

void BM_ReadLinesRA(benchmark::State &state) {
  const std::string &path = Source();
  // The longest line is 120 bytes plus CR LF, so 1024 bytes always holds one.
  char line[1024];
  for (auto _ : state) {
    RA *reader = hCreat_RA(g_ap, path.c_str());
    int64_t lines = 0;
    while (sGets_RA(reader, line, sizeof line) == 0) ++lines;
    Destr_RA(reader);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextSize);
}

void BM_ReadLinesGetline(benchmark::State &state) {
  const std::string &path = Source();
  // getline grows this buffer itself and keeps it across iterations; it is freed once, after the
  // loop.
  char *line = nullptr;
  size_t capacity = 0;
  for (auto _ : state) {
    std::FILE *in = std::fopen(path.c_str(), "rb");
    int64_t lines = 0;
    ssize_t n;
    // The same work as the reader: the line end taken off.
    while ((n = getline(&line, &capacity, in)) >= 0) {
      while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
      ++lines;
    }
    std::fclose(in);
    benchmark::DoNotOptimize(lines);
  }
  std::free(line);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTextSize);
}

// The write rows move 32 MiB per iteration, a third of the read size.
constexpr int64_t kWriteSize = 32 << 20;

void BM_WriteLinesWA(benchmark::State &state) {
  std::string path = FilePath("out_wa.txt");
  // Taken from Arg(1) and Arg(0) at registration, so the writer row runs once per value.
  const auto encoding = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    WA *writer = hCreat_WA(g_ap, path.c_str(), 0, encoding);
    int64_t written = 0;
    for (size_t i = 0; written < kWriteSize; ++i) {
      const std::string &line = g_lines[i % g_lines.size()];
      Putslf_WA(writer, line.c_str());
      // Counts each line plus two bytes, as the stdio row counts its CR LF, so both rows stop at
      // the same line.
      written += static_cast<int64_t>(line.size()) + 2;
    }
    Destr_WA(writer);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteSize);
}

void BM_WriteLinesStdio(benchmark::State &state) {
  std::string path = FilePath("out_stdio.txt");
  for (auto _ : state) {
    std::FILE *out = std::fopen(path.c_str(), "wb");
    int64_t written = 0;
    for (size_t i = 0; written < kWriteSize; ++i) {
      const std::string &line = g_lines[i % g_lines.size()];
      std::fputs(line.c_str(), out);
      std::fputs("\r\n", out);
      written += static_cast<int64_t>(line.size()) + 2;
    }
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWriteSize);
}

}  // namespace

BENCHMARK(BM_ReadLinesRA)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLinesGetline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLinesWA)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLinesStdio)->Unit(benchmark::kMillisecond);

void BenchSetUp() {
  std::string base = std::filesystem::temp_directory_path().string() + "/zov-text-bench-XXXXXX";
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("Benchmark", "1");
  // Lengths are 20 + (i * 37) % 101, so they span 20 to 120; i = 3 gives 30 bytes of 'd'.
  for (int i = 0; i < 1000; ++i) g_lines.emplace_back(static_cast<size_t>(20 + (i * 37) % 101), static_cast<char>('a' + i % 26));
}

void BenchTearDown() {
  ReleaseSharedAP(g_ap);
  // Empty when mkdtemp failed in BenchSetUp, so there is nothing to remove.
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
