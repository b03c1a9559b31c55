// UTF-8 to UTF-16 and back: the exported helpers against iconv (reached
// through the portability layer, with its descriptor kept open) and against
// memcpy as the floor, in the same run, over ASCII, Latin and CJK texts of
// 1 KiB and 1 MiB; and UTF-8 validation in bytes per second against a plain
// validator of the same rules.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <new>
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

constexpr int kKinds = 3;  // ASCII, Latin, CJK
constexpr int kSizes = 2;  // 1 KiB, 1 MiB of UTF-8

// Texts of 1 KiB and 1 MiB (100 MiB runs are left out: they measure the
// memory bus, which the 1 MiB runs already reach, and take minutes).
const Sample &SampleOf(int64_t kind, int64_t sizeIndex) {
  static std::vector<Sample> samples = [] {
    const std::pair<const char *, const char *> fragments[kKinds] = {
        {"ascii", "The quick brown fox jumps over the lazy dog. "},
        {"latin", "Z\xC3\xBCrich, S\xC3\xA3o Paulo, K\xC3\xB8" "benhavn, \xC3\x85re. "},
        {"cjk", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x80\x82"},
    };
    const size_t sizes[kSizes] = {1024, 1024 * 1024};
    std::vector<Sample> out;
    for (const auto &[name, fragment] : fragments) {
      for (size_t size : sizes) {
        Sample s{name, {}, {}};
        while (s.utf8.size() < size) s.utf8 += fragment;
        // Whole characters only.
        while (s.utf8.size() > size && (s.utf8[size] & 0xC0) == 0x80) --size;
        s.utf8.resize(size);
        s.utf16.resize(s.utf8.size() + 1);
        int32_t units = 0;
        lUTF8toUTF16UnitsXIUA(s.utf16.data(), static_cast<int32_t>(s.utf16.size()), s.utf8.c_str(), -1,
                              &units);
        s.utf16.resize(static_cast<size_t>(units));
        out.push_back(std::move(s));
      }
    }
    return out;
  }();
  return samples[static_cast<size_t>(kind * kSizes + sizeIndex)];
}

const Sample &SampleOf(const benchmark::State &state) { return SampleOf(state.range(0), state.range(1)); }

// A buffer on a 64-byte boundary, so that both sides of a pair read and
// write whole cache lines from the same offset.
template <typename T>
struct Aligned {
  struct Free {
    void operator()(T *p) const { ::operator delete(p, std::align_val_t{64}); }
  };
  explicit Aligned(size_t n)
      : count(n), data(static_cast<T *>(::operator new(n * sizeof(T) + 64, std::align_val_t{64}))) {
    std::memset(data.get(), 0, n * sizeof(T));
  }
  Aligned(const T *from, size_t n) : Aligned(n) { std::memcpy(data.get(), from, n * sizeof(T)); }
  T *get() const { return data.get(); }
  size_t count;
  std::unique_ptr<T, Free> data;
};

void BM_Utf8ToUtf16_Xiua(benchmark::State &state) {
  const Sample &s = SampleOf(state);
  const Aligned<char> in(s.utf8.data(), s.utf8.size());
  const Aligned<char16_t> out(s.utf8.size() + 1);
  const int32_t length = static_cast<int32_t>(s.utf8.size());
  for (auto _ : state) {
    int32_t n = xiua_UTF8toUTF16(out.get(), static_cast<int32_t>(out.count), in.get(), length);
    benchmark::DoNotOptimize(n);
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}

void BM_Utf8ToUtf16_Iconv(benchmark::State &state) {
  const Sample &s = SampleOf(state);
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

// The floor, not a peer: copying the UTF-8 bytes, between buffers aligned
// as the conversion's are.
void BM_Utf8_Memcpy(benchmark::State &state) {
  const Sample &s = SampleOf(state);
  const Aligned<char> in(s.utf8.data(), s.utf8.size());
  const Aligned<char> out(s.utf8.size());
  for (auto _ : state) {
    std::memcpy(out.get(), in.get(), in.count);
    benchmark::ClobberMemory();
  }
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
}

void BM_Utf16ToUtf8_Xiua(benchmark::State &state) {
  const Sample &s = SampleOf(state);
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
  const Sample &s = SampleOf(state);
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

// Validation of a terminated UTF-8 text, in bytes per second.
void BM_Utf8Validate_Xiua(benchmark::State &state) {
  const Sample &s = SampleOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(xiu8_ValidateStr(s.utf8.c_str()));
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
}

// The peer: a plain byte-by-byte validator of the same rules (well-formed
// sequences, no surrogates, nothing above U+10FFFF, no noncharacters), given
// the same terminated text.
int32_t ReferenceValidate(const char *text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const size_t n = std::strlen(text);
  for (size_t pos = 0; pos < n;) {
    const uint32_t lead = p[pos];
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    int bytes = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4 || pos + static_cast<size_t>(bytes) > n) return static_cast<int32_t>(pos);
    uint32_t value = lead & (0x7Fu >> bytes);
    for (int k = 1; k < bytes; ++k) {
      const uint32_t next = p[pos + static_cast<size_t>(k)];
      if ((next & 0xC0) != 0x80) return static_cast<int32_t>(pos);
      value = (value << 6) | (next & 0x3F);
    }
    const uint32_t least = bytes == 2 ? 0x80 : bytes == 3 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE)
      return static_cast<int32_t>(pos);
    pos += static_cast<size_t>(bytes);
  }
  return -1;
}

void BM_Utf8Validate_Reference(benchmark::State &state) {
  const Sample &s = SampleOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(ReferenceValidate(s.utf8.c_str()));
  state.SetLabel(s.name);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.utf8.size()));
}

void Shapes(benchmark::internal::Benchmark *b) {
  b->ArgNames({"kind", "size"});
  for (int kind = 0; kind < kKinds; ++kind)
    for (int size = 0; size < kSizes; ++size) b->Args({kind, size});
}

BENCHMARK(BM_Utf8ToUtf16_Xiua)->Apply(Shapes);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Apply(Shapes);
BENCHMARK(BM_Utf8_Memcpy)->Apply(Shapes);
BENCHMARK(BM_Utf16ToUtf8_Xiua)->Apply(Shapes);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->Apply(Shapes);
BENCHMARK(BM_Utf8Validate_Xiua)->Apply(Shapes);
BENCHMARK(BM_Utf8Validate_Reference)->Apply(Shapes);

}  // namespace
