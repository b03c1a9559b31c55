// Lane-parallel sin and atan2 and the vector loops over them, written once
// against a small set of register operations.  expr_trig.cpp includes this
// file into one namespace per instruction set, after defining there:
//   V, kLanes                       register type and its number of doubles
//   Set, Load, Store                broadcast, unaligned load and store
//   Add, Sub, Mul, Div, MulAdd      arithmetic; MulAdd(a, b, c) = a * b + c
//   And, Or, Xor, AndNot            bitwise; AndNot(a, b) = ~a & b
//   Less, LessEq, Equal             all-ones lane masks (false for NaN)
//   Select(where, yes, no), Bits    lane blend; lane signs as an int
//   Residual(n, q, d)               n - q * d exactly, for q close to n / d
//   BitLanes(t, n)                  mask of lanes with bit n of the bits set
//   Selected(mask)                  mask of lanes whose mask word is not zero
// No includes here: the file is read inside those namespaces.
//
// The polynomial coefficients for sin, cos and atan and the shape of their
// kernels follow fdlibm, whose notice is kept here as it asks:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunSoft, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is
//   freely granted, provided that this notice is preserved.
//
// Accuracy: both stay within one unit in the last place of the correctly
// rounded result (the tests hold them to that on millions of points).  sin
// reduces by pi/2 in three parts (33 + 33 + 53 bits, the
// first two exact when multiplied by a quotient below 2^20) carried as a
// double-double, then evaluates degree-13 and degree-14 minimax
// polynomials for sin and cos on [-pi/4, pi/4].  atan2 works on |y| and |x|,
// reduces the quotient against atan(0.5), atan(1), atan(1.5) and pi/2 with
// an exact numerator and a quotient corrected by its residual, and
// evaluates a degree-23 odd minimax polynomial.  Lanes outside the fast
// domains (|x| > 10^6 for sin; infinities, NaN, both zero, and
// magnitudes beyond 2^900 or nonzero below 2^-900 for atan2) take
// the scalar library call.  MulAdd may be fused on one instruction set and
// not on another, so the two can differ in the last bit, each within the
// bound.

constexpr double kSinFast = 1.0e6;    // quotient by pi/2 stays below 2^20
constexpr double kSinTiny = 0x1p-27;  // sin(x) rounds to x below this
// |y| and |x| zero or within these (not both zero) keep the residual's
// splitting finite and its partial products clear of underflow.
constexpr double kAtanBig = 0x1p900;
constexpr double kAtanSmall = 0x1p-900;

// sin of every lane of x with |x| <= kSinFast.
inline V SinLanes(V x) {
  const V magic = Set(0x1.8p52);
  const V t = MulAdd(x, Set(0x1.45f306dc9c883p-1), magic);  // nearest integer of x * 2/pi in the low bits
  const V k = Sub(t, magic);
  // x - k * pi/2 as hi + lo.  The first product and difference are exact.
  const V a = MulAdd(k, Set(-0x1.921fb54400000p+0), x);
  const V w = Mul(k, Set(0x1.0b4611a600000p-34));
  const V b = Sub(a, w);
  const V bb = Sub(b, a);
  const V e = Sub(Sub(a, Sub(b, bb)), Add(w, bb));
  const V lo0 = MulAdd(k, Set(-0x1.3198a2e037073p-69), e);
  const V hi = Add(b, lo0);
  const V lo = Sub(lo0, Sub(hi, b));

  const V z = Mul(hi, hi), z2 = Mul(z, z), half = Set(0.5), one = Set(1.0);
  // sin(hi + lo)
  const V rs = Add(MulAdd(z, MulAdd(z, Set(2.75573137070700676789e-06), Set(-1.98412698298579493134e-04)),
                          Set(8.33333333332248946124e-03)),
                   Mul(Mul(z, z2), MulAdd(z, Set(1.58969099521155010221e-10), Set(-2.50507602534068634195e-08))));
  const V v = Mul(z, hi);
  const V s = Sub(hi, Sub(Sub(Mul(z, Sub(Mul(half, lo), Mul(v, rs))), lo), Mul(v, Set(-1.66666666666666324348e-01))));
  // cos(hi + lo)
  const V rc =
      Add(Mul(z, MulAdd(z, MulAdd(z, Set(2.48015872894767294178e-05), Set(-1.38888888888741095749e-03)),
                        Set(4.16666666666666019037e-02))),
          Mul(Mul(z2, z2), MulAdd(z, MulAdd(z, Set(-1.13596475577881948265e-11), Set(2.08757232129817482790e-09)),
                                  Set(-2.75573143513906633035e-07))));
  const V hz = Mul(half, z);
  const V w1 = Sub(one, hz);
  const V c = Add(w1, Add(Sub(Sub(one, w1), hz), Sub(Mul(z, rc), Mul(hi, lo))));
  // Quadrant k mod 4: sin, cos, -sin, -cos.
  const V r = Select(BitLanes(t, 0), c, s);
  return Xor(r, And(BitLanes(t, 1), Set(-0.0)));
}

// atan2(y, x) of every lane with |y| and |x| zero or between kAtanSmall
// and kAtanBig, not both zero.  With a = |y|, b = |x| the result is
// +-(H + atan(u)), H one of atan(0), atan(0.5), atan(1), atan(1.5), pi/2
// (or pi minus it in the left half plane, where u changes sign) by the
// region of a / b, and u the reduced quotient carried as u + ulo: its
// rounding alone would cost up to one unit of the result.
inline V Atan2Lanes(V y, V x) {
  const V sign = Set(-0.0), zero = Set(0.0);
  const V ay = AndNot(sign, y), ax = AndNot(sign, x);
  const V left = Less(x, zero);
  // Region of a / b: below 7/16, 11/16, 19/16, 39/16 or beyond.
  const V r1 = LessEq(Mul(ax, Set(0.4375)), ay);
  const V r2 = LessEq(Mul(ax, Set(0.6875)), ay);
  const V r3 = LessEq(Mul(ax, Set(1.1875)), ay);
  const V r4 = LessEq(Mul(ax, Set(2.4375)), ay);
  // u = num / den.  Each numerator is exact: 2a - b and a - b by Sterbenz's
  // lemma, a - 1.5b by splitting b so that 1.5 times its upper part is exact.
  const V axh = And(ax, Set(std::bit_cast<double>(uint64_t{0xfffffffffffffffc})));
  const V axl = Sub(ax, axh);
  V num = Select(r1, Sub(Add(ay, ay), ax), ay);
  V den = Select(r1, Add(Add(ax, ax), ay), ax);
  num = Select(r2, Sub(ay, ax), num);
  den = Select(r2, Add(ay, ax), den);
  num = Select(r3, Sub(Sub(ay, Mul(Set(1.5), axh)), Mul(Set(1.5), axl)), num);
  den = Select(r3, MulAdd(Set(1.5), ay, ax), den);
  num = Select(r4, Xor(ax, sign), num);
  den = Select(r4, ay, den);
  num = Xor(num, And(left, sign));
  // H as hi + lo, right and left half plane.
  V hi = Select(left, Set(0x1.921fb54442d18p+1), zero);
  V lo = Select(left, Set(0x1.1a62633145c07p-53), zero);
  hi = Select(r1, Select(left, Set(0x1.56c6e7397f5aep+1), Set(0x1.dac670561bb4fp-2)), hi);
  lo = Select(r1, Select(left, Set(0x1.660b64ece6f4bp-53), Set(0x1.a2b7f222f65e2p-56)), lo);
  hi = Select(r2, Select(left, Set(0x1.2d97c7f3321d2p+1), Set(0x1.921fb54442d18p-1)), hi);
  lo = Select(r2, Select(left, Set(0x1.a79394c9e8a0ap-54), Set(0x1.1a62633145c07p-55)), lo);
  hi = Select(r3, Select(left, Set(0x1.145385fa3af71p+1), Set(0x1.f730bd281f69bp-1)), hi);
  lo = Select(r3, Select(left, Set(0x1.fa53523b6428fp-53), Set(0x1.007887af0cbbdp-56)), lo);
  hi = Select(r4, Set(0x1.921fb54442d18p+0), hi);
  lo = Select(r4, Set(0x1.1a62633145c07p-54), lo);

  const V inverse = Div(Set(1.0), den);
  const V u = Mul(num, inverse);
  const V ulo = Mul(Residual(num, u, den), inverse);
  const V z = Mul(u, u), w = Mul(z, z);
  V s1 = MulAdd(w, Set(1.62858201153657823623e-02), Set(4.97687799461593236017e-02));
  s1 = MulAdd(w, s1, Set(6.66107313738753120669e-02));
  s1 = MulAdd(w, s1, Set(9.09088713343650656196e-02));
  s1 = MulAdd(w, s1, Set(1.42857142725034663711e-01));
  s1 = Mul(z, MulAdd(w, s1, Set(3.33333333333329318027e-01)));
  V s2 = MulAdd(w, Set(-3.65315727442169155270e-02), Set(-5.83357013379057348645e-02));
  s2 = MulAdd(w, s2, Set(-7.69187620504482999495e-02));
  s2 = MulAdd(w, s2, Set(-1.11111104054623557880e-01));
  s2 = Mul(w, MulAdd(w, s2, Set(-1.99999999998764832476e-01)));
  // atan(u + ulo) = u - u * (s1 + s2) + ulo / (1 + z), to far below an ulp.
  const V low = Add(lo, Sub(ulo, Mul(ulo, z)));
  const V at = Sub(hi, Sub(Sub(Mul(u, Add(s1, s2)), low), u));
  return Xor(at, And(y, sign));
}

inline int32_t LaneBits(V where) { return Bits(where) & ((1 << kLanes) - 1); }

// Vector loops: whole groups of kLanes elements from the start; returns how
// many elements were done.  Dummies give the dummy, other lanes outside the
// fast domain the scalar form.  Unselected elements keep their result; a
// group with no selected element is skipped.
inline int32_t SinLoop(const double *a, double *out, const int32_t *mask, int32_t n) {
  const V sign = Set(-0.0), dummy = Set(D);
  int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    V sel = Set(0.0);
    if (mask) {
      sel = Selected(mask + i);
      if (!LaneBits(sel)) continue;
    }
    const V x = Load(a + i);
    const V ax = AndNot(sign, x);
    const V isDummy = Equal(x, dummy);
    const V fast = LessEq(ax, Set(kSinFast));
    V r = Select(Less(ax, Set(kSinTiny)), x, SinLanes(x));
    r = Select(isDummy, dummy, r);
    int32_t slow = ~LaneBits(Or(fast, isDummy)) & ((1 << kLanes) - 1);
    if (mask) slow &= LaneBits(sel);
    if (slow) {
      double xs[kLanes], rs[kLanes];
      Store(xs, x);
      Store(rs, r);
      for (int32_t j = 0; j < kLanes; ++j)
        if (slow >> j & 1) rs[j] = SIN(xs[j]);
      r = Load(rs);
    }
    if (mask) r = Select(sel, r, Load(out + i));
    Store(out + i, r);
  }
  return i;
}

inline int32_t Atan2Loop(const double *a, const double *b, double *out, const int32_t *mask, int32_t n) {
  const V sign = Set(-0.0), dummy = Set(D), big = Set(kAtanBig), small = Set(kAtanSmall), zero = Set(0.0);
  int32_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    V sel = zero;
    if (mask) {
      sel = Selected(mask + i);
      if (!LaneBits(sel)) continue;
    }
    const V y = Load(a + i), x = Load(b + i);
    const V ay = AndNot(sign, y), ax = AndNot(sign, x);
    const V isDummy = Or(Equal(y, dummy), Equal(x, dummy));
    const V yIn = Or(Equal(ay, zero), LessEq(small, ay)), xIn = Or(Equal(ax, zero), LessEq(small, ax));
    const V fast = And(And(And(LessEq(ay, big), LessEq(ax, big)), And(yIn, xIn)),
                       Or(LessEq(small, ay), LessEq(small, ax)));
    V r = Select(isDummy, dummy, Atan2Lanes(y, x));
    int32_t slow = ~LaneBits(Or(fast, isDummy)) & ((1 << kLanes) - 1);
    if (mask) slow &= LaneBits(sel);
    if (slow) {
      double ys[kLanes], xs[kLanes], rs[kLanes];
      Store(ys, y);
      Store(xs, x);
      Store(rs, r);
      for (int32_t j = 0; j < kLanes; ++j)
        if (slow >> j & 1) rs[j] = ATAN2(ys[j], xs[j]);
      r = Load(rs);
    }
    if (mask) r = Select(sel, r, Load(out + i));
    Store(out + i, r);
  }
  return i;
}
