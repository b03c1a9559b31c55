# Oracle of the expression function tests: python3's math module with the
# functions' dummy and domain rules.  Reads the grid of doubles from the file
# named by the first argument; writes, for every 1-argument function in
# ONE and every 2-argument function in TWO (over all pairs of the grid), the
# results as little-endian doubles in that order.
import math
import struct
import sys

D = -1.0e32
K = 0.017453292519943334

data = open(sys.argv[1], 'rb').read()
grid = list(struct.unpack('<%dd' % (len(data) // 8), data))


def guard(f):
    def g(*a):
        try:
            r = f(*a)
        except (ValueError, OverflowError, ZeroDivisionError):
            return D
        return r
    return g


def finite(r):
    return r if math.isfinite(r) else D


def trig(f, nan_only):
    def g(x):
        if x > 1.0e18 or x < -1.0e18:
            return D
        try:
            r = f(x)
        except ValueError:
            return D
        if nan_only:
            return D if math.isnan(r) else r
        return finite(r)
    return g


def hyper(f):
    def g(x):
        try:
            r = f(x)
        except OverflowError:
            return D
        return D if (r < -9.0e31 or r > 1.0e32) else r
    return g


def inverse(f):
    return lambda x: D if (x < -1 or x > 1) else f(x)


def degrees(f):
    def g(*a):
        r = f(*a)
        return D if r == D else r / K
    return g


def rnd(x):
    if not math.isfinite(x):
        return x
    w = float(math.trunc(x))
    if abs(x - w) > 0.5:
        w += 1.0 if x > 0 else -1.0
    return w


def div(a, b):
    if not (-2147483649.0 < a < 2147483648.0) or not (-2147483649.0 < b < 2147483648.0):
        return D
    ia, ib = math.trunc(a), math.trunc(b)
    if ib == 0 or (ia == -2147483648 and ib == -1):
        return D
    q = abs(ia) // abs(ib)
    return float(q if (ia < 0) == (ib < 0) else -q)


def passthrough(f):
    return lambda x: f(x) if math.isfinite(x) else x


sin, cos, tan = trig(math.sin, True), trig(math.cos, True), trig(math.tan, False)
sinh, cosh, tanh = hyper(math.sinh), hyper(math.cosh), hyper(math.tanh)
asin, acos = inverse(math.asin), inverse(math.acos)
ONE = [
    ('ABS', abs),
    ('CEIL', passthrough(lambda x: float(math.ceil(x)))),
    ('FLOOR', passthrough(lambda x: float(math.floor(x)))),
    ('ROUND', rnd),
    ('SQRT', lambda x: D if x < 0 else math.sqrt(x)),
    ('LOG', lambda x: D if x <= 0 else math.log(x)),
    ('LOG10', lambda x: D if x <= 0 else math.log10(x)),
    ('EXP', guard(lambda x: finite(math.exp(x)))),
    ('EXP10', guard(lambda x: finite(math.pow(10.0, x)))),
    ('SIN', sin), ('SINH', sinh), ('ASIN', asin), ('COS', cos), ('COSH', cosh), ('ACOS', acos),
    ('TAN', tan), ('TANH', tanh), ('ATAN', math.atan),
    ('SIN_DEG', lambda x: sin(x * K)), ('SINH_DEG', lambda x: sinh(x * K)),
    ('ASIN_DEG', degrees(asin)), ('COS_DEG', lambda x: cos(x * K)), ('COSH_DEG', lambda x: cosh(x * K)),
    ('ACOS_DEG', degrees(acos)), ('TAN_DEG', lambda x: tan(x * K)), ('TANH_DEG', lambda x: tanh(x * K)),
    ('ATAN_DEG', degrees(math.atan)),
]
TWO = [
    ('MIN', lambda a, b: a if a < b else b),
    ('MAX', lambda a, b: a if a > b else b),
    ('DIV', div),
    ('SIGN', lambda a, b: abs(b) if a > 0 else -abs(b)),
    ('POW', guard(lambda a, b: finite(math.pow(a, b)))),
    ('ATAN2', math.atan2),
    ('ATAN2_DEG', degrees(math.atan2)),
]

out = []
for name, f in ONE:
    out += [D if x == D else f(x) for x in grid]
for name, f in TWO:
    out += [D if (a == D or b == D) else f(a, b) for a in grid for b in grid]
sys.stdout.buffer.write(struct.pack('<%dd' % len(out), *out))
