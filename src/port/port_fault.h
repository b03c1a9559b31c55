// Portability layer: the process-wide unhandled-exception filter.
//
// Faults (segmentation fault, bus error, illegal instruction, an unmasked
// floating-point trap) reach the filter on the faulting thread, on an
// alternate stack, with the exception code the platform's texts are keyed
// by and the processor context.
#pragma once
#include <cstdint>
#include <string>

namespace port {

constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
constexpr uint32_t kExceptionInPageError = 0xC0000006;
constexpr uint32_t kExceptionIllegalInstruction = 0xC000001D;
constexpr uint32_t kExceptionFloatDivideByZero = 0xC000008E;
constexpr uint32_t kExceptionFloatInexact = 0xC000008F;
constexpr uint32_t kExceptionFloatInvalid = 0xC0000090;
constexpr uint32_t kExceptionFloatOverflow = 0xC0000091;
constexpr uint32_t kExceptionFloatUnderflow = 0xC0000093;
constexpr uint32_t kExceptionIntDivideByZero = 0xC0000094;
constexpr uint32_t kExceptionIntOverflow = 0xC0000095;
constexpr uint32_t kExceptionBreakpoint = 0x80000003;

struct ExceptionInfo {
  uint32_t code;          // one of the codes above
  const void *address;    // the faulting instruction
  const void *context;    // the ucontext_t of the fault
};

// Returns -1 to continue at the faulting instruction (the filter repaired
// the context), anything else to end the process.
using ExceptionFilter = int32_t (*)(const ExceptionInfo *info);

// Installs a filter and returns the previous one (null when there was none).
ExceptionFilter SetUnhandledExceptionFilter(ExceptionFilter filter);

// The file name of the module that holds an address, or empty.
std::string ModuleOfAddress(const void *address);

}  // namespace port

namespace port {

// The running program as a module, and an exported symbol of a module (null
// when it has none).  Libraries are never loaded: only the program itself
// can be asked.
void *ProgramModule();
void *ModuleExport(void *module, const char *name);

}  // namespace port
