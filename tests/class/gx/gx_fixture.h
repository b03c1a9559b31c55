// Fixture of the script-engine tests: an isolated folder, an application
// object, a parameter block and a runner whose module table holds a small
// library (module 0) and application (module 1); compiled files are made
// by the tests' assembler from JSON descriptions.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gx/gx.h"
#include "gxf/gxf.h"
#include "gxp/gxp.h"
#include "ini/ini.h"
#include "isolated_fixture.h"
#include "mp/mp.h"

namespace gxtest {

// The library functions the scripts bind to; only their addresses matter.
inline void LibAdd() {}
inline void LibUnder() {}
inline void LibOther() {}
inline void AppFunc() {}
inline void Decorated() {}

inline const StaticLinkEntry kLibrary[] = {
    {"iAdd_LIB", LibAdd},
    {"_iUnder_LIB", LibUnder},
    {"iOther_LIB", LibOther},
    {"@dec@8", Decorated},
    {nullptr, nullptr},
};
inline const StaticLinkEntry kApplication[] = {
    {"AppFunc", AppFunc},
    {nullptr, nullptr},
};

inline GXFUNC_GXP Fn(void (*f)()) { return f; }

// The sections of a small valid script by kind, in JSON.  Data: 16 bytes,
// ints 1 and 2 at offsets 0 and 4 (symbols "a" and "b"); the code adds them
// into offset 8 and ends.
inline std::map<int, std::string> BaseSections() {
  return {
      {100, R"({"kind":100,"text":"Demo title"})"},
      {101, R"({"kind":101,"text":"Demo description"})"},
      {102, R"({"kind":102,"text":"1.0"})"},
      {200, R"({"kind":200,"zero":8,"data":"0100000002000000"})"},
      {201, R"({"kind":201,"code":[[11,[8,0,4],3],[0,[],4]]})"},
      {202, R"({"kind":202,"elements":[["iAdd_LIB",0,2]]})"},
      {204, R"({"kind":204,"elements":[["lib"]]})"},
      {300, R"({"kind":300,"elements":[[0,0,"a"],[0,4,"b"]]})"},
      {302, R"({"kind":302,"elements":[]})"},
  };
}

}  // namespace gxtest

class GxTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Script Test", "1");
    ASSERT_NE(ap_, nullptr);
    ini_ = hCreat_INI(ap_);
    ASSERT_NE(ini_, nullptr);
    MakeRunner();
  }
  void TearDown() override {
    if (gxp_) Destr_GXP(gxp_);
    Destr_INI(ini_);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  void MakeRunner() {
    if (gxp_) Destr_GXP(gxp_);
    gxp_ = hCreat_GXP(ap_, ini_);
    ASSERT_NE(gxp_, nullptr);
    ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, gxtest::kLibrary), 0);
    ASSERT_EQ(sAddModule_GXP(gxp_, kAppModule_GXP, gxtest::kApplication), 0);
  }

  // Assembles files: each pair is a file name in the test's folder and the
  // members of its description (without "out").  Returns the paths.
  std::vector<std::string> Assemble(const std::vector<std::pair<std::string, std::string>> &files) {
    std::string json = "[";
    std::vector<std::string> paths;
    for (const auto &[name, members] : files) {
      paths.push_back(Path(name));
      if (json.size() > 1) json += ",";
      json += R"({"out":")" + Path(name) + "\"" + (members.empty() ? "" : ",") + members + "}";
    }
    json += "]";
    WriteFile(Path("gxasm.json"), json);
    const std::string command = std::string(ZOV_PYTHON3) + " " + ZOV_GXASM + " '" + Path("gxasm.json") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << json;
    return paths;
  }
  std::string Assemble1(const std::string &name, const std::string &members) {
    return Assemble({{name, members}}).front();
  }
  // The members of a description whose sections are the base script's with
  // some replaced (an empty text drops the section), and further members.
  static std::string Script(const std::map<int, std::string> &changes = {}, const std::string &more = "") {
    std::map<int, std::string> sections = gxtest::BaseSections();
    for (const auto &[kind, text] : changes) sections[kind] = text;
    std::string list;
    for (const auto &[kind, text] : sections) {
      if (text.empty()) continue;
      list += (list.empty() ? "" : ",") + text;
    }
    return R"("sections":[)" + list + "]" + (more.empty() ? "" : "," + more);
  }

  // The newest error record.
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return 0;
    return block->errors[block->errorCount - 1].number;
  }
  std::string LastParm(const std::string &name) {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    for (int i = 0; i < record.parmCount; ++i)
      if (name == record.parmNames[i]) return record.parmValues[i];
    return {};
  }
  // The error numbers on the stack, oldest first.
  std::vector<int> Errors() {
    std::vector<int> numbers;
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i) numbers.push_back(block->errors[i].number);
    return numbers;
  }
  // The newest record's message as the message file gives it.
  std::string LastMessage() {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    char text[4096] = {};
    int16_t status = sGetErrorMessage_AP(ap_, static_cast<int16_t>(block->errorCount - 1), text, sizeof text);
    if (status != 0) return {};
    std::string message = text;
    message.erase(0, message.find_first_not_of(' '));
    return message;
  }
  // Loads and destroys a valid script once, so that the blocks the byte
  // files leave in the pool's size buckets for reuse are there before
  // LiveBlocks is first counted.
  void WarmUp() {
    GX *gx = hCreat_GX(gxp_, Assemble1("warm.gx", Script()).c_str());
    ASSERT_NE(gx, nullptr);
    Destr_GX(gx);
  }
  // The number of live blocks of the application's pool (blocks waiting in
  // its size buckets included).
  long LiveBlocks() {
    const std::string file = Path("pool" + std::to_string(dumps_++) + ".txt");
    Dump_MP(hGethMP_AP(ap_), file.c_str());
    std::smatch match;
    const std::string text = ReadFile(file);
    static const std::regex count("MP Current Objects : ([0-9,]+)");
    if (!std::regex_search(text, match, count)) return -1;
    std::string digits = match[1];
    std::erase(digits, ',');
    return std::stol(digits);
  }

  AP *ap_ = nullptr;
  INI *ini_ = nullptr;
  GXP *gxp_ = nullptr;
  int dumps_ = 0;
};
