// Fixture of the interpreter's tests: a loaded script whose data segment
// is typed by a lookup table and whose byte code the test sets word by
// word (the reader refuses damaged code, the interpreter must too).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gx_fixture.h"

namespace gxtest {

// An instruction header.
constexpr uint32_t H(uint32_t opcode, uint32_t size, uint32_t line) { return opcode | size << 8 | line << 16; }
constexpr uint32_t kIndirect = 0x40000000u;

}  // namespace gxtest

class GxRunTest : public GxTest {
protected:
  void TearDown() override {
    if (gx_) Destr_GX(gx_);
    gx_ = nullptr;
    SetInstructionBudget_GX(0);
    GxTest::TearDown();
  }

  // Loads a script of dataBytes zero bytes typed by the lookup elements
  // (JSON [[offset, word]...]), with the functions and modules given.
  GX *LoadData(int32_t dataBytes, const std::string &lookup = "[]",
               const std::string &functions = R"([["iAdd_LIB",0,2]])",
               const std::string &modules = R"([["lib"]])") {
    if (gx_) Destr_GX(gx_);
    gx_ = nullptr;
    const std::string path = Assemble1(
        "run" + std::to_string(files_++) + ".gx",
        Script({{200, R"({"kind":200,"zero":)" + std::to_string(dataBytes) + R"(,"data":""})"},
                {205, R"({"kind":205,"elements":)" + lookup + "}"},
                {300, R"({"kind":300,"elements":[]})"},
                {202, R"({"kind":202,"elements":)" + functions + "}"},
                {204, R"({"kind":204,"elements":)" + modules + "}"},
                {201, R"({"kind":201,"code":[[0,[],1]]})"}}));
    gx_ = hCreat_GX(gxp_, path.c_str());
    EXPECT_NE(gx_, nullptr) << LastMessage();
    return gx_;
  }
  void SetCode(const std::vector<uint32_t> &words) {
    Free_MP(gx_->hMP, gx_->pCode);
    const size_t bytes = words.size() * 4;
    gx_->pCode = static_cast<uint8_t *>(
        IAlloc_MP(gx_->hMP, static_cast<int32_t>(bytes ? bytes : 4), "test", __FILE__, __LINE__, 0));
    if (bytes) std::memcpy(gx_->pCode, words.data(), bytes);
    gx_->lCodeSize = static_cast<int32_t>(bytes);
  }
  int16_t Execute() {
    ClearErr_AP(ap_);
    result_ = -1;
    return sExecute_GX(gx_, &result_);
  }
  int32_t Int(int32_t offset) const {
    int32_t v;
    std::memcpy(&v, gx_->pData + offset, 4);
    return v;
  }
  double Real(int32_t offset) const {
    double v;
    std::memcpy(&v, gx_->pData + offset, 8);
    return v;
  }
  void PutInt(int32_t offset, int32_t v) { std::memcpy(gx_->pData + offset, &v, 4); }
  void PutReal(int32_t offset, double v) { std::memcpy(gx_->pData + offset, &v, 8); }

  GX *gx_ = nullptr;
  int32_t result_ = 0;
  int files_ = 0;
};
