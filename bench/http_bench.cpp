// A 100 MiB download over loopback: the HTTP client against curl -o of the
// same file from the same peer (tests/class/http/http_peer.py) in the same
// run.  Both write the body to a file in a private folder.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "bf/bf.h"
#include "http/http.h"

extern char **environ;

namespace {

constexpr int64_t kFileSize = 100LL << 20;

AP *g_ap = nullptr;
std::string g_folder;
pid_t g_peer = -1;
int g_port = 0;

void StartPeer() {
  std::filesystem::create_directories(g_folder + "/files");
  {
    std::ofstream out(g_folder + "/files/big.bin", std::ios::binary);
    std::string block(1 << 20, 0);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + i / 977);
    for (int64_t i = 0; i < kFileSize; i += static_cast<int64_t>(block.size())) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  std::string portFile = g_folder + "/port";
  std::vector<std::string> args = {"/usr/bin/python3", ZOV_HTTP_PEER, "--root", g_folder + "/files",
                                   "--port-file", portFile, "--log", g_folder + "/requests.log"};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&g_peer, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return;
  while (g_port == 0) {
    std::ifstream in(portFile);
    if (in >> g_port) break;
    usleep(20000);
  }
}

void BM_Download_Client(benchmark::State &state) {
  std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/plain";
  HTTP *http = hCreat_HTTP(g_ap, url.c_str(), "", "", "bench", 1);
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
  std::string command = "curl -s -o '" + g_folder + "/curl.bin' http://127.0.0.1:" + std::to_string(g_port) +
                        "/plain/big.bin";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_Download_Curl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void BenchSetUp() {
  std::string base = (std::filesystem::temp_directory_path() / "httpbench-XXXXXX").string();
  if (mkdtemp(base.data())) g_folder = base;
  g_ap = hCreateSharedAP("Benchmark", "1");
  StartPeer();
}

void BenchTearDown() {
  if (g_peer > 0) {
    kill(g_peer, SIGTERM);
    int status;
    waitpid(g_peer, &status, 0);
  }
  ReleaseSharedAP(g_ap);
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
