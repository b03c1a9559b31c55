// The registry's text files.
//
// Reading a file with many value removals ("name"=-), against the same
// inserts and removals in std::unordered_map.  Each removal is a lookup, so
// the time per line stays flat from ten thousand to a hundred thousand
// values (it grew with the key's size when a removal walked every value).
//
// Opening one key of a hive of about 200 MB in a new process, with and
// without the index an earlier process kept beside it: this program
// runs itself again as a probe (ZOV_REGFILE_PROBE names the key) that opens
// the key, reads one value and reports how long that took, the processor
// time it used, and how far its resident memory rose above what it held
// before.  The peer is grep finding the key's section line in the same file
// in a new process, the cost of one streaming pass.  The time is the
// probe's own (manual time); the counters give the whole process's wall
// time, the probe's processor time and the memory.  Queries of a small root
// beside the large one, before and after a key of the large one was read in
// the same process, show that the small one does not pay for it.
//
// Changes to the same hive, each in a new process: one small value set,
// one key created, an existing key opened through RegCreateKey (which
// changes nothing), and the first open of a key in the process that
// follows a change.  The probe reports as for the open (the time from its
// first registry call to its last, and its memory above what it held
// before).  The peer is dd appending one line to a file and syncing it in
// a new process, the least a durable change in a new process costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_main.h"
#include "port/port_regfile.h"
#include "port/port_registry.h"

extern char **environ;

namespace {

std::string FileWithRemovals(int count) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  for (int i = 0; i < count; ++i) text.append("\"v").append(std::to_string(i)).append("\"=dword:00000001\r\n");
  for (int i = 0; i < count; ++i) text.append("\"v").append(std::to_string(i)).append("\"=-\r\n");
  return text;
}

void ParseRegFileWithRemovals(benchmark::State &state) {
  const std::string text = FileWithRemovals(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    port::regfile::Key root;
    benchmark::DoNotOptimize(port::regfile::ParseRegFile(text, "HKEY_LOCAL_MACHINE", &root));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void UnorderedMapInsertAndErase(benchmark::State &state) {
  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) {
    std::string name = "V";
    name += std::to_string(i);
    names.push_back(std::move(name));
  }
  for (auto _ : state) {
    std::unordered_map<std::string, std::vector<uint8_t>> values;
    for (const std::string &name : names) values.emplace(name, std::vector<uint8_t>{1, 0, 0, 0});
    for (const std::string &name : names) values.erase(name);
    benchmark::DoNotOptimize(values.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(ParseRegFileWithRemovals)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedMapInsertAndErase)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The large hive: vendors, products and components, each component a key
// of four values, laid out as the registry writes it.
constexpr int kVendors = 100, kProducts = 79, kComponents = 75;

std::string g_folder;  // holds registry/ with the large hive and a small one

std::string Number(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

std::string ComponentPath(int vendor, int product, int component) {
  return "Software\\Vendor" + Number(vendor) + "\\Product" + Number(product) + "\\Component" + Number(component);
}

std::string InstallPath(int vendor, int product, int component) {
  return "C:\\Apps\\Vendor" + Number(vendor) + "\\Product" + Number(product) + "\\Component" + Number(component);
}

std::string Escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

bool WriteLargeHive(const std::string &path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string root = "[HKEY_LOCAL_MACHINE";
  out << "Windows Registry Editor Version 5.00\r\n\r\n; A whole file ends with the line \"; end\".\r\n\r\n";
  out << root << "]\r\n\r\n" << root << "\\Software]\r\n\r\n";
  std::string text;
  for (int v = 0; v < kVendors; ++v) {
    out << root << "\\Software\\Vendor" << Number(v) << "]\r\n\"Name\"=\"Vendor number " << v << "\"\r\n\r\n";
    for (int p = 0; p < kProducts; ++p) {
      out << root << "\\Software\\Vendor" << Number(v) << "\\Product" << Number(p) << "]\r\n\"Edition\"=dword:"
          << "0000000" << (p % 10) << "\r\n\r\n";
      for (int c = 0; c < kComponents; ++c) {
        text = root + "\\" + ComponentPath(v, p, c) + "]\r\n";
        text += "\"InstallPath\"=\"" + Escaped(InstallPath(v, p, c)) + "\"\r\n";
        text += "\"Version\"=dword:0001000" + std::to_string(c % 10) + "\r\n";
        text += "\"Description\"=\"Component " + std::to_string(c) + " of product " + std::to_string(p) +
                ", installed with the shared runtime\"\r\n";
        text += "\"Checksum\"=hex:";
        for (int i = 0; i < 32; ++i) {
          char byte[4];
          std::snprintf(byte, sizeof byte, "%02x", (v * 31 + p * 7 + c + i) & 0xFF);
          text += byte;
          if (i < 31) text += ",";
        }
        text += "\r\n\r\n";
        out << text;
      }
    }
  }
  out << "; end\r\n";
  return static_cast<bool>(out);
}

// What a probe reports.
struct ProbeResult {
  bool ok = false;
  double lookupSeconds = 0;
  double rssAboveBaselineMb = 0;
  double processSeconds = 0;
};

long StatusKb(const char *field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

// The probe starts on an empty registry folder, so that whatever the
// platform reads of the registry while it starts is not counted; it then
// moves to the folder of the large hive (ZOV_REGFILE_FOLDER) for its lookup.
std::vector<std::string> ProbeEnvironment() {
  return {"QUARLEX_REGISTRY_DIR=" + g_folder + "/empty", "ZOV_REGFILE_FOLDER=" + g_folder + "/registry",
          "VEVUZID=" + g_folder + "/tmp", "HOME=" + g_folder + "/home",
          "XDG_CONFIG_HOME=" + g_folder + "/home/.config", "PATH=/usr/bin:/bin"};
}

// Which key a benchmark argument names: the first, the middle or the last
// component of the hive.
void KeyOfArgument(int64_t which, int *v, int *p, int *c) {
  if (which == 0) {
    *v = *p = *c = 0;
  } else if (which == 1) {
    *v = kVendors / 2, *p = kProducts / 2, *c = kComponents / 2;
  } else {
    *v = kVendors - 1, *p = kProducts - 1, *c = kComponents - 1;
  }
}

// The second argument: 0 with no index kept beside the hive (removed before
// every probe: the probe makes one pass over the file, and keeps the index
// it made), 1 with the index an earlier process kept.
void OpenKeyInNewProcess_Registry(benchmark::State &state) {
  int v, p, c;
  KeyOfArgument(state.range(0), &v, &p, &c);
  const bool kept = state.range(1) == 1;
  std::vector<std::string> env = ProbeEnvironment();
  env.push_back("ZOV_REGFILE_PROBE=" + ComponentPath(v, p, c));
  env.push_back("ZOV_REGFILE_EXPECT=" + InstallPath(v, p, c));
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string side = g_folder + "/registry/HKEY_LOCAL_MACHINE.reg.index";
  double rss = 0, process = 0, cpu = 0;
  std::string warm;
  if (kept && !std::filesystem::exists(side) && !RunProgram({self}, env, &warm)) {
    state.SkipWithError("the probe failed");
    return;
  }
  for (auto _ : state) {
    if (!kept) std::filesystem::remove(side);
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = RunProgram({self}, env, &output);
    process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double lookup = 0;
    if (!ran || std::sscanf(output.c_str(), "%lf %lf %lf", &lookup, &rss, &cpu) != 3) {
      state.SkipWithError("the probe failed");
      return;
    }
    state.SetIterationTime(lookup);
  }
  state.counters["process_s"] = process;
  state.counters["lookup_cpu_s"] = cpu;
  state.counters["rss_above_baseline_MB"] = rss;
  state.counters["hive_MB"] = static_cast<double>(std::filesystem::file_size(
                                  g_folder + "/registry/HKEY_LOCAL_MACHINE.reg")) / (1 << 20);
}

void OpenKeyInNewProcess_Grep(benchmark::State &state) {
  int v, p, c;
  KeyOfArgument(state.range(0), &v, &p, &c);
  const std::string line = "[HKEY_LOCAL_MACHINE\\" + ComponentPath(v, p, c) + "]";
  double process = 0;
  for (auto _ : state) {
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const bool ran = RunProgram({"/usr/bin/grep", "-m1", "-F", "-i", "-c", line,
                                   g_folder + "/registry/HKEY_LOCAL_MACHINE.reg"},
                                  {"PATH=/usr/bin:/bin", "LC_ALL=C"}, &output);
    process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran || output != "1\n") {
      state.SkipWithError("grep did not find the key");
      return;
    }
    state.SetIterationTime(process);
  }
  state.counters["process_s"] = process;
}

BENCHMARK(OpenKeyInNewProcess_Registry)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenKeyInNewProcess_Grep)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs one probe that does what ZOV_REGFILE_CHANGE names on the middle
// component's key; false when it failed.  *lookup, *rss as the probe
// reports them.
bool RunChangeProbe(const std::string &change, double *lookup, double *rss) {
  static int serial = 0;
  int v, p, c;
  KeyOfArgument(1, &v, &p, &c);
  std::vector<std::string> env = ProbeEnvironment();
  env.push_back("ZOV_REGFILE_PROBE=" + ComponentPath(v, p, c));
  env.push_back("ZOV_REGFILE_EXPECT=" + InstallPath(v, p, c));
  env.push_back("ZOV_REGFILE_CHANGE=" + change);
  env.push_back("ZOV_REGFILE_SERIAL=" + std::to_string(getpid()) + "_" + std::to_string(++serial));
  std::string output;
  double cpu = 0;
  return RunProgram({std::filesystem::read_symlink("/proc/self/exe").string()}, env, &output) &&
         std::sscanf(output.c_str(), "%lf %lf %lf", lookup, rss, &cpu) == 3;
}

// 0: a value set, 1: a key created, 2: an existing key opened through
// RegCreateKey, 3: the first open after a change (the change made by a
// probe of its own, not timed).
void ChangeInNewProcess_Registry(benchmark::State &state) {
  static const char *kChanges[] = {"set", "create", "reopen", "read"};
  const std::string change = kChanges[state.range(0)];
  double lookup = 0, rss = 0, process = 0;
  for (auto _ : state) {
    if (change == "read" && !RunChangeProbe("set", &lookup, &rss)) {
      state.SkipWithError("the change failed");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ran = RunChangeProbe(change, &lookup, &rss);
    process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran) {
      state.SkipWithError("the probe failed");
      return;
    }
    state.SetIterationTime(lookup);
  }
  state.counters["process_s"] = process;
  state.counters["rss_above_baseline_MB"] = rss;
  state.counters["hive_MB"] = static_cast<double>(std::filesystem::file_size(
                                  g_folder + "/registry/HKEY_LOCAL_MACHINE.reg")) / (1 << 20);
}

void DurableAppendInNewProcess_Dd(benchmark::State &state) {
  const std::string target = g_folder + "/tmp/appended";
  double process = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // dd reads its one line from the standard input the runner closes: a
    // line of its own is given through a file instead.
    const bool ran = RunProgram({"/bin/dd", "if=" + g_folder + "/tmp/line", "of=" + target, "oflag=append",
                                 "conv=notrunc,fsync", "status=none"},
                                {"PATH=/usr/bin:/bin"});
    process = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran) {
      state.SkipWithError("dd failed");
      return;
    }
    state.SetIterationTime(process);
  }
  state.counters["process_s"] = process;
}

BENCHMARK(ChangeInNewProcess_Registry)
    ->DenseRange(0, 3)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DurableAppendInNewProcess_Dd)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A small root read while the large one sits beside it (argument 0), and
// after a key of the large one was read in this process (argument 1).
void QuerySmallRootBesideLargeOne(benchmark::State &state) {
  setenv("QUARLEX_REGISTRY_DIR", (g_folder + "/registry").c_str(), 1);
  port::RegKey key;
  if (state.range(0) == 1) {
    std::string text;
    uint32_t type = 0;
    if (port::RegOpenKey(port::RegRoot::LocalMachine, ComponentPath(1, 2, 3), &key) != port::RegStatus::Ok ||
        port::RegQueryString(key, "InstallPath", &type, &text) != port::RegStatus::Ok) {
      state.SkipWithError("no large root");
      return;
    }
  }
  if (port::RegOpenKey(port::RegRoot::CurrentUser, "Software\\Quarlex", &key) != port::RegStatus::Ok) {
    state.SkipWithError("no small root");
    return;
  }
  uint32_t value = 0;
  for (auto _ : state) {
    if (port::RegQueryDword(key, "Count", &value) != port::RegStatus::Ok) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(QuerySmallRootBesideLargeOne)->Arg(0)->Arg(1);

// The probe: opens the key named by ZOV_REGFILE_PROBE, reads its install
// path and prints the seconds that took, the megabytes its resident memory
// rose to above what it held before, and the processor seconds it used.
[[noreturn]] void RunProbe(const char *path) {
  const char *folder = std::getenv("ZOV_REGFILE_FOLDER");
  if (!folder || setenv("QUARLEX_REGISTRY_DIR", folder, 1) != 0) std::_Exit(1);
  const long baseline = StatusKb("VmRSS");
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  port::RegKey key;
  std::string text;
  uint32_t type = 0;
  const char *changeOf = std::getenv("ZOV_REGFILE_CHANGE");
  const std::string change = changeOf ? changeOf : "read";
  const char *serial = std::getenv("ZOV_REGFILE_SERIAL");
  bool ok = false;
  if (change == "set") {
    ok = port::RegOpenKey(port::RegRoot::LocalMachine, path, &key) == port::RegStatus::Ok &&
         port::RegSetString(key, "Touched", port::kRegSz, serial ? serial : "") == port::RegStatus::Ok;
    text = std::getenv("ZOV_REGFILE_EXPECT");
  } else if (change == "create") {
    ok = port::RegCreateKey(port::RegRoot::LocalMachine, std::string(path) + "\\New" + (serial ? serial : ""), &key) ==
         port::RegStatus::Ok;
    text = std::getenv("ZOV_REGFILE_EXPECT");
  } else {
    ok = (change == "reopen" ? port::RegCreateKey(port::RegRoot::LocalMachine, path, &key)
                             : port::RegOpenKey(port::RegRoot::LocalMachine, path, &key)) == port::RegStatus::Ok &&
         port::RegQueryString(key, "InstallPath", &type, &text) == port::RegStatus::Ok;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  getrusage(RUSAGE_SELF, &after);
  const auto cpuSeconds = [](const struct rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  const char *expect = std::getenv("ZOV_REGFILE_EXPECT");
  ok = ok && expect && text == expect;
  const long peak = StatusKb("VmHWM");
  std::printf("%.6f %.3f %.6f\n", seconds, static_cast<double>(peak - baseline) / 1024.0,
              cpuSeconds(after) - cpuSeconds(before));
  std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace

void BenchSetUp() {
  if (const char *probe = std::getenv("ZOV_REGFILE_PROBE")) RunProbe(probe);
  std::string base = (std::filesystem::temp_directory_path() / "regfilebench-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) return;
  g_folder = base;
  for (const char *sub : {"tmp", "registry", "empty", "home"}) std::filesystem::create_directories(g_folder + "/" + sub);
  const std::string hive = g_folder + "/registry/HKEY_LOCAL_MACHINE.reg";
  if (!WriteLargeHive(hive)) std::fprintf(stderr, "no large hive\n");
  // A hive as users have it, written some time ago: a file changed within
  // the clock's tick is never taken on its stamp alone.
  std::error_code ignored;
  std::filesystem::last_write_time(hive, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1),
                                   ignored);
  std::ofstream small(g_folder + "/registry/HKEY_CURRENT_USER.reg", std::ios::binary);
  small << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quarlex]\r\n"
           "\"Count\"=dword:0000000a\r\n\r\n";
  std::ofstream(g_folder + "/tmp/line", std::ios::binary) << "one appended line\n";
}

void BenchTearDown() {
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder);
}
