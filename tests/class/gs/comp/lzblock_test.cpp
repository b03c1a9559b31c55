// Block-method streams read by an independent python3 reader (lzblock.py,
// struct and zlib alone): our coder's streams must inflate there to their
// input, and damaged streams must be refused by both readers alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../bf/bf_fixture.h"
#include "gs/comp/zipgs.h"
#include "gs/compgs.h"

namespace {

class LzBlockReaderTest : public ByteFileTest {
protected:
  // What lzblock.py makes of each stream: "ok <hex>" or "corrupt <why>".
  std::vector<std::string> Reader(const std::vector<std::string> &streams) {
    std::vector<std::string> lines;
    // Streams travel as hex, one per line, so their bytes survive a text exchange. The reader
    // answers with one line per stream in the same order, and the tests index its lines by
    // position.
    for (const std::string &s : streams) lines.push_back(Hex(s));
    // The tests' directory goes first on sys.path so this lzblock module is the one imported, and
    // no bytecode files are written beside it.
    return Python("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '" + std::string(ZOV_STORAGE_TESTS) +
                      "/gs/comp')\nimport lzblock\nlzblock.main()\n",
                  lines);
  }

  // A level-1 stream made through windows of the given sizes.
  std::string Compressed(const std::string &data, size_t inStep, size_t outStep) {
    auto record = std::make_unique<GSCOMPSTREAM>();
    record->ap = ap_;
    // Level 1 selects the block method, which is the stream form the reader checks. A failed init
    // is recorded, but the loop below still runs.
    EXPECT_EQ(sCompStreamInit_GS(record.get(), 1), 0);
    // The output window is at least 16 bytes because the stream header alone takes 16, and a
    // smaller window is refused.
    std::string out, window(std::max<size_t>(outStep, 16), '\0');
    size_t used = 0;
    int16_t done = 0;
    while (!done) {
      // On the pass after all input is consumed, take is 0 and the call only drains output still
      // pending.
      const size_t take = std::min(inStep, data.size() - used);
      record->in = reinterpret_cast<const unsigned char *>(data.data() + used);
      record->inCount = static_cast<int32_t>(take);
      record->out = reinterpret_cast<unsigned char *>(window.data());
      record->outCount = static_cast<int32_t>(window.size());
      // finish is raised only when this window reaches the end of the data, so the coder may keep
      // a partial block open until then.
      const int16_t finish = used + take == data.size() ? 1 : 0;
      if (sCompStreamWork_GS(record.get(), finish, &done) != 0) {
        ADD_FAILURE() << "compression failed";
        break;
      }
      // inCount comes back as the bytes left unread, so only the consumed part advances used and
      // the rest is offered again. For example, take 1000 with 400 left advances used by 600.
      used += take - static_cast<size_t>(record->inCount);
      // outCount comes back as the room left unused: a 99-byte window returned with 40 left
      // appends 59 bytes.
      out.append(window.data(), window.size() - static_cast<size_t>(record->outCount));
    }
    // End runs even after a failed work call, so the record's state is released either way.
    EXPECT_EQ(sCompStreamEnd_GS(record.get()), 0);
    return out;
  }

  // Our reader's verdict: true when the stream decodes to its end.
  bool OursReads(const std::string &stream, std::string *data) {
    auto record = std::make_unique<GSCOMPSTREAM>();
    record->ap = ap_;
    EXPECT_EQ(sDeCompStreamInit_GS(record.get()), 0);
    // The whole rest of the stream is offered, with finish set on every call, so each call can run
    // as far as the stream allows.
    std::string window(1 << 16, '\0');
    size_t used = 0;
    int16_t done = 0;
    bool ok = true;
    data->clear();
    while (!done) {
      record->in = reinterpret_cast<const unsigned char *>(stream.data() + used);
      record->inCount = static_cast<int32_t>(stream.size() - used);
      record->out = reinterpret_cast<unsigned char *>(window.data());
      record->outCount = static_cast<int32_t>(window.size());
      if (sDeCompStreamWork_GS(record.get(), 1, &done) != 0) {
        ok = false;
        break;
      }
      const size_t consumed = stream.size() - used - static_cast<size_t>(record->inCount);
      const size_t made = window.size() - static_cast<size_t>(record->outCount);
      used += consumed;
      data->append(window.data(), made);
      // A call that neither consumes nor produces, without reaching the end, means the stream is
      // cut short. Without this check the loop would repeat the same call forever.
      if (!done && consumed == 0 && made == 0) {
        ok = false;  // stopped short of the end
        break;
      }
    }
    // End's status is not part of the verdict, and ClearErr_AP is called on ap_ after every
    // stream, refused or not, before the next one is read.
    sDeCompStreamEnd_GS(record.get());
    ClearErr_AP(ap_);
    return ok;
  }

  // Lower-case digits, high nibble first, two per byte (0x3A gives "3a"). This is the form the
  // reader's "ok <hex>" lines are compared against.
  static std::string Hex(const std::string &s) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
};

// memcpy reads the four bytes at any offset in host byte order, the order in which these tests
// write the same fields.
int32_t Get32(const std::string &s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

std::string Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(random());
  return s;
}

std::string Text(size_t n) {
  // The seed is fixed, so every call with the same n gives the same text; resize may cut the last
  // word.
  static const char *words[] = {"contour ", "river ", "sheet ", "datum ", "east ", "line\n", "1:25000 ", "zone "};
  std::mt19937 random(5);
  std::string s;
  while (s.size() < n) s += words[random() % 8];
  s.resize(n);
  return s;
}

// Fixed-width records with a counter, a slowly changing value and a name.
std::string Records(size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    // The record is zero-filled, so the bytes after the name's terminator are zeros, identical in
    // every record.
    char record[32] = {};
    // value changes every seventh record: records 0 to 6 hold 0, and 7 to 13 hold 1000.
    const uint32_t id = static_cast<uint32_t>(i), value = static_cast<uint32_t>(i / 7 * 1000);
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, &value, 4);
    // snprintf writes at most 24 bytes including the terminator. Names repeat every 40 records, so
    // record 45 gives "station-005".
    std::snprintf(record + 8, 24, "station-%03u", static_cast<unsigned>(i % 40));
    s.append(record, sizeof record);
  }
  return s;
}

// Runs of one byte of varying lengths, short ones among them.
std::string Runs(size_t n) {
  std::string s;
  // Run lengths 1 + (k*13) % 40 range from 1 to 40: k = 0, 1, 2, 3, 4 give 1, 14, 27, 40, 13. The
  // byte cycles from 'a' to 'e'.
  for (size_t k = 0; s.size() < n; ++k) s.append(1 + (k * 13) % 40, static_cast<char>('a' + k % 5));
  s.resize(n);
  return s;
}

struct Input {
  const char *what;
  std::string data;
};

// Sizes sit on either side of a full block's 16368 raw bytes. "a full block and one byte" is 300
// records of 32 bytes (9600) plus 6769 random bytes, 16369 in all.
std::vector<Input> Inputs() {
  return {
      {"empty", ""},
      {"one byte", "Q"},
      {"seventeen zeros", std::string(17, '\0')},
      {"short text", Text(300)},
      {"text over 6000 bytes", Text(6321)},
      {"records", Records(900)},
      {"random", Random(7000, 21)},
      {"runs", Runs(9000)},
      {"a full block", Text(16368)},
      {"a full block and one byte", Records(300) + Random(16369 - 300 * 32, 4)},
      {"several blocks of runs and text", Runs(30000) + Text(20000) + Random(3000, 8)},
  };
}

TEST_F(LzBlockReaderTest, OurLevelOneStreamsInflateToTheirInput) {
  const std::vector<Input> cases = Inputs();
  std::vector<std::string> streams;
  // Input windows of 1000 and output windows of 99 force many work calls, so blocks straddle
  // window edges.
  for (const auto &c : cases) streams.push_back(Compressed(c.data, 1000, 99));
  // Our coder must actually code: at least one stream holds LZ blocks.
  size_t lzBlocks = 0;
  // Each block's length at at + 4 counts its 8-byte header and payload, and its tag sits at at +
  // 8. The tag is read only while at + 12 fits within the stream.
  for (const std::string &s : streams)
    for (size_t at = 16; at + 12 <= s.size(); at += static_cast<size_t>(Get32(s, at + 4)))
      lzBlocks += static_cast<uint32_t>(Get32(s, at + 8)) == kTagLZ_GS;
  EXPECT_GE(lzBlocks, 6u);
  const std::vector<std::string> lines = Reader(streams);
  ASSERT_EQ(lines.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], "ok " + Hex(cases[i].data)) << cases[i].what;
}

// The other way round: streams of the reader's own plain coder, in blocks of
// other sizes and with every block tag, are read by ours.
TEST_F(LzBlockReaderTest, StreamsOfAnIndependentCoderAreReadByOurs) {
  const std::vector<Input> inputs = Inputs();
  const struct {
    int raw;
    const char *kinds;
  } codings[] = {{16368, "lz"}, {1000, "lz,zlib,stored"}, {4097, "zlib,lz"}, {3, "lz"}};
  std::vector<std::string> lines;
  for (const auto &c : codings)
    for (const Input &input : inputs) lines.push_back(std::to_string(c.raw) + " " + c.kinds + " " + Hex(input.data));
  // The 'code' argument inserted at sys.argv[1] makes main produce streams from these lines rather
  // than judge them. One hex stream comes back per line.
  const std::vector<std::string> streams = Python("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '" +
                                                      std::string(ZOV_STORAGE_TESTS) +
                                                      "/gs/comp')\nimport lzblock\nsys.argv.insert(1, 'code')\n"
                                                      "lzblock.main()\n",
                                                  lines);
  ASSERT_EQ(streams.size(), lines.size());
  size_t at = 0;
  for (const auto &c : codings)
    for (const Input &input : inputs) {
      std::string stream;
      // Pairs of hex digits become bytes; an odd trailing digit would be dropped.
      for (size_t i = 0; i + 1 < streams[at].size(); i += 2)
        stream += static_cast<char>(std::stoi(streams[at].substr(i, 2), nullptr, 16));
      ++at;
      std::string ours;
      EXPECT_TRUE(OursReads(stream, &ours)) << input.what << " " << c.raw << " " << c.kinds;
      EXPECT_EQ(ours, input.data) << input.what << " " << c.raw << " " << c.kinds;
    }
}

// Blocks of every tag, as our block codec writes them, put into a stream.
TEST_F(LzBlockReaderTest, EveryBlockTagOfOurCodecIsRead) {
  const std::string parts[] = {Text(5000), Random(3000, 2), Runs(4000), "xyz"};
  const uint32_t methods[] = {0, kTagZlib_GS, 0, kTagZlib_GS};
  // The stream header is written by hand: the signature, then method word 1 and level word 0, as
  // level-1 streams carry them.
  std::string stream = "\x0F\x0E\xFF\xFE\x12\x34\x56\x78" + std::string("\x01\0\0\0\0\0\0\0", 8), data;
  std::vector<uint32_t> tags;
  for (size_t i = 0; i < std::size(parts); ++i) {
    std::vector<unsigned char> coded(4 + 2 * parts[i].size());
    const int32_t n = static_cast<int32_t>(parts[i].size());
    // Method 0 gets the LZ coding and kTagZlib_GS asks for zlib. As the "xyz" part shows, either
    // can end up stored.
    const int32_t c = lCompressBuff_GS(methods[i], parts[i].data(), n, coded.data());
    // A block header holds the raw length and a block length that counts its own 8 header bytes
    // too, hence c + 8.
    const int32_t header[2] = {n, c + 8};
    stream.append(reinterpret_cast<const char *>(header), 8);
    stream.append(reinterpret_cast<const char *>(coded.data()), static_cast<size_t>(c));
    uint32_t tag;
    // The codec's output begins with its 4-byte tag, read back to learn which coding each part
    // got.
    std::memcpy(&tag, coded.data(), 4);
    tags.push_back(tag);
    data += parts[i];
  }
  // LZ, zlib, LZ, and the three bytes stored (neither coder can shorten them).
  EXPECT_EQ(tags, (std::vector<uint32_t>{kTagLZ_GS, kTagZlib_GS, kTagLZ_GS, kTagStored_GS}));
  std::string ours;
  ASSERT_TRUE(OursReads(stream, &ours));
  EXPECT_EQ(ours, data);
  EXPECT_EQ(Reader({stream}), std::vector<std::string>{"ok " + Hex(data)});
}

// Damage: both readers refuse it, or both read the same bytes.
TEST_F(LzBlockReaderTest, DamagedStreamsGetTheSameVerdictFromBothReaders) {
  const std::string data = Text(2000) + Runs(1500);
  // One window covers all input and output, so the stream is made in a single work call and its
  // first block starts at offset 16.
  const std::string good = Compressed(data, 1 << 20, 1 << 20);
  ASSERT_GT(good.size(), 40u);
  // Both lambdas take the stream by value and return a damaged copy, leaving good intact.
  auto word = [](std::string s, size_t at, int32_t v) {
    std::memcpy(&s[at], &v, 4);
    return s;
  };
  auto flip = [](std::string s, size_t at, unsigned char bits) {
    s[at] = static_cast<char>(s[at] ^ bits);
    return s;
  };
  // The first block's tag must be LZ, so the control-bit flips below land in an LZ payload's first
  // control word, at bytes 28 and 29.
  ASSERT_EQ(static_cast<uint32_t>(Get32(good, 24)), kTagLZ_GS);
  const int32_t raw = Get32(good, 16), length = Get32(good, 20);
  const struct {
    const char *what;
    std::string stream;
    bool readable;
  } cases[] = {
      {"good", good, true},
      {"signature", flip(good, 3, 1), false},
      {"method 3", word(good, 8, 3), false},
      {"raw length 0", word(good, 16, 0), false},
      {"raw length 20000", word(good, 16, 20000), false},
      {"raw length one more", word(good, 16, raw + 1), false},
      {"block length 11", word(good, 20, 11), false},
      {"block length 16385", word(good, 20, 16385), false},
      {"block length beyond the stream", word(good, 20, length + 1), false},
      {"unknown tag", word(good, 24, 0x12345678), false},
      {"stored tag on coded bytes", word(good, 24, static_cast<int32_t>(kTagStored_GS)), false},
      {"a payload cut", good.substr(0, good.size() - 1), false},
      {"header only", good.substr(0, 16), true},
      {"header cut short", good.substr(0, 15), false},
      {"a block header cut short", good.substr(0, 16 + 5), false},
  };
  std::vector<std::string> streams;
  for (const auto &c : cases) streams.push_back(c.stream);
  // Every control bit of the first group flipped in turn: a literal read as
  // a copy or a copy as a literal.
  for (int bit = 0; bit < 16; ++bit) streams.push_back(flip(good, 28 + static_cast<size_t>(bit / 8), 1u << (bit % 8)));
  const std::vector<std::string> lines = Reader(streams);
  ASSERT_EQ(lines.size(), streams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    const std::string what =
        i < std::size(cases) ? cases[i].what : "control bit " + std::to_string(i - std::size(cases));
    std::string ours;
    const bool read = OursReads(streams[i], &ours);
    // Only the listed cases carry a fixed verdict. A flipped control bit may still leave a
    // readable stream, and then only agreement between the readers is checked.
    if (i < std::size(cases)) {
      EXPECT_EQ(read, cases[i].readable) << what;
    }
    // When ours reads the stream, the reader must give the same bytes. When ours refuses it, the
    // reader's line must start with "corrupt "; at most 80 characters of it are quoted on failure.
    if (read) {
      EXPECT_EQ(lines[i], "ok " + Hex(ours)) << what;
    } else {
      EXPECT_EQ(lines[i].rfind("corrupt ", 0), 0u) << what << ": " << lines[i].substr(0, 80);
    }
  }
}

}  // namespace
