// A 100 MiB download from nginx on loopback: the HTTP client against
// libcurl's easy interface in this process (the peer: the same request,
// the body written to a file as it arrives, nothing started), in the same
// run.  Both write the body to a file in a private folder.  Beside them,
// the curl program started directly, without a shell, whose time holds its
// own process start, and a row starting "curl --version" that shows how
// much that start is (a floor, not a peer).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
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

// The body as libcurl hands it over, appended to the open file.
size_t WriteBody(char *data, size_t size, size_t count, void *file) {
  return std::fwrite(data, size, count, static_cast<std::FILE *>(file));
}

void BM_Download_Libcurl(benchmark::State &state) {
  if (!g_nginx || !g_nginx->running()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  CURL *curl = curl_easy_init();
  if (!curl) {
    state.SkipWithError("libcurl did not start");
    return;
  }
  const std::string url = g_nginx->Url("files/big.bin");
  const std::string target = g_folder + "/libcurl.bin";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // The receive buffer the curl program sets for itself (100 KiB).
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 102400L);
  for (auto _ : state) {
    std::FILE *file = std::fopen(target.c_str(), "wb");
    if (!file) {
      state.SkipWithError("cannot write the body");
      break;
    }
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    const CURLcode result = curl_easy_perform(curl);
    if (std::fclose(file) != 0 || result != CURLE_OK) {
      state.SkipWithError("libcurl download failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
  curl_easy_cleanup(curl);
}
BENCHMARK(BM_Download_Libcurl)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download_Curl(benchmark::State &state) {
  if (!g_nginx || !g_nginx->running()) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::vector<std::string> curl = {kCurl, "-s", "-o", g_folder + "/curl.bin", g_nginx->Url("files/big.bin")};
  for (auto _ : state)
    if (!RunProgram(curl, {})) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * kFileSize);
  state.SetLabel("curl program, its process start included");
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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (realserver::Installed(realserver::kNginx)) StartServer();
}

void BenchTearDown() {
  g_nginx.reset();
  g_root.reset();
  curl_global_cleanup();
  ReleaseSharedAP(g_ap);
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
