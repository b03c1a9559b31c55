// Portability layer: an unmasked floating-point trap taken apart.
//
// The faulting instruction of a SIGFPE is decoded (the scalar SSE and SSE2
// arithmetic, square root, minimum and maximum, conversions and ordered and
// unordered comparisons), computed again with every exception masked to
// learn which exceptions it raises, and described in the terms of the
// IEEE exception record: the operation code, the operands, the result's
// format and value, and the cause, enable and status flags.  When the
// record's result has been repaired the trap is completed: the result goes
// to the instruction's destination and the thread goes on after it.  Both
// steps are async-signal-safe.
#pragma once
#include <cstdint>

namespace port {

// Value formats, numbered as the IEEE exception record numbers them.
constexpr uint32_t kFloatFormatFp32 = 0;
constexpr uint32_t kFloatFormatFp64 = 1;
constexpr uint32_t kFloatFormatI32 = 5;
constexpr uint32_t kFloatFormatI64 = 6;
constexpr uint32_t kFloatFormatCompare = 11;

// Exception flags, in the record's order.
constexpr uint32_t kFloatInexact = 1;
constexpr uint32_t kFloatUnderflow = 2;
constexpr uint32_t kFloatOverflow = 4;
constexpr uint32_t kFloatZeroDivide = 8;
constexpr uint32_t kFloatInvalid = 16;

// Comparison results.
constexpr int32_t kFloatCompareGreater = 0;
constexpr int32_t kFloatCompareLess = 1;
constexpr int32_t kFloatCompareEqual = 2;
constexpr int32_t kFloatCompareUnordered = 3;

struct FloatValue {
  bool valid = false;
  uint32_t format = kFloatFormatFp64;
  union {
    float fp32;
    double fp64;
    int32_t i32;
    int64_t i64;
    int32_t compare;
  };
  FloatValue() : fp64(0) {}
};

struct FloatTrap {
  uint32_t operation = 0;     // the record's operation code
  uint32_t precision = 0;     // 1: 53 bits, 2: 24 bits
  uint32_t roundingMode = 0;  // 0 nearest, 1 down, 2 up, 3 toward zero
  uint32_t cause = 0;         // flags above
  uint32_t enable = 0;
  uint32_t status = 0;
  FloatValue operand1;
  FloatValue operand2;
  FloatValue result;  // the value a masked operation gives; the repair replaces it

  // Where the result goes (filled by the decoder).
  int destination = 0;  // 1 vector register, 2 general register, 3 flags
  int reg = 0;
  uint32_t length = 0;  // of the instruction
};

// Decodes the trap of a signal context; exceptionFlag is the flag the
// signal named (used when the computation shows no unmasked exception).
// False for an instruction this decoder does not know.
bool DecodeFloatTrap(const void *context, uint32_t exceptionFlag, FloatTrap *trap);

// Writes trap.result into the instruction's destination, adds the status
// flags to the context's sticky flags and steps over the instruction.
void CompleteFloatTrap(const void *context, const FloatTrap &trap);

}  // namespace port
