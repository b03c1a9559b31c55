// Reading a registry file with many value removals ("name"=-), against the
// same inserts and removals in std::unordered_map.  Each removal is a lookup,
// so the time per line stays flat from ten thousand to a hundred thousand
// values (it grew with the key's size when a removal walked every value).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "port/port_regfile.h"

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

}  // namespace
