# An independent model of the platform's chained hash table for text keys:
# string hash h = h*9 + c over signed bytes, four buckets to start, growth by
# four when the entries reach the rebuild size (12, 48, 192, ...), entries
# pushed at the head of their chain, iteration in bucket order.
#
# Input lines: "0" or "1" first (case-sensitive or not), then "+key" to make
# a key, "-key" to delete it, "?" to print "<buckets> <keys in order>".
import sys


def string_hash(data, fold):
    h = 0
    for b in data:
        if fold and 0x61 <= b <= 0x7A:
            b -= 32
        if b >= 128:
            b -= 256
        h = (h * 9 + b) & 0xFFFFFFFF
    return h


class Table:
    def __init__(self, fold):
        self.fold = fold
        self.buckets = [[] for _ in range(4)]  # each chain head first
        self.entries = 0
        self.rebuild = 12

    def norm(self, key):
        return key.lower() if self.fold else key

    def find(self, key):
        chain = self.buckets[string_hash(key, self.fold) & (len(self.buckets) - 1)]
        for k in chain:
            if self.norm(k) == self.norm(key):
                return chain, k
        return chain, None

    def create(self, key):
        chain, found = self.find(key)
        if found is not None:
            return
        chain.insert(0, key)
        self.entries += 1
        if self.entries >= self.rebuild:
            old = self.buckets
            self.buckets = [[] for _ in range(len(old) * 4)]
            self.rebuild *= 4
            for chain in old:
                for k in chain:
                    self.buckets[string_hash(k, self.fold) & (len(self.buckets) - 1)].insert(0, k)

    def delete(self, key):
        chain, found = self.find(key)
        if found is not None:
            chain.remove(found)
            self.entries -= 1

    def order(self):
        return [k for chain in self.buckets for k in chain]


def main():
    lines = [l.rstrip("\n").encode("latin-1") for l in open(sys.argv[1], encoding="latin-1")]
    table = Table(lines[0] == b"1")
    for line in lines[1:]:
        if line.startswith(b"+"):
            table.create(line[1:])
        elif line.startswith(b"-"):
            table.delete(line[1:])
        elif line == b"?":
            out = [str(len(table.buckets)).encode()] + table.order()
            sys.stdout.buffer.write(b" ".join(out) + b"\n")


if __name__ == "__main__":
    main()
