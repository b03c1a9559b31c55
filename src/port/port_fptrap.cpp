/*
 * Takes apart a floating-point trap on x86-64, using the signal's saved context, and can complete
 * it there. DecodeFloatTrap decodes the instruction at the saved instruction pointer into a
 * Decoded and reads its operands from the saved vector registers or from memory. Compute then runs
 * the same operation again under the current thread's MXCSR, with every exception masked and the
 * fault's rounding mode, to learn the masked result and the flags it raises. CompleteFloatTrap
 * writes the possibly repaired result of a FloatTrap that DecodeFloatTrap filled back into the
 * same context and steps over the instruction, so the two run on one context in that order. Other
 * machines get stubs.
 */
#include "port/port_fptrap.h"

#include <signal.h>
#include <ucontext.h>

#include <cmath>
#include <cstring>

namespace port {

#if defined(__x86_64__)
namespace {

// MXCSR: exception flags in bits 0-5 (invalid, denormal, zero divide,
// overflow, underflow, precision), their masks 7 bits higher, the rounding
// control in bits 13-14.
constexpr uint32_t kMxInvalid = 0x01, kMxZeroDivide = 0x04, kMxOverflow = 0x08, kMxUnderflow = 0x10,
                   kMxInexact = 0x20;
// kMxFlags selects the six exception flags in bits 0-5 and kMxMasks the six mask bits in bits
// 7-12, so kMxMasks equals 0x1F80.
constexpr uint32_t kMxFlags = 0x3F;
constexpr uint32_t kMxMasks = 0x3F << 7;

// Maps MXCSR flag bits to the record's flags one by one; the denormal bit (0x02) has no record
// flag and is dropped.
uint32_t FromMx(uint32_t mx) {
  return ((mx & kMxInexact) ? kFloatInexact : 0) | ((mx & kMxUnderflow) ? kFloatUnderflow : 0) |
         ((mx & kMxOverflow) ? kFloatOverflow : 0) | ((mx & kMxZeroDivide) ? kFloatZeroDivide : 0) |
         ((mx & kMxInvalid) ? kFloatInvalid : 0);
}

// The inverse of FromMx. It is used to add the record's status flags to a context's sticky MXCSR
// flags.
uint32_t ToMx(uint32_t flags) {
  return ((flags & kFloatInexact) ? kMxInexact : 0) | ((flags & kFloatUnderflow) ? kMxUnderflow : 0) |
         ((flags & kFloatOverflow) ? kMxOverflow : 0) | ((flags & kFloatZeroDivide) ? kMxZeroDivide : 0) |
         ((flags & kFloatInvalid) ? kMxInvalid : 0);
}

uint32_t GetCsr() {
  uint32_t csr;
  asm volatile("stmxcsr %0" : "=m"(csr));
  return csr;
}

void SetCsr(uint32_t csr) { asm volatile("ldmxcsr %0" : : "m"(csr)); }

// The general registers in the encoding's order.
constexpr int kGreg[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

enum class Op { Add, Sub, Mul, Div, Sqrt, Min, Max, ToSingle, ToDouble, ToInt, ToIntTrunc, Compare, CompareQuiet };

// One decoded scalar instruction. reg is the destination register: a vector register, or a general
// one for integer conversions. address is the memory source's effective address, displacement
// included.
struct Decoded {
  Op op;
  bool single;     // the source's format: single (else double)
  bool wide;       // REX.W: a 64-bit integer result
  int reg;         // the ModRM reg field
  bool memory;     // the source is in memory
  int rm;          // the source register when not in memory
  uint64_t address;
  uint32_t length;
};

// The operation codes of the IEEE record: single forms, then double forms.
uint32_t OperationCode(Op op, bool single) {
  switch (op) {
    case Op::Add: return single ? 44 : 71;
    case Op::Sub: return single ? 46 : 73;
    case Op::Mul: return single ? 48 : 75;
    case Op::Div: return single ? 50 : 77;
    case Op::Sqrt: return single ? 52 : 79;
    case Op::Max: return single ? 54 : 81;
    case Op::Min: return single ? 56 : 83;
    case Op::Compare: return single ? 59 : 86;
    case Op::CompareQuiet: return single ? 60 : 87;
    case Op::ToInt: return single ? 64 : 89;
    case Op::ToIntTrunc: return single ? 66 : 91;
    case Op::ToDouble: return 93;
    case Op::ToSingle: return 95;
  }
  return 0;
}

// Reads the bytes at the saved RIP: up to four prefixes, an optional REX byte, the 0F escape, the
// opcode, ModRM and any SIB and displacement. It answers false for any opcode outside the list
// below.
bool Decode(const ucontext_t *uc, Decoded *d) {
  const greg_t *g = uc->uc_mcontext.gregs;
  const auto *start = reinterpret_cast<const unsigned char *>(g[REG_RIP]);
  const unsigned char *p = start;
  int mandatory = 0;  // 0x66, 0xF2 or 0xF3
  bool operandSize = false;
  for (int i = 0; i < 4; ++i, ++p) {
    if (*p == 0x66) {
      operandSize = true;
    } else if (*p == 0xF2 || *p == 0xF3) {
      mandatory = *p;
    } else if (*p == 0x2E || *p == 0x3E || *p == 0x26 || *p == 0x36) {
      // segment prefixes without effect in 64-bit mode
    } else {
      break;
    }
  }
  // 0x66 selects the double form only when no F2 or F3 prefix is present; next to one of them it
  // is ignored.
  if (!mandatory && operandSize) mandatory = 0x66;
  unsigned rex = 0;
  if ((*p & 0xF0) == 0x40) rex = *p++;
  if (*p++ != 0x0F) return false;
  unsigned char opcode = *p++;
  bool scalar = mandatory == 0xF2 || mandatory == 0xF3;
  // F3 and no prefix are the single forms, F2 and 66 the double ones; for example F2 0F 58 is
  // addsd.
  d->single = mandatory == 0xF3 || mandatory == 0;
  d->wide = (rex & 8) != 0;
  switch (opcode) {
    case 0x58: d->op = Op::Add; break;
    case 0x5C: d->op = Op::Sub; break;
    case 0x59: d->op = Op::Mul; break;
    case 0x5E: d->op = Op::Div; break;
    case 0x51: d->op = Op::Sqrt; break;
    case 0x5D: d->op = Op::Min; break;
    case 0x5F: d->op = Op::Max; break;
    // 0F 5A with F2 converts a double to a single (cvtsd2ss); with F3 it converts a single to a
    // double (cvtss2sd).
    case 0x5A: d->op = mandatory == 0xF2 ? Op::ToSingle : Op::ToDouble; break;
    case 0x2D: d->op = Op::ToInt; break;
    case 0x2C: d->op = Op::ToIntTrunc; break;
    case 0x2F: d->op = Op::Compare; break;
    case 0x2E: d->op = Op::CompareQuiet; break;
    default: return false;
  }
  bool compare = d->op == Op::Compare || d->op == Op::CompareQuiet;
  // Only the scalar forms: packed results are not one value.
  if (compare ? (mandatory != 0 && mandatory != 0x66) : !scalar) return false;
  // Comparisons have no F2 or F3 form. No prefix means comiss or ucomiss (single) and 66 means
  // comisd or ucomisd (double), which replaces the format chosen from the prefix above.
  if (compare) d->single = mandatory == 0;

  unsigned char modrm = *p++;
  int mod = modrm >> 6;
  // REX.R (bit 2) extends reg, and REX.B (bit 0) extends rm or the SIB base, reaching registers
  // 8-15.
  d->reg = ((modrm >> 3) & 7) | ((rex & 4) ? 8 : 0);
  int rm = modrm & 7;
  d->memory = mod != 3;
  d->rm = rm | ((rex & 1) ? 8 : 0);
  d->address = 0;
  bool ripRelative = false;
  if (d->memory) {
    int64_t displacement = 0;
    // rm 4 means a SIB byte follows, giving base + (index << scale). An index of 4 means no index,
    // and a base field of 5 with mod 0 means a 32-bit displacement with no base.
    if (rm == 4) {
      unsigned char sib = *p++;
      int scale = sib >> 6;
      int index = ((sib >> 3) & 7) | ((rex & 2) ? 8 : 0);
      int base = (sib & 7) | ((rex & 1) ? 8 : 0);
      if (index != 4) d->address += static_cast<uint64_t>(g[kGreg[index]]) << scale;
      if ((sib & 7) == 5 && mod == 0) {
        int32_t disp;
        std::memcpy(&disp, p, 4);
        p += 4;
        displacement = disp;
      } else {
        d->address += static_cast<uint64_t>(g[kGreg[base]]);
      }
    } else if (rm == 5 && mod == 0) {
      // rm 5 with mod 0 is RIP-relative: the displacement counts from the end of the instruction,
      // so the address is completed only once the length is known.
      ripRelative = true;
      int32_t disp;
      std::memcpy(&disp, p, 4);
      p += 4;
      displacement = disp;
    } else {
      d->address = static_cast<uint64_t>(g[kGreg[d->rm]]);
    }
    // mod 1 adds a signed 8-bit displacement and mod 2 a 32-bit one; mod 0 adds none beyond the
    // special cases above.
    if (mod == 1) {
      displacement = static_cast<int8_t>(*p++);
    } else if (mod == 2) {
      int32_t disp;
      std::memcpy(&disp, p, 4);
      p += 4;
      displacement = disp;
    }
    d->address += static_cast<uint64_t>(displacement);
  }
  d->length = static_cast<uint32_t>(p - start);
  // Example: F2 0F 58 05 followed by four displacement bytes is 8 bytes long, so the source is at
  // RIP + 8 + displacement.
  if (ripRelative) d->address += reinterpret_cast<uint64_t>(start) + d->length;
  return true;
}

// The low lane of a vector register as raw bits.
uint64_t VectorBits(const ucontext_t *uc, int reg) {
  // The saved register holds four 32-bit elements, and the low two make the scalar lane. Both are
  // read even for a single value; Value then keeps only the low half.
  const uint32_t *e = uc->uc_mcontext.fpregs->_xmm[reg].element;
  return static_cast<uint64_t>(e[0]) | (static_cast<uint64_t>(e[1]) << 32);
}

FloatValue Value(bool single, uint64_t bits) {
  FloatValue v;
  v.valid = true;
  if (single) {
    v.format = kFloatFormatFp32;
    uint32_t low = static_cast<uint32_t>(bits);
    std::memcpy(&v.fp32, &low, 4);
  } else {
    v.format = kFloatFormatFp64;
    std::memcpy(&v.fp64, &bits, 8);
  }
  return v;
}

// Single operands widen to double exactly, so one function serves both formats. Any NaN gives
// unordered, as the comparison instructions report it.
int32_t CompareOf(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kFloatCompareUnordered;
  if (a < b) return kFloatCompareLess;
  if (a == b) return kFloatCompareEqual;
  return kFloatCompareGreater;
}

// Runs the instruction again with every exception masked, in the rounding
// mode of the fault; returns the exception flags it raised.
uint32_t Compute(const Decoded &d, uint32_t csr, const FloatValue &a, const FloatValue &b, FloatValue *result) {
  // Keeps the fault's rounding control and clears the flags, so that only this instruction's flags
  // show afterwards. It also masks every exception so the operation cannot trap again. The
  // thread's own MXCSR is restored before returning.
  uint32_t saved = GetCsr();
  SetCsr((csr & ~kMxFlags) | kMxMasks);
  if (d.single) {
    float x = a.fp32, y = b.fp32;
    switch (d.op) {
      case Op::Add: asm volatile("addss %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Sub: asm volatile("subss %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Mul: asm volatile("mulss %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Div: asm volatile("divss %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Min: asm volatile("minss %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Max: asm volatile("maxss %1, %0" : "+x"(x) : "x"(y)); break;
      // Square root is unary: x is both input and output, and y is unused.
      case Op::Sqrt: asm volatile("sqrtss %1, %0" : "=x"(x) : "x"(x)); break;
      case Op::ToDouble: {
        double r;
        asm volatile("cvtss2sd %1, %0" : "=x"(r) : "x"(x));
        result->format = kFloatFormatFp64;
        result->fp64 = r;
        break;
      }
      case Op::ToInt:
      case Op::ToIntTrunc:
        if (d.wide) {
          int64_t r;
          if (d.op == Op::ToInt) asm volatile("cvtss2si %1, %0" : "=r"(r) : "x"(x));
          else asm volatile("cvttss2si %1, %0" : "=r"(r) : "x"(x));
          result->format = kFloatFormatI64;
          result->i64 = r;
        } else {
          int32_t r;
          if (d.op == Op::ToInt) asm volatile("cvtss2si %1, %0" : "=r"(r) : "x"(x));
          else asm volatile("cvttss2si %1, %0" : "=r"(r) : "x"(x));
          result->format = kFloatFormatI32;
          result->i32 = r;
        }
        break;
      // The comparisons run only for the exception flags they raise; the ordering itself comes
      // from CompareOf.
      case Op::Compare: asm volatile("comiss %1, %0" : : "x"(x), "x"(y) : "cc"); break;
      case Op::CompareQuiet: asm volatile("ucomiss %1, %0" : : "x"(x), "x"(y) : "cc"); break;
      default: break;
    }
    // The caller presets result->format. It still says fp32 here only for arithmetic, square root,
    // minimum and maximum, because conversions overwrite it and comparisons are preset to the
    // compare format.
    if (result->format == kFloatFormatFp32) result->fp32 = x;
    if (d.op == Op::Compare || d.op == Op::CompareQuiet) result->compare = CompareOf(x, y);
  } else {
    double x = a.fp64, y = b.fp64;
    switch (d.op) {
      case Op::Add: asm volatile("addsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Sub: asm volatile("subsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Mul: asm volatile("mulsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Div: asm volatile("divsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Min: asm volatile("minsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Max: asm volatile("maxsd %1, %0" : "+x"(x) : "x"(y)); break;
      case Op::Sqrt: asm volatile("sqrtsd %1, %0" : "=x"(x) : "x"(x)); break;
      case Op::ToSingle: {
        float r;
        asm volatile("cvtsd2ss %1, %0" : "=x"(r) : "x"(x));
        result->format = kFloatFormatFp32;
        result->fp32 = r;
        break;
      }
      case Op::ToInt:
      case Op::ToIntTrunc:
        if (d.wide) {
          int64_t r;
          if (d.op == Op::ToInt) asm volatile("cvtsd2si %1, %0" : "=r"(r) : "x"(x));
          else asm volatile("cvttsd2si %1, %0" : "=r"(r) : "x"(x));
          result->format = kFloatFormatI64;
          result->i64 = r;
        } else {
          int32_t r;
          if (d.op == Op::ToInt) asm volatile("cvtsd2si %1, %0" : "=r"(r) : "x"(x));
          else asm volatile("cvttsd2si %1, %0" : "=r"(r) : "x"(x));
          result->format = kFloatFormatI32;
          result->i32 = r;
        }
        break;
      case Op::Compare: asm volatile("comisd %1, %0" : : "x"(x), "x"(y) : "cc"); break;
      case Op::CompareQuiet: asm volatile("ucomisd %1, %0" : : "x"(x), "x"(y) : "cc"); break;
      default: break;
    }
    if (result->format == kFloatFormatFp64) result->fp64 = x;
    if (d.op == Op::Compare || d.op == Op::CompareQuiet) result->compare = CompareOf(x, y);
  }
  uint32_t raised = GetCsr() & kMxFlags;
  SetCsr(saved);
  return raised;
}

}  // namespace

// Fails on a null context, null saved vector state, null trap or an instruction it cannot decode;
// on failure *trap is left as it was.
bool DecodeFloatTrap(const void *context, uint32_t exceptionFlag, FloatTrap *trap) {
  const auto *uc = static_cast<const ucontext_t *>(context);
  if (!uc || !uc->uc_mcontext.fpregs || !trap) return false;
  Decoded d;
  if (!Decode(uc, &d)) return false;
  // The source: a register or memory, single or double.
  uint64_t sourceBits = 0;
  // A memory source is read at the decoded address: 4 bytes for a single source, 8 for a double.
  if (d.memory)
    std::memcpy(&sourceBits, reinterpret_cast<const void *>(d.address), d.single ? 4 : 8);
  else
    sourceBits = VectorBits(uc, d.rm);
  FloatValue source = Value(d.single, sourceBits);

  *trap = FloatTrap{};
  bool binary = d.op == Op::Add || d.op == Op::Sub || d.op == Op::Mul || d.op == Op::Div || d.op == Op::Min ||
                d.op == Op::Max || d.op == Op::Compare || d.op == Op::CompareQuiet;
  // For two-operand forms, operand1 is the destination register's old value and operand2 the
  // source, in the instruction's order (destination op source). Unary forms use only operand1.
  if (binary) {
    trap->operand1 = Value(d.single, VectorBits(uc, d.reg));
    trap->operand2 = source;
  } else {
    trap->operand1 = source;
  }
  trap->operation = OperationCode(d.op, d.single);
  // Example: cvtsd2ss has single false but gives a single result, so precision is 2; cvtss2sd has
  // single true but gives a double, so precision is 1. Integer conversions get a float format
  // here, which Compute replaces.
  bool resultSingle = d.op == Op::ToSingle || (d.single && d.op != Op::ToDouble);
  trap->precision = resultSingle ? 2 : 1;
  uint32_t csr = uc->uc_mcontext.fpregs->mxcsr;
  // Bits 13-14 of the saved MXCSR, numbered as FloatTrap's roundingMode numbers them.
  trap->roundingMode = (csr >> 13) & 3;
  trap->result.valid = true;
  trap->result.format = resultSingle ? kFloatFormatFp32 : kFloatFormatFp64;
  if (d.op == Op::Compare || d.op == Op::CompareQuiet) trap->result.format = kFloatFormatCompare;
  FloatValue first = trap->operand1;
  FloatValue second = binary ? trap->operand2 : FloatValue{};
  uint32_t raised = Compute(d, csr, first, second, &trap->result);
  trap->status = FromMx(raised);
  // A set mask bit means masked, so the complement of bits 7-12 gives the enabled exceptions.
  // Example: with only the invalid mask (bit 7) clear, (csr >> 7) & 0x3F is 0x3E, and the
  // complement leaves 0x01, which is kFloatInvalid.
  trap->enable = FromMx(~(csr >> 7) & kMxFlags);
  trap->cause = trap->status & trap->enable;
  // When the recomputation shows no enabled exception, the flag the signal named stands as the
  // cause.
  if (!trap->cause) trap->cause = exceptionFlag;
  if (d.op == Op::ToInt || d.op == Op::ToIntTrunc)
    trap->destination = 2;
  else if (d.op == Op::Compare || d.op == Op::CompareQuiet)
    trap->destination = 3;
  else
    trap->destination = 1;
  trap->reg = d.reg;
  trap->length = d.length;
  return true;
}

// Does nothing for a null context, null vector state or a destination other than 1-3; in those
// cases the instruction is not stepped over either.
void CompleteFloatTrap(const void *context, const FloatTrap &trap) {
  auto *uc = static_cast<ucontext_t *>(const_cast<void *>(context));
  if (!uc || !uc->uc_mcontext.fpregs) return;
  greg_t *g = uc->uc_mcontext.gregs;
  switch (trap.destination) {
    case 1: {
      uint32_t *e = uc->uc_mcontext.fpregs->_xmm[trap.reg].element;
      // Only the low lane changes, as a scalar instruction leaves the rest of the register alone;
      // a single result replaces just the low 32 bits.
      if (trap.result.format == kFloatFormatFp32) {
        std::memcpy(&e[0], &trap.result.fp32, 4);
      } else {
        uint64_t bits;
        std::memcpy(&bits, &trap.result.fp64, 8);
        e[0] = static_cast<uint32_t>(bits);
        e[1] = static_cast<uint32_t>(bits >> 32);
      }
      break;
    }
    case 2:
      // A 32-bit destination clears the register's upper half.
      g[kGreg[trap.reg]] = trap.result.format == kFloatFormatI64
                               ? static_cast<greg_t>(trap.result.i64)
                               : static_cast<greg_t>(static_cast<uint32_t>(trap.result.i32));
      break;
    case 3: {
      // Sets the flags as the comparison instructions do. Greater clears ZF, PF and CF; less sets
      // CF; equal sets ZF; unordered sets all three. OF, SF and AF are always cleared.
      constexpr greg_t kCarry = 0x1, kParity = 0x4, kAdjust = 0x10, kZero = 0x40, kSign = 0x80, kOverflow = 0x800;
      greg_t flags = g[REG_EFL] & ~(kCarry | kParity | kAdjust | kZero | kSign | kOverflow);
      switch (trap.result.compare) {
        case kFloatCompareLess: flags |= kCarry; break;
        case kFloatCompareEqual: flags |= kZero; break;
        case kFloatCompareGreater: break;
        default: flags |= kZero | kParity | kCarry; break;
      }
      g[REG_EFL] = flags;
      break;
    }
    default: return;
  }
  // The status flags become sticky flags in the saved MXCSR, which the thread gets back when the
  // handler returns. The instruction pointer then moves past the decoded length.
  uc->uc_mcontext.fpregs->mxcsr |= ToMx(trap.status);
  g[REG_RIP] += trap.length;
}

#else

// Off x86-64 no trap is decoded, so callers always get false and completion changes nothing.
bool DecodeFloatTrap(const void *, uint32_t, FloatTrap *) { return false; }
void CompleteFloatTrap(const void *, const FloatTrap &) {}

#endif

}  // namespace port
