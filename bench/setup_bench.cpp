// The setup program: the time from its start to the main dialog shown, in
// the headless front end (the dialog is then cancelled by the script), next
// to the start of a process that does nothing (a floor, not a peer); and
// the extraction of a 50 MB installer package from the program file next
// to dd's way of copying the same bytes, 8 KiB read and written at a time,
// in this process (the peer), and next to dd itself, whose time includes
// the start of its process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_main.h"
#include "binary_resources.h"
#include "port/port_rawfile.h"
#include "setup_text.h"

extern char **environ;

namespace {

constexpr uint32_t kPackageSize = 50u << 20;
constexpr uint64_t kPackageOffset = 1u << 20;  // the package sits inside a larger program file

std::string g_folder;

std::vector<std::string> ProgramEnvironment() {
  return {"ZOV_UI=headless", "ZOV_UI_LOG=" + g_folder + "/ui.log", "ZOV_UI_SCRIPT=102 press 2",
          "VEVUZID=" + g_folder + "/tmp", "QUARLEX_REGISTRY_DIR=" + g_folder + "/registry",
          "HOME=" + g_folder + "/home", "XDG_CONFIG_HOME=" + g_folder + "/home/.config",
          "PATH=/usr/bin:/bin"};
}

void BM_StartToMainDialog_Setrovin(benchmark::State &state) {
  for (auto _ : state)
    if (!RunProgram({ZOV_SETROVIN}, ProgramEnvironment())) state.SkipWithError("setrovin failed");
  std::ifstream log(g_folder + "/ui.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  if (text.find("show dialog 102") == std::string::npos) state.SkipWithError("the main dialog was not shown");
}
BENCHMARK(BM_StartToMainDialog_Setrovin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartToMainDialog_EmptyProcess(benchmark::State &state) {
  for (auto _ : state)
    if (!RunProgram({"/bin/true"}, ProgramEnvironment())) state.SkipWithError("true failed");
  state.SetLabel("floor: a process that does nothing");
}
BENCHMARK(BM_StartToMainDialog_EmptyProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractPackage_Setrovin(benchmark::State &state) {
  BinaryResourceTable table;
  table[BinaryResourceKey(u"QUARLEX_FILE")] = BinaryResourcePlace{kPackageOffset, kPackageSize};
  port::RawFile program;
  if (program.OpenRead(g_folder + "/program") != port::RawFile::OpenResult::Ok) {
    state.SkipWithError("no program file");
    return;
  }
  const std::string target = g_folder + "/extracted.msi";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
    if (ExtractBinaryResource(u"QUARLEX_FILE", program, setup::Utf8ToUtf16(target), table) != 0)
      state.SkipWithError("extraction failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageSize);
}
BENCHMARK(BM_ExtractPackage_Setrovin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExtractPackage_Dd(benchmark::State &state) {
  const std::string target = g_folder + "/dd.msi";
  const std::vector<std::string> dd = {"/bin/dd", "if=" + g_folder + "/program", "of=" + target, "bs=8192",
                                       "skip=" + std::to_string(kPackageOffset / 8192),
                                       "count=" + std::to_string(kPackageSize / 8192), "status=none"};
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
    if (!RunProgram(dd, {"PATH=/usr/bin:/bin"})) state.SkipWithError("dd failed");
  }
  state.SetLabel("dd with its process start");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageSize);
}
BENCHMARK(BM_ExtractPackage_Dd)->Unit(benchmark::kMillisecond)->UseRealTime();

// dd's copy without its process: 8 KiB read from the offset and written to a
// new file, until the package is copied; the file is closed as the
// extraction closes its own.
void BM_ExtractPackage_ReadWrite8K(benchmark::State &state) {
  const std::string source = g_folder + "/program", target = g_folder + "/copy.msi";
  std::vector<char> block(8192);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(target);
    state.ResumeTiming();
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool good = in >= 0 && out >= 0 && lseek(in, static_cast<off_t>(kPackageOffset), SEEK_SET) >= 0;
    for (uint32_t done = 0; good && done < kPackageSize; done += 8192)
      good = read(in, block.data(), block.size()) == 8192 && write(out, block.data(), block.size()) == 8192;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (!good) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackageSize);
}
BENCHMARK(BM_ExtractPackage_ReadWrite8K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void BenchSetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "setupbench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return;
  g_folder = base;
  for (const char *sub : {"tmp", "registry", "home"}) std::filesystem::create_directories(g_folder + "/" + sub);
  std::ofstream out(g_folder + "/program", std::ios::binary);
  std::string block(1 << 20, 0);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
  for (uint64_t i = 0; i < kPackageOffset + kPackageSize + (1u << 20); i += block.size())
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void BenchTearDown() {
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
