// Floating-point faults and the unhandled-exception filter (part of sys.h).
//
// The filter turns every fault that reaches it into a fatal "Exception"
// report with the description of the fault, the module it happened in and
// the processor context.  Floating-point traps stay masked in this system:
// the repair of a faulting operation's result (the dummy of its type, the
// highest ordinary value or zero) works on an IEEE exception record, which
// whoever decodes an unmasked trap hands to FPHandler_SYS.
#pragma once
#include <cstdint>

namespace port {
struct ExceptionInfo;
}

// The result codes of filters and handlers.
constexpr int32_t kContinueExecution_SYS = -1;
constexpr int32_t kExecuteHandler_SYS = 1;

// Format codes of IEEE values.
enum FPFORMAT_SYS : uint32_t {
  kFpFormatFp32_SYS = 0,
  kFpFormatFp64_SYS = 1,
  kFpFormatFp80_SYS = 2,  // read and written as a double
  kFpFormatFp128_SYS = 3,
  kFpFormatI16_SYS = 4,
  kFpFormatI32_SYS = 5,
  kFpFormatI64_SYS = 6,
  kFpFormatU16_SYS = 7,
  kFpFormatU32_SYS = 8,
  kFpFormatU64_SYS = 9,
  kFpFormatBcd80_SYS = 10,
  kFpFormatCompare_SYS = 11,
  kFpFormatString_SYS = 12,
};

constexpr uint32_t kFpCodeDivide_SYS = 4;
constexpr int32_t kFpCompareUnordered_SYS = 3;

struct FPIEEE_FLAGS_SYS {
  uint32_t inexact : 1;
  uint32_t underflow : 1;
  uint32_t overflow : 1;
  uint32_t zeroDivide : 1;
  uint32_t invalid : 1;
};

struct FPIEEE_VALUE_SYS {
  union {
    float fp32;
    double fp64;  // the 80-bit format too
    uint8_t fp128[16];
    int16_t i16;
    int32_t i32;
    int64_t i64;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    uint8_t bcd80[10];
    char *string;
    int32_t compare;
  } value;
  uint32_t operandValid : 1;
  uint32_t format : 4;
};

// The record a decoder of floating-point traps fills for the handler: the
// fields of the IEEE exception record of the Windows run time.
struct FPIEEE_RECORD_SYS {
  uint32_t roundingMode : 2;
  uint32_t precision : 3;
  uint32_t operation : 12;
  FPIEEE_FLAGS_SYS cause;
  FPIEEE_FLAGS_SYS enable;
  FPIEEE_FLAGS_SYS status;
  FPIEEE_VALUE_SYS operand1;
  FPIEEE_VALUE_SYS operand2;
  FPIEEE_VALUE_SYS result;
};

// The unhandled-exception filter the application object installs: reports
// the fault ("Exception", fatal with crash dump) and returns
// kExecuteHandler_SYS when the report returns (a debugger asked for it).
int32_t ExceptionFilter_SYS(const port::ExceptionInfo *info);
// Repairs the record's result, or reports it as a fatal "Float Exception".
// kContinueExecution_SYS when repaired.
int32_t FPHandler_SYS(FPIEEE_RECORD_SYS *record);
// Writes the repair chosen from the cause flags into the result:
// kContinueExecution_SYS on success, kExecuteHandler_SYS when the result's
// format has no such value.
int32_t FixFPResult_SYS(FPIEEE_RECORD_SYS *record);
void FPReportText_SYS(const FPIEEE_RECORD_SYS *record, char *buffer, int32_t size);
const char *pcFPOperationName_SYS(uint32_t code);
const char *pcFPFormatName_SYS(uint32_t format);

const char *pcExceptionDescription_SYS(uint32_t code);
// The report text of a fault: module, description and the context block.
void ExceptionText_SYS(const port::ExceptionInfo *info, char *buffer, int32_t size);
// The module that holds the address: its file name without folder, cut at
// the last ".", in upper case (at most 259 units and a terminator); empty
// when the address is in no module.
void GetAddressModuleName_SYS(const void *address, char16_t name[260]);

// The floating-point information file: <temp>\temp\fpuinfo.data.
void FPUInfoFileName_SYS(char *buffer, int32_t size);
void RemoveFPUInfoFile_SYS();
