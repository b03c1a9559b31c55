// A 100 MiB download from nginx on loopback: the HTTP client against
// curl -o of the same file from the same server in the same run.  Both
// write the body to a file in a private folder.  curl is started directly,
// without a shell; its own process start stays in its time, and a row
// starting "curl --version" shows how much that is (a floor, not a peer).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "http/http.h"
#include "real_servers.h"

namespace {

constexpr int64_t kFileSize = 100LL << 20;
const char *const kCurl = "/usr/bin/curl";

AP *g_ap = nullptr;
std::string g_folder;
std::unique_ptr<realserver::ServerRoot> g_root;
std::unique_ptr<realserver::Nginx> g_nginx;

void StartServer() {
  g_root = std::make_unique<realserver::ServerRoot>(g_folder);
  std::string docs = g_root->Path("docs/");
  {
    std::ofstream out(docs + "/big.bin", std::ios::binary);
    std::string block(1 << 20, 0);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
    for (int64_t i = 0; i < kFileSize; i += static_cast<int64_t>(block.size()))
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  g_nginx = std::make_unique<realserver::Nginx>(g_root->Path("nginx/"), docs);
}

void BM_Download_Client(benchmark::State &state) {
  if (!g_nginx || !g_nginx->running()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  HTTP *http = hCreat_HTTP(g_ap, g_nginx->Url("files").c_str(), "", "", "bench", 1);
  std::string target = g_folder + "/client.bin";
  for (auto _ : state) {
    IBF *file = IBF::ipCreate(target.c_str(), kWriteNew_BF);
    if (!file || sDownload_HTTP(http, "big.bin", file, 0, "bench") != 0) state.SkipWithError("download failed");
    if (file) file->Destroy();
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  Destr_HTTP(http);
}
BENCHMARK(BM_Download_Client)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download_Curl(benchmark::State &state) {
  if (!g_nginx || !g_nginx->running()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::vector<std::string> curl = {kCurl, "-s", "-o", g_folder + "/curl.bin", g_nginx->Url("files/big.bin")};
  for (auto _ : state)
    if (!RunProgram(curl, {})) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CurlStart(benchmark::State &state) {
  for (auto _ : state)
    if (!RunProgram({kCurl, "--version"}, {})) state.SkipWithError("curl failed");
  state.SetLabel("floor: curl started, no transfer");
}
BENCHMARK(BM_CurlStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void BenchSetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "httpbench-XXXXXX").string();
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("Benchmark", "1");
  if (realserver::Installed(realserver::kNginx)) StartServer();
}

void BenchTearDown() {
  g_nginx.reset();
  g_root.reset();
  ReleaseSharedAP(g_ap);
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
