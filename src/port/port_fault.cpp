/*
 * Routes processor faults to one installed filter. SetUnhandledExceptionFilter gives the calling
 * thread an alternate stack, copies the list of loaded modules into a fixed table and runs the
 * install hook. It installs OnFault for the five fault signals once per process and then swaps in
 * the filter. OnFault turns the signal into an exception code and offers it to the filter. When
 * the filter declines, OnFault restores the default action and raises the signal again. Lookups
 * and ContextRecord only read prepared data, so the handler can use them.
 */
#include "port/port_fault.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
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

  // The previous stack is put back only if it was enabled and had memory; otherwise the alternate
  // stack is turned off. Ours is freed only after sigaltstack succeeded, so the signal stack never
  // points at freed memory.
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
// As a thread_local, its destructor runs when each thread ends.
thread_local AltStack t_altStack;

uint32_t CodeOf(int signal, const siginfo_t *info) {
  switch (signal) {
    case SIGSEGV: return kExceptionAccessViolation;
    case SIGBUS: return kExceptionInPageError;
    case SIGILL: return kExceptionIllegalInstruction;
    case SIGTRAP: return kExceptionBreakpoint;
    case SIGFPE:
      // Any other si_code, such as an invalid-operation or subscript trap, gives
      // kExceptionFloatInvalid.
      switch (info->si_code) {
        case FPE_INTDIV: return kExceptionIntDivideByZero;
        case FPE_INTOVF: return kExceptionIntOverflow;
        case FPE_FLTDIV: return kExceptionFloatDivideByZero;
        case FPE_FLTOVF: return kExceptionFloatOverflow;
        case FPE_FLTUND: return kExceptionFloatUnderflow;
        case FPE_FLTRES: return kExceptionFloatInexact;
        default: return kExceptionFloatInvalid;
      }
    // Signals other than the five installed give 0.
    default: return 0;
  }
}

const void *InstructionOf(const void *context) {
#if defined(__x86_64__)
  const auto *uc = static_cast<const ucontext_t *>(context);
  // On x86-64 the faulting instruction is the saved RIP; on other processors the address is null.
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
    // Returning from the handler resumes at the instruction address held in context, which the
    // filter may have changed.
    if (filter(&exception) == -1) return;
  }
  // No filter, or it declined: the default action ends the process.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  // The signal being handled stays blocked while its handler runs (there is no SA_NODEFER). The
  // raised signal is therefore delivered with the default action once OnFault returns, and a
  // hardware fault would also recur at the same instruction.
  raise(signal);
}

// The modules of the process and their load segments, taken when a filter
// is installed (and at the first look-up), so that the fault handler finds
// a module without the loader's lock and without allocating.
constexpr int kMaxSegments = 1024;
constexpr size_t kNamePool = 65536;
struct Segment {
  uintptr_t start, end;
  // An offset into names, not a pointer, so the table holds no pointers into itself.
  uint32_t name;  // offset in the pool
};
struct ModuleTable {
  // Stored with release only after the segments are written, so a reader that loads it with
  // acquire sees complete entries.
  std::atomic<int> count{0};
  Segment segments[kMaxSegments];
  char names[kNamePool];
  size_t used = 0;
};
ModuleTable g_modules;
std::mutex g_modulesBuilding;

// dl_iterate_phdr calls this once for each loaded object. An empty name means the program itself,
// whose path is read from /proc/self/exe. readlink does not terminate its result, and on failure
// the name becomes empty. When the name pool is full the module is skipped, and returning 0 still
// continues the walk.
int AddModule(struct dl_phdr_info *info, size_t, void *) {
  const char *name = info->dlpi_name;
  char program[4096];
  if (!name || !*name) {
    // The program itself.
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    program[n > 0 ? n : 0] = 0;
    name = program;
  }
  size_t length = std::strlen(name) + 1;
  if (g_modules.used + length > kNamePool) return 0;
  uint32_t at = static_cast<uint32_t>(g_modules.used);
  std::memcpy(g_modules.names + at, name, length);
  g_modules.used += length;
  int count = g_modules.count.load(std::memory_order_relaxed);
  // Only PT_LOAD segments are kept: start is the load bias plus p_vaddr, and end is start plus
  // p_memsz. A bias of 0x10000 with vaddr 0x1000 and memsz 0x2000 covers [0x11000, 0x13000). Once
  // 1024 segments are held, later modules add only their names.
  for (int i = 0; i < info->dlpi_phnum && count < kMaxSegments; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    g_modules.segments[count++] = Segment{start, start + ph.p_memsz, at};
  }
  g_modules.count.store(count, std::memory_order_release);
  return 0;
}

void BuildModuleTable() {
  std::lock_guard<std::mutex> hold(g_modulesBuilding);
  // Resetting before the walk makes a rebuild replace the table rather than append to it.
  g_modules.count.store(0, std::memory_order_release);
  g_modules.used = 0;
  dl_iterate_phdr(AddModule, nullptr);
}

}  // namespace

void EnsureSignalStack() {
  // Each thread allocates its stack only once.
  if (t_altStack.memory) return;
  stack_t stack = {};
  stack.ss_sp = std::malloc(kAltStackSize);
  stack.ss_size = kAltStackSize;
  stack_t previous = {};
  if (stack.ss_sp && sigaltstack(&stack, &previous) == 0) {
    t_altStack.memory = stack.ss_sp;
    t_altStack.previous = previous;
  } else {
    // On failure the thread keeps the stack it had, and free does nothing for a null pointer.
    std::free(stack.ss_sp);
  }
}

namespace {
std::atomic<void (*)()> g_installHook{nullptr};
}  // namespace

void SetFilterInstallHook(void (*hook)()) { g_installHook.store(hook); }

ExceptionFilter SetUnhandledExceptionFilter(ExceptionFilter filter) {
  static std::once_flag once;
  EnsureSignalStack();
  BuildModuleTable();
  // The hook runs only when a non-null filter is being installed.
  if (void (*hook)() = g_installHook.load(); hook && filter) hook();
  // Only the first call installs the handlers; later calls only swap the filter. SA_ONSTACK runs
  // OnFault on the thread's alternate stack when it has one.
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

const char *ModuleNameOfAddress(const void *address) {
  // A lookup made before any filter was installed builds the table here, under the mutex.
  if (g_modules.count.load(std::memory_order_acquire) == 0) BuildModuleTable();
  auto at = reinterpret_cast<uintptr_t>(address);
  int count = g_modules.count.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    const Segment &segment = g_modules.segments[i];
    // Ends are exclusive, and the first segment that holds the address wins.
    if (at >= segment.start && at < segment.end) return g_modules.names + segment.name;
  }
  return "";
}

std::string ModuleOfAddress(const void *address) { return ModuleNameOfAddress(address); }

void ContextRecord(const void *context, unsigned char (&record)[kContextRecordSize]) {
  std::memset(record, 0, sizeof record);
#if defined(__x86_64__)
  if (!context) return;
  const auto *uc = static_cast<const ucontext_t *>(context);
  uint32_t count = NGREG;
  static_assert(4 + NGREG * 8 + 512 <= kContextRecordSize, "the context record holds the registers");
  size_t at = 0;
  // The register count is written as 4 bytes, low byte first. The registers follow at 8 bytes
  // each, then 512 bytes of the floating-point area. With 23 registers that uses 4 + 184 + 512 =
  // 700 bytes and leaves 16 zeros.
  for (int i = 0; i < 4; ++i) record[at++] = static_cast<unsigned char>(count >> (8 * i));
  for (int r = 0; r < NGREG; ++r) {
    auto value = static_cast<uint64_t>(uc->uc_mcontext.gregs[r]);
    for (int i = 0; i < 8; ++i) record[at++] = static_cast<unsigned char>(value >> (8 * i));
  }
  // When the context has no floating-point area, that part stays zero.
  if (uc->uc_mcontext.fpregs) std::memcpy(record + at, uc->uc_mcontext.fpregs, 512);
#else
  (void)context;
#endif
}

}  // namespace port

namespace port {

void *ProgramModule() {
  // RTLD_NOLOAD with a null name returns the handle of the running program without loading
  // anything. The static is set once, even when several threads make the first call together.
  static void *program = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
  return program;
}

void *ModuleExport(void *module, const char *name) {
  if (!module || !name) return nullptr;
  return dlsym(module, name);
}

}  // namespace port
