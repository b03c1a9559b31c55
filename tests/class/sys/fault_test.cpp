// The exception filter's texts, the floating-point repair and report, and
// a real fault reported through the abnormal-exit report.
#include <gtest/gtest.h>
#include <zlib.h>

#include <emmintrin.h>

#include <cfenv>
#include <climits>
#include <cmath>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"
#include "port/port_fault.h"
#include "port/port_vm.h"
#include "report_reader.h"

namespace {

// The same text is expected in the description table and in both real-fault reports.
const char kAccessViolation[] =
    "The thread tried to read from or write to a virtual address\nfor which it does not have appropriate access.";

// ---------------------------------------------------------------- texts

TEST(FaultTextTest, ExceptionDescriptions) {
  struct Case {
    uint32_t code;
    const char *text;
  } cases[] = {
      {0x80000002, "The thread tried to read or write data that is misaligned on\nhardware that does not provide alignment."},
      {0x80000003, "A breakpoint was encountered."},
      {0x80000004, "A trace trap or other single-instruction mechanism signaled\nthat one instruction has been executed."},
      {0xC0000005, kAccessViolation},
      {0xC0000006, "The thread tried to access a page that was not present, and\nthe system was unable to load the page."},
      {0xC000001D, "The thread tried to execute an invalid instruction."},
      {0xC0000025, "The thread tried to continue execution after a noncontinuable\nexception occurred."},
      {0xC0000026, "An exception handler returned an invalid disposition to the\nexception dispatcher."},
      {0xC000008C, "The thread tried to access an array element that is out of bounds."},
      {0xC000008D, "One of the operands in a floating-point operation is too small\nto represent as a floating-point value."},
      {0xC000008E, "The thread tried to divide a floating-point value by a floating-point\ndivisor of zero."},
      {0xC000008F, "The result of a floating-point operation cannot be represented\nexactly as a decimal fraction."},
      {0xC0000090, "This exception represents any floating-point exception not included\nin this list."},
      {0xC0000091, "The exponent of a floating-point operation is greater than the\nmagnitude allowed by the corresponding type."},
      {0xC0000092, "The stack overflowed or underflowed as the result of a floating-point\noperation."},
      {0xC0000093, "The exponent of a floating-point operation is less than the\nmagnitude allowed by the corresponding type."},
      {0xC0000094, "The thread tried to divide an integer value by an integer\ndivisor of zero."},
      {0xC0000095, "The result of an integer operation caused a carry out of the\nmost significant bit of the result."},
      {0xC0000096, "The thread tried to execute an instruction whose operation is\nnot allowed in the current machine mode."},
      {0xC00000FD, "The thread used up its stack."},
      {0xC0000001, "Unknown exception."},
      {0, "Unknown exception."},
  };
  // The code is printed in hex on failure.
  for (const Case &c : cases) EXPECT_STREQ(pcExceptionDescription_SYS(c.code), c.text) << std::hex << c.code;
}

// Codes between the named groups, such as 67 and 69, and codes past 100 give the unspecified name.
// So do 0 and 4095.
TEST(FaultTextTest, OperationAndFormatNames) {
  struct Case {
    uint32_t code;
    const char *name;
  } operations[] = {
      {0, "_FpCodeUnspecified"}, {1, "_FpCodeAdd"},          {4, "_FpCodeDivide"},
      {5, "_FpCodeSquareRoot"},  {29, "_FpCodePow"},          {39, "_FpCodeNegate"},
      {40, "_FpCodeFmin"},       {42, "_FpCodeConvertTrunc"}, {43, "_XMMIAddps"},
      {50, "_XMMIDivss"},        {66, "_XMMICvttss2si"},      {67, "_FpCodeUnspecified"},
      {69, "_FpCodeUnspecified"}, {70, "_XMMI2Addpd"},        {77, "_XMMI2Divsd"},
      {87, "_XMMI2UComisd"},     {99, "_XMMI2Cvttpd2dq"},     {100, "_XMMI2Cvtpd2dq"},
      {101, "_FpCodeUnspecified"}, {4095, "_FpCodeUnspecified"},
  };
  for (const Case &c : operations) EXPECT_STREQ(pcFPOperationName_SYS(c.code), c.name) << c.code;
  const char *formats[] = {"_FpFormatFp32", "_FpFormatFp64", "_FpFormatFp80",   "_FpFormatFp128", "_FpFormatI16",
                           "_FpFormatI32",  "_FpFormatI64",  "_FpFormatU16",    "_FpFormatU32",   "_FpFormatU64",
                           "_FpFormatBcd80", "_FpFormatCompare", "_FpFormatString"};
  // Format numbers 0 to 12 index the names in this order.
  for (uint32_t f = 0; f < 13; ++f) EXPECT_STREQ(pcFPFormatName_SYS(f), formats[f]) << f;
  // A format number past the table gives the first name instead of failing.
  EXPECT_STREQ(pcFPFormatName_SYS(13), "_FpFormatFp32");
  EXPECT_STREQ(pcFPFormatName_SYS(0xFFFFFFFF), "_FpFormatFp32");
}

// ---------------------------------------------------------------- repair

using FloatRepairTest = PlatformTest;

// Each of the letters i, u, o, z and v sets one flag. Other letters are ignored, and "" sets none.
FPIEEE_FLAGS_SYS Flags(const char *letters) {
  FPIEEE_FLAGS_SYS flags{};
  flags.inexact = std::strchr(letters, 'i') != nullptr;
  flags.underflow = std::strchr(letters, 'u') != nullptr;
  flags.overflow = std::strchr(letters, 'o') != nullptr;
  flags.zeroDivide = std::strchr(letters, 'z') != nullptr;
  flags.invalid = std::strchr(letters, 'v') != nullptr;
  return flags;
}

// Only the operation, cause and result format are set. The result's marker bits let a test tell
// whether the repair wrote anything.
FPIEEE_RECORD_SYS Record(uint32_t operation, const char *cause, uint32_t format) {
  FPIEEE_RECORD_SYS record{};
  record.operation = operation;
  record.cause = Flags(cause);
  record.result.format = format;
  record.result.value.u64 = 0x1234567890ABCDEFu;  // what the faulting operation left
  return record;
}

// Zero-divide or invalid gives the dummy value, even with overflow as well. Overflow without them
// gives the highest value, even with underflow. Underflow alone gives zero. No cause at all also
// gives the dummy.
TEST_F(FloatRepairTest, TheCauseChoosesDummyHighestOrZero) {
  struct Case {
    const char *cause;
    uint32_t operation;
    double expected;  // for a double result
  } cases[] = {
      {"z", 4, GS_R8DM},   {"v", 4, GS_R8DM},   {"v", 1, GS_R8DM},  {"zo", 4, GS_R8DM},
      {"vo", 3, GS_R8DM},  {"o", 3, GS_R8MX},   {"oi", 3, GS_R8MX}, {"ou", 3, GS_R8MX},
      {"u", 3, 0.0},       {"ui", 3, 0.0},      {"", 1, GS_R8DM},
  };
  for (const Case &c : cases) {
    FPIEEE_RECORD_SYS record = Record(c.operation, c.cause, kFpFormatFp64_SYS);
    // Each of these cases is repaired, so execution continues.
    EXPECT_EQ(FixFPResult_SYS(&record), kContinueExecution_SYS) << c.cause;
    EXPECT_EQ(record.result.value.fp64, c.expected) << c.cause;
  }
  // Inexact alone needs no repair: the result stays.
  FPIEEE_RECORD_SYS record = Record(1, "i", kFpFormatFp64_SYS);
  EXPECT_EQ(FixFPResult_SYS(&record), kContinueExecution_SYS);
  // The marker is intact, so nothing was written.
  EXPECT_EQ(record.result.value.u64, 0x1234567890ABCDEFu);
}

TEST_F(FloatRepairTest, EveryResultFormatHasItsValues) {
  // Dummy, highest and zero of each format, read back as 64-bit patterns
  // of the value's width.
  struct Case {
    uint32_t format;
    bool repaired;
    uint64_t dummy, highest, zero;
    // Width 0 marks formats that have no repair values.
    int width;  // bytes written
  } cases[] = {
      {kFpFormatI16_SYS, true, static_cast<uint16_t>(-32767), 32767, 0, 2},
      {kFpFormatU16_SYS, true, 65535, 65534, 0, 2},
      {kFpFormatI32_SYS, true, static_cast<uint32_t>(-2147483647), 2147483647, 0, 4},
      {kFpFormatU32_SYS, true, 4294967295u, 4294967294u, 0, 4},
      {kFpFormatI64_SYS, true, 0x8000000000000000u, 0x7FFFFFFFFFFFFFFFu, 0, 8},
      {kFpFormatU64_SYS, true, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFFEu, 0, 8},
      {kFpFormatCompare_SYS, true, 3, 3, 3, 4},
      {kFpFormatFp128_SYS, false, 0, 0, 0, 0},
      {kFpFormatBcd80_SYS, false, 0, 0, 0, 0},
      {kFpFormatString_SYS, false, 0, 0, 0, 0},
      {13, false, 0, 0, 0, 0},
  };
  // The order of these causes matches dummy, highest and zero in expected.
  const char *causes[] = {"z", "o", "u"};
  for (const Case &c : cases) {
    const uint64_t expected[] = {c.dummy, c.highest, c.zero};
    for (int k = 0; k < 3; ++k) {
      FPIEEE_RECORD_SYS record = Record(3, causes[k], c.format);
      int32_t status = FixFPResult_SYS(&record);
      // Formats without values report kExecuteHandler_SYS and leave the result alone.
      EXPECT_EQ(status, c.repaired ? kContinueExecution_SYS : kExecuteHandler_SYS) << c.format << causes[k];
      // A shift by 64 would be undefined, so width 8 takes all ones. Width 2 gives 0xFFFF, so only
      // the bytes written are compared.
      uint64_t mask = c.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * c.width)) - 1;
      if (c.repaired)
        EXPECT_EQ(record.result.value.u64 & mask, expected[k]) << c.format << causes[k];
      else
        EXPECT_EQ(record.result.value.u64, 0x1234567890ABCDEFu) << c.format << causes[k];
    }
  }
  // Single precision has its own dummy value and an overflow value of 1.0e32f.
  FPIEEE_RECORD_SYS single = Record(4, "z", kFpFormatFp32_SYS);
  EXPECT_EQ(FixFPResult_SYS(&single), kContinueExecution_SYS);
  EXPECT_EQ(single.result.value.fp32, GS_R4DM);
  single = Record(4, "o", kFpFormatFp32_SYS);
  FixFPResult_SYS(&single);
  EXPECT_EQ(single.result.value.fp32, 1.0e32f);
  // An extended result is repaired through its double member, so it reads back as 1.0e32.
  FPIEEE_RECORD_SYS extended = Record(4, "o", kFpFormatFp80_SYS);
  FixFPResult_SYS(&extended);
  EXPECT_EQ(extended.result.value.fp64, 1.0e32);
}

// Both operands are valid but in different formats, and the status and enable flags are set. So
// the report prints every line, and both the double and float value forms show.
FPIEEE_RECORD_SYS DivideByZero() {
  FPIEEE_RECORD_SYS record = Record(kFpCodeDivide_SYS, "z", kFpFormatFp64_SYS);
  record.precision = 2;
  record.roundingMode = 1;
  record.enable = Flags("zv");
  record.status = Flags("iz");
  record.operand1.operandValid = 1;
  record.operand1.format = kFpFormatFp64_SYS;
  record.operand1.value.fp64 = 1.5;
  record.operand2.operandValid = 1;
  record.operand2.format = kFpFormatFp32_SYS;
  record.operand2.value.fp32 = 0.0f;
  record.result.operandValid = 1;
  // The result is a nonzero value, so the repair that replaces it is visible.
  record.result.value.fp64 = -2.5e-300;
  return record;
}

// The result format prints as its number, 1, while the operand and result formats print as names.
// Flags print in the order i, u, o, z, v, and values use %e with a three-digit exponent.
const char kDivideByZeroText[] =
    "Floating Point Exception\n"
    "Result format = 1\n"
    "Operation = _FpCodeDivide\n"
    "Precision = 2\n"
    "RoundingMode = 1\n"
    "Cause = i 0, u 0, o 0, z 1, v 0\n"
    "Enable = i 0, u 0, o 0, z 1, v 1\n"
    "Status = i 1, u 0, o 0, z 1, v 0\n"
    "A format = _FpFormatFp64\n"
    "A (double) value = 1.500000e+000\n"
    "B format = _FpFormatFp32\n"
    "B (float) value = 0.000000e+000\n"
    "Res format = _FpFormatFp64\n"
    "Res (double) value = -2.500000e-300\n";

TEST_F(FloatRepairTest, ReportTextListsTheRecord) {
  FPIEEE_RECORD_SYS record = DivideByZero();
  // The buffer is pre-filled to show that the text replaces it.
  char text[4096] = "old";
  FPReportText_SYS(&record, text, sizeof text);
  EXPECT_STREQ(text, kDivideByZeroText);

  // Operands that are not valid, or not floating, give no value line.
  record.operand1.operandValid = 0;
  // An integer format keeps its format line but has no value line.
  record.operand2.format = kFpFormatI32_SYS;
  // An extended result is printed as "(80)" from its double member.
  record.result.format = kFpFormatFp80_SYS;
  record.result.value.fp64 = 1e32;
  FPReportText_SYS(&record, text, sizeof text);
  std::string tail = std::string(text).substr(std::string(text).find("Status"));
  EXPECT_EQ(tail,
            "Status = i 1, u 0, o 0, z 1, v 0\n"
            "B format = _FpFormatI32\n"
            "Res format = _FpFormatFp80\n"
            "Res (80) value = 1.000000e+032\n");
  // 40 bytes hold 39 characters: the 25 of the first line plus "Result format " (14), then the
  // terminator.
  char small[40];
  FPReportText_SYS(&record, small, sizeof small);
  EXPECT_STREQ(small, "Floating Point Exception\nResult format ");
}

// ---------------------------------------------------------------- handler

class FloatHandlerTest : public IsolatedTest {
protected:
  // With the user folder as the QUARLEX2 override, reports written by fatal cases land inside the
  // sandbox.
  void SetUp() override {
    IsolatedTest::SetUp();
    std::filesystem::create_directories(Path("temp"));
    std::filesystem::create_directories(Path("user"));
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
  }
  // Test mode is process state, so it is reset for later tests.
  void TearDown() override {
    SetTestMode_SYS(0);
    IsolatedTest::TearDown();
  }
  std::string InfoFile() {
    char name[1040];
    FPUInfoFileName_SYS(name, sizeof name);
    return name;
  }
};

TEST_F(FloatHandlerTest, TheInformationFileLivesInTheTempFoldersTempFolder) {
  // The name is built with backslashes from root_, while the tests reach the same file through
  // Path("temp/...").
  EXPECT_EQ(InfoFile(), root_ + "\\temp\\fpuinfo.data");
  WriteFile(Path("temp/fpuinfo.data"), "stale");
  RemoveFPUInfoFile_SYS();
  EXPECT_FALSE(Exists(Path("temp/fpuinfo.data")));
  // A second removal with no file must not fail.
  RemoveFPUInfoFile_SYS();  // nothing to remove
}

// Outside test mode the handler repairs the result and continues, and it writes the information
// file on its first repair.
TEST_F(FloatHandlerTest, OutsideTestModeTheResultIsRepairedAndTheFileWrittenOnce) {
  // The frame puts this file's name in the snapshot rows the information file contains.
  TRACE_FRAME();
  FPIEEE_RECORD_SYS record = DivideByZero();
  EXPECT_EQ(FPHandler_SYS(&record), kContinueExecution_SYS);
  // Zero-divide gives the dummy double, -1.0e32 here.
  EXPECT_EQ(record.result.value.fp64, -1.0e32);
  std::string first = ReadFile(Path("temp/fpuinfo.data"));
  std::string head = std::string("Release Mode") + InfoFile() + kDivideByZeroText;
  EXPECT_EQ(first.substr(0, head.size()), head);
  EXPECT_NE(first.find("fault_test.cpp"), std::string::npos);  // the snapshot rows
  EXPECT_NE(first.find("\nAbortCode="), std::string::npos);

  // The overflow is repaired to 1.0e32, but the file keeps the first fault's content.
  FPIEEE_RECORD_SYS overflow = Record(3, "o", kFpFormatFp64_SYS);
  EXPECT_EQ(FPHandler_SYS(&overflow), kContinueExecution_SYS);
  EXPECT_EQ(overflow.result.value.fp64, 1.0e32);
  EXPECT_EQ(ReadFile(Path("temp/fpuinfo.data")), first);
}

TEST_F(FloatHandlerTest, AnInformationFileThatCannotBeMadeIsSkipped) {
  // The temp folder is gone, so the information file cannot be made. The repair still happens, and
  // underflow gives 0.
  std::filesystem::remove(Path("temp"));
  FPIEEE_RECORD_SYS record = Record(3, "u", kFpFormatFp64_SYS);
  EXPECT_EQ(FPHandler_SYS(&record), kContinueExecution_SYS);
  EXPECT_EQ(record.result.value.fp64, 0.0);
}

// Each case runs in a child. The report states the test mode, and in test mode it also says
// whether the repair would have worked.
TEST_F(FloatHandlerTest, FaultsThatAreNotRepairedAreFatalReports) {
  EXPECT_EXIT(
      {
        SetTestMode_SYS(1);
        FPIEEE_RECORD_SYS record = DivideByZero();
        FPHandler_SYS(&record);
      },
      testing::ExitedWithCode(1),
      "Float Exception\n\nFloating Point Exception\nResult format = 1\n.*\nRelease Mode\nTest Mode: 1\n"
      "If error fixing had been enabled, the fixup would have succeeded\\.\n");
  // An 80-bit decimal result has no repair values, so the report says the repair would not have
  // worked.
  EXPECT_EXIT(
      {
        SetTestMode_SYS(1);
        FPIEEE_RECORD_SYS record = Record(3, "o", kFpFormatBcd80_SYS);
        FPHandler_SYS(&record);
      },
      testing::ExitedWithCode(1), "Test Mode: 1\nIf error fixing had been enabled, the fixup would not have succeeded\\.\n");
  // Outside test mode a string result cannot be repaired either, so the handler ends the program.
  // No repair line follows "Test Mode: 0".
  EXPECT_EXIT(
      {
        FPIEEE_RECORD_SYS record = Record(3, "z", kFpFormatString_SYS);
        FPHandler_SYS(&record);
      },
      testing::ExitedWithCode(1), "Float Exception\n\nFloating Point Exception\nResult format = 12\n.*Test Mode: 0\n\n");
}

// ---------------------------------------------------------------- real traps

volatile double g_operand[] = {1.0, 0.0, 1.0e300, 1.0e-300, 1.0e20, -1.0, NAN, 1.0e308};
// Single-precision operands for the float division case.
volatile float g_single[] = {1.0f, 0.0f};

// The instructions whose faults the handler repairs, written out: the
// compilers choose other forms, or a C++ expression of them is undefined.
// cvttsd2si of a register into a 32- or 64-bit register.
template <typename T>
T Truncate(double value) {
  // The asm forces the truncating conversion from a register. In C++ a cast out of the integer's
  // range would be undefined.
  T result;
  asm volatile("cvttsd2si %1, %0" : "=r"(result) : "x"(value));
  return result;
}

// left < right by comisd, the ordered comparison, which raises the invalid
// exception for a NaN (a compiler may compare with ucomisd, which does not).
bool Below(double left, double right) {
  // With "=@cca" the above flag is read, and it is set only when right is greater than left. An
  // unordered NaN comparison leaves it false.
  bool above;
  asm volatile("comisd %2, %1" : "=@cca"(above) : "x"(right), "x"(left));
  return above;
}

// Unmasks one exception around an operation that raises it, with the
// exception filter installed; the previous filter and the masks come back.
class FloatTrapTest : public FloatHandlerTest {
protected:
  // The exception filter is installed and then restored. Flags are cleared before one exception is
  // unmasked, so only the operation's own fault traps. All exceptions are masked again afterwards,
  // so later code runs with masks on.
  template <typename T>
  T Trapped(int exception, T (*operation)()) {
    port::ExceptionFilter previous = port::SetUnhandledExceptionFilter(ExceptionFilter_SYS);
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(exception);
    T value = operation();
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    port::SetUnhandledExceptionFilter(previous);
    return value;
  }
};

// The repaired values follow the cause rules: -1.0e32 for division and invalid, 1.0e32 for
// overflow and 0 for underflow. Integer results get the dummy of their width.
TEST_F(FloatTrapTest, UnmaskedFaultsAreRepairedAndTheProgramGoesOn) {
  struct Case {
    const char *name;
    int exception;
    double (*operation)();
    double expected;
  } cases[] = {
      {"division by zero", FE_DIVBYZERO, [] { return g_operand[0] / g_operand[1]; }, -1.0e32},
      {"0/0", FE_INVALID, [] { return g_operand[1] / g_operand[1]; }, -1.0e32},
      {"overflow", FE_OVERFLOW, [] { return g_operand[2] * g_operand[2]; }, 1.0e32},
      {"underflow", FE_UNDERFLOW, [] { return g_operand[3] * g_operand[3]; }, 0.0},
      {"sum that overflows", FE_OVERFLOW, [] { return g_operand[7] + g_operand[7]; }, 1.0e32},
      {"square root of -1", FE_INVALID, [] { return std::sqrt(g_operand[5]); }, -1.0e32},
      {"single division by zero", FE_DIVBYZERO,
       [] { return static_cast<double>(g_single[0] / g_single[1]); }, static_cast<double>(-1.0e32f)},
      {"double to single", FE_OVERFLOW, [] { return static_cast<double>(static_cast<float>(g_operand[2])); },
       static_cast<double>(1.0e32f)},
      // The truncating conversion instruction itself, from a register: in
      // C++ a cast of a value out of the integer's range is undefined, while
      // the instruction gives the integer indefinite and raises the invalid
      // exception, which is the fault the handler repairs.
      {"to a 32-bit integer", FE_INVALID, [] { return static_cast<double>(Truncate<int32_t>(g_operand[4])); },
       -2147483647.0},
      {"to a 64-bit integer", FE_INVALID,
       [] { return static_cast<double>(Truncate<int64_t>(g_operand[4] * 1.0e10)); }, static_cast<double>(INT64_MIN)},
      {"ordered comparison with NaN", FE_INVALID, [] { return Below(g_operand[6], 1.0) ? 1.0 : 2.0; }, 2.0},
  };
  // Each case gives its repaired value, so the fault was repaired and the program went on.
  for (const Case &c : cases) EXPECT_EQ(Trapped(c.exception, c.operation), c.expected) << c.name;
  // The first repair of the run left the information file.
  std::string info = ReadFile(Path("temp/fpuinfo.data"));
  // rfind at position 0 checks that the file starts with this text. The first case, a double
  // division, is the one written.
  EXPECT_EQ(info.rfind(std::string("Release Mode") + InfoFile() + "Floating Point Exception\nResult format = 1\n"
                       "Operation = _XMMI2Divsd\n", 0), 0u) << info;
  EXPECT_NE(info.find("Cause = i 0, u 0, o 0, z 1, v 0\n"), std::string::npos);
}

// In test mode the same trap ends the child instead, and the report shows operand A as 1.
TEST_F(FloatTrapTest, InTestModeAnUnmaskedFaultIsAFatalReport) {
  EXPECT_EXIT(
      {
        SetTestMode_SYS(1);
        g_operand[1] = Trapped(FE_DIVBYZERO, +[] { return g_operand[0] / g_operand[1]; });
      },
      testing::ExitedWithCode(1),
      "Float Exception\n\nFloating Point Exception\nResult format = 1\nOperation = _XMMI2Divsd\n.*"
      "Cause = i 0, u 0, o 0, z 1, v 0\n.*A \\(double\\) value = 1\\.0+e\\+0+\n.*"
      "Test Mode: 1\nIf error fixing had been enabled, the fixup would have succeeded\\.\n");
}

// ---------------------------------------------------------------- exception text

using ExceptionTextTest = PlatformTest;

// Its address lies inside the test program.
void ModuleFunction() {}

// Keeps each character's low byte, which is enough for the ASCII module names compared here.
std::string Narrow(const char16_t *wide) {
  std::string text;
  for (; *wide; ++wide) text += static_cast<char>(*wide);
  return text;
}

// Module names come back in capitals. The test program gives its own name.
TEST_F(ExceptionTextTest, ModuleNames) {
  char16_t name[260] = u"x";
  GetAddressModuleName_SYS(reinterpret_cast<const void *>(&ModuleFunction), name);
  EXPECT_EQ(Narrow(name), "TEST_FOUNDATION");
  // A shared library: cut at the last ".".
  GetAddressModuleName_SYS(reinterpret_cast<const void *>(&zlibVersion), name);
  EXPECT_EQ(Narrow(name), "LIBZ.SO");
  // A stack address or null lies in no module, so the name is empty.
  int local = 0;
  GetAddressModuleName_SYS(&local, name);
  EXPECT_EQ(Narrow(name), "");
  GetAddressModuleName_SYS(nullptr, name);
  EXPECT_EQ(Narrow(name), "");
}

// With no context the register dump is 1432 zeros between the brackets.
TEST_F(ExceptionTextTest, TextWithoutAContext) {
  port::ExceptionInfo info{0xC0000094, reinterpret_cast<const void *>(&ModuleFunction), nullptr, nullptr};
  std::vector<char> text(16000);
  ExceptionText_SYS(&info, text.data(), 16000);
  EXPECT_EQ(std::string(text.data()),
            "TEST_FOUNDATION : The thread tried to divide an integer value by an integer\ndivisor of zero.\n"
            "\nContextBegin[" +
                std::string(1432, '0') + "]ContextEnd\n");
  // A null address gives an empty module name, and an unknown code gives the fallback text.
  info.address = nullptr;
  info.code = 0x12345;
  // 32 bytes hold 31 characters: " : " (3), the text (18), two newlines and "ContextB" (8).
  char small[32];
  ExceptionText_SYS(&info, small, sizeof small);
  EXPECT_STREQ(small, " : Unknown exception.\n\nContextB");
}

// ---------------------------------------------------------------- a real fault

class FaultReportTest : public IsolatedTest {};

// Receives the read so it is not optimised away.
volatile int g_sink;

// Without the sanitizers, the null read faults and reaches the exception filter.
__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadNull(volatile int *where) { g_sink = *where; }

TEST_F(FaultReportTest, ANullPointerReadIsReportedWithTheAccessViolationText) {
  std::string expected = std::string("Exception\n\nTEST_FOUNDATION : ") + kAccessViolation +
                         "\n\nContextBegin\\[71000000";
  // The child sends its report into the sandbox's user folder and installs the filter before
  // faulting.
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(Path("user"));
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        port::SetUnhandledExceptionFilter(ExceptionFilter_SYS);
        ReadNull(nullptr);
      },
      testing::ExitedWithCode(1), expected);
  std::string report;
  // The last .log file found under root_ is read.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().extension() == ".log") report = entry.path().string();
  std::vector<std::string> records = ReadReport(report);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], "Exception");
  const std::string &text = records[1];
  std::string head = std::string("TEST_FOUNDATION : ") + kAccessViolation + "\n\nContextBegin[";
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string tail = text.substr(head.size());
  // The context is 1432 hex digits followed by the closing marker.
  ASSERT_EQ(tail.size(), 1432 + std::strlen("]ContextEnd\n"));
  EXPECT_EQ(tail.substr(1432), "]ContextEnd\n");
  EXPECT_EQ(tail.find_first_not_of("0123456789ABCDEF"), 1432u);
  // 23 general registers, low nibble first.
  EXPECT_EQ(tail.substr(0, 8), "71000000");
  EXPECT_EQ(records[6], "TERMINATE");
  // A dump file is written beside the report.
  EXPECT_TRUE(std::filesystem::exists(report + ".mdmp"));
}

volatile int g_int[2] = {1, 0};
volatile double g_double[2] = {1.0, 0.0};

// The undefined-behaviour sanitizer is off here, so the division by zero faults instead of being
// reported by the sanitizer.
__attribute__((noinline, no_sanitize("undefined"))) int Divide() { return g_int[0] / g_int[1]; }
// A packed division, written out so that no optimiser narrows it to the
// scalar one.
__attribute__((noinline)) double DividePacked() {
  // Both lanes divide by zero, so there is no single result for the handler to repair.
  __m128d quotient = _mm_set1_pd(g_double[0]);
  __m128d divisor = _mm_set1_pd(g_double[1]);
  asm volatile("divpd %1, %0" : "+x"(quotient) : "x"(divisor));
  return _mm_cvtsd_f64(quotient);
}

// Each fault runs in its own child, and any module name is accepted before the description.
TEST_F(FaultReportTest, EveryKindOfFaultGetsItsDescription) {
  struct Case {
    const char *name;
    void (*fault)();
    const char *description;
  } cases[] = {
      {"illegal instruction", [] { __builtin_trap(); }, "The thread tried to execute an invalid instruction\\."},
      {"integer division by zero", [] { g_sink = Divide(); },
       "The thread tried to divide an integer value by an integer\ndivisor of zero\\."},
      {"unmasked floating-point trap of a packed operation, which has no single result to repair",
       [] {
         // Unmasks zero-divide only for this child.
         feenableexcept(FE_DIVBYZERO);
         g_sink = DividePacked() > 0;
       },
       "The thread tried to divide a floating-point value by a floating-point\ndivisor of zero\\."},
      {"page beyond the end of a mapped file",
       [] {
         int32_t error = 0;
         // A 4096-byte section is mapped as a 65536-byte view.
         port::VmSection *section = port::CreateMemorySection(4096, &error);
         auto *view = static_cast<volatile int *>(port::MapView(section, 0, 65536, &error));
         // Index 8192 lies 32768 bytes in, past the section's 4096 bytes.
         g_sink = view[8192];
       },
       "The thread tried to access a page that was not present, and\nthe system was unable to load the page\\."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(Path("user"));
          SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
          port::SetUnhandledExceptionFilter(ExceptionFilter_SYS);
          c.fault();
        },
        testing::ExitedWithCode(1), std::string("Exception\n\n[A-Z_.]* : ") + c.description + "\n\nContextBegin\\[");
  }
}

}  // namespace
