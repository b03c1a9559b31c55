// The byte-code interpreter: runs a loaded script's instructions on its
// data segment and calls library functions with the run's context.
//
// The byte code comes from a file, so nothing in it is trusted: every
// instruction's size, every operand, jump target and function index is
// checked before it is used, and a damaged instruction ends the run with
// error 21022.  The loop allocates nothing: the context, the call and
// instruction records and the argument slots live in the run's frame.
#include <array>
#include <cmath>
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

// Words an instruction must have, header included, for the operands its
// opcode reads; no-operations need the header only.
constexpr std::array<uint8_t, 256> MakeNeeds() {
  std::array<uint8_t, 256> needs{};
  for (auto &n : needs) n = 1;
  needs[1] = 2;
  needs[2] = needs[3] = 3;
  needs[4] = needs[132] = 3;
  for (int op : {5, 6, 7, 8, 133, 134, 135}) needs[static_cast<size_t>(op)] = 3;
  for (int op = 9; op <= 22; ++op) needs[static_cast<size_t>(op)] = 4;
  for (int op = 139; op <= 149; ++op) needs[static_cast<size_t>(op)] = 4;
  return needs;
}
constexpr std::array<uint8_t, 256> kNeeds = MakeNeeds();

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
  int64_t Address(uint32_t word, int64_t width) const { return ::Address(data_, dataSize_, word, width); }

  int16_t Fail(const char *reason, int64_t ip, uint32_t header) {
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
  int16_t DivisionByZero(uint32_t header) {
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

int16_t Run::Execute() {
  // Locals rather than members: the stores into the data segment are byte
  // stores, which the compiler must assume could change any member.
  uint8_t *const data = data_;
  const int64_t dataSize = dataSize_;
  GXINSTRREC *const instr = instr_;
  // The debugger's step entry, taken once: the run sees the debugger that
  // was attached when it started.
  const auto step = debugger_ ? debugger_->step : nullptr;
  const char *const file = instr->file ? instr->file : "";
  auto address = [data, dataSize](uint32_t word, int64_t width) { return ::Address(data, dataSize, word, width); };
  const auto *code = reinterpret_cast<const uint32_t *>(gx_->pCode);
  const int64_t words = gx_->pCode ? gx_->lCodeSize / 4 : 0;
  int64_t budget = t_budget > 0 ? t_budget : std::numeric_limits<int64_t>::max();
  if (words <= 0) return Fail(kEndOfCode, 0, 0);
  int64_t ip = 0;
  for (;;) {
    const uint32_t header = code[ip];
    const uint32_t opcode = header & 0xFF;
    const int32_t size = static_cast<int32_t>((header >> 8) & 0xFF);
    instr->opcode = static_cast<int16_t>(opcode);
    instr->line = static_cast<uint16_t>(header >> 16);
    if (step && opcode != 2) step(gx_, file, instr->line, cookie_);
    if (size < kNeeds[opcode] || ip + size > words) return Fail(kEndOfCode, ip, header);
    if (--budget == 0) return Fail(kBudgetSpent, ip, header);
    const uint32_t *w = code + ip;

    // Jumps: a target is a byte offset inside the code, on a word.
    auto jump = [&](uint32_t word) -> bool {
      const int32_t target = static_cast<int32_t>(word);
      if (target < 0 || (target & 3) != 0 || target / 4 >= words) return false;
      ip = target / 4;
      return true;
    };

    switch (opcode) {
      case 0: return 0;
      case 1:
        if (!jump(w[1])) return Fail(kBadJump, ip, header);
        continue;
      case 2:
      case 3: {
        const int32_t at = static_cast<int32_t>(w[2]);
        if (at < 0 || int64_t{at} + 4 > dataSize) return Fail(kBadMemory, ip, header);
        const bool taken = (LoadInt(data + at) != 0) == (opcode == 2);
        if (taken) {
          if (!jump(w[1])) return Fail(kBadJump, ip, header);
          continue;
        }
        break;
      }
      case 4:
      case 132: {
        const int32_t status = Call(w, ip, header, size);
        if (status >= 0) return static_cast<int16_t>(status);
        break;
      }

      // Unary operations: destination, source.
      case 5:
      case 6:
      case 8: {
        const int64_t d = address(w[1], 4), s = address(w[2], 4);
        if (d < 0 || s < 0) return Fail(kBadMemory, ip, header);
        const int32_t v = LoadInt(data + s);
        const int32_t r = opcode == 5   ? static_cast<int32_t>(0u - static_cast<uint32_t>(v))
                          : opcode == 6 ? v
                                        : (v == 0 ? 1 : 0);
        StoreInt(data + d, r);
        break;
      }
      case 7: {
        const int64_t d = address(w[1], 4), s = address(w[2], 8);
        if (d < 0 || s < 0) return Fail(kBadMemory, ip, header);
        StoreInt(data + d, RealToInt(LoadReal(data + s)));
        break;
      }
      case 133:
      case 134: {
        const int64_t d = address(w[1], 8), s = address(w[2], 8);
        if (d < 0 || s < 0) return Fail(kBadMemory, ip, header);
        const double v = LoadReal(data + s);
        StoreReal(data + d, opcode == 133 ? -v : v);
        break;
      }
      case 135: {
        const int64_t d = address(w[1], 8), s = address(w[2], 4);
        if (d < 0 || s < 0) return Fail(kBadMemory, ip, header);
        StoreReal(data + d, IntToReal(LoadInt(data + s)));
        break;
      }

      // Binary integer operations: destination, a, b.
      case 9:
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
      case 16:
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
      case 22: {
        const int64_t d = address(w[1], 4), sa = address(w[2], 4), sb = address(w[3], 4);
        if (d < 0 || sa < 0 || sb < 0) return Fail(kBadMemory, ip, header);
        const int32_t a = LoadInt(data + sa), b = LoadInt(data + sb);
        const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        int32_t r = 0;
        switch (opcode) {
          case 9: r = a != 0 && b != 0; break;
          case 10: r = a != 0 || b != 0; break;
          case 11: r = static_cast<int32_t>(ua + ub); break;
          case 12: r = static_cast<int32_t>(ua - ub); break;
          case 13: r = static_cast<int32_t>(ua * ub); break;
          case 14:
            if (b == 0) return DivisionByZero(header);
            r = b == -1 ? static_cast<int32_t>(0u - ua) : a / b;
            break;
          case 15:
            if (b == 0) return DivisionByZero(header);
            r = b == -1 ? 0 : a % b;
            break;
          case 16: r = a > b; break;
          case 17: r = a < b; break;
          case 18: r = a >= b; break;
          case 19: r = a <= b; break;
          case 20: r = a == b; break;
          case 21: r = a != b; break;
          default:  // 22: the index check writes nothing
            if (a >= 0 && a < b) goto next;
            RegistErr_AP(gx_->hAP, 21034, "sExecute_GX");
            SetParmL_AP(gx_->hAP, "%1", a);
            SetParmL_AP(gx_->hAP, "%2", b);
            SetParmL_AP(gx_->hAP, "%3", static_cast<int32_t>(header >> 16));
            return 1;
        }
        StoreInt(data + d, r);
        break;
      }

      // Binary floating-point operations.
      case 139:
      case 140:
      case 141:
      case 142:
      case 143: {
        const int64_t d = address(w[1], 8), sa = address(w[2], 8), sb = address(w[3], 8);
        if (d < 0 || sa < 0 || sb < 0) return Fail(kBadMemory, ip, header);
        const double a = LoadReal(data + sa), b = LoadReal(data + sb);
        double r;
        switch (opcode) {
          case 139: r = a + b; break;
          case 140: r = a - b; break;
          case 141: r = a * b; break;
          case 142:
            if (b == 0.0) return DivisionByZero(header);
            r = a / b;
            break;
          default:  // 143: the remainder with the sign of a, exact
            if (b == 0.0) return DivisionByZero(header);
            r = std::fmod(a, b);
            break;
        }
        StoreReal(data + d, r);
        break;
      }
      case 144:
      case 145:
      case 146:
      case 147:
      case 148:
      case 149: {
        const int64_t d = address(w[1], 4), sa = address(w[2], 8), sb = address(w[3], 8);
        if (d < 0 || sa < 0 || sb < 0) return Fail(kBadMemory, ip, header);
        const double a = LoadReal(data + sa), b = LoadReal(data + sb);
        bool r;
        switch (opcode) {
          case 144: r = a > b; break;
          case 145: r = a < b; break;
          case 146: r = a >= b; break;
          case 147: r = a <= b; break;
          case 148: r = a == b; break;
          default: r = a != b; break;
        }
        StoreInt(data + d, r ? 1 : 0);
        break;
      }
      default:  // no operation: 128 to 131, 136 to 138, 150 and every low seven bits of 23 to 127
        break;
    }
  next:
    ip += size;
    if (ip >= words) return Fail(kEndOfCode, ip - size, header);
  }
}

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
