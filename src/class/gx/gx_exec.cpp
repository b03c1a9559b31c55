// The byte-code interpreter: runs a loaded script's instructions on its
// data segment and calls library functions with the run's context.
//
// The byte code comes from a file, so nothing in it is trusted: every
// instruction's size, every operand, jump target and function index is
// checked before it is used, and a damaged instruction ends the run with
// error 21022.  The loop allocates nothing: the context, the call and
// instruction records and the argument slots live in the run's frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gx/gx_local.h"
#include "gxf/gxf.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr const char *kBadJump = "Invalid Jump Location";
constexpr const char *kBadMemory = "Invalid Memory Access";
constexpr const char *kEndOfCode = "Unexpected End of Executable Source";
constexpr const char *kBadCall = "Invalid Function Call";
constexpr const char *kBadParameters = "Function Parameters do not match actual function";
constexpr const char *kReturnConflict = "Function Return Conflict";
constexpr const char *kBudgetSpent = "Instruction Budget Exhausted";

constexpr int32_t kMaxArgs = 49;
constexpr int32_t kIntDummy = -2147483647;
constexpr double kRealDummy = -1.0e32;

thread_local int64_t t_budget = 0;

// ---------------------------------------------------------------- library calls
// A library function takes the context and one pointer per parameter; the
// callers below give it the form for each argument count, so a call is one
// indexed jump.
using Args = void *const *;

template <class R, size_t... I>
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
R CallWith(GXFUNC_GXP function, GXX *gxx, Args args, std::index_sequence<I...>) {
  using Typed = R (*)(GXX *, decltype(static_cast<void>(I), static_cast<void *>(nullptr))...);
  return reinterpret_cast<Typed>(function)(gxx, args[I]...);
}
template <class R, size_t N>
R CallN(GXFUNC_GXP function, GXX *gxx, Args args) {
  return CallWith<R>(function, gxx, args, std::make_index_sequence<N>{});
}
template <class R>
using Caller = R (*)(GXFUNC_GXP, GXX *, Args);
template <class R, size_t... N>
constexpr std::array<Caller<R>, sizeof...(N)> MakeCallers(std::index_sequence<N...>) {
  return {&CallN<R, N>...};
}
constexpr auto kIntCallers = MakeCallers<int32_t>(std::make_index_sequence<kMaxArgs + 1>{});
constexpr auto kRealCallers = MakeCallers<double>(std::make_index_sequence<kMaxArgs + 1>{});

// ---------------------------------------------------------------- data access
int32_t LoadInt(const uint8_t *at) {
  int32_t value;
  std::memcpy(&value, at, 4);
  return value;
}
double LoadReal(const uint8_t *at) {
  double value;
  std::memcpy(&value, at, 8);
  return value;
}
void StoreInt(uint8_t *at, int32_t value) { std::memcpy(at, &value, 4); }
void StoreReal(uint8_t *at, double value) { std::memcpy(at, &value, 8); }

// The integer for a real: dummies and limits as the platform converts
// them, everything else (NaN included, explicitly) truncated.
int32_t RealToInt(double value) {
  if (value == kRealDummy) return kIntDummy;
  if (std::isnan(value)) return std::numeric_limits<int32_t>::min();
  if (value < -2147483646.0) return -2147483646;
  if (value > 2147483647.0) return 2147483647;
  return static_cast<int32_t>(value);
}
double IntToReal(int32_t value) {
  if (value == kIntDummy) return kRealDummy;
  if (value == -2147483646) return -9.0e31;
  if (value == 2147483647) return 1.0e32;
  return value;
}

// The integer comparison whose opcode (16 to 21) is the header's low byte:
// 1 when it holds, else 0, without a branch on which comparison it is.  Bit
// (opcode - 16) * 3 + order of the table answers it, order being 0 when
// a < b, 1 when equal and 2 when greater: greater 100, less 001,
// greater-equal 110, less-equal 011, equal 010, not-equal 101.
inline int32_t CompareInts(uint32_t header, int32_t a, int32_t b) {
  constexpr uint32_t kAnswers = 0b101'010'011'110'001'100u;
  const uint32_t order = static_cast<uint32_t>(a >= b) + static_cast<uint32_t>(a > b);
  return static_cast<int32_t>((kAnswers >> (((header & 0xFFu) - 16u) * 3u + order)) & 1u);
}

// The byte offset a data operand names for a value of width bytes, or -1
// when it (or the pointer word of an indirect one) lies outside the data.
inline int64_t Address(const uint8_t *data, int64_t size, uint32_t word, int64_t width) {
  int64_t offset;
  if (word & 0x40000000u) {
    const int64_t at = word & 0x3FFFFFFFu;
    if (at + 4 > size) return -1;
    offset = LoadInt(data + at);
  } else {
    offset = static_cast<int32_t>(word);
  }
  if (offset < 0 || offset + width > size) return -1;
  return offset;
}

// One run: the interpreter's state and the steps that report failures.
class Run {
public:
  Run(GX *gx, GXX *gxx, GXCALLREC *call, GXINSTRREC *instr, GXDEBUGGER_AP *debugger, int32_t *cookie)
      : gx_(gx), gxx_(gxx), call_(call), instr_(instr), debugger_(debugger), cookie_(cookie), data_(gx->pData),
        dataSize_(gx->lDataSize), types_(gx->pbTypes), level_(TraceFrame::lTop()) {}

  int16_t Execute();

private:
  template <bool kStepped>
  int16_t Loop();
  int64_t Address(uint32_t word, int64_t width) const { return ::Address(data_, dataSize_, word, width); }

  [[gnu::cold, gnu::noinline]] int16_t Fail(const char *reason, int64_t ip, uint32_t header) {
    AP *ap = gx_->hAP;
    RegistErr_AP(ap, 21022, "sExecute_GX");
    const char *file = gx_->hGXF ? szName_GXF(gx_->hGXF) : nullptr;
    SetParmS_AP(ap, "%1", file ? file : "");
    SetParmL_AP(ap, "%2", static_cast<int32_t>(header >> 16));
    SetParmS_AP(ap, "%3", reason);
    SetParmL_AP(ap, "%4", static_cast<int32_t>(ip));
    SetParmL_AP(ap, "%5", static_cast<int32_t>(header & 0xFF));
    SetParmL_AP(ap, "%6", static_cast<int32_t>((header >> 8) & 0xFF));
    return 1;
  }
  [[gnu::cold, gnu::noinline]] int16_t DivisionByZero(uint32_t header) {
    RegistErr_AP(gx_->hAP, 21029, "sExecute_GX");
    SetParmL_AP(gx_->hAP, "%1", static_cast<int32_t>(header >> 16));
    return 1;
  }
  bool Cancelled() { return bCheckStop_AP(gx_->hAP, level_) != 0; }

  // A call instruction; -1 to go on with the next instruction, else the
  // run's status.
  int32_t Call(const uint32_t *words, int64_t ip, uint32_t header, int32_t size);

  GX *gx_;
  GXX *gxx_;
  GXCALLREC *call_;
  GXINSTRREC *instr_;
  GXDEBUGGER_AP *debugger_;  // the attached debugger, or null
  int32_t *cookie_;          // the debugger's word for this run
  uint8_t *data_;
  int64_t dataSize_;
  const uint8_t *types_;
  int32_t level_;  // the trace level of the run, for the cancel checks
};

int32_t Run::Call(const uint32_t *words, int64_t ip, uint32_t header, int32_t size) {
  const uint32_t opcode = header & 0xFF;
  const uint32_t line = header >> 16;
  if (Cancelled()) return 1;
  const int32_t index = static_cast<int32_t>(words[1]);
  if (index < 0 || index >= gx_->lFuncs) return Fail(kBadCall, ip, header);
  const GXFUNC_GXP function = gx_->ppfnFuncs[index];
  const GXFFUNC &entry = gx_->pFuncList[index];
  if (!function) {
    RegistErr_AP(gx_->hAP, 21021, "sExecute_GX");
    SetParmS_AP(gx_->hAP, "%1", entry.name ? entry.name : "");
    return 1;
  }
  const bool real = opcode == 132;
  const int64_t result = Address(words[2], real ? 8 : 4);
  if (result < 0) return Fail(kBadMemory, ip, header);
  const int32_t count = size - 3;
  if (count < 0 || count > kMaxArgs) return Fail(kBadCall, ip, header);
  if (count != (entry.descriptor & 0xFF)) return Fail(kBadParameters, ip, header);
  if (((entry.descriptor & 0xF00) != 0) != real) return Fail(kReturnConflict, ip, header);

  call_->function = entry.name;
  call_->args = reinterpret_cast<const int32_t *>(words + 3);
  call_->count = static_cast<int16_t>(count);

  alignas(8) uint8_t slots[kMaxArgs][8];
  void *args[kMaxArgs + 1];
  uint8_t kinds[kMaxArgs];
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = Address(words[3 + i], 1);
    if (at < 0) return Fail(kBadMemory, ip, header);
    const uint8_t kind = types_[at] & 7;
    // A width the type map left undecided (a damaged file can leave one
    // inside another value) cannot be passed: the run stops rather than the
    // process.
    if (kind == 1) return Fail(kBadMemory, ip, header);
    kinds[i] = kind;
    if (kind == 0) {
      args[i] = data_ + at;
      continue;
    }
    const int64_t width = kind == 2 ? 4 : 8;
    if (at + width > dataSize_) return Fail(kBadMemory, ip, header);
    std::memcpy(slots[i], data_ + at, static_cast<size_t>(width));
    args[i] = slots[i];
  }
  if (real) {
    StoreReal(data_ + result, kRealCallers[static_cast<size_t>(count)](function, gxx_, args));
  } else {
    StoreInt(data_ + result, kIntCallers[static_cast<size_t>(count)](function, gxx_, args));
  }
  for (int32_t i = 0; i < count; ++i) {
    if (kinds[i] == 0) continue;
    const int64_t width = kinds[i] == 2 ? 4 : 8;
    const int64_t at = Address(words[3 + i], width);
    if (at < 0) return Fail(kBadMemory, ip, header);
    // A copy goes back only to a value of the same width that takes it.
    const uint8_t code = types_[at];
    if ((code & 0x10) && (code & 7) == kinds[i]) std::memcpy(data_ + at, slots[i], static_cast<size_t>(width));
  }
  if (Cancelled()) return 1;
  switch (gxx_->sTerminate) {
    case 0:
      call_->function = nullptr;
      return -1;
    case 1: return 0;
    case 2:
      RegistErr_AP(gx_->hAP, 21023, "sExecute_GX");
      SetParmS_AP(gx_->hAP, "%1", gxx_->szTerminate);
      SetParmL_AP(gx_->hAP, "%2", static_cast<int32_t>(line));
      return 1;
    case 3: return 2;
    default:
      RegistErr_AP(gx_->hAP, 21031, "sExecute_GX");
      SetParmS_AP(gx_->hAP, "%1", gxx_->szTerminate);
      return 1;
  }
}

// The loop.  Each opcode has a handler of its own, reached through a table
// of label addresses indexed by the opcode byte; every handler ends with its
// own dispatch of the next instruction, so the processor predicts each
// handler's successor on its own.  An operand word that is a direct offset
// inside the data segment is used as it is after one comparison; anything
// else (an indirect operand, a bad offset) takes the general resolution.
// kStepped compiles the debugger's step call in.  GCC is kept from merging
// the handlers' identical dispatch tails back into one shared jump, which
// would undo the point of having one per handler.
template <bool kStepped>
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-crossjumping", "no-gcse")]]
#endif
int16_t Run::Loop() {
  // Locals rather than members: the stores into the data segment are byte
  // stores, which the compiler must assume could change any member.
  uint8_t *const data = data_;
  const int64_t dataSize = dataSize_;
  GXINSTRREC *const instr = instr_;
  const auto step = debugger_ ? debugger_->step : nullptr;
  const char *const file = instr->file ? instr->file : "";
  const auto *code = reinterpret_cast<const uint32_t *>(gx_->pCode);
  const int64_t words = gx_->pCode ? gx_->lCodeSize / 4 : 0;
  int64_t budget = t_budget > 0 ? t_budget : std::numeric_limits<int64_t>::max();
  if (words <= 0) return Fail(kEndOfCode, 0, 0);

  // A direct operand word w names a valid value of 4 (8) bytes exactly when
  // w < limit4 (limit8): bits 30 and 31 clear, the value inside the data.
  auto limit = [dataSize](int64_t width) {
    return static_cast<uint32_t>(std::clamp<int64_t>(dataSize - width + 1, 0, 0x40000000));
  };
  const uint32_t limit4 = limit(4), limit8 = limit(8);

  void *handlers[256];
  for (void *&h : handlers) h = &&nothing;
  handlers[0] = &&end;
  handlers[1] = &&jump;
  handlers[2] = &&jumpIfSet;
  handlers[3] = &&jumpIfClear;
  handlers[4] = handlers[132] = &&call;
  handlers[5] = &&negate;
  handlers[6] = &&copy;
  handlers[7] = &&realToInt;
  handlers[8] = &&logicalNot;
  handlers[9] = &&logicalAnd;
  handlers[10] = &&logicalOr;
  handlers[11] = &&add;
  handlers[12] = &&subtract;
  handlers[13] = &&multiply;
  handlers[14] = &&divide;
  handlers[15] = &&remainder;
  handlers[16] = &&greater;
  handlers[17] = &&less;
  handlers[18] = &&greaterEqual;
  handlers[19] = &&lessEqual;
  handlers[20] = &&equal;
  handlers[21] = &&notEqual;
  handlers[22] = &&indexCheck;
  handlers[133] = &&realNegate;
  handlers[134] = &&realCopy;
  handlers[135] = &&intToReal;
  handlers[139] = &&realAdd;
  handlers[140] = &&realSubtract;
  handlers[141] = &&realMultiply;
  handlers[142] = &&realDivide;
  handlers[143] = &&realRemainder;
  handlers[144] = &&realGreater;
  handlers[145] = &&realLess;
  handlers[146] = &&realGreaterEqual;
  handlers[147] = &&realLessEqual;
  handlers[148] = &&realEqual;
  handlers[149] = &&realNotEqual;

  int64_t ip = 0;
  // The position of the addition that starts a verified counted loop's
  // last three instructions, or -1 (see the addition).
  int64_t loopAt = -1;
  uint32_t header;
  int32_t size;
  const uint32_t *w;

  // The instruction record's opcode and line in one store: the header
  // without its size byte is both fields in their places.
  static_assert(offsetof(GXINSTRREC, line) == offsetof(GXINSTRREC, opcode) + 2);
#define GX_RECORD()                                                             \
  do {                                                                          \
    const uint32_t record = header & 0xFFFF00FFu;                               \
    std::memcpy(reinterpret_cast<char *>(instr) + offsetof(GXINSTRREC, opcode), &record, 4); \
  } while (0)
#define GX_DISPATCH()                                                           \
  do {                                                                          \
    w = code + ip;                                                              \
    header = *w;                                                                \
    size = static_cast<int32_t>((header >> 8) & 0xFF);                          \
    GX_RECORD();                                                                \
    if constexpr (kStepped) {                                                   \
      if ((header & 0xFF) != 2) step(gx_, file, instr->line, cookie_);          \
    }                                                                           \
    goto *handlers[header & 0xFF];                                              \
  } while (0)
  // One instruction off the budget; the run fails on the instruction that
  // spends the last one.  The empty statement keeps the count in a register
  // as it is after each instruction, where the compiler would otherwise
  // merge the decrements of a fused pair and keep the steps between them in
  // memory.
#define GX_SPEND()                                                              \
  do {                                                                          \
    if (--budget == 0) [[unlikely]]                                             \
      return Fail(kBudgetSpent, ip, header);                                    \
    asm("" : "+r"(budget));                                                     \
  } while (0)
  // An instruction's own checks: its words inside the code, then the budget.
  // kNeed is the words its opcode reads, header included.  An instruction
  // whose size is just that and which is not the last in the code (the
  // common case) passes both end checks, the one before it runs and the one
  // after, with one test; kFast says so for the rest of its handler.
#define GX_ENTER(need)                                                          \
  constexpr int32_t kNeed = (need);                                             \
  const bool kFast = size == kNeed && ip + kNeed < words;                       \
  if (!kFast && (size < kNeed || ip + size > words)) [[unlikely]]               \
    return Fail(kEndOfCode, ip, header);                                        \
  GX_SPEND()
  // A handler whose body is compiled twice: once for the common case above,
  // where kFast is a constant and nothing in the body tests it again, and
  // once for every other size and position.  The body ends in a dispatch or
  // a return.
#define GX_HANDLER(label, need, ...)                                            \
  label : {                                                                     \
    GX_HANDLER_BODY(need, __VA_ARGS__)                                          \
  }
#define GX_HANDLER_BODY(need, ...)                                              \
  {                                                                             \
    constexpr int32_t kNeed = (need);                                           \
    if (size == kNeed && ip + kNeed < words) [[likely]] {                       \
      constexpr bool kFast = true;                                              \
      GX_SPEND();                                                               \
      __VA_ARGS__                                                               \
    } else {                                                                    \
      constexpr bool kFast = false;                                             \
      if (size < kNeed || ip + size > words) return Fail(kEndOfCode, ip, header); \
      GX_SPEND();                                                               \
      __VA_ARGS__                                                               \
    }                                                                           \
  }
  // The next instruction.  Its position is taken as this one's plus the
  // words its opcode reads whenever the size says just that: a constant the
  // processor can run ahead with, where adding the size read from the
  // header would make every instruction wait for the load of the one
  // before.
#define GX_NEXT()                                                               \
  do {                                                                          \
    if (kFast) [[likely]] {                                                     \
      ip += kNeed;                                                              \
    } else {                                                                    \
      ip += size;                                                               \
      if (ip >= words) return Fail(kEndOfCode, ip - size, header);             \
    }                                                                           \
    GX_DISPATCH();                                                              \
  } while (0)
  // A jump: a target is a byte offset inside the code, on a word.
#define GX_JUMP(word)                                                           \
  do {                                                                          \
    const int32_t target = static_cast<int32_t>(word);                          \
    if (target < 0 || (target & 3) != 0 || target / 4 >= words)                 \
      return Fail(kBadJump, ip, header);                                        \
    ip = target / 4;                                                            \
    GX_DISPATCH();                                                              \
  } while (0)
  // Operands of a data operation, resolved and checked before anything is
  // computed.  Direct operands inside the data are their own offsets after
  // one comparison each; only when one is not does the general resolution
  // run, with its own test for a failure, so the common case tests nothing
  // more.
#define GX_UNARY(wd, ws)                                                        \
  int64_t d = w[1], s = w[2];                                                   \
  if (!(w[1] < limit##wd && w[2] < limit##ws)) [[unlikely]] {                   \
    d = ::Address(data, dataSize, w[1], wd);                                    \
    s = ::Address(data, dataSize, w[2], ws);                                    \
    if (d < 0 || s < 0) return Fail(kBadMemory, ip, header);                    \
  }
#define GX_BINARY(wd, wab)                                                      \
  int64_t d = w[1], sa = w[2], sb = w[3];                                       \
  if (!(w[1] < limit##wd && w[2] < limit##wab && w[3] < limit##wab)) [[unlikely]] { \
    d = ::Address(data, dataSize, w[1], wd);                                    \
    sa = ::Address(data, dataSize, w[2], wab);                                  \
    sb = ::Address(data, dataSize, w[3], wab);                                  \
    if (d < 0 || sa < 0 || sb < 0) return Fail(kBadMemory, ip, header);         \
  }
  // The conditional jump after a comparison of four words at ip that ran
  // the common way and stored result at d: when the next instruction is a
  // conditional jump of three words whose condition is d, the jump is run
  // here, its own checks, record and budget included, with the result
  // instead of a load of it and without the dispatch between them.  A
  // counted loop ends in this pair at every turn.  Otherwise nothing
  // happens and the caller goes on.  Under the debugger each instruction
  // goes its own way, so the step hook sees them as before.
#define GX_FUSED_JUMP(d, result)                                                \
  do {                                                                          \
    if constexpr (!kStepped) {                                                  \
      if (ip + 4 + 3 <= words) [[likely]] {                                     \
        const uint32_t *const branch = w + 4;                                   \
        if ((branch[0] & 0xFFFEu) == 0x0302u && branch[2] == static_cast<uint64_t>(d)) { \
          ip += 4;                                                              \
          w = branch;                                                           \
          header = branch[0];                                                   \
          size = 3;                                                             \
          GX_RECORD();                                                          \
          GX_SPEND();                                                           \
          /* opcode 2 jumps on a set condition, opcode 3 on a clear one */      \
          if (((header & 1u) == 0) == ((result) != 0)) GX_JUMP(w[1]);           \
          ip += 3;                                                              \
          if (ip >= words) return Fail(kEndOfCode, ip - 3, header);             \
          GX_DISPATCH();                                                        \
        }                                                                       \
      }                                                                         \
    }                                                                           \
  } while (0)
  // The end of a comparison whose result may be tested next.
#define GX_COMPARE_NEXT(result)                                                 \
  do {                                                                          \
    if (kFast) GX_FUSED_JUMP(d, result);                                        \
    GX_NEXT();                                                                  \
  } while (0)
#define GX_INT_COMPARE(label, expression)                                       \
  GX_HANDLER(label, 4, {                                                        \
    GX_BINARY(4, 4);                                                            \
    const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);               \
    const int32_t result = (expression) ? 1 : 0;                                \
    StoreInt(data + d, result);                                                 \
    GX_COMPARE_NEXT(result);                                                    \
  })
#define GX_INT_BINARY(label, expression)                                        \
  GX_HANDLER(label, 4, {                                                        \
    GX_BINARY(4, 4);                                                            \
    const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);               \
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b); \
    static_cast<void>(ua);                                                      \
    static_cast<void>(ub);                                                      \
    StoreInt(data + d, (expression));                                           \
    GX_NEXT();                                                                  \
  })
#define GX_REAL_BINARY(label, expression)                                       \
  GX_HANDLER(label, 4, {                                                        \
    GX_BINARY(8, 8);                                                            \
    const double a = LoadReal(data + sa), b = LoadReal(data + sb);              \
    StoreReal(data + d, (expression));                                          \
    GX_NEXT();                                                                  \
  })
#define GX_REAL_COMPARE(label, expression)                                      \
  GX_HANDLER(label, 4, {                                                        \
    GX_BINARY(4, 8);                                                            \
    const double a = LoadReal(data + sa), b = LoadReal(data + sb);              \
    const int32_t result = (expression) ? 1 : 0;                                \
    StoreInt(data + d, result);                                                 \
    GX_COMPARE_NEXT(result);                                                    \
  })

  GX_DISPATCH();

end : {
  GX_ENTER(1);
  static_cast<void>(kFast);
  return 0;
}
jump : {
  GX_ENTER(2);
  static_cast<void>(kFast);
  GX_JUMP(w[1]);
}
  // The condition is a direct offset: bit 30 is not interpreted.
  GX_HANDLER(jumpIfSet, 3, {
    const int32_t at = static_cast<int32_t>(w[2]);
    if (at < 0 || int64_t{at} + 4 > dataSize) return Fail(kBadMemory, ip, header);
    if (LoadInt(data + at) != 0) GX_JUMP(w[1]);
    GX_NEXT();
  })
  GX_HANDLER(jumpIfClear, 3, {
    const int32_t at = static_cast<int32_t>(w[2]);
    if (at < 0 || int64_t{at} + 4 > dataSize) return Fail(kBadMemory, ip, header);
    if (LoadInt(data + at) == 0) GX_JUMP(w[1]);
    GX_NEXT();
  })
call : {
  GX_ENTER(3);
  const int32_t status = Call(w, ip, header, size);
  if (status >= 0) return static_cast<int16_t>(status);
  // What was verified of the byte code is not taken on trust across a
  // library function, which holds the program object.
  loopAt = -1;
  GX_NEXT();
}

  // Unary operations: destination, source.
  GX_HANDLER(negate, 3, {
    GX_UNARY(4, 4);
    StoreInt(data + d, static_cast<int32_t>(0u - static_cast<uint32_t>(LoadInt(data + s))));
    GX_NEXT();
  })
  GX_HANDLER(copy, 3, {
    GX_UNARY(4, 4);
    StoreInt(data + d, LoadInt(data + s));
    GX_NEXT();
  })
  GX_HANDLER(logicalNot, 3, {
    GX_UNARY(4, 4);
    StoreInt(data + d, LoadInt(data + s) == 0 ? 1 : 0);
    GX_NEXT();
  })
  GX_HANDLER(realToInt, 3, {
    GX_UNARY(4, 8);
    StoreInt(data + d, RealToInt(LoadReal(data + s)));
    GX_NEXT();
  })
  GX_HANDLER(realNegate, 3, {
    GX_UNARY(8, 8);
    StoreReal(data + d, -LoadReal(data + s));
    GX_NEXT();
  })
  GX_HANDLER(realCopy, 3, {
    GX_UNARY(8, 8);
    StoreReal(data + d, LoadReal(data + s));
    GX_NEXT();
  })
  GX_HANDLER(intToReal, 3, {
    GX_UNARY(8, 4);
    StoreReal(data + d, IntToReal(LoadInt(data + s)));
    GX_NEXT();
  })

  // Binary integer operations: destination, a, b; sums wrap at 32 bits.
  GX_INT_BINARY(logicalAnd, a != 0 && b != 0)
  GX_INT_BINARY(logicalOr, a != 0 || b != 0)
  GX_INT_BINARY(subtract, static_cast<int32_t>(ua - ub))
  GX_INT_BINARY(multiply, static_cast<int32_t>(ua * ub))
  // The addition is a counted loop's step as well: "i = i + step", then
  // "c = i ? n" and the conditional jump on c, the three instructions that
  // end every turn of the loop.  The first time round the three run one by
  // one, the comparison and the jump without a dispatch; when each of them
  // would have passed its checks the common way (sizes that are just their
  // operands, not the last in the code, direct operands inside the data,
  // the jump's condition the comparison's destination and its target
  // inside the code) the addition's position is kept as the verified loop.
  // Those checks depend only on the byte code and the data segment's size,
  // which a run does not change, so from then on the addition at that
  // position runs all three at once: the three instruction records, three
  // instructions off the budget, the sum wrapping at 32 bits, the
  // comparison's result stored, and the jump or the next instruction.  Only
  // a budget that would run out inside the three sends them one by one
  // again, so that the run fails on the same instruction.
add : {
  if constexpr (!kStepped) {
    if (ip == loopAt && budget > 3) [[likely]] {
      budget -= 3;
      asm("" : "+r"(budget));
      const uint32_t *const compare = w + 4, *const branch = w + 8;
      StoreInt(data + w[1], static_cast<int32_t>(static_cast<uint32_t>(LoadInt(data + w[2])) +
                                                 static_cast<uint32_t>(LoadInt(data + w[3]))));
      header = compare[0];
      GX_RECORD();
      const int32_t result = CompareInts(header, LoadInt(data + compare[2]), LoadInt(data + compare[3]));
      StoreInt(data + compare[1], result);
      header = branch[0];
      GX_RECORD();
      // Opcode 2 jumps on a set condition, opcode 3 on a clear one.
      ip = ((header & 1u) == 0) == (result != 0) ? branch[1] / 4 : ip + 11;
      GX_DISPATCH();
    }
  }
  GX_HANDLER_BODY(4, {
    GX_BINARY(4, 4);
    StoreInt(data + d, static_cast<int32_t>(static_cast<uint32_t>(LoadInt(data + sa)) +
                                            static_cast<uint32_t>(LoadInt(data + sb))));
    if constexpr (kFast && !kStepped) {
      const uint32_t *const compare = w + 4;
      const uint32_t next = compare[0];
      if ((next & 0xFFFFu) - 0x0410u < 6u && ip + 8 < words && compare[1] < limit4 && compare[2] < limit4 &&
          compare[3] < limit4) {
        const uint32_t *const branch = compare + 4;
        if (ip + 11 < words && w[1] < limit4 && w[2] < limit4 && w[3] < limit4 &&
            (branch[0] & 0xFFFFu) - 0x0302u < 2u && branch[2] == compare[1] && branch[1] % 4 == 0 &&
            branch[1] / 4 < static_cast<uint64_t>(words))
          loopAt = ip;
        ip += 4;
        w = compare;
        header = next;
        size = 4;
        GX_RECORD();
        GX_SPEND();
        const int32_t result = CompareInts(header, LoadInt(data + compare[2]), LoadInt(data + compare[3]));
        const int64_t destination = compare[1];
        StoreInt(data + destination, result);
        GX_FUSED_JUMP(destination, result);
        ip += 4;
        GX_DISPATCH();
      }
    }
    GX_NEXT();
  })
}
  GX_INT_COMPARE(greater, a > b)
  GX_INT_COMPARE(less, a < b)
  GX_INT_COMPARE(greaterEqual, a >= b)
  GX_INT_COMPARE(lessEqual, a <= b)
  GX_INT_COMPARE(equal, a == b)
  GX_INT_COMPARE(notEqual, a != b)
  GX_HANDLER(divide, 4, {
    GX_BINARY(4, 4);
    const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);
    if (b == 0) return DivisionByZero(header);
    StoreInt(data + d, b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b);
    GX_NEXT();
  })
  GX_HANDLER(remainder, 4, {
    GX_BINARY(4, 4);
    const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);
    if (b == 0) return DivisionByZero(header);
    StoreInt(data + d, b == -1 ? 0 : a % b);
    GX_NEXT();
  })
  // The index check writes nothing.
  GX_HANDLER(indexCheck, 4, {
    GX_BINARY(4, 4);
    static_cast<void>(d);
    const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);
    if (a >= 0 && a < b) GX_NEXT();
    RegistErr_AP(gx_->hAP, 21034, "sExecute_GX");
    SetParmL_AP(gx_->hAP, "%1", a);
    SetParmL_AP(gx_->hAP, "%2", b);
    SetParmL_AP(gx_->hAP, "%3", static_cast<int32_t>(header >> 16));
    return 1;
  })

  // Binary floating-point operations.
  GX_REAL_BINARY(realAdd, a + b)
  GX_REAL_BINARY(realSubtract, a - b)
  GX_REAL_BINARY(realMultiply, a * b)
  GX_HANDLER(realDivide, 4, {
    GX_BINARY(8, 8);
    const double a = LoadReal(data + sa), b = LoadReal(data + sb);
    if (b == 0.0) return DivisionByZero(header);
    StoreReal(data + d, a / b);
    GX_NEXT();
  })
  // The remainder with the sign of a, exact.
  GX_HANDLER(realRemainder, 4, {
    GX_BINARY(8, 8);
    const double a = LoadReal(data + sa), b = LoadReal(data + sb);
    if (b == 0.0) return DivisionByZero(header);
    StoreReal(data + d, std::fmod(a, b));
    GX_NEXT();
  })
  GX_REAL_COMPARE(realGreater, a > b)
  GX_REAL_COMPARE(realLess, a < b)
  GX_REAL_COMPARE(realGreaterEqual, a >= b)
  GX_REAL_COMPARE(realLessEqual, a <= b)
  GX_REAL_COMPARE(realEqual, a == b)
  GX_REAL_COMPARE(realNotEqual, a != b)

  // No operation: 128 to 131, 136 to 138, 150 and every low seven bits of
  // 23 to 127.
nothing : {
  GX_ENTER(1);
  GX_NEXT();
}

#undef GX_REAL_COMPARE
#undef GX_INT_COMPARE
#undef GX_COMPARE_NEXT
#undef GX_FUSED_JUMP
#undef GX_RECORD
#undef GX_REAL_BINARY
#undef GX_INT_BINARY
#undef GX_BINARY
#undef GX_UNARY
#undef GX_JUMP
#undef GX_NEXT
#undef GX_HANDLER
#undef GX_HANDLER_BODY
#undef GX_ENTER
#undef GX_SPEND
#undef GX_DISPATCH
}

// The debugger attached when the run started is stepped for the whole run.
int16_t Run::Execute() { return debugger_ && debugger_->step ? Loop<true>() : Loop<false>(); }

// The run's lineage record: the compiled file's name part, its title and
// description when the file has them.
std::u16string ProcessName(GX *gx) {
  const char *file = gx->hGXF ? szName_GXF(gx->hGXF) : nullptr;
  return wsFromUTF8_GS(file ? pcFileName_GS(file) : "");
}
void ReadText(GX *gx, int32_t kind, std::u16string &out) {
  if (!gx->hGXF || !sHasSection_GXF(gx->hGXF, kind)) return;
  auto *text = static_cast<char *>(pGetSection_GXF(gx->hGXF, kind, nullptr));
  if (!text) return;
  out = wsFromUTF8_GS(text);
  Free_MP(gx->hMP, text);
}

}  // namespace

void SetInstructionBudget_GX(int64_t budget) { t_budget = budget > 0 ? budget : 0; }

int16_t sExecute_GX(GX *gx, int32_t *result) {
  TRACE_FRAME();
  AssertTag_SYS(gx, kTag_GX);
  Assert_SYS(result != nullptr);
  StackLineage lineage(ProcessName(gx));
  ReadText(gx, kName_GXF, lineage.wsTitle);
  ReadText(gx, kDescription_GXF, lineage.wsDescription);

  const char *file = gx->hGXF ? szName_GXF(gx->hGXF) : nullptr;
  GXINSTRREC instr = {file, 0, 0};
  GXCALLREC call = {gx, nullptr, nullptr, 0};
  GXRUNREC record = {gx, &call, &instr};
  sPushRun_GX(&record);

  // The debugger attached now sees the whole run; its cookie is the run's.
  GXDEBUGGER_AP *const debugger = gx->hAP ? pGetGXDebugger_AP(gx->hAP) : nullptr;
  int32_t cookie = 0;

  GXX gxx;
  InitContext_GXX(&gxx, gx->hGXP, gx);
  Run run(gx, &gxx, &call, &instr, debugger, &cookie);
  const int16_t status = run.Execute();

  if (debugger && debugger->end) debugger->end(debugger);
  *result = gxx.lResult;
  CleanResources_GXP(gx->hGXP, &gxx);
  PopRun_GX(&record);
  gxx.tag = 0;
  return status;
}
