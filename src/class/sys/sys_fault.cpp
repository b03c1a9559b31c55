// The process-wide unhandled-exception filter, the repair of floating-point
// results and the floating-point information file.
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "port/port_fault.h"
#include "port/port_fatal.h"
#include "port/port_fdio.h"
#include "port/port_file.h"
#include "port/port_fptrap.h"
#include "port/port_sigsafe.h"
#include "port/port_utf16.h"
#include "sys/sys_local.h"

namespace {

// One formatted line built by AppendLine, terminator included.
constexpr int32_t kLineSize = 1024;
// Room for the information file's name and for the module-and-description head line of an
// exception text, terminator included.
constexpr int32_t kHeadSize = 1040;
constexpr int32_t kFloatReportSize = 4096;
constexpr int32_t kExceptionTextSize = 16000;
constexpr int32_t kSnapshotSize = 16000;
// UTF-16 units of a module name, terminator included, so at most 259 units are kept.
constexpr int32_t kModuleNameUnits = 260;

// Pairs an exception code with the text pcExceptionDescription_SYS returns for it.
struct Description {
  uint32_t code;
  const char *text;
};

// Searched front to back by pcExceptionDescription_SYS; a code not listed gets "Unknown
// exception.".
constexpr Description kDescriptions[] = {
    {0x80000002, "The thread tried to read or write data that is misaligned on\nhardware that does not provide alignment."},
    {0x80000003, "A breakpoint was encountered."},
    {0x80000004, "A trace trap or other single-instruction mechanism signaled\nthat one instruction has been executed."},
    {0xC0000005, "The thread tried to read from or write to a virtual address\nfor which it does not have appropriate access."},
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
};

// Operation codes 1 to 66, then 70 to 100; 67 to 69 have no name here.
constexpr const char *kOperationsLow[] = {
    "_FpCodeAdd", "_FpCodeSubtract", "_FpCodeMultiply", "_FpCodeDivide", "_FpCodeSquareRoot",
    "_FpCodeRemainder", "_FpCodeCompare", "_FpCodeConvert", "_FpCodeRound", "_FpCodeTruncate",
    "_FpCodeFloor", "_FpCodeCeil", "_FpCodeAcos", "_FpCodeAsin", "_FpCodeAtan",
    "_FpCodeAtan2", "_FpCodeCabs", "_FpCodeCos", "_FpCodeCosh", "_FpCodeExp",
    "_FpCodeFabs", "_FpCodeFmod", "_FpCodeFrexp", "_FpCodeHypot", "_FpCodeLdexp",
    "_FpCodeLog", "_FpCodeLog10", "_FpCodeModf", "_FpCodePow", "_FpCodeSin",
    "_FpCodeSinh", "_FpCodeTan", "_FpCodeTanh", "_FpCodeY0", "_FpCodeY1",
    "_FpCodeYn", "_FpCodeLogb", "_FpCodeNextafter", "_FpCodeNegate", "_FpCodeFmin",
    "_FpCodeFmax", "_FpCodeConvertTrunc", "_XMMIAddps", "_XMMIAddss", "_XMMISubps",
    "_XMMISubss", "_XMMIMulps", "_XMMIMulss", "_XMMIDivps", "_XMMIDivss",
    "_XMMISqrtps", "_XMMISqrtss", "_XMMIMaxps", "_XMMIMaxss", "_XMMIMinps",
    "_XMMIMinss", "_XMMICmpps", "_XMMICmpss", "_XMMIComiss", "_XMMIUComiss",
    "_XMMICvtpi2ps", "_XMMICvtsi2ss", "_XMMICvtps2pi", "_XMMICvtss2si", "_XMMICvttps2pi",
    "_XMMICvttss2si",
};
// Index 0 is operation code 70, so pcFPOperationName_SYS subtracts 70 before indexing.
constexpr const char *kOperationsHigh[] = {
    "_XMMI2Addpd", "_XMMI2Addsd", "_XMMI2Subpd", "_XMMI2Subsd", "_XMMI2Mulpd",
    "_XMMI2Mulsd", "_XMMI2Divpd", "_XMMI2Divsd", "_XMMI2Sqrtpd", "_XMMI2Sqrtsd",
    "_XMMI2Maxpd", "_XMMI2Maxsd", "_XMMI2Minpd", "_XMMI2Minsd", "_XMMI2Cmppd",
    "_XMMI2Cmpsd", "_XMMI2Comisd", "_XMMI2UComisd", "_XMMI2Cvtpd2pi", "_XMMI2Cvtsd2si",
    "_XMMI2Cvttpd2pi", "_XMMI2Cvttsd2si", "_XMMI2Cvtps2pd", "_XMMI2Cvtss2sd", "_XMMI2Cvtpd2ps",
    "_XMMI2Cvtsd2ss", "_XMMI2Cvtdq2ps", "_XMMI2Cvttps2dq", "_XMMI2Cvtps2dq", "_XMMI2Cvttpd2dq",
    "_XMMI2Cvtpd2dq",
};
// Ties the tables to the ranges pcFPOperationName_SYS checks: 66 names for codes 1 to 66 and 31
// for codes 70 to 100; adding a name without widening its range fails to compile here.
static_assert(std::size(kOperationsLow) == 66 && std::size(kOperationsHigh) == 31);

// Indexed by the format number itself; pcFPFormatName_SYS gives entry 0 for any number past the
// end.
constexpr const char *kFormats[] = {
    "_FpFormatFp32", "_FpFormatFp64", "_FpFormatFp80", "_FpFormatFp128", "_FpFormatI16",
    "_FpFormatI32",  "_FpFormatI64",  "_FpFormatU16",  "_FpFormatU32",   "_FpFormatU64",
    "_FpFormatBcd80", "_FpFormatCompare", "_FpFormatString",
};

// Which value WriteRepair stores: the format's dummy constant, its highest constant, or zero.
enum class Repair { Dummy, Highest, Zero };

// Writes the repair value of the value's format; false when the format has
// none.
bool WriteRepair(FPIEEE_VALUE_SYS &result, Repair repair) {
  // T is the type of the dummy constant, so the zero case yields a zero of that format's own type,
  // for example an int32 zero for I32.
  auto pick = [repair](auto dummy, auto highest) {
    using T = decltype(dummy);
    return repair == Repair::Dummy ? dummy : repair == Repair::Highest ? highest : T{0};
  };
  switch (result.format) {
    case kFpFormatFp32_SYS: result.value.fp32 = pick(GS_R4DM, GS_R4MX); return true;
    case kFpFormatFp64_SYS:
    // The 80-bit format is repaired through the fp64 member, the same member AppendOperand reads
    // for it.
    case kFpFormatFp80_SYS: result.value.fp64 = pick(GS_R8DM, GS_R8MX); return true;
    case kFpFormatI16_SYS: result.value.i16 = pick(GS_S2DM, GS_S2MX); return true;
    case kFpFormatU16_SYS: result.value.u16 = pick(GS_U2DM, GS_U2MX); return true;
    case kFpFormatI32_SYS: result.value.i32 = pick(GS_S4DM, GS_S4MX); return true;
    case kFpFormatU32_SYS: result.value.u32 = pick(GS_U4DM, GS_U4MX); return true;
    case kFpFormatI64_SYS: result.value.i64 = pick(GS_S8DM, GS_S8MX); return true;
    case kFpFormatU64_SYS: result.value.u64 = pick(GS_U8DM, GS_U8MX); return true;
    // A comparison result becomes unordered whatever repair kind was asked for.
    case kFpFormatCompare_SYS: result.value.compare = kFpCompareUnordered_SYS; return true;
    // Any format without a case gets no value, and FixFPResult_SYS then returns
    // kExecuteHandler_SYS.
    default: return false;
  }
}

// "%e" as the platform prints it: six decimals and an exponent of at least
// three digits; "nan" and "inf" with their sign.
void ScientificText(double value, char (&text)[64]) {
  // Not-a-number and infinity carry no exponent; they are written here and the exponent padding
  // below is skipped.
  if (std::isnan(value)) {
    std::strcpy(text, std::signbit(value) ? "-nan" : "nan");
    return;
  }
  if (std::isinf(value)) {
    std::strcpy(text, value < 0 ? "-inf" : "inf");
    return;
  }
  // Two bytes are held back: one for the terminator written through done.ptr and one for the digit
  // the padding may insert. For example, 150000.0 gives "1.500000e+05".
  std::to_chars_result done = std::to_chars(text, text + sizeof text - 2, value, std::chars_format::scientific, 6);
  *done.ptr = 0;
  char *e = std::strchr(text, 'e');
  if (!e) return;
  char *digits = e + 1;
  if (*digits == '+' || *digits == '-') ++digits;
  // A two-digit exponent is widened: the two digits and the terminator move right by one and a '0'
  // goes in front, so "1.500000e+05" becomes "1.500000e+005"; a three-digit exponent is left
  // alone.
  if (std::strlen(digits) == 2) {
    std::memmove(digits + 1, digits, 3);
    *digits = '0';
  }
}

// Formats one line of at most 1,023 characters and appends it.  The
// floating-point texts are built in the fault handler: no trace frame, no
// formatter, no heap.  The formats here use only %d, %s, %e and %le.
void AppendLine(port::SigSafeWriter &out, const char *format, ...) {
  // The line is built on the stack and appended with its length, so it needs no terminator.
  char line[kLineSize];
  port::SigSafeWriter text(line);
  va_list args;
  va_start(args, format);
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      text.Char(*p);
      continue;
    }
    ++p;
    // An 'l' is skipped, so %le reads a double just as %e does. Floats are promoted to double in a
    // variadic call, so both cases match what callers pass.
    if (*p == 'l') ++p;
    switch (*p) {
      case 'd': text.Decimal(va_arg(args, int)); break;
      case 's': {
        const char *s = va_arg(args, const char *);
        text.Text(s ? s : "(null)");
        break;
      }
      case 'e': {
        char number[64];
        ScientificText(va_arg(args, double), number);
        text.Text(number);
        break;
      }
      case '%': text.Char('%'); break;
      default: break;
    }
    // A '%' at the very end of the format leaves p on the terminator; stopping here keeps the
    // loop's ++p from stepping past it. Any other conversion letter is dropped and consumes no
    // argument.
    if (!*p) break;
  }
  va_end(args);
  out.Text(line, text.Size());
}

// The format's five %d are filled in the order inexact, underflow, overflow, zero-divide, invalid,
// matching the i, u, o, z, v labels the callers use.
void AppendFlags(port::SigSafeWriter &out, const char *format, const FPIEEE_FLAGS_SYS &flags) {
  AppendLine(out, format, static_cast<int>(flags.inexact), static_cast<int>(flags.underflow),
             static_cast<int>(flags.overflow), static_cast<int>(flags.zeroDivide), static_cast<int>(flags.invalid));
}

// The texts for one operand: its format-name line and one value line for each floating format.
struct OperandTexts {
  const char *format;
  const char *fp32;
  const char *fp64;
  const char *fp80;
};

void AppendOperand(port::SigSafeWriter &out, const FPIEEE_VALUE_SYS &operand, const OperandTexts &texts) {
  // An operand marked invalid writes nothing, not even its format line; integer and comparison
  // formats get only the format line.
  if (!operand.operandValid) return;
  AppendLine(out, texts.format, pcFPFormatName_SYS(operand.format));
  switch (operand.format) {
    case kFpFormatFp32_SYS: AppendLine(out, texts.fp32, static_cast<double>(operand.value.fp32)); break;
    case kFpFormatFp64_SYS: AppendLine(out, texts.fp64, operand.value.fp64); break;
    case kFpFormatFp80_SYS: AppendLine(out, texts.fp80, operand.value.fp64); break;
    default: break;
  }
}

// The information file's name, found ahead for the fault handler.
char g_infoName[kHeadSize];
// Set by RefreshFPUInfoFileName_SYS after g_infoName is written and cleared by
// FPUInfoFileNameChanged_SYS. The sequentially consistent store and load mean that a reader seeing
// true also sees the whole name.
std::atomic<bool> g_infoNameCurrent{false};

void InfoFileName(char (&name)[kHeadSize]) {
  // With a current name the handler only copies it; otherwise the name is worked out now through
  // FPUInfoFileName_SYS, which opens a trace frame and reads the environment.
  if (g_infoNameCurrent.load()) {
    std::memcpy(name, g_infoName, sizeof name);
    return;
  }
  FPUInfoFileName_SYS(name, kHeadSize);
}

// Writes the information file once per run: it is created exclusively, so
// a second fault, on any thread, finds it and leaves it as it is.  Runs in
// the fault handler: the name was found ahead, the texts go into the
// stack and the file is written with open and write.
void WriteInfoFile(const FPIEEE_RECORD_SYS *record) {
  char name[kHeadSize];
  InfoFileName(name);
  char path[kHeadSize];
  std::memcpy(path, name, sizeof path);
  // The name is built with backslashes; they become forward slashes in the opened path, while the
  // text written into the file keeps the name as built.
  for (char *c = path; *c; ++c)
    if (*c == '\\') *c = '/';
  int fd = port::CreateNewFile(path);
  // When the create fails, including when the file already exists, nothing is written, so the
  // first fault's report is the one that stays.
  if (fd < 0) return;
  char text[kFloatReportSize];
  FPReportText_SYS(record, text, kFloatReportSize);
  char snapshot[kSnapshotSize] = "";
  // Without a trace stack on this thread the snapshot stays empty and adds nothing to the file.
  if (const TraceStack *stack = pPeekStackTLS_SYS()) {
    SnapshotStack_SYS(stack);
    FormatSnapshot_SYS(snapshot, kSnapshotSize);
  }
  // The four pieces are written back to back with nothing inserted between them.
  for (const char *piece : {static_cast<const char *>("Release Mode"), static_cast<const char *>(name),
                            static_cast<const char *>(text), static_cast<const char *>(snapshot)})
    port::WriteAll(fd, piece, std::strlen(piece));
  port::CloseReportFile(fd);
}

void ReportFloat(FPIEEE_RECORD_SYS *record, bool repairing) {
  // Static, so the report needs neither heap nor a large stack frame inside the handler.
  static char text[kFloatReportSize];
  FPReportText_SYS(record, text, kFloatReportSize);
  // Appends after the record text already in the buffer, within the same 4,096 bytes.
  auto out = port::SigSafeWriter::After(text, kFloatReportSize);
  out.Text("\nRelease Mode\nTest Mode: ").Text(repairing ? "0" : "1");
  if (!repairing) {
    out.Text("\nIf error fixing had been enabled, the fixup would ");
    // In test mode the repair is only tried to report whether it would work. It rewrites
    // record->result, but FPHandler_SYS then returns kExecuteHandler_SYS, so no repaired value
    // reaches the thread.
    bool fixed = FixFPResult_SYS(record) == kContinueExecution_SYS;
    out.Text(fixed ? "have succeeded." : "not have succeeded.");
  }
  ReportError_SYS("Float Exception", text, kReportFatalDump_SYS, nullptr);
}

// The decoded trap of the port layer and the record, field by field.

void ToValue(const port::FloatValue &from, FPIEEE_VALUE_SYS &to) {
  // Zeroing first leaves a zero value for every format with no case below.
  std::memset(&to, 0, sizeof to);
  to.operandValid = from.valid ? 1 : 0;
  to.format = from.format;
  switch (from.format) {
    case port::kFloatFormatFp32: to.value.fp32 = from.fp32; break;
    case port::kFloatFormatFp64: to.value.fp64 = from.fp64; break;
    case port::kFloatFormatI32: to.value.i32 = from.i32; break;
    case port::kFloatFormatI64: to.value.i64 = from.i64; break;
    case port::kFloatFormatCompare: to.value.compare = from.compare; break;
    default: break;
  }
}

// Each port bit becomes one field set to 0 or 1; bits outside these five are ignored.
void ToFlags(uint32_t flags, FPIEEE_FLAGS_SYS &to) {
  to.inexact = (flags & port::kFloatInexact) ? 1 : 0;
  to.underflow = (flags & port::kFloatUnderflow) ? 1 : 0;
  to.overflow = (flags & port::kFloatOverflow) ? 1 : 0;
  to.zeroDivide = (flags & port::kFloatZeroDivide) ? 1 : 0;
  to.invalid = (flags & port::kFloatInvalid) ? 1 : 0;
}

// Only the five floating-point exception codes map to a flag; anything else gives 0, which sends
// ExceptionFilter_SYS down the fatal path.
uint32_t FlagOfCode(uint32_t code) {
  switch (code) {
    case port::kExceptionFloatDivideByZero: return port::kFloatZeroDivide;
    case port::kExceptionFloatOverflow: return port::kFloatOverflow;
    case port::kExceptionFloatUnderflow: return port::kFloatUnderflow;
    case port::kExceptionFloatInexact: return port::kFloatInexact;
    case port::kExceptionFloatInvalid: return port::kFloatInvalid;
    default: return 0;
  }
}

bool ToFloatRecord(const port::ExceptionInfo *info, port::FloatTrap &trap, FPIEEE_RECORD_SYS *record) {
  uint32_t flag = FlagOfCode(info->code);
  // A trap the port layer cannot decode also returns false and takes the fatal path, leaving the
  // record untouched.
  if (!flag || !port::DecodeFloatTrap(info->context, flag, &trap)) return false;
  std::memset(record, 0, sizeof *record);
  record->roundingMode = trap.roundingMode;
  record->precision = trap.precision;
  record->operation = trap.operation;
  ToFlags(trap.cause, record->cause);
  ToFlags(trap.enable, record->enable);
  ToFlags(trap.status, record->status);
  ToValue(trap.operand1, record->operand1);
  ToValue(trap.operand2, record->operand2);
  ToValue(trap.result, record->result);
  return true;
}

// Copies the repaired value into the trap in the trap's own format, then has the port layer write
// it into the thread context.
void CompleteFloatRecord(const port::ExceptionInfo *info, port::FloatTrap &trap, const FPIEEE_RECORD_SYS &record) {
  port::FloatValue &result = trap.result;
  // For a format without a case, the trap keeps the result as it was decoded.
  switch (result.format) {
    case port::kFloatFormatFp32: result.fp32 = record.result.value.fp32; break;
    case port::kFloatFormatFp64: result.fp64 = record.result.value.fp64; break;
    case port::kFloatFormatI32: result.i32 = record.result.value.i32; break;
    case port::kFloatFormatI64: result.i64 = record.result.value.i64; break;
    case port::kFloatFormatCompare: result.compare = record.result.value.compare; break;
    default: break;
  }
  port::CompleteFloatTrap(info->context, trap);
}

}  // namespace

const char *pcExceptionDescription_SYS(uint32_t code) {
  for (const Description &d : kDescriptions)
    if (d.code == code) return d.text;
  return "Unknown exception.";
}

const char *pcFPOperationName_SYS(uint32_t code) {
  // Code 5 gives kOperationsLow[4], "_FpCodeSquareRoot", and code 70 gives "_XMMI2Addpd"; 0, 67 to
  // 69 and anything above 100 give "_FpCodeUnspecified".
  if (code >= 1 && code <= 66) return kOperationsLow[code - 1];
  if (code >= 70 && code <= 100) return kOperationsHigh[code - 70];
  return "_FpCodeUnspecified";
}

const char *pcFPFormatName_SYS(uint32_t format) {
  // Format 2 gives "_FpFormatFp80"; 13 and above fall back to entry 0.
  return format < std::size(kFormats) ? kFormats[format] : kFormats[0];
}

int32_t FixFPResult_SYS(FPIEEE_RECORD_SYS *record) {
  const FPIEEE_FLAGS_SYS &cause = record->cause;
  // The first matching cause flag decides. Zero-divide or invalid gives the dummy value, overflow
  // the highest and underflow zero. Inexact alone continues with the result untouched, and no flag
  // at all gives the dummy. An overflow with an Fp64 result stores GS_R8MX and returns
  // kContinueExecution_SYS.
  Repair repair;
  if (cause.zeroDivide || (cause.invalid && record->operation == kFpCodeDivide_SYS))
    repair = Repair::Dummy;
  else if (cause.invalid)
    repair = Repair::Dummy;
  else if (cause.overflow)
    repair = Repair::Highest;
  else if (cause.underflow)
    repair = Repair::Zero;
  else if (cause.inexact)
    return kContinueExecution_SYS;
  else
    repair = Repair::Dummy;
  // A format WriteRepair cannot fill returns kExecuteHandler_SYS, which FPHandler_SYS turns into a
  // fatal report.
  return WriteRepair(record->result, repair) ? kContinueExecution_SYS : kExecuteHandler_SYS;
}

void FPReportText_SYS(const FPIEEE_RECORD_SYS *record, char *buffer, int32_t size) {
  // A null buffer or a size of zero or less writes nothing, not even a terminator.
  if (!buffer || size <= 0) return;
  port::SigSafeWriter out(buffer, static_cast<size_t>(size));
  out.Text("Floating Point Exception\n");
  AppendLine(out, "Result format = %d\n", static_cast<int>(record->result.format));
  AppendLine(out, "Operation = %s\n", pcFPOperationName_SYS(record->operation));
  AppendLine(out, "Precision = %d\n", static_cast<int>(record->precision));
  AppendLine(out, "RoundingMode = %d\n", static_cast<int>(record->roundingMode));
  AppendFlags(out, "Cause = i %d, u %d, o %d, z %d, v %d\n", record->cause);
  AppendFlags(out, "Enable = i %d, u %d, o %d, z %d, v %d\n", record->enable);
  AppendFlags(out, "Status = i %d, u %d, o %d, z %d, v %d\n", record->status);
  AppendOperand(out, record->operand1,
                {"A format = %s\n", "A (float) value = %e\n", "A (double) value = %le\n", "A (80) value = %le\n"});
  AppendOperand(out, record->operand2,
                {"B format = %s\n", "B (float) value = %e\n", "B (double) value = %le\n", "B (80) value = %le\n"});
  AppendOperand(out, record->result,
                {"Res format = %s\n", "Res (float) value = %e\n", "Res (double) value = %le\n",
                 "Res (80) value = %le\n"});
}

int32_t FPHandler_SYS(FPIEEE_RECORD_SYS *record) {
  try {
    // Outside test mode the fault is first written to the information file and then repaired; in
    // test mode nothing is repaired and every trap is reported.
    bool repairing = !bTestMode_SYS();
    if (repairing) {
      WriteInfoFile(record);
      // The information file is written before the repair, so even a repaired fault leaves it
      // behind. A failed repair falls through to the report.
      if (FixFPResult_SYS(record) == kContinueExecution_SYS) return kContinueExecution_SYS;
    }
    ReportFloat(record, repairing);
  } catch (...) {
    ReportError_SYS("Float Exception", "Floating Point Handler Crash", kReportFatalDump_SYS, nullptr);
  }
  return kExecuteHandler_SYS;
}

// GetAddressModuleName_SYS and ExceptionText_SYS run in the fault handler:
// they allocate nothing, take no lock and open no trace frame.
void GetAddressModuleName_SYS(const void *address, char16_t name[kModuleNameUnits]) {
  // Starting empty makes every early return below leave an empty name.
  name[0] = 0;
  const char *path = port::ModuleNameOfAddress(address);
  // Only '/' counts as a folder separator. Example: "/opt/q/libcalc.so.1" is cut at its last dot
  // to "libcalc.so" and gives "LIBCALC.SO".
  const char *file = std::strrchr(path, '/');
  file = file ? file + 1 : path;
  const char *dot = std::strrchr(file, '.');
  size_t length = dot ? static_cast<size_t>(dot - file) : std::strlen(file);
  // UTF-8 to UTF-16, in upper case for the ASCII letters; a name that is
  // not UTF-8 gives an empty name.
  size_t n = 0;
  // n stops at 259, so the terminator always fits in the 260 units.
  for (size_t i = 0; i < length && n < kModuleNameUnits - 1;) {
    auto byte = static_cast<unsigned char>(file[i]);
    uint32_t code;
    size_t more;
    // The lead byte gives the sequence length and its payload bits: 0xxxxxxx one byte, 110xxxxx
    // two, 1110xxxx three, 11110xxx four; any other lead byte empties the name.
    if (byte < 0x80) {
      code = byte;
      more = 0;
    } else if ((byte & 0xE0) == 0xC0) {
      code = byte & 0x1F;
      more = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      code = byte & 0x0F;
      more = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      code = byte & 0x07;
      more = 3;
    } else {
      name[0] = 0;
      return;
    }
    // All continuation bytes must lie before the cut at the extension; a sequence cut short there
    // empties the name.
    if (i + more >= length) {
      name[0] = 0;
      return;
    }
    for (size_t k = 1; k <= more; ++k) {
      auto next = static_cast<unsigned char>(file[i + k]);
      if ((next & 0xC0) != 0x80) {
        name[0] = 0;
        return;
      }
      code = (code << 6) | (next & 0x3F);
    }
    i += more + 1;
    // A code point of 0x10000 or more becomes a surrogate pair. If the pair would not fit whole,
    // the name ends before it instead of keeping half.
    if (code >= 0x10000) {
      if (n + 2 > kModuleNameUnits - 1) break;
      code -= 0x10000;
      name[n++] = static_cast<char16_t>(0xD800 + (code >> 10));
      name[n++] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      name[n++] = port::AsciiUpper(static_cast<char16_t>(code));
    }
  }
  name[n] = 0;
}

namespace {

// UTF-16 to UTF-8; stops at the first character that does not fit whole.
void Narrow(port::SigSafeWriter &to, const char16_t *from) {
  for (; *from; ++from) {
    uint32_t code = *from;
    // A high surrogate joins only with a low surrogate right after it; an unpaired surrogate is
    // encoded alone as three bytes.
    if (code >= 0xD800 && code < 0xDC00 && from[1] >= 0xDC00 && from[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (from[1] - 0xDC00);
      ++from;
    }
    char bytes[4];
    size_t k;
    if (code < 0x80) {
      bytes[0] = static_cast<char>(code);
      k = 1;
    } else if (code < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (code >> 6));
      bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
      k = 2;
    } else if (code < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (code >> 12));
      bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
      k = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (code >> 18));
      bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
      k = 4;
    }
    // The loop ends at the first character that does not fit, so no later, shorter character is
    // squeezed in after it.
    if (!to.Whole(bytes, k)) break;
  }
}

}  // namespace

// Writes "<MODULE> : <description>" on the first line, then the context bytes in hex between the
// ContextBegin and ContextEnd markers.
void ExceptionText_SYS(const port::ExceptionInfo *info, char *buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  port::SigSafeWriter out(buffer, static_cast<size_t>(size));
  char16_t wide[kModuleNameUnits];
  GetAddressModuleName_SYS(info->address, wide);
  // The head line is held to kHeadSize - 1 characters.
  char head[kHeadSize];
  port::SigSafeWriter line(head);
  Narrow(line, wide);
  line.Text(" : ").Text(pcExceptionDescription_SYS(info->code)).Char('\n');
  out.Text(head, line.Size());

  // The context, two digits a byte, low nibble first.
  unsigned char record[port::kContextRecordSize];
  port::ContextRecord(info->context, record);
  out.Text("\nContextBegin[");
  // Example: byte 0x3A is written "A3".
  for (unsigned char byte : record) out.Hex(byte & 0x0F, 1).Hex(byte >> 4, 1);
  out.Text("]ContextEnd\n");
}

// Kept per thread, so a fault on one thread does not switch another thread's reports to the
// folders found ahead.
thread_local bool t_inFaultHandler_SYS = false;

int32_t ExceptionFilter_SYS(const port::ExceptionInfo *info) {
  // While it is set, a report uses the folders found ahead.
  t_inFaultHandler_SYS = true;
  // Step 1: a floating-point trap becomes the IEEE record and is offered
  // to the handler; a repaired result goes to the faulting instruction's
  // destination and the thread goes on after it.
  port::FloatTrap trap;
  // trap is declared outside the if because it carries the decoded destination on to
  // CompleteFloatRecord.
  if (FPIEEE_RECORD_SYS record; ToFloatRecord(info, trap, &record)) {
    if (FPHandler_SYS(&record) == kContinueExecution_SYS) {
      CompleteFloatRecord(info, trap, record);
      t_inFaultHandler_SYS = false;
      return kContinueExecution_SYS;
    }
  }
  // Step 2: everything else is a fatal report.  The text goes into static
  // room: a fault may come while the allocator's lock is held.
  static char text[kExceptionTextSize];
  ExceptionText_SYS(info, text, kExceptionTextSize);
  ReportError_SYS("Exception", text, kReportFatalDump_SYS, info->context);
  // Cleared before returning, so later reports on this thread look the folders up again.
  t_inFaultHandler_SYS = false;
  return kExecuteHandler_SYS;
}

// Builds the VEVUZID folder followed by "temp\fpuinfo.data", adding a backslash only when the
// folder does not already end in either separator: "/srv/q" gives "/srv/q\temp\fpuinfo.data", and
// "/srv/q/" gives "/srv/q/temp\fpuinfo.data".
void FPUInfoFileName_SYS(char *buffer, int32_t size) {
  TRACE_FRAME();
  char temp[kHeadSize] = "";
  sGetEnv_SYS("VEVUZID", temp, sizeof temp);
  size_t n = std::strlen(temp);
  const char *separator = (n > 0 && (temp[n - 1] == '\\' || temp[n - 1] == '/')) ? "" : "\\";
  snprintf_GS(buffer, size, "%s%stemp\\fpuinfo.data", temp, separator);
}

// Does the traced environment look-up here, outside any fault, and marks the stored name current
// for InfoFileName.
void RefreshFPUInfoFileName_SYS() {
  FPUInfoFileName_SYS(g_infoName, kHeadSize);
  g_infoNameCurrent.store(true);
}

// Until the next refresh, InfoFileName works the name out afresh.
void FPUInfoFileNameChanged_SYS() { g_infoNameCurrent.store(false); }

void RemoveFPUInfoFile_SYS() {
  TRACE_FRAME();
  char name[kHeadSize];
  FPUInfoFileName_SYS(name, sizeof name);
  // Removes the file only when sFileExist_SYS returns exactly 1; afterwards the exclusive create
  // in WriteInfoFile can succeed again.
  if (sFileExist_SYS(name) == 1) RemoveFile_SYS(name);
}
