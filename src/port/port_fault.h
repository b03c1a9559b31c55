// Portability layer: the process-wide unhandled-exception filter.
//
// Faults (segmentation fault, bus error, illegal instruction, an unmasked
// floating-point trap) reach the filter on the faulting thread, on an
// alternate stack, with the exception code the platform's texts are keyed
// by and the processor context.
#pragma once
#include <cstddef>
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
  const void *data;       // the memory address a fault was about, if any
};

// Returns -1 to continue at the faulting instruction (the filter repaired
// the context), anything else to end the process.
using ExceptionFilter = int32_t (*)(const ExceptionInfo *info);

// Installs a filter and returns the previous one (null when there was none).
ExceptionFilter SetUnhandledExceptionFilter(ExceptionFilter filter);
// Called by SetUnhandledExceptionFilter before it installs a filter that is
// not null: the place to find ahead what the filter must not look up.
void SetFilterInstallHook(void (*hook)());

// Gives the calling thread its own alternate signal stack, on which the
// filter runs (a thread whose stack overflowed can still be reported).
// Every thread the platform starts calls it; it is kept until the thread
// ends.
void EnsureSignalStack();

// The file name of the module that holds an address, or empty.  The
// modules are listed when a filter is installed: the look-up takes no lock
// and allocates nothing, so the fault handler may call it.
const char *ModuleNameOfAddress(const void *address);
std::string ModuleOfAddress(const void *address);

// The processor context of a fault as a fixed record of 716 bytes, the size
// of the context of a 32-bit Windows thread: a 32-bit count of general
// registers (23), the general registers of the signal context in their
// order (8 bytes each, little-endian), the 512-byte floating-point and SSE
// save area, and zeros.  All zeros without a context.
constexpr size_t kContextRecordSize = 716;
void ContextRecord(const void *context, unsigned char (&record)[kContextRecordSize]);

}  // namespace port

namespace port {

// The running program as a module, and an exported symbol of a module (null
// when it has none).  Libraries are never loaded: only the program itself
// can be asked.
void *ProgramModule();
void *ModuleExport(void *module, const char *name);

}  // namespace port
