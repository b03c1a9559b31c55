#include "port/port_fault.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace port {
namespace {

std::atomic<ExceptionFilter> g_filter{nullptr};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr size_t kAltStackSize = 256 * 1024;
// The thread's alternate signal stack (kept here so that it stays
// reachable).  When the thread ends, the stack it had before is put back
// and ours freed: a sanitizer run time frees the stack it gave the thread
// as the thread ends, and must find its own there.
struct AltStack {
  void *memory = nullptr;
  stack_t previous = {};

  ~AltStack() {
    if (!memory) return;
    stack_t restore = {};
    if (!(previous.ss_flags & SS_DISABLE) && previous.ss_sp) {
      restore.ss_sp = previous.ss_sp;
      restore.ss_size = previous.ss_size;
    } else {
      restore.ss_flags = SS_DISABLE;
    }
    if (sigaltstack(&restore, nullptr) == 0) std::free(memory);
  }
};
thread_local AltStack t_altStack;

uint32_t CodeOf(int signal, const siginfo_t *info) {
  switch (signal) {
    case SIGSEGV: return kExceptionAccessViolation;
    case SIGBUS: return kExceptionInPageError;
    case SIGILL: return kExceptionIllegalInstruction;
    case SIGTRAP: return kExceptionBreakpoint;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return kExceptionIntDivideByZero;
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFloatDivideByZero;
        case FPE_FLTOVF: return kExceptionFloatOverflow;
        case FPE_FLTUND: return kExceptionFloatUnderflow;
        case FPE_FLTRES: return kExceptionFloatInexact;
        default: return kExceptionFloatInvalid;
      }
    default: return 0;
  }
}

const void *InstructionOf(const void *context) {
#if defined(__x86_64__)
  const auto *uc = static_cast<const ucontext_t *>(context);
  return reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return nullptr;
#endif
}

void OnFault(int signal, siginfo_t *info, void *context) {
  ExceptionFilter filter = g_filter.load();
  if (filter) {
    ExceptionInfo exception{CodeOf(signal, info), InstructionOf(context), context, info->si_addr};
    if (filter(&exception) == -1) return;
  }
  // No filter, or it declined: the default action ends the process.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void EnsureAltStack() {
  if (t_altStack.memory) return;
  stack_t stack = {};
  stack.ss_sp = std::malloc(kAltStackSize);
  stack.ss_size = kAltStackSize;
  stack_t previous = {};
  if (stack.ss_sp && sigaltstack(&stack, &previous) == 0) {
    t_altStack.memory = stack.ss_sp;
    t_altStack.previous = previous;
  } else {
    std::free(stack.ss_sp);
  }
}

}  // namespace

ExceptionFilter SetUnhandledExceptionFilter(ExceptionFilter filter) {
  static std::once_flag once;
  EnsureAltStack();
  std::call_once(once, [] {
    for (int signal : kSignals) {
      struct sigaction action = {};
      action.sa_sigaction = OnFault;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigaction(signal, &action, nullptr);
    }
  });
  return g_filter.exchange(filter);
}

std::string ModuleOfAddress(const void *address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || !info.dli_fname) return std::string();
  return info.dli_fname;
}

void ContextRecord(const void *context, unsigned char (&record)[kContextRecordSize]) {
  std::memset(record, 0, sizeof record);
#if defined(__x86_64__)
  if (!context) return;
  const auto *uc = static_cast<const ucontext_t *>(context);
  uint32_t count = NGREG;
  static_assert(4 + NGREG * 8 + 512 <= kContextRecordSize, "the context record holds the registers");
  size_t at = 0;
  for (int i = 0; i < 4; ++i) record[at++] = static_cast<unsigned char>(count >> (8 * i));
  for (int r = 0; r < NGREG; ++r) {
    auto value = static_cast<uint64_t>(uc->uc_mcontext.gregs[r]);
    for (int i = 0; i < 8; ++i) record[at++] = static_cast<unsigned char>(value >> (8 * i));
  }
  if (uc->uc_mcontext.fpregs) std::memcpy(record + at, uc->uc_mcontext.fpregs, 512);
#else
  (void)context;
#endif
}

}  // namespace port

namespace port {

void *ProgramModule() {
  static void *program = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  return program;
}

void *ModuleExport(void *module, const char *name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

}  // namespace port
