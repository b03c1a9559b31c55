// The interpreter's instructions: data operations by table, jumps, and the
// checks that stop damaged byte code.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gx_run_fixture.h"
#include "wa/wa.h"

namespace {

using gxtest::H;
using gxtest::kIndirect;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class GxExecTest : public GxRunTest {};

TEST_F(GxExecTest, ASingleEndInstructionEndsTheRunWithStatusAndResultZero) {
  ASSERT_NE(LoadData(8), nullptr);
  SetCode({H(0, 1, 1)});
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(result_, 0);
  EXPECT_TRUE(Errors().empty());
}

// Integer binary operations: a at 0, b at 4, the result at 8.
struct IntRow {
  uint32_t opcode;
  int32_t a, b, expected;
};
const IntRow kIntRows[] = {
    {9, 3, 0, 0},       {9, -1, 2, 1},       {10, 0, 0, 0},    {10, 0, 5, 1},
    {11, 2, 3, 5},      {11, kMax, 1, kMin}, {12, kMin, 1, kMax}, {12, 2, 5, -3},
    {13, 6, -7, -42},   {13, 65536, 65536, 0}, {14, -7, 2, -3},  {14, 7, 2, 3},
    {14, kMin, -1, kMin}, {15, -7, 2, -1},   {15, 7, -2, 1},   {15, kMin, -1, 0},
    {16, 2, 1, 1},      {16, 1, 1, 0},       {17, 1, 2, 1},    {17, 2, 2, 0},
    {18, 2, 2, 1},      {18, 1, 2, 0},       {19, 2, 2, 1},    {19, 3, 2, 0},
    {20, 4, 4, 1},      {20, 4, 5, 0},       {21, 4, 5, 1},    {21, 5, 5, 0},
};

TEST_F(GxExecTest, IntegerOperations) {
  ASSERT_NE(LoadData(12), nullptr);
  SetCode({H(0, 4, 7), 8, 0, 4, H(0, 1, 8)});
  for (const IntRow &row : kIntRows) {
    gx_->pCode[0] = static_cast<uint8_t>(row.opcode);
    PutInt(0, row.a);
    PutInt(4, row.b);
    PutInt(8, 12345);
    EXPECT_EQ(Execute(), 0) << row.opcode << " " << row.a << " " << row.b << LastMessage();
    EXPECT_EQ(Int(8), row.expected) << row.opcode << " " << row.a << " " << row.b;
  }
}

TEST_F(GxExecTest, AnIndexInsideTheLimitWritesNothingAndOneOutsideStopsTheRun) {
  ASSERT_NE(LoadData(12), nullptr);
  SetCode({H(22, 4, 31), 8, 0, 4, H(0, 1, 32)});
  PutInt(0, 4);
  PutInt(4, 5);
  PutInt(8, 777);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(Int(8), 777);
  for (int32_t a : {5, -1, 6}) {
    PutInt(0, a);
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(Errors(), std::vector<int>{21034});
    EXPECT_EQ(LastParm("%1"), std::to_string(a));
    EXPECT_EQ(LastParm("%2"), "5");
    EXPECT_EQ(LastParm("%3"), "31");
    EXPECT_EQ(LastMessage(), "Index " + std::to_string(a) + " of Array element is out of range 0 to 5 on line 31.");
    EXPECT_EQ(Int(8), 777);
  }
}

TEST_F(GxExecTest, IntegerAndRealDivisionByZeroNameTheLine) {
  ASSERT_NE(LoadData(40), nullptr);
  for (uint32_t opcode : {14u, 15u}) {
    SetCode({H(opcode, 4, 19), 8, 0, 4, H(0, 1, 20)});
    PutInt(0, 7);
    PutInt(4, 0);
    EXPECT_EQ(Execute(), 1);
    EXPECT_EQ(Errors(), std::vector<int>{21029});
    EXPECT_EQ(LastMessage(), "Division by zero on GX line 19.");
  }
  for (uint32_t opcode : {142u, 143u}) {
    SetCode({H(opcode, 4, 23), 16, 0, 8, H(0, 1, 24)});
    PutReal(0, 7.0);
    for (double zero : {0.0, -0.0}) {
      PutReal(8, zero);
      EXPECT_EQ(Execute(), 1);
      EXPECT_EQ(Errors(), std::vector<int>{21029});
      EXPECT_EQ(LastParm("%1"), "23");
    }
    PutReal(8, kNaN);  // a NaN divisor is no division error
    EXPECT_EQ(Execute(), 0);
    EXPECT_TRUE(std::isnan(Real(16)));
  }
}

// Real binary operations: a at 0, b at 8, the result at 16.
struct RealRow {
  uint32_t opcode;
  double a, b, expected;
};
TEST_F(GxExecTest, RealArithmetic) {
  const RealRow rows[] = {
      {139, 1.5, 2.25, 3.75}, {140, 1.5, 2.25, -0.75}, {141, 1.5, -2.0, -3.0},
      {142, 1.0, 4.0, 0.25},  {142, -1.0, 3.0, -1.0 / 3.0},
  };
  ASSERT_NE(LoadData(24), nullptr);
  SetCode({H(0, 4, 7), 16, 0, 8, H(0, 1, 8)});
  for (const RealRow &row : rows) {
    gx_->pCode[0] = static_cast<uint8_t>(row.opcode);
    PutReal(0, row.a);
    PutReal(8, row.b);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Real(16), row.expected) << row.opcode;
  }
}

// The remainder against python3's math.fmod, bit for bit.
TEST_F(GxExecTest, RealRemainderMatchesPythonFmod) {
  const std::vector<std::pair<double, double>> pairs = {
      {7.5, 2.0},  {-7.5, 2.0},   {7.5, -2.0},   {1e300, 3.0},      {-1e-300, 7e-301},
      {5.0, 1e308}, {0.1, 0.03},  {1e17, 0.1},   {-0.0, 1.0},       {123456789.123, 0.001},
  };
  std::string program = "import math\n";
  for (const auto &[a, b] : pairs) {
    char line[128];
    std::snprintf(line, sizeof line, "print(math.fmod(float.fromhex('%a'), float.fromhex('%a')).hex())\n", a, b);
    program += line;
  }
  WriteFile(Path("fmod.py"), program);
  FILE *pipe = popen((std::string(ZOV_PYTHON3) + " '" + Path("fmod.py") + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(out);

  ASSERT_NE(LoadData(24), nullptr);
  SetCode({H(143, 4, 7), 16, 0, 8, H(0, 1, 8)});
  for (const auto &[a, b] : pairs) {
    std::string hex;
    ASSERT_TRUE(std::getline(lines, hex));
    const double expected = std::strtod(hex.c_str(), nullptr);
    PutReal(0, a);
    PutReal(8, b);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Real(16), expected) << a << " fmod " << b << " python: " << hex;
    EXPECT_EQ(std::signbit(Real(16)), std::signbit(expected));
  }
}

struct CompareRow {
  double a, b;
  int32_t gt, lt, ge, le, eq, ne;
};
TEST_F(GxExecTest, RealComparisonsStoreIntegersAndFollowIeeeForNaN) {
  const CompareRow rows[] = {
      {1.0, 2.0, 0, 1, 0, 1, 0, 1},
      {2.0, 2.0, 0, 0, 1, 1, 1, 0},
      {3.0, 2.0, 1, 0, 1, 0, 0, 1},
      {kNaN, kNaN, 0, 0, 0, 0, 0, 1},
      {kNaN, 1.0, 0, 0, 0, 0, 0, 1},
      {-0.0, 0.0, 0, 0, 1, 1, 1, 0},
  };
  ASSERT_NE(LoadData(24), nullptr);
  SetCode({H(0, 4, 7), 16, 0, 8, H(0, 1, 8)});
  for (const CompareRow &row : rows) {
    const int32_t expected[] = {row.gt, row.lt, row.ge, row.le, row.eq, row.ne};
    for (uint32_t opcode = 144; opcode <= 149; ++opcode) {
      gx_->pCode[0] = static_cast<uint8_t>(opcode);
      PutReal(0, row.a);
      PutReal(8, row.b);
      PutReal(16, 99.0);
      EXPECT_EQ(Execute(), 0);
      EXPECT_EQ(Int(16), expected[opcode - 144]) << opcode << " " << row.a << " " << row.b;
      // Only the integer's four bytes are written.
      EXPECT_EQ(Int(20), [] { double d = 99.0; int32_t w[2]; std::memcpy(w, &d, 8); return w[1]; }());
    }
  }
}

// Unary operations: integer source at 0, real source at 8, integer result
// at 16, real result at 24.
TEST_F(GxExecTest, UnaryOperationsConvertWithTheDummiesAndLimits) {
  struct IntToIntRow {
    uint32_t opcode;
    int32_t source, expected;
  };
  const IntToIntRow intRows[] = {{5, 3, -3}, {5, kMin, kMin}, {6, -9, -9}, {8, 0, 1}, {8, 5, 0}};
  struct RealToIntRow {
    double source;
    int32_t expected;
  };
  const RealToIntRow toInt[] = {{3.9, 3},           {-3.9, -3},           {-1.0e32, -2147483647},
                                {-5.0e9, -2147483646}, {5.0e9, 2147483647}, {kNaN, kMin},
                                {-2147483646.5, -2147483646}, {2147483647.0, kMax}, {-0.0, 0}};
  struct IntToRealRow {
    int32_t source;
    double expected;
  };
  const IntToRealRow toReal[] = {{-2147483647, -1.0e32}, {-2147483646, -9.0e31}, {2147483647, 1.0e32},
                                 {kMin, -2147483648.0},  {-5, -5.0},              {0, 0.0}};
  ASSERT_NE(LoadData(32), nullptr);
  for (const IntToIntRow &row : intRows) {
    SetCode({H(row.opcode, 3, 2), 16, 0, H(0, 1, 3)});
    PutInt(0, row.source);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Int(16), row.expected) << row.opcode << " " << row.source;
  }
  SetCode({H(7, 3, 2), 16, 8, H(0, 1, 3)});
  for (const RealToIntRow &row : toInt) {
    PutReal(8, row.source);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Int(16), row.expected) << row.source;
  }
  SetCode({H(135, 3, 2), 24, 0, H(0, 1, 3)});
  for (const IntToRealRow &row : toReal) {
    PutInt(0, row.source);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Real(24), row.expected) << row.source;
  }
  for (uint32_t opcode : {133u, 134u}) {
    SetCode({H(opcode, 3, 2), 24, 8, H(0, 1, 3)});
    PutReal(8, 2.5);
    EXPECT_EQ(Execute(), 0);
    EXPECT_EQ(Real(24), opcode == 133 ? -2.5 : 2.5);
  }
}

TEST_F(GxExecTest, IndirectOperandsReadTheirOffsetFromTheData) {
  ASSERT_NE(LoadData(24), nullptr);
  // b's offset (8) lies at 16; the sum goes to the offset at 20 (12).
  SetCode({H(11, 4, 5), kIndirect | 20, 0, kIndirect | 16, H(0, 1, 6)});
  PutInt(0, 40);
  PutInt(8, 2);
  PutInt(16, 8);
  PutInt(20, 12);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(12), 42);
}

// A direct operand is taken at once when its value lies inside the data; the
// last valid offsets of 4- and 8-byte values work, one byte further fails,
// as do words with bit 31 set, and every operation gives the same result
// through direct and indirect operands.
TEST_F(GxExecTest, OperandsAtTheEdgeOfTheDataAndTheirIndirectForms) {
  const char *kMemory = "Invalid Memory Access";
  ASSERT_NE(LoadData(40), nullptr);
  // Integers a at 0, b at 4, pointers at 8 (to a), 12 (to b), 16 (to 36);
  // reals x at 24, y at 32, read as the 8 bytes at 32 when 32 is named.
  const auto setUp = [&] {
    PutInt(0, kMax);
    PutInt(4, 2);
    PutInt(8, 0);
    PutInt(12, 4);
    PutInt(16, 36);
    PutReal(24, 1.5);
    PutReal(32, 0.25);
  };
  // The last integer of the data, 36, directly and through the pointer at 16.
  for (uint32_t destination : {36u, kIndirect | 16u}) {
    for (uint32_t opcode = 9; opcode <= 21; ++opcode) {
      setUp();
      SetCode({H(opcode, 4, 1), destination, 0, 4, H(0, 1, 2)});
      ASSERT_EQ(Execute(), 0) << opcode << LastMessage();
      const int32_t direct = Int(36);
      setUp();
      SetCode({H(opcode, 4, 1), destination, kIndirect | 8, kIndirect | 12, H(0, 1, 2)});
      ASSERT_EQ(Execute(), 0) << opcode << LastMessage();
      EXPECT_EQ(Int(36), direct) << opcode;
    }
  }
  setUp();
  SetCode({H(11, 4, 1), 36, 0, 4, H(0, 1, 2)});
  ASSERT_EQ(Execute(), 0);
  EXPECT_EQ(Int(36), kMin + 1);  // wraps at 32 bits
  // The last real of the data, 32.
  setUp();
  SetCode({H(139, 4, 1), 32, 24, 32, H(0, 1, 2)});
  ASSERT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Real(32), 1.75);
  setUp();
  SetCode({H(135, 3, 1), 32, 4, H(0, 1, 2)});
  ASSERT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Real(32), 2.0);
  SetCode({H(7, 3, 1), 36, 24, H(0, 1, 2)});
  ASSERT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(36), 1);
  // One byte further, and words with bit 31 or both high bits set, fail
  // before anything is written.
  const std::vector<std::vector<uint32_t>> bad = {
      {H(11, 4, 1), 37, 0, 4, H(0, 1, 2)},          {H(11, 4, 1), 0, 37, 4, H(0, 1, 2)},
      {H(11, 4, 1), 0, 4, 37, H(0, 1, 2)},          {H(139, 4, 1), 33, 24, 32, H(0, 1, 2)},
      {H(139, 4, 1), 24, 33, 32, H(0, 1, 2)},       {H(135, 3, 1), 33, 4, H(0, 1, 2)},
      {H(7, 3, 1), 0, 33, H(0, 1, 2)},              {H(6, 3, 1), 0x80000000u, 4, H(0, 1, 2)},
      {H(6, 3, 1), 0, 0xC0000000u, H(0, 1, 2)},     {H(133, 3, 1), 0xFFFFFFF8u, 24, H(0, 1, 2)},
  };
  for (const auto &code : bad) {
    setUp();
    SetCode(code);
    EXPECT_EQ(Execute(), 1) << code[0];
    EXPECT_EQ(LastParm("%3"), kMemory) << code[0];
    EXPECT_EQ(Int(0), kMax) << code[0];
    EXPECT_EQ(Real(32), 0.25) << code[0];
  }
}

// A data segment smaller than a real has no valid real operand at all.
TEST_F(GxExecTest, ADataSegmentSmallerThanAValueHasNoValidOperandOfIt) {
  ASSERT_NE(LoadData(4), nullptr);
  SetCode({H(134, 3, 1), 0, 0, H(0, 1, 2)});
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Invalid Memory Access");
  SetCode({H(6, 3, 1), 0, 0, H(0, 1, 2)});
  EXPECT_EQ(Execute(), 0) << LastMessage();
}

TEST_F(GxExecTest, BranchesFollowTheirConditions) {
  // i = 0; loop: i = i + 1; c = i < 10; if c jump loop; end.  Constants 1
  // and 10 at 8 and 12, i at 0, c at 4.
  ASSERT_NE(LoadData(16), nullptr);
  SetCode({H(11, 4, 1), 0, 0, 8,     // 0: i += 1
           H(17, 4, 2), 4, 0, 12,    // 16: c = i < 10
           H(2, 3, 3), 0, 4,         // 32: if c jump 0
           H(3, 3, 4), 56, 4,        // 44: if !c jump 56
           H(0, 1, 5)});             // 56: end
  PutInt(8, 1);
  PutInt(12, 10);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(0), 10);
  // Opcode 1 jumps unconditionally over an instruction that would fail.
  SetCode({H(1, 2, 1), 24, H(14, 4, 2), 0, 0, 16, H(0, 1, 3)});
  EXPECT_EQ(Execute(), 0) << LastMessage();
}

// A damaged instruction stops the run with 21022 naming the reason, the
// line, the position in words, the opcode and the size.
struct FaultRow {
  const char *what;
  std::vector<uint32_t> code;
  const char *reason;
  int32_t line, position, opcode, size;
};
TEST_F(GxExecTest, DamagedCodeStopsTheRunWithTheReason) {
  const char *kEnd = "Unexpected End of Executable Source";
  const char *kJump = "Invalid Jump Location";
  const char *kMemory = "Invalid Memory Access";
  const FaultRow rows[] = {
      {"size 0", {H(11, 0, 3), 0, 0, 0, H(0, 1, 4)}, kEnd, 3, 0, 11, 0},
      {"too few words", {H(11, 3, 3), 0, 0, H(0, 1, 4)}, kEnd, 3, 0, 11, 3},
      {"past the code", {H(128, 1, 1), H(11, 4, 9), 0, 0}, kEnd, 9, 1, 11, 4},
      {"jump too short", {H(1, 1, 2), H(0, 1, 3)}, kEnd, 2, 0, 1, 1},
      {"no end instruction", {H(6, 3, 5), 0, 4}, kEnd, 5, 0, 6, 3},
      {"jump not on a word", {H(1, 2, 6), 2, H(0, 1, 7)}, kJump, 6, 0, 1, 2},
      {"jump negative", {H(1, 2, 6), 0xFFFFFFFCu, H(0, 1, 7)}, kJump, 6, 0, 1, 2},
      {"jump at the end", {H(1, 2, 6), 12, H(0, 1, 7)}, kJump, 6, 0, 1, 2},
      {"jump past the end", {H(1, 2, 6), 4096, H(0, 1, 7)}, kJump, 6, 0, 1, 2},
      {"branch target bad", {H(2, 3, 8), 1, 8, H(0, 1, 9)}, kJump, 8, 0, 2, 3},
      {"branch condition outside", {H(3, 3, 8), 0, 16, H(0, 1, 9)}, kMemory, 8, 0, 3, 3},
      {"branch condition indirect", {H(3, 3, 8), 0, kIndirect | 0, H(0, 1, 9)}, kMemory, 8, 0, 3, 3},
      {"destination outside", {H(11, 4, 4), 16, 0, 4, H(0, 1, 5)}, kMemory, 4, 0, 11, 4},
      {"operand straddles the end", {H(11, 4, 4), 13, 0, 4, H(0, 1, 5)}, kMemory, 4, 0, 11, 4},
      {"real operand straddles", {H(139, 4, 4), 12, 0, 0, H(0, 1, 5)}, kMemory, 4, 0, 139, 4},
      {"negative indirect offset", {H(6, 3, 4), kIndirect | 8, 0, H(0, 1, 5)}, kMemory, 4, 0, 6, 3},
      {"indirect pointer outside", {H(6, 3, 4), kIndirect | 14, 0, H(0, 1, 5)}, kMemory, 4, 0, 6, 3},
      {"negative direct offset", {H(6, 3, 4), 0x80000000u, 0, H(0, 1, 5)}, kMemory, 4, 0, 6, 3},
      {"second instruction", {H(6, 3, 1), 0, 4, H(12, 4, 2), 0, 0, 99, H(0, 1, 3)}, kMemory, 2, 3, 12, 4},
  };
  ASSERT_NE(LoadData(16), nullptr);
  for (const FaultRow &row : rows) {
    SetCode(row.code);
    PutInt(8, -4);
    EXPECT_EQ(Execute(), 1) << row.what;
    ASSERT_EQ(Errors(), std::vector<int>{21022}) << row.what;
    EXPECT_EQ(LastParm("%1"), szName_GX(gx_, 3)) << row.what;
    EXPECT_EQ(LastParm("%2"), std::to_string(row.line)) << row.what;
    EXPECT_EQ(LastParm("%3"), row.reason) << row.what;
    EXPECT_EQ(LastParm("%4"), std::to_string(row.position)) << row.what;
    EXPECT_EQ(LastParm("%5"), std::to_string(row.opcode)) << row.what;
    EXPECT_EQ(LastParm("%6"), std::to_string(row.size)) << row.what;
  }
  // Empty code.
  SetCode({});
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), kEnd);
}

TEST_F(GxExecTest, TheInternalErrorMessageHasItsThreeLines) {
  ASSERT_NE(LoadData(8), nullptr);
  SetCode({H(1, 2, 12), 2, H(0, 1, 13)});
  EXPECT_EQ(Execute(), 1);
  const std::string file = szName_GX(gx_, 3);
  const std::string written = Path("message.txt");
  WA *writer = hCreat_WA(ap_, written.c_str(), 0, 1);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(MessageWA_AP(ap_, writer, 0, 21022, -1, 0), 0);
  Destr_WA(writer);
  // Each line as the message file holds it, after its leading blank.
  EXPECT_EQ(ReadFile(written), " An internal error has occurred during the execution of the " + file +
                                   " GX. \r\n Execution stopped on line 12 and was because Invalid Jump Location.\r\n"
                                   " ADDRESS [0]   INSTR [1]   SIZE [2]\r\n");
}

TEST_F(GxExecTest, OpcodesWithoutAnOperationAreSkipped) {
  ASSERT_NE(LoadData(8), nullptr);
  for (uint32_t opcode : {23u, 127u, 128u, 129u, 130u, 131u, 136u, 137u, 138u, 150u, 200u, 255u}) {
    SetCode({H(opcode, 2, 1), 0xFFFFFFFFu, H(6, 3, 2), 4, 0, H(0, 1, 3)});
    PutInt(0, 5);
    PutInt(4, 0);
    EXPECT_EQ(Execute(), 0) << opcode << LastMessage();
    EXPECT_EQ(Int(4), 5) << opcode;
  }
}

TEST_F(GxExecTest, TheInstructionBudgetEndsAnEndlessLoop) {
  ASSERT_NE(LoadData(8), nullptr);
  SetCode({H(1, 2, 1), 0});
  SetInstructionBudget_GX(1000);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Instruction Budget Exhausted");
}

TEST_F(GxExecTest, ARunLeavesItsValuesForTheNext) {
  ASSERT_NE(LoadData(8), nullptr);
  SetCode({H(11, 4, 1), 0, 0, 4, H(0, 1, 2)});
  PutInt(4, 3);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(Int(0), 6);
  EXPECT_EQ(lRunningScripts_GX(), 0);
}

}  // namespace

// A comparison followed by a conditional jump on its result runs the two as
// a pair; every observable step stays that of the two instructions: the
// result is stored, both count against the budget, and a failing jump is
// reported as the jump.  The rows cover both jumps after every comparison,
// integer and real (NaN included), taken or not.
struct PairRow {
  uint32_t compare;
  double a, b;
  bool holds;
};
TEST_F(GxExecTest, AComparisonAndTheJumpOnItsResultActAsTwoInstructions) {
  const PairRow rows[] = {
      {16, 2, 1, true},  {16, 1, 1, false}, {17, 1, 2, true},  {17, 2, 2, false}, {18, 2, 2, true},
      {18, 1, 2, false}, {19, 2, 2, true},  {19, 3, 2, false}, {20, 4, 4, true},  {20, 4, 5, false},
      {21, 4, 5, true},  {21, 5, 5, false}, {144, kNaN, 1, false}, {145, -1, 0, true}, {146, 0, 0, true},
      {147, kNaN, kNaN, false}, {148, kNaN, kNaN, false}, {149, kNaN, kNaN, true}, {148, 0.5, 0.5, true},
  };
  // Ints a 0, b 4, c 8, marker 12, 1 at 32, 2 at 36; reals a 16, b 24.
  // The pair jumps to 44, where the marker becomes 2; falling through sets
  // it to 1.
  ASSERT_NE(LoadData(40), nullptr);
  for (const PairRow &row : rows) {
    for (uint32_t jump : {2u, 3u}) {
      SCOPED_TRACE(std::to_string(row.compare) + " " + std::to_string(row.a) + " " + std::to_string(row.b) + " jump " +
                   std::to_string(jump));
      const bool real = row.compare >= 144;
      SetCode({H(row.compare, 4, 1), 8, real ? 16u : 0u, real ? 24u : 4u,  // 0: c = a ? b
               H(jump, 3, 2), 44, 8,                                      // 16: jump on c to 44
               H(6, 3, 3), 12, 32,                                        // 28: marker = 1
               H(0, 1, 4),                                                // 40: end
               H(6, 3, 5), 12, 36,                                        // 44: marker = 2
               H(0, 1, 6)});
      PutInt(0, real ? 0 : static_cast<int32_t>(row.a));
      PutInt(4, real ? 0 : static_cast<int32_t>(row.b));
      PutInt(8, -5);
      PutInt(12, 0);
      PutInt(32, 1);
      PutInt(36, 2);
      PutReal(16, row.a);
      PutReal(24, row.b);
      ASSERT_EQ(Execute(), 0) << LastMessage();
      EXPECT_EQ(Int(8), row.holds ? 1 : 0);
      EXPECT_EQ(Int(12), (jump == 2) == row.holds ? 2 : 1);
    }
  }
  // The budget counts the pair as two instructions: in the endless loop
  // "c = 1 < 2; if c jump back" an odd budget ends on the comparison, an
  // even one on the jump.
  SetCode({H(17, 4, 1), 8, 4, 0, H(2, 3, 2), 0, 8, H(0, 1, 3)});
  PutInt(0, 2);
  PutInt(4, 1);
  SetInstructionBudget_GX(7);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Instruction Budget Exhausted");
  EXPECT_EQ(LastParm("%4"), "0");
  SetInstructionBudget_GX(8);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%4"), "4");
  EXPECT_EQ(LastParm("%5"), "2");
  SetInstructionBudget_GX(0);
  // A bad target is the jump's fault.  A jump on another value than the
  // comparison's reads its own condition; a destination through a pointer
  // word is the value the jump reads when the pointer names it.
  SetCode({H(17, 4, 1), 8, 0, 4, H(2, 3, 9), 2, 8, H(0, 1, 3)});
  PutInt(0, 1);
  PutInt(4, 2);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Invalid Jump Location");
  EXPECT_EQ(LastParm("%2"), "9");
  EXPECT_EQ(LastParm("%4"), "4");
  EXPECT_EQ(LastParm("%5"), "2");
  SetCode({H(17, 4, 1), 8, 0, 4, H(2, 3, 2), 40, 12, H(6, 3, 3), 12, 0, H(0, 1, 4)});
  PutInt(12, 0);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(Int(8), 1);
  EXPECT_EQ(Int(12), 1);  // c was set, but the jump tested the marker (0)
  // The destination through a pointer word at 12 that names 8.
  SetCode({H(17, 4, 1), kIndirect | 12, 0, 4, H(3, 3, 2), 40, 8, H(6, 3, 3), 0, 4, H(0, 1, 4)});
  PutInt(12, 8);
  PutInt(0, 1);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(8), 1);
  EXPECT_EQ(Int(0), 2);  // not jumped: 1 < 2 holds
  // A pair that falls through at the end of the code fails as the jump.
  SetCode({H(17, 4, 1), 8, 4, 0, H(3, 3, 6), 0, 8});
  PutInt(0, 2);
  PutInt(4, 1);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Unexpected End of Executable Source");
  EXPECT_EQ(LastParm("%2"), "6");
  EXPECT_EQ(LastParm("%4"), "4");
  EXPECT_EQ(LastParm("%5"), "3");
}

// The counted loop's counter wraps at 32 bits as every integer sum does: a
// loop "i = i + step; while i > 0" (or "< 0" going down) from near a limit
// ends after the turns that reach the wrap, with the wrapped value left.
TEST_F(GxExecTest, ACountedLoopsCounterWrapsAtThirtyTwoBits) {
  struct WrapRow {
    int32_t start, step;
    uint32_t compare;  // 16: i > 0, 17: i < 0
    int32_t turns, last;
  };
  const WrapRow rows[] = {
      {kMax - 4, 1, 16, 5, kMin},
      {kMax, 1, 16, 1, kMin},
      {kMin + 3, -1, 17, 4, kMax},
      {kMax - 9, 3, 16, 4, kMin + 2},
  };
  // i 0, step 4, c 8, turns 12, 1 at 16, 0 at 20.
  ASSERT_NE(LoadData(24), nullptr);
  SetCode({H(11, 4, 1), 12, 12, 16,  // 0: turns += 1
           H(11, 4, 2), 0, 0, 4,     // 16: i += step
           H(16, 4, 3), 8, 0, 20,    // 32: c = i ? 0
           H(2, 3, 4), 0, 8,         // 48: if c jump 0
           H(0, 1, 5)});
  for (const WrapRow &row : rows) {
    gx_->pCode[32] = static_cast<uint8_t>(row.compare);
    PutInt(0, row.start);
    PutInt(4, row.step);
    PutInt(12, 0);
    PutInt(16, 1);
    PutInt(20, 0);
    ASSERT_EQ(Execute(), 0) << LastMessage();
    EXPECT_EQ(Int(12), row.turns) << row.start;
    EXPECT_EQ(Int(0), row.last) << row.start;
    EXPECT_EQ(Int(8), 0);
  }
}

// Counted loops against a model of the instructions they use, written here
// from the instruction set: random loops "body; i = i + step; c = compare;
// jump on c" (single and nested, with either jump, either operand order,
// steps that cross the 32-bit wrap, and now and then a jump on another
// value, a bad target or a loop that falls off the end of the code) run
// under random budgets.  Each run's status, data segment and failure
// (reason, position, opcode) must be the model's, and so must the steps a
// debugger attached to a second run sees: one for every instruction the
// model dispatches but the jumps on a set condition.
namespace {

struct ModelRun {
  int16_t status = 0;
  std::string reason;
  int64_t position = 0;
  uint32_t opcode = 0;
  int64_t steps = 0;
};

ModelRun RunModel(const std::vector<uint32_t> &code, std::vector<uint8_t> &data, int64_t budget) {
  ModelRun run;
  const int64_t words = static_cast<int64_t>(code.size());
  auto value = [&](uint32_t at) {
    int32_t v;
    std::memcpy(&v, &data.at(at), 4);
    return v;
  };
  auto store = [&](uint32_t at, int32_t v) { std::memcpy(&data.at(at), &v, 4); };
  auto fail = [&](const char *reason, int64_t at, uint32_t opcode) {
    run.status = 1;
    run.reason = reason;
    run.position = at;
    run.opcode = opcode;
    return run;
  };
  int64_t ip = 0;
  for (;;) {
    const uint32_t header = code.at(static_cast<size_t>(ip));
    const uint32_t opcode = header & 0xFF, size = (header >> 8) & 0xFF;
    if (opcode != 2) ++run.steps;
    if (ip + size > words) return fail("Unexpected End of Executable Source", ip, opcode);
    if (--budget == 0) return fail("Instruction Budget Exhausted", ip, opcode);
    const uint32_t *w = &code[static_cast<size_t>(ip)];
    bool jump = false;
    switch (opcode) {
      case 0: return run;
      case 1: jump = true; break;
      case 2: jump = value(w[2]) != 0; break;
      case 3: jump = value(w[2]) == 0; break;
      case 6: store(w[1], value(w[2])); break;
      case 11:
        store(w[1], static_cast<int32_t>(static_cast<uint32_t>(value(w[2])) + static_cast<uint32_t>(value(w[3]))));
        break;
      default: {
        const int32_t a = value(w[2]), b = value(w[3]);
        const bool holds[] = {a > b, a < b, a >= b, a <= b, a == b, a != b};
        store(w[1], holds[opcode - 16] ? 1 : 0);
      }
    }
    if (jump) {
      const int32_t target = static_cast<int32_t>(w[1]);
      if (target < 0 || target % 4 != 0 || target / 4 >= words) return fail("Invalid Jump Location", ip, opcode);
      ip = target / 4;
      continue;
    }
    ip += size;
    if (ip >= words) return fail("Unexpected End of Executable Source", ip - size, opcode);
  }
}

int64_t g_modelSteps = 0;
void CountStep(GX *, const char *, int32_t, int32_t *) { ++g_modelSteps; }
void NoEnd(GXDEBUGGER_AP *) {}
void NoRelease(GXDEBUGGER_AP *) {}

}  // namespace

TEST_F(GxExecTest, CountedLoopsRunAsTheirInstructionsOneByOne) {
  using gxtest::H;
  // Ints i 0, step 4, n 8, c 12, sum 16, j 20, m 24, other 28, one 32, the
  // start of i 36.
  constexpr int32_t kData = 40;
  ASSERT_NE(LoadData(kData), nullptr);
  std::mt19937 random(20240611);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  const int32_t starts[] = {0, 1, -5, kMax - 6, kMin + 6, kMax, kMin};
  GXDEBUGGER_AP counter = {NoRelease, CountStep, NoEnd};
  std::set<uint32_t> spentOn;  // the opcodes budgets ran out on, comparisons as 16
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t compare = static_cast<uint32_t>(pick(16, 21));
    const uint32_t jumpOp = static_cast<uint32_t>(pick(2, 3));
    const bool swapped = pick(0, 1) == 1;
    const bool nested = pick(0, 3) == 0;
    const int kind = pick(0, 9);  // 0: jump on another value, 1: bad target, 2: falls off the end
    std::vector<uint32_t> code;
    if (nested) code.insert(code.end(), {H(6, 3, 1), 0, 36});  // i = its start, each outer turn
    const uint32_t top = static_cast<uint32_t>(code.size() * 4);
    code.insert(code.end(), {H(11, 4, 2), 16, 16, 0});           // sum += i
    code.insert(code.end(), {H(11, 4, 3), 0, 0, 4});             // i += step
    code.insert(code.end(), {H(compare, 4, 4), 12, swapped ? 8u : 0u, swapped ? 0u : 8u});
    const uint32_t target = kind == 1 ? top + 2 : top;
    code.insert(code.end(), {H(jumpOp, 3, 5), target, kind == 0 ? 28u : 12u});
    if (nested) {
      code.insert(code.end(), {H(11, 4, 6), 20, 20, 32});  // j += 1
      code.insert(code.end(), {H(17, 4, 7), 12, 20, 24});  // c = j < m
      code.insert(code.end(), {H(2, 3, 8), 0, 12});        // the outer loop's back edge
    }
    if (kind != 2) code.push_back(H(0, 1, 9));
    SetCode(code);

    std::vector<uint8_t> start(kData, 0);
    auto put = [&](uint32_t at, int32_t v) { std::memcpy(&start[at], &v, 4); };
    put(0, pick(0, 2) == 0 ? starts[pick(0, 6)] : pick(-20, 20));
    std::memcpy(&start[36], &start[0], 4);
    put(4, pick(-3, 3));
    put(8, pick(0, 3) == 0 ? starts[pick(0, 6)] : pick(-30, 30));
    put(24, pick(1, 4));
    put(28, pick(0, 1));
    put(32, 1);
    const int64_t budget = pick(0, 2) == 0 ? pick(1, 60) : 3000;

    std::vector<uint8_t> expected = start;
    const ModelRun model = RunModel(code, expected, budget);
    for (bool stepped : {false, true}) {
      SCOPED_TRACE(stepped ? "under a debugger" : "alone");
      std::memcpy(gx_->pData, start.data(), start.size());
      SetInstructionBudget_GX(budget);
      g_modelSteps = 0;
      SetGXDebugger_AP(ap_, stepped ? &counter : nullptr);
      const int16_t status = Execute();
      SetGXDebugger_AP(ap_, nullptr);
      ASSERT_EQ(status, model.status) << LastMessage();
      EXPECT_EQ(std::vector<uint8_t>(gx_->pData, gx_->pData + kData), expected);
      if (model.status != 0) {
        EXPECT_EQ(LastParm("%3"), model.reason);
        EXPECT_EQ(LastParm("%4"), std::to_string(model.position));
        EXPECT_EQ(LastParm("%5"), std::to_string(model.opcode));
      }
      if (stepped) {
        EXPECT_EQ(g_modelSteps, model.steps);
      }
    }
    if (model.reason == "Instruction Budget Exhausted") {
      spentOn.insert(model.opcode == 11 || model.opcode <= 3 ? model.opcode : 16);
    }
  }
  SetInstructionBudget_GX(0);
  // The budgets ran out on each of a turn's last three instructions.
  EXPECT_TRUE(spentOn.count(11) && spentOn.count(16) && (spentOn.count(2) || spentOn.count(3)));
}
