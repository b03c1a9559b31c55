"""Independent model of a stroke-font file's glyphs.

Reads one request per line from the file named by argv[1]: "<seed> <path>".
Writes a random ".gfn" file to path (header with its scale factors, codes
and buffer size; characters of random points with pen-ups and second
markers, some spread over several lines; scale lines with and without an
origin) and prints one line per defined character: its code, then the x and
y of every glyph point, each coordinate ((v - origin) / scale) * 2048
rounded half away from zero and kept in 16 bits, the markers as 0xDDDD,
0xEEEE and the end as 0xFFFF (all as signed 16-bit numbers).
"""
import math
import random
import sys

P, E = 30000, 31000


def half_away(v):
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def s16(v):
    return (v + 32768) % 65536 - 32768


def one(seed, path):
    rnd = random.Random(seed)
    sx, sy = rnd.choice([7, 13, 100, 1000, 2048, 3.5]), rnd.choice([9, 21, 512, 1500, 2.5])
    lines = ["%s %s %d %d 400 1 / model %d" % (sx, sy, P, E, seed)]
    out = []
    ox = oy = 0
    seen = set()
    for code in rnd.sample(range(1, 300), 40):
        if rnd.random() < 0.2:
            sx, sy = rnd.choice([5, 17, 1000, 4.5]), rnd.choice([11, 250, 6.5])
            if rnd.random() < 0.5:
                ox, oy = rnd.randint(-50, 50), rnd.randint(-50, 50)
                lines.append("-1 %s %s %d %d" % (sx, sy, ox, oy))
            else:
                ox = oy = 0
                lines.append("-1, %s, %s" % (sx, sy))
        pairs = []
        for _ in range(rnd.randint(1, 30)):
            r = rnd.random()
            if r < 0.1:
                pairs.append((P, P))
            elif r < 0.15:
                pairs.append((P - 1, P - 1))
            else:
                pairs.append((rnd.randint(-100, 400), rnd.randint(-100, 400)))
        pairs.append((E, E))
        text = [str(code)]
        for i, (x, y) in enumerate(pairs):
            text.append("%d %d" % (x, y) + ("\n" if rnd.random() < 0.2 else ""))
        lines.append(" ".join(text))
        glyph = []
        for x, y in pairs[:-1]:
            if x == y == P:
                glyph += [s16(0xDDDD)] * 2
            elif x == y == P - 1:
                glyph += [s16(0xEEEE)] * 2
            else:
                glyph += [s16(half_away((x - ox) / sx * 2048)), s16(half_away((y - oy) / sy * 2048))]
        glyph += [s16(0xFFFF)] * 2
        if code not in seen:
            seen.add(code)
            out.append("%d %s" % (code, " ".join(map(str, glyph))))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return out


answers = []
with open(sys.argv[1]) as requests:
    for line in requests:
        seed, path = line.split()
        answers += one(int(seed), path)
print("\n".join(answers))
