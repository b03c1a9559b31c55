// The symbol resources of a map, read from their streams and loaded from
// their text files, beside the ceilings no format reader can beat: fread
// of the same stream bytes, and a std::from_chars tokenisation (lines split
// at blanks, commas and tabs, every token parsed as a number) of the same
// text.  The data: a "GFN" stream of 16 fonts of 200 characters and their
// 16 ".gfn" files, and "LPT" and "PAT" streams of 2000 patterns with their
// ".lpt" and ".pat" files.  All files lie in a folder of their own and are
// in the page cache after the first repetition; every row is warm.  The
// peers do less than a reader (no record is built, checked or stored), so
// their rows are named ceilings (of throughput; of time, floors): a bound
// on our rows, not equal work.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "gfn/gfn.h"
#include "lpt/lpt.h"
#include "pat/pat.h"
#include "pat/pat_local.h"

namespace {

constexpr int kFonts = 16;
constexpr int kChars = 200;
constexpr int kPatterns = 2000;

AP *g_ap = nullptr;
std::string g_folder;
std::string g_lptText, g_patText, g_lptStream, g_patStream, g_gfnStream;
std::vector<std::string> g_gfnText;

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void Write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

template <typename Serial>
void WriteStream(const std::string &path, Serial serial) {
  IBF *out = IBF::ipCreateFile(g_ap, path.c_str(), 1);
  if (!out || serial(out) != 0) Fail(path.c_str());
  out->Destroy();
}

// The ceiling of a stream: its bytes by fread.
size_t Fread(const std::string &path, std::vector<char> *buffer) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) Fail("fopen");
  const size_t n = std::fread(buffer->data(), 1, buffer->size(), file);
  std::fclose(file);
  return n;
}

// The ceiling of a text: read, split into lines and tokens, every token
// parsed by std::from_chars.
double Tokenise(const std::string &path, std::vector<char> *buffer) {
  const size_t n = Fread(path, buffer);
  const char *p = buffer->data(), *end = p + n;
  double sum = 0;
  while (p < end) {
    const char *eol = p;
    while (eol < end && *eol != '\n') ++eol;
    const char *cut = p;
    while (cut < eol && *cut != '/') ++cut;  // comments
    while (p < cut) {
      while (p < cut && (*p == ' ' || *p == ',' || *p == '\t')) ++p;
      const char *token = p;
      while (p < cut && *p != ' ' && *p != ',' && *p != '\t') ++p;
      double v = 0;
      if (token < p && std::from_chars(token, p, v).ec == std::errc()) sum += v;
    }
    p = eol + 1;
  }
  return sum;
}

size_t FileSize(const std::string &path) { return static_cast<size_t>(std::filesystem::file_size(path)); }

void ReadStream(benchmark::State &state, const std::string &path, void (*read)(IBF *)) {
  for (auto _ : state) {
    IBF *in = IBF::ipCreate(path.c_str(), 0);  // buffered, as map streams are read
    if (!in) Fail("open");
    read(in);
    in->Destroy();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(path)));
}

void FreadStream(benchmark::State &state, const std::string &path) {
  std::vector<char> buffer(FileSize(path));
  for (auto _ : state) benchmark::DoNotOptimize(Fread(path, &buffer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void TokeniseText(benchmark::State &state, const std::vector<std::string> &paths) {
  size_t bytes = 0, largest = 0;
  for (const std::string &p : paths) bytes += FileSize(p), largest = std::max(largest, FileSize(p));
  std::vector<char> buffer(largest);
  for (auto _ : state)
    for (const std::string &p : paths) benchmark::DoNotOptimize(Tokenise(p, &buffer));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

std::string Path(const std::string &name) { return g_folder + "/" + name; }

std::vector<std::string> FontPaths() {
  std::vector<std::string> paths;
  for (int f = 0; f < kFonts; ++f) paths.push_back(Path("font" + std::to_string(f) + ".gfn"));
  return paths;
}

void BM_GfnStream(benchmark::State &state) {
  ReadStream(state, Path("fonts.stream"), [](IBF *in) {
    GFN *gfn = hCreatS_GFN(in);
    if (!gfn) Fail("GFN stream");
    Destr_GFN(gfn);
  });
}
void BM_GfnStreamFreadCeiling(benchmark::State &state) { FreadStream(state, Path("fonts.stream")); }
void BM_LptStream(benchmark::State &state) {
  ReadStream(state, Path("lines.stream"), [](IBF *in) {
    LPT *lpt = hCreatS_LPT(in);
    if (!lpt) Fail("LPT stream");
    Destr_LPT(lpt);
  });
}
void BM_LptStreamFreadCeiling(benchmark::State &state) { FreadStream(state, Path("lines.stream")); }
void BM_PatStream(benchmark::State &state) {
  ReadStream(state, Path("fills.stream"), [](IBF *in) {
    PAT *pat = hCreatS_PAT(g_ap, in);
    if (!pat) Fail("PAT stream");
    Destr_PAT(pat);
  });
}
void BM_PatStreamFreadCeiling(benchmark::State &state) { FreadStream(state, Path("fills.stream")); }

void BM_GfnFiles(benchmark::State &state) {
  const std::vector<std::string> paths = FontPaths();
  for (auto _ : state) {
    GFN *gfn = hCreatGFN(g_ap);
    int32_t slot = -1;
    for (const std::string &p : paths)
      if (sLoadGFN(gfn, "font", p.c_str(), &slot) != 0) Fail("GFN file");
    Destr_GFN(gfn);
  }
  size_t bytes = 0;
  for (const std::string &p : paths) bytes += FileSize(p);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
void BM_GfnFilesFromCharsCeiling(benchmark::State &state) { TokeniseText(state, FontPaths()); }
void BM_LptFile(benchmark::State &state) {
  for (auto _ : state) {
    LPT *lpt = hCreatLPT(g_ap);
    if (sReadFileLPT(lpt, Path("lines.lpt").c_str()) != 0) Fail("LPT file");
    Destr_LPT(lpt);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(Path("lines.lpt"))));
}
void BM_LptFileFromCharsCeiling(benchmark::State &state) { TokeniseText(state, {Path("lines.lpt")}); }
void BM_PatFile(benchmark::State &state) {
  for (auto _ : state) {
    PAT *pat = hCreatPAT(g_ap);
    if (sLoad_PAT(pat, Path("fills.pat").c_str()) != 0) Fail("PAT file");
    Destr_PAT(pat);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(Path("fills.pat"))));
}
void BM_PatFileFromCharsCeiling(benchmark::State &state) { TokeniseText(state, {Path("fills.pat")}); }

#define ROW(f) BENCHMARK(f)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)
ROW(BM_GfnStream);
ROW(BM_GfnStreamFreadCeiling);
ROW(BM_LptStream);
ROW(BM_LptStreamFreadCeiling);
ROW(BM_PatStream);
ROW(BM_PatStreamFreadCeiling);
ROW(BM_GfnFiles);
ROW(BM_GfnFilesFromCharsCeiling);
ROW(BM_LptFile);
ROW(BM_LptFileFromCharsCeiling);
ROW(BM_PatFile);
ROW(BM_PatFileFromCharsCeiling);

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("symbols bench", "1");
  std::string pattern = (std::filesystem::temp_directory_path() / "symbols_bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) Fail("mkdtemp");
  g_folder = pattern;
  std::mt19937 random(2048);
  std::uniform_int_distribution<int> coordinate(-100, 2000), small(1, 99);

  std::string text = "-1 1 Bench\n";
  for (int p = 0; p < kPatterns; ++p) {
    text.append("-2 ").append(std::to_string(100 + p)).append(" dash").append(std::to_string(p)).append(" 6");
    for (int v = 0; v < 6; ++v) text.append(" ").append(std::to_string(v % 2 ? -small(random) : small(random))).append(".25");
    text += "\n";
  }
  Write(Path("lines.lpt"), text);
  text = "CLASS 1 Bench\n";
  for (int p = 0; p < kPatterns; ++p) {
    text.append("PAT ").append(std::to_string(p)).append(" fill").append(std::to_string(p)).append("\nANG 45\nSTY 2\n");
    for (int v = 0; v < 8; ++v)
      text.append(std::to_string(coordinate(random))).append(" ").append(std::to_string(coordinate(random))).append("\n");
  }
  Write(Path("fills.pat"), text);
  for (const std::string &path : FontPaths()) {
    text = "2048 2048 30000 31000 400 1 / Bench\n";
    for (int c = 1; c <= kChars; ++c) {
      text += std::to_string(c);
      for (int v = 0; v < 20; ++v) {
        if (v == 10) {
          text += " 30000 30000";  // a pen-up
          continue;
        }
        text.append(" ").append(std::to_string(coordinate(random)));
        text.append(" ").append(std::to_string(coordinate(random)));
      }
      text += " 31000 31000\n";
    }
    Write(path, text);
  }

  LPT *lpt = hCreatLPT(g_ap);
  if (sReadFileLPT(lpt, Path("lines.lpt").c_str()) != 0) Fail("LPT setup");
  WriteStream(Path("lines.stream"), [&](IBF *out) { return sSerial_LPT(lpt, out); });
  Destr_LPT(lpt);
  PAT *pat = hCreatPAT(g_ap);
  if (sLoad_PAT(pat, Path("fills.pat").c_str()) != 0) Fail("PAT setup");
  WriteStream(Path("fills.stream"), [&](IBF *out) { return sSerial_PAT(pat, out); });
  Destr_PAT(pat);
  GFN *gfn = hCreatGFN(g_ap);
  int32_t slot = -1;
  for (const std::string &p : FontPaths())
    if (sLoadGFN(gfn, "font", p.c_str(), &slot) != 0) Fail("GFN setup");
  WriteStream(Path("fonts.stream"), [&](IBF *out) { return sSerial_GFN(gfn, out); });
  Destr_GFN(gfn);
}

void BenchTearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
  ReleaseSharedAP(g_ap);
}
