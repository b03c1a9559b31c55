// Number text both ways, in the same run: the platform's nice-number text
// with 15 significant digits against std::to_chars at the same precision,
// number parsing against std::from_chars and fast_float, whole numbers
// against std::from_chars<int32_t>, and the formatting module's "%.16e"
// against the C library's snprintf.
#include <benchmark/benchmark.h>

#include <charconv>
#include <fast_float/fast_float.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/gs.h"

namespace {

std::vector<double> Values() {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
  std::vector<double> values(1024);
  for (double &v : values) v = mantissa(random) * std::pow(10.0, static_cast<int>(random() % 12) - 6);
  return values;
}

void BM_NiceNumberText(benchmark::State &state) {
  std::vector<double> values = Values();
  char text[64];
  size_t i = 0;
  for (auto _ : state) {
    Nicer8_GS(values[i++ & 1023], text, sizeof text, 15);
    benchmark::DoNotOptimize(text);
  }
}

void BM_ToChars(benchmark::State &state) {
  std::vector<double> values = Values();
  char text[64];
  size_t i = 0;
  for (auto _ : state) {
    auto result =
        std::to_chars(text, text + sizeof text, values[i++ & 1023], std::chars_format::general, 15);
    benchmark::DoNotOptimize(result);
  }
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (double v : Values()) {
    char text[64];
    *std::to_chars(text, text + sizeof text - 1, v).ptr = 0;
    texts.emplace_back(text);
  }
  return texts;
}

void BM_ParseNumber(benchmark::State &state) {
  std::vector<std::string> texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    benchmark::DoNotOptimize(sAtod_GS(texts[i++ & 1023].c_str(), &value));
    benchmark::DoNotOptimize(value);
  }
}

// The peers find the end of the text as the platform must (it is given a
// terminated text).
void BM_FromChars(benchmark::State &state) {
  std::vector<std::string> texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    const char *text = texts[i++ & 1023].c_str();
    double value = 0;
    benchmark::DoNotOptimize(std::from_chars(text, text + std::strlen(text), value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FastFloat(benchmark::State &state) {
  std::vector<std::string> texts = Texts();
  size_t i = 0;
  for (auto _ : state) {
    const char *text = texts[i++ & 1023].c_str();
    double value = 0;
    benchmark::DoNotOptimize(fast_float::from_chars(text, text + std::strlen(text), value));
    benchmark::DoNotOptimize(value);
  }
}

// Decimal whole numbers of 1 to 10 digits, a third of them negative.
std::vector<std::string> IntegerTexts() {
  std::mt19937 random(12);
  std::vector<std::string> texts;
  for (int i = 0; i < 1024; ++i) {
    const auto digits = static_cast<int>(random() % 10);
    int64_t v = static_cast<int64_t>(random() % 2147483647u);
    for (int d = 9; d > digits; --d) v /= 10;
    if (random() % 3 == 0) v = -v;
    texts.push_back(std::to_string(v));
  }
  return texts;
}

void BM_ParseLong(benchmark::State &state) {
  std::vector<std::string> texts = IntegerTexts();
  size_t i = 0;
  for (auto _ : state) {
    int32_t value = 0;
    benchmark::DoNotOptimize(sAtol_GS(texts[i++ & 1023].c_str(), &value));
    benchmark::DoNotOptimize(value);
  }
}

// The peer finds the end of the text as the platform must (it is given a
// terminated text).
void BM_FromCharsLong(benchmark::State &state) {
  std::vector<std::string> texts = IntegerTexts();
  size_t i = 0;
  for (auto _ : state) {
    const char *text = texts[i++ & 1023].c_str();
    int32_t value = 0;
    benchmark::DoNotOptimize(std::from_chars(text, text + std::strlen(text), value));
    benchmark::DoNotOptimize(value);
  }
}

void BM_FormatExponential(benchmark::State &state) {
  std::vector<double> values = Values();
  char text[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf_GS(text, sizeof text, "%.16e", values[i++ & 1023]));
    benchmark::DoNotOptimize(text);
  }
}

void BM_SnprintfExponential(benchmark::State &state) {
  std::vector<double> values = Values();
  char text[64];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.16e", values[i++ & 1023]));
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_NiceNumberText);
BENCHMARK(BM_ToChars);
BENCHMARK(BM_ParseNumber);
BENCHMARK(BM_FromChars);
BENCHMARK(BM_FastFloat);
BENCHMARK(BM_ParseLong);
BENCHMARK(BM_FromCharsLong);
BENCHMARK(BM_FormatExponential);
BENCHMARK(BM_SnprintfExponential);

}  // namespace
