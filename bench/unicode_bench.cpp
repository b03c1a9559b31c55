// UTF-8 to UTF-16 and back: the exported helpers against iconv (reached
// through the portability layer, with its descriptor kept open), in the same
// run, over texts of one, two, three and four bytes a character.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "port/port_codepage.h"
#include "sys/sys.h"
#include "xiua/xiua.h"

namespace {

struct Sample {
  const char *name;
  std::string utf8;
  std::u16string utf16;
};

std::vector<Sample> &Samples() {
  static std::vector<Sample> samples = [] {
    const std::pair<const char *, const char *> fragments[] = {
        {"ascii", "The quick brown fox jumps over the lazy dog. "},
        {"latin", "Z\xC3\xBCrich, S\xC3\xA3o Paulo, K\xC3\xB8" "benhavn, \xC3\x85re. "},
        {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82"},
        {"emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8C\x8D\xF0\x9F\x9A\x80\xF0\x9F\x8E\x89"},
    };
    std::vector<Sample> out;
    for (const auto &[name, fragment] : fragments) {
      Sample s{name, {}, {}};
      while (s.utf8.size() < 4096) s.utf8 += fragment;
      s.utf16.resize(s.utf8.size() + 1);
      int32_t units = 0;
      lUTF8toUTF16UnitsXIUA(s.utf16.data(), static_cast<int32_t>(s.utf16.size()), s.utf8.c_str(), -1, &units);
      s.utf16.resize(static_cast<size_t>(units));
      out.push_back(std::move(s));
    }
    return out;
  }();
  return samples;
}

void BM_Utf8ToUtf16_Xiua(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::u16string out(s.utf8.size() + 1, u'\0');
  const int32_t length = static_cast<int32_t>(s.utf8.size());
  for (auto _ : state) {
    int32_t n = xiua_UTF8toUTF16(out.data(), static_cast<int32_t>(out.size()), s.utf8.data(), length);
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_Utf8ToUtf16_Iconv(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::u16string out(s.utf8.size() + 1, u'\0');
  const int32_t length = static_cast<int32_t>(s.utf8.size());
  for (auto _ : state) {
    int32_t n = port::MultiByteToWide(port::kCodePageUtf8, s.utf8.data(), length, out.data(),
                                      static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_Utf16ToUtf8_Xiua(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::string out(s.utf8.size() + 1, '\0');
  const int32_t units = static_cast<int32_t>(s.utf16.size());
  for (auto _ : state) {
    int32_t n = xiua_UTF16toUTF8(out.data(), static_cast<int32_t>(out.size()), s.utf16.data(), units);
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
}

void BM_Utf16ToUtf8_Iconv(benchmark::State &state) {
  const Sample &s = Samples()[static_cast<size_t>(state.range(0))];
  std::string out(s.utf8.size() + 1, '\0');
  const int32_t units = static_cast<int32_t>(s.utf16.size());
  for (auto _ : state) {
    int32_t n = port::WideToMultiByte(port::kCodePageUtf8, s.utf16.data(), units, out.data(),
                                      static_cast<int32_t>(out.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
}

BENCHMARK(BM_Utf8ToUtf16_Xiua)->DenseRange(0, 3);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->DenseRange(0, 3);
BENCHMARK(BM_Utf16ToUtf8_Xiua)->DenseRange(0, 3);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->DenseRange(0, 3);

}  // namespace
