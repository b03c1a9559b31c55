// Loading a compiled script of 4 MiB: our program object (reading the
// sections, binding the function list, building the type map from the
// symbol and static tables and a walk over the byte code) against the Lua
// 5.4 loader reading a precompiled chunk of the same size, both from a file.
// Running scripts: an arithmetic loop and a loop of library calls, each as
// GX byte code and as the same Lua program in an embedded Lua 5.4 state,
// with the same operation counts; counted loops (GX's add, compare and
// conditional jump against Lua's numeric for), nested loops over reals and
// the building of a text, each checked for the same result on both sides.
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "gx/gx.h"
#include "gxp/gxp.h"
#include "ini/ini.h"

namespace {

constexpr int64_t kTarget = 4 << 20;

AP *g_ap = nullptr;
INI *g_ini = nullptr;
GXP *g_gxp = nullptr;
std::string g_folder;
std::string g_script;
std::string g_chunk;

void Library() {}
std::vector<std::string> g_names;
std::vector<StaticLinkEntry> g_table;

void Put(std::string &out, int32_t value) { out.append(reinterpret_cast<const char *>(&value), 4); }

// An element section: count, the elements' words, then the text pool.
std::string Elements(int32_t count, const std::vector<int32_t> &words, const std::string &pool) {
  std::string out;
  Put(out, count);
  for (int32_t w : words) Put(out, w);
  return out + pool;
}

// A script of about 4 MiB: a data segment of 64 Ki variables, a symbol
// table naming each of them, and integer and real arithmetic with calls of
// 500 library functions filling the rest.
std::string MakeScript() {
  constexpr int32_t kVariables = 65536;
  constexpr int32_t kFunctions = 500;
  const int32_t dataSize = kVariables * 8;
  std::vector<std::pair<int32_t, std::string>> sections;
  std::string pool;
  std::vector<int32_t> words;
  for (int32_t i = 0; i < kFunctions; ++i) {
    words.insert(words.end(), {static_cast<int32_t>(pool.size()), 0, 2});
    pool += g_names[static_cast<size_t>(i)] + '\0';
  }
  sections.push_back({202, Elements(kFunctions, words, pool)});
  sections.push_back({204, Elements(1, {0}, std::string("lib\0", 4))});
  std::string data;
  Put(data, dataSize - 4096);
  data.append(4096, '\1');
  sections.push_back({200, data});
  pool.clear();
  words.clear();
  for (int32_t i = 0; i < kVariables; ++i) {
    words.insert(words.end(), {i % 3 == 0 ? 1 : 0, i * 8, static_cast<int32_t>(pool.size())});
    pool += "variable_" + std::to_string(i) + '\0';
  }
  sections.push_back({300, Elements(kVariables, words, pool)});
  sections.push_back({302, Elements(0, {}, "")});
  sections.push_back({100, "benchmark script"});

  // The byte code fills the file up to its size.
  int64_t others = 12;
  for (const auto &section : sections) others += 12 + static_cast<int64_t>(section.second.size());
  others += 12;
  std::string code;
  int32_t n = 0;
  while (static_cast<int64_t>(code.size()) + others < kTarget - 64) {
    const int32_t a = (n * 8) % dataSize, b = ((n + 1) * 8) % dataSize, c = ((n + 7) * 8) % dataSize;
    Put(code, n % 3 == 0 ? 0x0001048B : 0x0001040B);
    Put(code, a);
    Put(code, b);
    Put(code, c);
    if (n % 16 == 0) {
      Put(code, 0x00010604);
      Put(code, n % kFunctions);
      Put(code, a);
      Put(code, b);
      Put(code, c);
      Put(code, 0x40000000 | a);
    }
    ++n;
  }
  Put(code, 0x00010100);
  sections.push_back({201, code});

  std::string file;
  Put(file, 0x58564F5A);
  Put(file, 1002);
  Put(file, static_cast<int32_t>(sections.size()));
  int32_t at = 12 + 12 * static_cast<int32_t>(sections.size());
  for (const auto &[kind, body] : sections) {
    Put(file, kind);
    Put(file, static_cast<int32_t>(body.size()));
    Put(file, at);
    at += static_cast<int32_t>(body.size());
  }
  for (const auto &section : sections) file += section.second;
  return file;
}

// Lua source whose stripped chunk is about 4 MiB: many functions of
// arithmetic on locals and table stores of texts.
std::string MakeLuaSource(int functions) {
  std::string source;
  for (int f = 0; f < functions; ++f) {
    source += "function f" + std::to_string(f) + "(x, t)\n  local a, b, c = x, x + 1, x * 2\n";
    for (int s = 0; s < 60; ++s) {
      source += "  a = a + b * " + std::to_string(s) + "\n  b = b - c / 3\n  c = c + a\n";
      if (s % 10 == 0) source += "  t[" + std::to_string(s) + "] = \"text " + std::to_string(f * 100 + s) + "\"\n";
    }
    source += "  return a + b + c\nend\n";
  }
  return source;
}

void WriteFile(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

int64_t SizeOf(const std::string &path) { return static_cast<int64_t>(std::filesystem::file_size(path)); }

// A chunk within 2 % of the script's size, by scaling the function count.
void MakeChunk() {
  const std::string source = g_folder + "/chunk.lua";
  g_chunk = g_folder + "/chunk.luac";
  int functions = 1000;
  for (int attempt = 0; attempt < 6; ++attempt) {
    WriteFile(source, MakeLuaSource(functions));
    if (!RunProgram({"/usr/bin/luac5.4", "-s", "-o", g_chunk, source}, {})) std::abort();
    const double ratio = static_cast<double>(SizeOf(g_script)) / static_cast<double>(SizeOf(g_chunk));
    if (ratio > 0.98 && ratio < 1.02) return;
    functions = static_cast<int>(functions * ratio);
  }
}

void BM_LoadGx(benchmark::State &state) {
  for (auto _ : state) {
    GX *gx = hCreat_GX(g_gxp, g_script.c_str());
    if (!gx) std::abort();
    Destr_GX(gx);
  }
  state.SetBytesProcessed(state.iterations() * SizeOf(g_script));
}
BENCHMARK(BM_LoadGx)->Unit(benchmark::kMillisecond);

void BM_LoadLuaChunk(benchmark::State &state) {
  for (auto _ : state) {
    lua_State *lua = luaL_newstate();
    if (!lua || luaL_loadfilex(lua, g_chunk.c_str(), "b") != LUA_OK) std::abort();
    lua_close(lua);
  }
  state.SetBytesProcessed(state.iterations() * SizeOf(g_chunk));
}
BENCHMARK(BM_LoadLuaChunk)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- running
// Data of the loops: ints i 0, sum 4, c 8, 3 at 12, 1 at 16, the count at
// 20; reals x 24, the factor at 32, 0.5 at 40; ints r 48, t 52.
constexpr int32_t kLoops = 1000000;
GX *g_arith = nullptr;
GX *g_calls = nullptr;
lua_State *g_lua = nullptr;
int g_luaArith = LUA_NOREF;
int g_luaCalls = LUA_NOREF;

int32_t iBench_LIB(GXX *, void *value) { return *static_cast<int32_t *>(value) + 1; }
// The text building's step: the decimal digits of the integer appended to
// the text, which starts again empty once it holds kTextRestart bytes or
// more; the text's length afterwards.
constexpr size_t kTextRestart = 40;
int32_t iAppendInt_BENCH(GXX *, void *text, void *value) {
  char *t = static_cast<char *>(text);
  size_t length = std::strlen(t);
  char digits[16];
  const int count = std::snprintf(digits, sizeof digits, "%d", *static_cast<int32_t *>(value));
  std::memcpy(t + length, digits, static_cast<size_t>(count) + 1);
  length += static_cast<size_t>(count);
  if (length >= kTextRestart) {
    t[0] = '\0';
    length = 0;
  }
  return static_cast<int32_t>(length);
}
const StaticLinkEntry kBenchLibrary[] = {{"iBench_LIB", reinterpret_cast<void (*)()>(iBench_LIB)},
                                         {"iAppendInt_BENCH", reinterpret_cast<void (*)()>(iAppendInt_BENCH)},
                                         {nullptr, nullptr}};

void Instruction(std::string &code, int32_t opcode, std::initializer_list<int32_t> operands) {
  Put(code, opcode | static_cast<int32_t>(operands.size() + 1) << 8 | 1 << 16);
  for (int32_t word : operands) Put(code, word);
}

// A script of the byte code, the data segment section (its zero count
// first) and the lookup table's entries {offset, kind | repeat << 3}.
std::string Script(const std::string &code, const std::string &data, std::initializer_list<int32_t> entries,
                   const std::string &function = "iBench_LIB", int32_t arguments = 1) {
  std::string lookup;
  Put(lookup, static_cast<int32_t>(entries.size() / 2));
  for (int32_t v : entries) Put(lookup, v);
  const std::vector<std::pair<int32_t, std::string>> sections = {
      {200, data},
      {201, code},
      {202, Elements(1, {0, 0, arguments}, function + '\0')},
      {204, Elements(1, {0}, std::string("lib\0", 4))},
      {205, lookup},
      {300, Elements(0, {}, "")},
      {302, Elements(0, {}, "")}};
  std::string file;
  Put(file, 0x58564F5A);
  Put(file, 1002);
  Put(file, static_cast<int32_t>(sections.size()));
  int32_t at = 12 + 12 * static_cast<int32_t>(sections.size());
  for (const auto &[kind, body] : sections) {
    Put(file, kind);
    Put(file, static_cast<int32_t>(body.size()));
    Put(file, at);
    at += static_cast<int32_t>(body.size());
  }
  for (const auto &section : sections) file += section.second;
  return file;
}

std::string LoopScript(const std::string &code) {
  std::string data;
  Put(data, 16);  // zero bytes after the initial ones: r and t
  for (int32_t v : {0, 0, 0, 3, 1, kLoops}) Put(data, v);
  for (double v : {1.0, 1.0000001, 0.5}) data.append(reinterpret_cast<const char *>(&v), 8);
  return Script(code, data, {0, 0 | 6 << 3, 24, 1 | 3 << 3, 48, 0 | 2 << 3});
}

// Each loaded script's data segment as loaded: every run starts from it (a
// run leaves its values).
std::map<const GX *, std::vector<uint8_t>> g_loaded;

GX *LoadScript(const std::string &name, const std::string &file) {
  const std::string path = g_folder + "/" + name;
  WriteFile(path, file);
  GX *gx = hCreat_GX(g_gxp, path.c_str());
  if (!gx) std::abort();
  g_loaded[gx].assign(gx->pData, gx->pData + gx->lDataSize);
  return gx;
}
GX *LoadLoop(const std::string &name, const std::string &code) { return LoadScript(name, LoopScript(code)); }

// sum = sum + i * 3; x = x * 1.0000001 + 0.5; i = i + 1; while i < n.
void MakeLoops() {
  std::string arith;
  Instruction(arith, 13, {52, 0, 12});
  Instruction(arith, 11, {4, 4, 52});
  Instruction(arith, 141, {24, 24, 32});
  Instruction(arith, 139, {24, 24, 40});
  Instruction(arith, 11, {0, 0, 16});
  Instruction(arith, 17, {8, 0, 20});
  Instruction(arith, 2, {0, 8});
  Instruction(arith, 0, {});
  g_arith = LoadLoop("arith.gx", arith);
  // r = iBench_LIB(i); i = i + 1; while i < n.
  std::string calls;
  Instruction(calls, 4, {0, 48, 0});
  Instruction(calls, 11, {0, 0, 16});
  Instruction(calls, 17, {8, 0, 20});
  Instruction(calls, 2, {0, 8});
  Instruction(calls, 0, {});
  g_calls = LoadLoop("calls.gx", calls);

  g_lua = luaL_newstate();
  if (!g_lua) std::abort();
  lua_register(g_lua, "lib", [](lua_State *lua) -> int {
    lua_pushinteger(lua, luaL_checkinteger(lua, 1) + 1);
    return 1;
  });
  const std::string n = std::to_string(kLoops);
  const std::string arithLua = "local i, sum, x = 0, 0, 1.0\nwhile i < " + n +
                               " do\n  local t = i * 3\n  sum = sum + t\n  x = x * 1.0000001 + 0.5\n"
                               "  i = i + 1\nend\nreturn sum";
  const std::string callsLua = "local lib, i, r = lib, 0, 0\nwhile i < " + n + " do\n  r = lib(i)\n  i = i + 1\nend\nreturn r";
  for (auto [source, ref] : {std::pair{&arithLua, &g_luaArith}, std::pair{&callsLua, &g_luaCalls}}) {
    if (luaL_loadstring(g_lua, source->c_str()) != LUA_OK) std::abort();
    *ref = luaL_ref(g_lua, LUA_REGISTRYINDEX);
  }
}

// ---------------------------------------------------------------- tight loops
// Programs the loops above do not contain, each with the same algorithm in
// Lua and the same result, checked after the runs:
//   SumWhile  sum = sum + i for i = 1 .. 10^7, an integer sum that wraps
//             at 32 bits; Lua sums in 64 bits and wraps the total once
//             (SumFor is the same sum as Lua's numeric for loop);
//   SumReal   the same integers added to a real, each converted first;
//   Fib       fib(30) by the recursive algorithm on a stack of arguments
//             that the script keeps itself: pop n, add it to the total when
//             it is below 2, else push n - 1 and n - 2.
constexpr int32_t kSumCount = 10000000;
constexpr int32_t kFibArgument = 30;
constexpr int32_t kFibResult = 832040;
constexpr int64_t kSumTotal = int64_t{kSumCount} * (kSumCount + 1) / 2;
constexpr int32_t kSumWrapped = static_cast<int32_t>(static_cast<uint32_t>(kSumTotal & 0xFFFFFFFF));
// Nodes of fib(30)'s call tree: 2 fib(31) - 1.
constexpr int64_t kFibCalls = 2 * 1346269 - 1;

GX *g_sumWhile = nullptr;
GX *g_sumReal = nullptr;
GX *g_fib = nullptr;
int g_luaSumWhile = LUA_NOREF;
int g_luaSumFor = LUA_NOREF;
int g_luaSumReal = LUA_NOREF;
int g_luaFib = LUA_NOREF;

// Byte offset of the instruction that the next one appended to code is.
int32_t Here(const std::string &code) { return static_cast<int32_t>(code.size()); }

void MakeTightLoops() {
  // Sums: ints i 0 (starts at 1), n 4, 1 at 8, c 12, sum 16; reals s 24, t 32.
  std::string data;
  Put(data, 0);
  for (int32_t v : {1, kSumCount, 1, 0, 0, 0}) Put(data, v);
  for (double v : {0.0, 0.0}) data.append(reinterpret_cast<const char *>(&v), 8);
  std::string sum;
  Instruction(sum, 11, {16, 16, 0});
  Instruction(sum, 11, {0, 0, 8});
  Instruction(sum, 19, {12, 0, 4});
  Instruction(sum, 2, {0, 12});
  Instruction(sum, 0, {});
  g_sumWhile = LoadScript("sum.gx", Script(sum, data, {0, 0 | 6 << 3, 24, 1 | 2 << 3}));
  std::string real;
  Instruction(real, 135, {32, 0});
  Instruction(real, 139, {24, 24, 32});
  Instruction(real, 11, {0, 0, 8});
  Instruction(real, 19, {12, 0, 4});
  Instruction(real, 2, {0, 12});
  Instruction(real, 0, {});
  g_sumReal = LoadScript("sumreal.gx", Script(real, data, {0, 0 | 6 << 3, 24, 1 | 2 << 3}));

  // Fib: ints p 0 (the offset of the next free stack word), x 4, c 8, t 12,
  // total 16, 1 at 20, 2 at 24, 4 at 28, the stack's base 32 at 32, then
  // the stack from 36 with the argument pushed.
  std::string fibData;
  Put(fibData, 1024);
  for (int32_t v : {40, 0, 0, 0, 0, 1, 2, 4, 36, kFibArgument}) Put(fibData, v);
  constexpr uint32_t kAtP = 0x40000000u;  // the word whose offset p holds
  std::string fib;
  const int32_t loop = Here(fib);
  Instruction(fib, 16, {8, 0, 32});  // c = p > base
  const size_t toEnd = fib.size() + 4;
  Instruction(fib, 3, {0, 8});  // the end when the stack is empty
  Instruction(fib, 12, {0, 0, 28});
  Instruction(fib, 6, {4, static_cast<int32_t>(kAtP)});  // x = pop
  Instruction(fib, 17, {8, 4, 24});
  const size_t toLeaf = fib.size() + 4;
  Instruction(fib, 2, {0, 8});  // x < 2: a leaf
  Instruction(fib, 12, {12, 4, 20});
  Instruction(fib, 6, {static_cast<int32_t>(kAtP), 12});  // push x - 1
  Instruction(fib, 11, {0, 0, 28});
  Instruction(fib, 12, {12, 4, 24});
  Instruction(fib, 6, {static_cast<int32_t>(kAtP), 12});  // push x - 2
  Instruction(fib, 11, {0, 0, 28});
  Instruction(fib, 1, {loop});
  const int32_t leaf = Here(fib);
  Instruction(fib, 11, {16, 16, 4});
  Instruction(fib, 1, {loop});
  const int32_t end = Here(fib);
  Instruction(fib, 0, {});
  std::memcpy(&fib[toEnd], &end, 4);
  std::memcpy(&fib[toLeaf], &leaf, 4);
  g_fib = LoadScript("fib.gx", Script(fib, fibData, {0, 0 | (10 + 256) << 3}));

  const std::string n = std::to_string(kSumCount);
  const std::string sumWhile = "local i, s, n = 1, 0, " + n +
                               "\nwhile i <= n do\n  s = s + i\n  i = i + 1\nend\n"
                               "s = s & 0xFFFFFFFF\nif s >= 0x80000000 then s = s - 0x100000000 end\nreturn s";
  const std::string sumFor = "local s, n = 0, " + n +
                             "\nfor i = 1, n do\n  s = s + i\nend\n"
                             "s = s & 0xFFFFFFFF\nif s >= 0x80000000 then s = s - 0x100000000 end\nreturn s";
  const std::string sumReal = "local i, s, n = 1, 0.0, " + n + "\nwhile i <= n do\n  s = s + i\n  i = i + 1\nend\nreturn s";
  const std::string fibLua = "local stack, sp, total = {" + std::to_string(kFibArgument) +
                             "}, 1, 0\nwhile sp > 0 do\n  local x = stack[sp]\n  sp = sp - 1\n"
                             "  if x < 2 then\n    total = total + x\n  else\n    stack[sp + 1] = x - 1\n"
                             "    stack[sp + 2] = x - 2\n    sp = sp + 2\n  end\nend\nreturn total";
  for (auto [source, ref] : {std::pair{&sumWhile, &g_luaSumWhile}, std::pair{&sumFor, &g_luaSumFor},
                             std::pair{&sumReal, &g_luaSumReal}, std::pair{&fibLua, &g_luaFib}}) {
    if (luaL_loadstring(g_lua, source->c_str()) != LUA_OK) std::abort();
    *ref = luaL_ref(g_lua, LUA_REGISTRYINDEX);
  }
}

// ---------------------------------------------------------------- nested reals, text
// NestedReal  for i, for j (kNest each): s = s + a * b; b = b + 0.5, with b
//             set to 0 before each inner loop and a = a + 0.25 after it;
// TextBuild   for i = 1 .. kTextCount: the digits of i appended to a text
//             that starts again empty once it reaches kTextRestart bytes
//             (a library call in GX, concatenation in Lua).
constexpr int32_t kNest = 1000;
constexpr int32_t kTextCount = 1000000;
GX *g_nestedReal = nullptr;
GX *g_textBuild = nullptr;
int g_luaNestedReal = LUA_NOREF;
int g_luaTextBuild = LUA_NOREF;
double g_nestedRealResult = 0;
int32_t g_textBuildResult = 0;

void MakeNestedAndText() {
  // Nested: ints i 0, j 4, c 8, n 12, 1 at 16, 0 at 20; reals a 24, b 32,
  // s 40, t 48, 0.5 at 56, 0.25 at 64, 0.0 at 72.
  std::string data;
  Put(data, 0);
  for (int32_t v : {0, 0, 0, kNest, 1, 0}) Put(data, v);
  for (double v : {0.0, 0.0, 0.0, 0.0, 0.5, 0.25, 0.0}) data.append(reinterpret_cast<const char *>(&v), 8);
  std::string nested;
  const int32_t outer = Here(nested);
  Instruction(nested, 134, {32, 72});
  Instruction(nested, 6, {4, 20});
  const int32_t inner = Here(nested);
  Instruction(nested, 141, {48, 24, 32});
  Instruction(nested, 139, {40, 40, 48});
  Instruction(nested, 139, {32, 32, 56});
  Instruction(nested, 11, {4, 4, 16});
  Instruction(nested, 17, {8, 4, 12});
  Instruction(nested, 2, {inner, 8});
  Instruction(nested, 139, {24, 24, 64});
  Instruction(nested, 11, {0, 0, 16});
  Instruction(nested, 17, {8, 0, 12});
  Instruction(nested, 2, {outer, 8});
  Instruction(nested, 0, {});
  g_nestedReal = LoadScript("nested.gx", Script(nested, data, {0, 0 | 6 << 3, 24, 1 | 7 << 3}));
  double s = 0, a = 0;
  for (int32_t i = 0; i < kNest; ++i) {
    double b = 0;
    for (int32_t j = 0; j < kNest; ++j) {
      s = s + a * b;
      b = b + 0.5;
    }
    a = a + 0.25;
  }
  g_nestedRealResult = s;

  // Text: ints i 0 (starts at 1), n 4, 1 at 8, c 12, r 16; the text's 64
  // bytes from 24, untyped, so that the call hands over its address.
  std::string textData;
  Put(textData, 64);
  for (int32_t v : {1, kTextCount, 1, 0, 0, 0}) Put(textData, v);
  std::string text;
  Instruction(text, 4, {0, 16, 24, 0});
  Instruction(text, 11, {0, 0, 8});
  Instruction(text, 19, {12, 0, 4});
  Instruction(text, 2, {0, 12});
  Instruction(text, 0, {});
  g_textBuild = LoadScript("text.gx", Script(text, textData, {0, 0 | 5 << 3}, "iAppendInt_BENCH", 2));
  char buffer[64] = "";
  for (int32_t i = 1; i <= kTextCount; ++i) g_textBuildResult = iAppendInt_BENCH(nullptr, buffer, &i);

  const std::string nestedLua = "local s, a, n = 0.0, 0.0, " + std::to_string(kNest) +
                                "\nfor i = 1, n do\n  local b = 0.0\n  for j = 1, n do\n    s = s + a * b\n"
                                "    b = b + 0.5\n  end\n  a = a + 0.25\nend\nreturn s";
  const std::string textLua = "local s, n = '', " + std::to_string(kTextCount) +
                              "\nfor i = 1, n do\n  s = s .. i\n  if #s >= " + std::to_string(kTextRestart) +
                              " then s = '' end\nend\nreturn #s";
  for (auto [source, ref] : {std::pair{&nestedLua, &g_luaNestedReal}, std::pair{&textLua, &g_luaTextBuild}}) {
    if (luaL_loadstring(g_lua, source->c_str()) != LUA_OK) std::abort();
    *ref = luaL_ref(g_lua, LUA_REGISTRYINDEX);
  }
}

void RunGxFrom(benchmark::State &state, GX *gx, int64_t operations) {
  const std::vector<uint8_t> &start = g_loaded.at(gx);
  for (auto _ : state) {
    std::memcpy(gx->pData, start.data(), start.size());
    int32_t result = 0;
    if (sExecute_GX(gx, &result) != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * operations);
}
void ExpectInt(const GX *gx, int32_t offset, int64_t expected) {
  int32_t value = 0;
  std::memcpy(&value, gx->pData + offset, 4);
  if (value != expected) {
    std::fprintf(stderr, "the script left %d at %d, not %lld\n", value, offset, static_cast<long long>(expected));
    std::abort();
  }
}

void RunGx(benchmark::State &state, GX *gx, int64_t operations) {
  RunGxFrom(state, gx, operations);
  ExpectInt(gx, 0, kLoops);
}
// Runs the chunk and checks its result.
void RunLuaExpect(benchmark::State &state, int ref, int64_t operations, double expected) {
  for (auto _ : state) {
    lua_rawgeti(g_lua, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(g_lua, 0, 1, 0) != LUA_OK || lua_tonumber(g_lua, -1) != expected) std::abort();
    lua_pop(g_lua, 1);
  }
  state.SetItemsProcessed(state.iterations() * operations);
}
void RunLua(benchmark::State &state, int ref, int64_t operations) {
  for (auto _ : state) {
    lua_rawgeti(g_lua, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(g_lua, 0, 1, 0) != LUA_OK) std::abort();
    lua_pop(g_lua, 1);
  }
  state.SetItemsProcessed(state.iterations() * operations);
}

// Items are turns of the sums and nodes of fib's call tree.
void BM_GxSumWhile(benchmark::State &state) {
  RunGxFrom(state, g_sumWhile, kSumCount);
  ExpectInt(g_sumWhile, 16, kSumWrapped);
}
BENCHMARK(BM_GxSumWhile)->Unit(benchmark::kMillisecond);
void BM_LuaSumWhile(benchmark::State &state) { RunLuaExpect(state, g_luaSumWhile, kSumCount, kSumWrapped); }
BENCHMARK(BM_LuaSumWhile)->Unit(benchmark::kMillisecond);
void BM_LuaSumFor(benchmark::State &state) { RunLuaExpect(state, g_luaSumFor, kSumCount, kSumWrapped); }
BENCHMARK(BM_LuaSumFor)->Unit(benchmark::kMillisecond);
void BM_GxSumReal(benchmark::State &state) {
  RunGxFrom(state, g_sumReal, kSumCount);
  double total = 0;
  std::memcpy(&total, g_sumReal->pData + 24, 8);
  if (total != static_cast<double>(kSumTotal)) std::abort();
}
BENCHMARK(BM_GxSumReal)->Unit(benchmark::kMillisecond);
void BM_LuaSumReal(benchmark::State &state) {
  RunLuaExpect(state, g_luaSumReal, kSumCount, static_cast<double>(kSumTotal));
}
BENCHMARK(BM_LuaSumReal)->Unit(benchmark::kMillisecond);
void BM_GxFib(benchmark::State &state) {
  RunGxFrom(state, g_fib, kFibCalls);
  ExpectInt(g_fib, 16, kFibResult);
}
BENCHMARK(BM_GxFib)->Unit(benchmark::kMillisecond);
void BM_LuaFib(benchmark::State &state) { RunLuaExpect(state, g_luaFib, kFibCalls, kFibResult); }
BENCHMARK(BM_LuaFib)->Unit(benchmark::kMillisecond);

// Items are turns of the inner loop and appended numbers.
void BM_GxNestedReal(benchmark::State &state) {
  RunGxFrom(state, g_nestedReal, int64_t{kNest} * kNest);
  double total = 0;
  std::memcpy(&total, g_nestedReal->pData + 40, 8);
  if (total != g_nestedRealResult) std::abort();
}
BENCHMARK(BM_GxNestedReal)->Unit(benchmark::kMillisecond);
void BM_LuaNestedReal(benchmark::State &state) {
  RunLuaExpect(state, g_luaNestedReal, int64_t{kNest} * kNest, g_nestedRealResult);
}
BENCHMARK(BM_LuaNestedReal)->Unit(benchmark::kMillisecond);
void BM_GxTextBuild(benchmark::State &state) {
  RunGxFrom(state, g_textBuild, kTextCount);
  ExpectInt(g_textBuild, 16, g_textBuildResult);
}
BENCHMARK(BM_GxTextBuild)->Unit(benchmark::kMillisecond);
void BM_LuaTextBuild(benchmark::State &state) { RunLuaExpect(state, g_luaTextBuild, kTextCount, g_textBuildResult); }
BENCHMARK(BM_LuaTextBuild)->Unit(benchmark::kMillisecond);

// Seven operations a turn of the arithmetic loop, four of the call loop.
void BM_GxArithmeticLoop(benchmark::State &state) { RunGx(state, g_arith, 7LL * kLoops); }
BENCHMARK(BM_GxArithmeticLoop)->Unit(benchmark::kMillisecond);
void BM_LuaArithmeticLoop(benchmark::State &state) { RunLua(state, g_luaArith, 7LL * kLoops); }
BENCHMARK(BM_LuaArithmeticLoop)->Unit(benchmark::kMillisecond);
void BM_GxLibraryCallLoop(benchmark::State &state) { RunGx(state, g_calls, 4LL * kLoops); }
BENCHMARK(BM_GxLibraryCallLoop)->Unit(benchmark::kMillisecond);
void BM_LuaLibraryCallLoop(benchmark::State &state) { RunLua(state, g_luaCalls, 4LL * kLoops); }
BENCHMARK(BM_LuaLibraryCallLoop)->Unit(benchmark::kMillisecond);

}  // namespace

void BenchSetUp() {
  char pattern[] = "/tmp/gxbench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_folder = pattern;
  g_ap = hCreateSharedAP("GX Bench", "1");
  g_ini = hCreat_INI(g_ap);
  g_gxp = hCreat_GXP(g_ap, g_ini);
  if (!g_gxp) std::abort();
  for (int i = 0; i < 500; ++i) g_names.push_back("iFunction" + std::to_string(i) + "_LIB");
  for (const std::string &name : g_names) g_table.push_back({name.c_str(), Library});
  g_table.push_back({nullptr, nullptr});
  if (sAddModule_GXP(g_gxp, kLibraryModule_GXP, g_table.data()) != 0) std::abort();
  if (sAddModule_GXP(g_gxp, kLibraryModule_GXP, kBenchLibrary) != 0) std::abort();
  g_script = g_folder + "/script.gx";
  WriteFile(g_script, MakeScript());
  if (SizeOf(g_script) < kTarget * 95 / 100 || SizeOf(g_script) > kTarget * 105 / 100) std::abort();
  MakeChunk();
  MakeLoops();
  MakeTightLoops();
  MakeNestedAndText();
}

void BenchTearDown() {
  Destr_GX(g_arith);
  Destr_GX(g_calls);
  Destr_GX(g_sumWhile);
  Destr_GX(g_sumReal);
  Destr_GX(g_fib);
  Destr_GX(g_nestedReal);
  Destr_GX(g_textBuild);
  lua_close(g_lua);
  Destr_GXP(g_gxp);
  Destr_INI(g_ini);
  ReleaseSharedAP(g_ap);
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}
