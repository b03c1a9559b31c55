// Compressed streams and the block codec: headers, block boundaries, zlib
// bodies checked against zlib and python3's zlib, damaged streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>

#include "../../bf/bf_fixture.h"
#include "gs/comp/zipgs.h"
#include "gs/compgs.h"

namespace {

using CompStreamTest = ByteFileTest;

// Fixed seeds give the same bytes on every run, so a failure repeats.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, 0);
  for (char &c : s) c = static_cast<char>(random());
  return s;
}

// With seed 7, the same n always gives the same text, cut to exactly n bytes.
std::string Text(size_t n) {
  static const char *words[] = {"river ", "map ", "layer ", "grid ", "north ", "point\r\n", "scale ", "1:50000 "};
  std::mt19937 random(7);
  std::string s;
  while (s.size() < n) s += words[random() % 8];
  s.resize(n);
  return s;
}

// Lower-case hex, two digits per byte with the high nibble first, the form python3's bytes.hex()
// writes and bytes.fromhex() reads.
std::string Hex(const std::string &s) {
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses Hex. An odd trailing digit is dropped, and an empty line gives an empty string.
std::string Unhex(const std::string &s) {
  std::string out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
  return out;
}

// Unsigned read in host order at any offset, compared with tags and header words written the same
// way.
uint32_t Get32(const std::string &s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

// Owns the heap-allocated record and binds it to ap, so every exit from the helpers frees it.
struct StreamRecord {
  explicit StreamRecord(AP *ap) : r(std::make_unique<GSCOMPSTREAM>()) { r->ap = ap; }
  std::unique_ptr<GSCOMPSTREAM> r;
};

// Compresses through windows of the given sizes; the status of the last
// call (0 when all went well).
int16_t Compress(AP *ap, int32_t level, const std::string &data, std::string *out, size_t inStep = 1 << 20,
                 size_t outStep = 1 << 20) {
  StreamRecord rec(ap);
  GSCOMPSTREAM *r = rec.r.get();
  EXPECT_EQ(sCompStreamInit_GS(r, level), 0);
  out->clear();
  // At least 16 bytes of output room, because the stream header is written whole and 15 bytes are
  // refused.
  std::string window(std::max<size_t>(outStep, 16), 0);
  size_t used = 0;
  int16_t done = 0;
  while (!done) {
    // take reaches 0 once all input is consumed; later calls then only flush output.
    size_t take = std::min(inStep, data.size() - used);
    r->in = reinterpret_cast<const unsigned char *>(data.data() + used);
    r->inCount = static_cast<int32_t>(take);
    r->out = reinterpret_cast<unsigned char *>(window.data());
    r->outCount = static_cast<int32_t>(window.size());
    int16_t finish = used + take == data.size() ? 1 : 0;
    if (sCompStreamWork_GS(r, finish, &done) != 0) {
      // End runs before the early return, so the record's coder state is released.
      sCompStreamEnd_GS(r);
      return 1;
    }
    // Unread input comes back in inCount and unused room in outCount. Only consumed bytes advance
    // used, and only written bytes are kept: with 999 offered and 200 left, used grows by 799.
    used += take - static_cast<size_t>(r->inCount);
    out->append(window.data(), window.size() - static_cast<size_t>(r->outCount));
  }
  // The status of End decides success as well.
  return sCompStreamEnd_GS(r);
}

// Decompresses at most limit bytes; 1 when a work call failed, 2 when the
// stream stopped short of its end.
int16_t Decompress(AP *ap, const std::string &stream, std::string *out, size_t inStep = 1 << 20,
                   size_t outStep = 1 << 20, size_t limit = 1 << 26) {
  StreamRecord rec(ap);
  GSCOMPSTREAM *r = rec.r.get();
  EXPECT_EQ(sDeCompStreamInit_GS(r), 0);
  out->clear();
  std::string window(outStep, 0);
  size_t used = 0;
  int16_t done = 0, status = 0;
  // The loop also stops once limit bytes are gathered, which bounds what a damaged stream can
  // produce.
  while (!done && out->size() < limit) {
    size_t take = std::min(inStep, stream.size() - used);
    // Room is cut to what the limit allows: with limit 70000, 69000 gathered and outStep 40000,
    // the call gets 1000 bytes.
    size_t room = std::min(outStep, limit - out->size());
    r->in = reinterpret_cast<const unsigned char *>(stream.data() + used);
    r->inCount = static_cast<int32_t>(take);
    r->out = reinterpret_cast<unsigned char *>(window.data());
    r->outCount = static_cast<int32_t>(room);
    int16_t finish = used + take == stream.size() ? 1 : 0;
    if (sDeCompStreamWork_GS(r, finish, &done) != 0) {
      status = 1;
      break;
    }
    size_t consumed = take - static_cast<size_t>(r->inCount);
    size_t made = room - static_cast<size_t>(r->outCount);
    used += consumed;
    out->append(window.data(), made);
    // A call with no progress counts as a cut stream only after the last input was offered; before
    // that, the next pass brings more input.
    if (!done && consumed == 0 && made == 0 && finish) {
      status = 2;
      break;
    }
  }
  sDeCompStreamEnd_GS(r);
  return status;
}

// The blocks of a block-method body: (raw length, block length) pairs.
std::vector<std::pair<int32_t, int32_t>> Blocks(const std::string &stream) {
  std::vector<std::pair<int32_t, int32_t>> blocks;
  // Blocks start after the 16-byte header; each one's raw and block lengths are read while both
  // fit.
  for (size_t at = 16; at + 8 <= stream.size();) {
    int32_t raw = static_cast<int32_t>(Get32(stream, at)), length = static_cast<int32_t>(Get32(stream, at + 4));
    blocks.emplace_back(raw, length);
    // A block length counts its own 8-byte header, so a smaller value cannot be a block. Stopping
    // here also keeps a damaged length of 0 from looping forever.
    if (length < 8) break;
    at += static_cast<size_t>(length);
  }
  return blocks;
}

// Decodes a whole stream into out's bytes; out keeps its size.
int16_t WholeInto(AP *ap, const std::string &stream, std::string *out) {
  // The destination's size is out's current size, so callers size out to the raw length they
  // expect.
  return sDeCompWhole_GS(ap, reinterpret_cast<const unsigned char *>(stream.data()),
                         static_cast<int32_t>(stream.size()), reinterpret_cast<unsigned char *>(out->data()),
                         static_cast<int32_t>(out->size()));
}

TEST_F(CompStreamTest, HeaderOfAnEmptyZlibStream) {
  std::string out;
  ASSERT_EQ(Compress(ap_, 3, "", &out), 0);
  // The expected header is the signature, method word 2 and level word 5, the zlib level that
  // stream level 3 records.
  const unsigned char head[16] = {0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 2, 0, 0, 0, 5, 0, 0, 0};
  ASSERT_GT(out.size(), 16u);
  EXPECT_EQ(out.substr(0, 16), std::string(reinterpret_cast<const char *>(head), 16));
  // The body is a finished zlib stream of nothing.
  char spare;
  // With one byte of room, got must come back 0: the body inflates to nothing.
  uLongf got = 1;
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(&spare), &got, reinterpret_cast<const Bytef *>(out.data() + 16),
                       out.size() - 16),
            Z_OK);
  EXPECT_EQ(got, 0u);
  // Stored and block streams carry level 0.
  for (int level : {0, 1}) {
    ASSERT_EQ(Compress(ap_, level, "", &out), 0);
    EXPECT_EQ(out.size(), 16u);
    EXPECT_EQ(Get32(out, 8), static_cast<uint32_t>(level));
    EXPECT_EQ(Get32(out, 12), 0u);
  }
  // Too little room for the header.
  StreamRecord rec(ap_);
  sCompStreamInit_GS(rec.r.get(), 2);
  unsigned char small[15];
  rec.r->out = small;
  rec.r->outCount = 15;
  rec.r->inCount = 0;
  int16_t done;
  // The work call fails with status 1 and one error naming sCompStreamWork_GS; End afterwards
  // still returns 0.
  EXPECT_EQ(sCompStreamWork_GS(rec.r.get(), 1, &done), 1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20616);
  EXPECT_EQ(Function(0), "sCompStreamWork_GS");
  EXPECT_NE(Message(0).find("Invalid Compressed block. Data Module NoOutputStream is corrupt."), std::string::npos);
  EXPECT_EQ(sCompStreamEnd_GS(rec.r.get()), 0);
}

TEST_F(CompStreamTest, ZlibBodiesAgreeWithPythonZlib) {
  struct Case {
    int32_t level, zlibLevel;
    std::string data;
  } cases[] = {{2, 1, Text(200000)}, {3, 5, Random(70000, 1)}, {4, 9, Text(1)}, {4, 9, std::string(100000, 'z')}};
  std::vector<std::string> ours;
  for (const Case &c : cases) {
    std::string out;
    // Windows of 999 input and 777 output bytes make the zlib body come out over many calls.
    ASSERT_EQ(Compress(ap_, c.level, c.data, &out, 999, 777), 0);
    EXPECT_EQ(Get32(out, 12), static_cast<uint32_t>(c.zlibLevel));
    ours.push_back(Hex(out.substr(16)));
  }
  // python3 inflates our bodies, and deflates the data for us to read.
  std::vector<std::string> inputs = ours;
  // The script tells lines apart by field count. A lone hex field is one of our bodies to inflate,
  // and "level hex" is data to deflate at that level. Answers come back in order, bodies first.
  for (const Case &c : cases) inputs.push_back(std::to_string(c.zlibLevel) + " " + Hex(c.data));
  std::vector<std::string> lines = Python(
      "import sys, zlib\n"
      "for line in open(sys.argv[1]):\n"
      "    parts = line.split()\n"
      "    if len(parts) == 1:\n"
      "        print(zlib.decompress(bytes.fromhex(parts[0])).hex())\n"
      "    else:\n"
      "        print(zlib.compress(bytes.fromhex(parts[1]) if len(parts) > 1 else b'', int(parts[0])).hex())\n",
      inputs);
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(SameBytes(Unhex(lines[i]), cases[i].data));
    // A stream is built by hand around python3's body: the signature, method word 2 and the zlib
    // level. Our decoders must then read a body written by another deflater.
    std::string stream = "\x0F\x0E\xFF\xFE\x12\x34\x56\x78" + std::string("\x02\0\0\0", 4) +
                         std::string(reinterpret_cast<const char *>(&cases[i].zlibLevel), 4) +
                         Unhex(lines[std::size(cases) + i]);
    std::string back;
    // The streamed decoder gets windows of 333 and 4444 bytes; WholeInto then decodes the same
    // stream in one call.
    ASSERT_EQ(Decompress(ap_, stream, &back, 333, 4444), 0);
    EXPECT_TRUE(SameBytes(back, cases[i].data));
    std::string whole(cases[i].data.size(), '\0');
    ASSERT_EQ(WholeInto(ap_, stream, &whole), 0);
    EXPECT_TRUE(SameBytes(whole, cases[i].data));
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CompStreamTest, BlockMethodRoundTripsAtBlockBoundaries) {
  // kBlockRaw_GS is the raw size of a full block, 16368 in the expected lists below.
  const size_t full = kBlockRaw_GS;
  struct Case {
    std::string data;
    std::vector<int32_t> raws;
  } cases[] = {
      {"", {}},
      {"x", {1}},
      {Text(full - 1), {16367}},
      {Text(full), {16368}},
      {Text(full + 1), {16368, 1}},
      {Random(full + 1, 3), {16368, 1}},
      {std::string(5 * full + 7, '\0'), {16368, 16368, 16368, 16368, 16368, 7}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.data.size());
    // Three window pairs are used. The first takes everything at once. The second takes 1000 in
    // and 16 out, the smallest room that holds a header. The third takes 16369 in, one more than a
    // block, with 99 out.
    for (auto [inStep, outStep] : {std::pair<size_t, size_t>{1 << 20, 1 << 20}, {1000, 16}, {16369, 99}}) {
      std::string stream, back;
      ASSERT_EQ(Compress(ap_, 1, c.data, &stream, inStep, outStep), 0);
      std::vector<int32_t> raws;
      size_t total = 16;
      for (auto [raw, length] : Blocks(stream)) {
        raws.push_back(raw);
        EXPECT_LE(length, kBlockIn_GS);
        total += static_cast<size_t>(length);
      }
      EXPECT_EQ(raws, c.raws);
      // The header plus every block length must cover the stream exactly, with no gap and nothing
      // left over.
      EXPECT_EQ(total, stream.size());
      // Where output was written 16 bytes at a time, reading uses 1-byte windows.
      ASSERT_EQ(Decompress(ap_, stream, &back, inStep, outStep == 16 ? 1 : outStep), 0);
      EXPECT_TRUE(SameBytes(back, c.data));
    }
  }
  // Incompressible: the block is stored.
  std::string stream;
  ASSERT_EQ(Compress(ap_, 1, Random(full, 4), &stream), 0);
  ASSERT_EQ(Blocks(stream).size(), 1u);
  // A stored block of 16368 random bytes is 16380 long: 8 header bytes, 4 tag bytes and the raw
  // bytes.
  EXPECT_EQ(Blocks(stream)[0].second, 16380);
  EXPECT_EQ(Get32(stream, 24), kTagStored_GS);
  // Seventeen zero bytes: a literal and one copy.
  ASSERT_EQ(Compress(ap_, 1, std::string(17, '\0'), &stream), 0);
  // The block is raw length 17 and block length 17 (8 header, 4 tag, 5 payload), then the tag.
  // Next comes control word 0x0002, for a literal and then a copy. The payload ends with the
  // literal 00 and the copy 0F 01, length 15 + 1 = 16 from distance 1.
  EXPECT_EQ(Hex(stream.substr(16)), "11000000" "11000000" "c7d6e5f4" "0200000f01");
  EXPECT_EQ(Errors(), 0);
}

TEST(LzCoderTest, RoundTripsEverySizeAndKind) {
  // Sizes run from empty up to ten million bytes, each as text, random bytes and one repeated
  // byte.
  for (size_t n : {size_t{0}, size_t{1}, size_t{16368}, size_t{16369}, size_t{10000000}}) {
    std::string kinds[] = {Text(n), Random(n, 11), std::string(n, '\7')};
    for (const std::string &data : kinds) {
      SCOPED_TRACE(n);
      std::vector<unsigned char> coded(4 + 2 * n), back(n + 1);
      int32_t c = lCompressBuff_GS(0, data.data(), static_cast<int32_t>(n), coded.data());
      // At most two bytes longer than the bytes stored behind their tag.
      EXPECT_LE(c, static_cast<int32_t>(n) + 6);
      ASSERT_EQ(sDeCompressBuff_GS(coded.data(), c, back.data(), static_cast<int32_t>(n)), 0);
      EXPECT_TRUE(SameBytes(std::string(back.begin(), back.begin() + static_cast<long>(n)), data));
    }
  }
}

TEST_F(CompStreamTest, LzCoderBounds) {
  unsigned char out[64];
  // Eleven bytes cannot be shortened, so the LZ coder refuses them with -1; an empty source gives
  // a payload of length 0.
  EXPECT_EQ(lCompressLZ_GS("abcdefghijk", 11, out), -1);
  EXPECT_EQ(lCompressLZ_GS("", 0, out), 0);
  std::string big = Text(100000) + Random(50000, 9) + std::string(20000, 'a');
  std::vector<unsigned char> coded(big.size() + 64), back(big.size());
  int32_t m = lCompressLZ_GS(big.data(), static_cast<int32_t>(big.size()), coded.data());
  ASSERT_GT(m, 0);
  // The mix of text, noise and a 20000-byte run must come out shorter than it went in.
  EXPECT_LT(m, static_cast<int32_t>(big.size()));
  EXPECT_EQ(sDeCompressLZ_GS(coded.data(), m, back.data(), static_cast<int32_t>(big.size())), 0);
  EXPECT_EQ(std::string(back.begin(), back.end()), big);
  // Damaged payloads fail, never overrun.
  struct Bad {
    const char *payload;
    int32_t length, expected;
  } bad[] = {
      {"\x02\x00" "a" "\x00\x02", 5, 17},   // distance beyond what was produced
      {"\x02\x00" "a" "\x0F\x01", 5, 10},   // length beyond the expected size
      {"\x02\x00" "a" "\x0F\x01", 5, 18},   // fewer bytes than expected
      {"\x00\x00" "abc", 5, 2},             // literal beyond the expected size
      {"\x01\x00" "\x0F", 3, 16},           // copy item cut short
      {"\x00", 1, 0},                       // control word cut short
      {"", 0, 1},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.expected);
    // The destination is exactly the expected size, so any write past it leaves the allocation.
    std::vector<unsigned char> to(static_cast<size_t>(b.expected));
    EXPECT_EQ(sDeCompressLZ_GS(b.payload, b.length, to.data(), b.expected), 1);
  }
  // An empty payload with an expected size of 0 is accepted.
  EXPECT_EQ(sDeCompressLZ_GS("", 0, out, 0), 0);
  // The zlib tag of the block codec and its damaged forms.
  std::string data = Text(5000);
  std::vector<unsigned char> block(4 + 2 * data.size());
  int32_t c = lCompressBuff_GS(kTagZlib_GS, data.data(), 5000, block.data());
  EXPECT_EQ(Get32(std::string(block.begin(), block.begin() + 4), 0), kTagZlib_GS);
  EXPECT_EQ(sDeCompressBuff_GS(block.data(), c, back.data(), 5000), 0);
  // The zlib block is refused when the expected size is one short, or when the block is cut by 3
  // bytes.
  EXPECT_EQ(sDeCompressBuff_GS(block.data(), c, back.data(), 4999), 1);
  EXPECT_EQ(sDeCompressBuff_GS(block.data(), c - 3, back.data(), 5000), 1);
  // Flipping the tag's lowest bit gives a tag the decoder refuses.
  block[0] ^= 1;
  EXPECT_EQ(sDeCompressBuff_GS(block.data(), c, back.data(), 5000), 1);
}

TEST_F(CompStreamTest, DamagedStreams) {
  std::string good;
  ASSERT_EQ(Compress(ap_, 1, Text(40000), &good), 0);
  // changed overwrites bytes of a copy of good at the given offset, so each case differs from good
  // in one field.
  auto changed = [&](size_t at, const std::string &bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  // Each case gives a stream, the input window used to decode it, and the parameter its one error
  // must name. Lengths are written low byte first: 20 4E is 20000, 01 40 is 16385, and EF over
  // 16368's low byte F0 makes 16367. A window of 15 bytes is refused as InAvail.
  struct Case {
    const char *name;
    std::string stream;
    size_t inStep;
    const char *parm;
  } cases[] = {
      {"15 bytes first", good, 15, "InAvail"},
      {"signature", changed(3, "\xFF"), 1 << 20, "StreamSignature"},
      {"method 3", changed(8, "\x03"), 1 << 20, "CompID"},
      {"method -1", changed(8, "\xFF\xFF\xFF\xFF"), 1 << 20, "CompID"},
      {"raw length 20000", changed(16, std::string("\x20\x4E\0\0", 4)), 1 << 20, "DecompModule"},
      {"raw length 0", changed(16, std::string("\0\0\0\0", 4)), 1 << 20, "DecompModule"},
      {"block length 11", changed(20, std::string("\x0B\0\0\0", 4)), 1 << 20, "DecompModule"},
      {"block length 16385", changed(20, std::string("\x01\x40\0\0", 4)), 1 << 20, "DecompModule"},
      {"unknown tag", changed(24, std::string(1, '\0')), 1 << 20, "DecompModule"},
      {"raw length off by one", changed(16, "\xEF"), 1 << 20, "DecompModule"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // Every case fails on its first block before any output, with one error from
    // sDeCompStreamWork_GS.
    EXPECT_EQ(Decompress(ap_, c.stream, &out, c.inStep), 1);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Number(0), 20616);
    EXPECT_EQ(Function(0), "sDeCompStreamWork_GS");
    EXPECT_EQ(Parm(0, 0), c.parm);
    // Errors are cleared after each case, since the next case expects exactly one.
    ClearErr_AP(ap_);
  }
  // A zlib body that is not one fails with the zlib code.
  std::string zlibStream;
  ASSERT_EQ(Compress(ap_, 2, Text(1000), &zlibStream), 0);
  // Zeroing the body's first byte breaks the zlib header; zlib's -3 (Z_DATA_ERROR) is carried into
  // the message.
  zlibStream[16] = 0x00;
  std::string out;
  EXPECT_EQ(Decompress(ap_, zlibStream, &out), 1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20614);
  EXPECT_NE(Message(0).find("Compression Error during DeCompression code -3."), std::string::npos);
  ClearErr_AP(ap_);
  // Cut streams stop short without an error of their own.
  for (int level : {1, 2}) {
    std::string full;
    ASSERT_EQ(Compress(ap_, level, Text(40000), &full), 0);
    // A stream missing its last 5 bytes decodes part way and ends with status 2, with no error
    // recorded, as the final check confirms.
    EXPECT_EQ(Decompress(ap_, full.substr(0, full.size() - 5), &out, 1000, 1000), 2);
    EXPECT_LE(out.size(), 40000u);
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CompStreamTest, WholeStreamsDecodeAtOneGoUnderEveryMethod) {
  const std::string mixed = Text(50000) + Random(20000, 9);
  // The samples are one byte, a full block of text, noise one byte past a block, and 70000 mixed
  // bytes.
  const std::string samples[] = {"x", Text(kBlockRaw_GS), Random(kBlockRaw_GS + 1, 2), mixed};
  for (int32_t level = 0; level <= 4; ++level) {
    for (const std::string &data : samples) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << data.size() << " bytes");
      std::string stream, whole(data.size(), '\0');
      // Each stream is made through 4097/999 windows, then decoded both at one go and through
      // 999/333 windows.
      ASSERT_EQ(Compress(ap_, level, data, &stream, 4097, 999), 0);
      ASSERT_EQ(WholeInto(ap_, stream, &whole), 0);
      EXPECT_TRUE(SameBytes(whole, data));
      // So do small windows of the stream functions.
      std::string streamed;
      ASSERT_EQ(Decompress(ap_, stream, &streamed, 999, 333), 0);
      EXPECT_TRUE(SameBytes(streamed, data));
      // Levels 2 to 4 hold a plain zlib body after the 16-byte header, so zlib's uncompress must
      // read it as it is.
      if (level >= 2) {
        // zlib itself reads the body back to the same bytes.
        std::string back(data.size(), '\0');
        uLongf got = back.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(back.data()), &got,
                             reinterpret_cast<const Bytef *>(stream.data() + 16), stream.size() - 16),
                  Z_OK);
        EXPECT_EQ(got, data.size());
        EXPECT_TRUE(SameBytes(back, data));
      }
    }
  }
  EXPECT_EQ(Errors(), 0);
}

// Int32 cells of a smooth surface with a little noise, as grids' tiles hold.
std::string Smooth(int32_t columns, int32_t rows) {
  // Four bytes per cell, row by row.
  std::string s(static_cast<size_t>(columns) * rows * 4, '\0');
  uint32_t noise = 12345;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < columns; ++x) {
      noise = noise * 1664525u + 1013904223u;
      // Each cell is (x*37 + y*11)/16 plus the generator's top 4 bits, 0 to 15: cell (1, 0) is
      // 37/16 = 2 plus that noise.
      const int32_t v = (x * 37 + y * 11) / 16 + static_cast<int32_t>(noise >> 28);
      std::memcpy(s.data() + (static_cast<size_t>(y) * columns + x) * 4, &v, 4);
    }
  return s;
}

// Whole streams made at one go: stored and block streams are the stream
// functions' bytes; zlib bodies are read back by python3's zlib, carry the
// stream header zlib writes at the same level, and read back through every
// decoder of ours.
TEST_F(CompStreamTest, WholeStreamsMadeAtOneGoReadEverywhere) {
  // The samples are empty data, one byte, and a 256-by-256 surface of 262144 bytes. Then come
  // noise one byte past a block, and a small surface followed by noise.
  const std::string samples[] = {"", "x", Smooth(256, 256), Random(kBlockRaw_GS + 1, 4), Smooth(100, 41) + Random(3000, 8)};
  std::vector<std::string> inputs;
  for (int32_t level = 0; level <= 4; ++level) {
    for (const std::string &data : samples) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << data.size() << " bytes");
      const int64_t bound = xCompWholeBound_GS(level, static_cast<int32_t>(data.size()));
      // The room asked of lCompWhole_GS is the bound, and 32 guard bytes of 0x5A follow that must
      // stay unchanged.
      std::string stream(static_cast<size_t>(bound) + 32, '\x5A');
      const int32_t made =
          lCompWhole_GS(ap_, level, reinterpret_cast<const unsigned char *>(data.data()),
                        static_cast<int32_t>(data.size()), reinterpret_cast<unsigned char *>(stream.data()),
                        static_cast<int32_t>(bound));
      ASSERT_GE(made, 16);
      ASSERT_LE(made, bound);
      EXPECT_EQ(stream.substr(static_cast<size_t>(bound)), std::string(32, '\x5A'));
      stream.resize(static_cast<size_t>(made));
      std::string incremental;
      ASSERT_EQ(Compress(ap_, level, data, &incremental, 5000, 3000), 0);
      // One-shot and incremental streams share the same 16-byte header at every level. Levels 0
      // and 1 must match byte for byte; zlib bodies are left to python3 to check.
      EXPECT_EQ(stream.substr(0, 16), incremental.substr(0, 16));
      if (level < 2) {
        EXPECT_TRUE(SameBytes(stream, incremental));
      }
      std::string streamed;
      ASSERT_EQ(Decompress(ap_, stream, &streamed, 777, 555), 0);
      EXPECT_TRUE(SameBytes(streamed, data));
      // Empty data is not passed to WholeInto.
      if (!data.empty()) {
        std::string whole(data.size(), '\0');
        ASSERT_EQ(WholeInto(ap_, stream, &whole), 0);
        EXPECT_TRUE(SameBytes(whole, data));
      }
      // Each line is "level body data .". The trailing "." keeps three fields when data is empty,
      // because the script then reads "." as the data and maps it to b''.
      if (level >= 2) inputs.push_back(std::to_string(Get32(stream, 12)) + " " + Hex(stream.substr(16)) + " " + Hex(data) + " .");
    }
  }
  // python3: the body inflates to the data, and zlib's own stream of the
  // data at the header's level starts with the same two header bytes.
  const std::vector<std::string> lines = Python(
      "import sys, zlib\n"
      "for line in open(sys.argv[1]):\n"
      "    level, body, data = line.split()[:3]\n"
      "    body, data = bytes.fromhex(body), bytes.fromhex('' if data == '.' else data)\n"
      "    print(zlib.decompress(body) == data, zlib.compress(data, int(level))[:2] == body[:2])\n",
      inputs);
  ASSERT_EQ(lines.size(), inputs.size());
  // "True True" means the body inflates to the data, and its first two bytes, zlib's stream
  // header, match zlib's own at that level.
  for (const std::string &line : lines) EXPECT_EQ(line, "True True");
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CompStreamTest, WholeStreamsRefuseTooLittleRoom) {
  const std::string data = Smooth(64, 64) + Random(20000, 3);
  for (int32_t level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    const int64_t bound = xCompWholeBound_GS(level, static_cast<int32_t>(data.size()));
    std::string stream(static_cast<size_t>(bound), '\0');
    const auto *raw = reinterpret_cast<const unsigned char *>(data.data());
    auto *out = reinterpret_cast<unsigned char *>(stream.data());
    const int32_t made = lCompWhole_GS(ap_, level, raw, static_cast<int32_t>(data.size()), out, static_cast<int32_t>(bound));
    // made is over 16, so made - 1 still holds a header and tests the body running out of room.
    ASSERT_GT(made, 16);
    // Exactly the length fits; one byte less, or less than a header, is
    // refused without writing past the room.
    for (int32_t room : {made, made - 1, 15}) {
      std::string guarded(static_cast<size_t>(room) + 64, '\x5A');
      const int32_t got = lCompWhole_GS(ap_, level, raw, static_cast<int32_t>(data.size()),
                                        reinterpret_cast<unsigned char *>(guarded.data()), room);
      EXPECT_EQ(guarded.substr(static_cast<size_t>(room)), std::string(64, '\x5A')) << room;
      if (room == made) {
        EXPECT_EQ(got, made);
        EXPECT_EQ(Errors(), 0);
      } else {
        EXPECT_EQ(got, -1) << room;
        ASSERT_EQ(Errors(), 1);
        EXPECT_EQ(Number(0), 20616);
        EXPECT_EQ(Parm(0, 0), "NoOutputStream");
      }
      ClearErr_AP(ap_);
    }
  }
}

TEST_F(CompStreamTest, WholeStreamsOfAnotherSizeOrDamagedAreRefused) {
  const std::string data = Text(40000);
  std::string streams[3];
  // streams[0], [1] and [2] are the stored, block and zlib streams of the same 40000 bytes.
  for (int32_t level = 0; level <= 2; ++level) ASSERT_EQ(Compress(ap_, level, data, &streams[level]), 0);
  auto changed = [](std::string s, size_t at, const std::string &bytes) { return s.replace(at, bytes.size(), bytes); };
  const std::string &zlib = streams[2];
  // Some damage is accepted. Bytes after a zlib body are ignored, and stored or block bodies
  // longer than raw yield their first raw bytes. A zlib body must give exactly raw bytes. The
  // checksum case flips the last byte, which lies in zlib's Adler-32 trailer.
  struct Case {
    const char *name;
    std::string stream;
    int32_t raw;
    int number;        // 0: decoded
    const char *parm;  // the record's first parameter
  } cases[] = {
      {"15 bytes", zlib.substr(0, 15), 40000, 20616, "InAvail"},
      {"signature", changed(zlib, 2, "\x01"), 40000, 20616, "StreamSignature"},
      {"method 3", changed(zlib, 8, "\x03"), 40000, 20616, "CompID"},
      {"zlib checksum", changed(zlib, zlib.size() - 1, std::string(1, static_cast<char>(~zlib.back()))), 40000,
       20614, "DeCompression"},
      {"zlib header", changed(zlib, 16, "\x79"), 40000, 20614, "DeCompression"},
      {"zlib cut short", zlib.substr(0, zlib.size() - 5), 40000, 20614, "DeCompression"},
      {"zlib body longer than asked", zlib, 39999, 20616, "DecompModule"},
      {"zlib body shorter than asked", zlib, 40001, 20616, "DecompModule"},
      {"zlib with bytes after the body", zlib + "tail", 40000, 0, ""},
      {"stored body shorter than asked", streams[0], 40001, 20616, "DecompModule"},
      {"stored body longer than asked", streams[0], 39999, 0, ""},
      {"block body cut short", streams[1].substr(0, streams[1].size() - 5), 40000, 20616, "DecompModule"},
      {"block body shorter than asked", streams[1], 40001, 20616, "DecompModule"},
      {"block body longer than asked", streams[1], 100, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A guard after the output must stay untouched.
    std::string out(static_cast<size_t>(c.raw) + 64, '\x5A');
    const int16_t status =
        sDeCompWhole_GS(ap_, reinterpret_cast<const unsigned char *>(c.stream.data()),
                        static_cast<int32_t>(c.stream.size()), reinterpret_cast<unsigned char *>(out.data()), c.raw);
    EXPECT_EQ(out.substr(static_cast<size_t>(c.raw)), std::string(64, '\x5A'));
    if (c.number == 0) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(Errors(), 0);
      // An accepted case yields the data's first raw bytes.
      EXPECT_TRUE(SameBytes(out.substr(0, static_cast<size_t>(c.raw)), data.substr(0, static_cast<size_t>(c.raw))));
    } else {
      EXPECT_EQ(status, 1);
      ASSERT_EQ(Errors(), 1);
      EXPECT_EQ(Number(0), c.number);
      EXPECT_EQ(Parm(0, 0), c.parm);
    }
    ClearErr_AP(ap_);
  }
}

TEST_F(CompStreamTest, RandomlyDamagedStreamsGiveErrorsOnly) {
  std::mt19937 random(12);
  for (int level : {0, 1, 2}) {
    std::string good;
    ASSERT_EQ(Compress(ap_, level, Text(50000) + Random(20000, 5), &good), 0);
    for (int round = 0; round < 300; ++round) {
      std::string bad = good;
      int flips = 1 + static_cast<int>(random() % 8);
      // Only bytes past the 16-byte header are replaced, 1 to 8 per round. The header stays valid
      // and the damage lands in the body.
      for (int i = 0; i < flips; ++i) bad[16 + random() % (bad.size() - 16)] = static_cast<char>(random());
      std::string out;
      // The output stays within what the reader asked for.
      Decompress(ap_, bad, &out, 1 + random() % 40000, 1 + random() % 40000, 70000);
      EXPECT_LE(out.size(), 70000u);
      // Where the one-shot decoder accepts the stream too, both give the
      // same bytes.
      std::string whole(70000, '\0');
      // whole holds 70000 bytes, so bytes are compared only when the one-shot decoder accepts and
      // the streamed one gathered that many.
      if (WholeInto(ap_, bad, &whole) == 0 && out.size() == whole.size()) {
        EXPECT_TRUE(SameBytes(whole, out));
      }
      ClearErr_AP(ap_);
    }
  }
}

TEST(ReduceDoubleBitsTest, KeepsTopMantissaBits) {
  auto bits = [](double v) {
    uint64_t w;
    std::memcpy(&w, &v, 8);
    return w;
  };
  auto value = [](uint64_t w) {
    double v;
    std::memcpy(&v, &w, 8);
    return v;
  };
  // in and out are a double's raw bits, and k is the count given to ReduceDoubleBits_GS. At k 44,
  // 0xFF in the low bits becomes 0x80, while 0x100 stays. At k 20, 1.0 with its lowest bit set
  // gets 0x80000000, while exact 1.0 is unchanged. At k 52, nothing changes.
  struct Case {
    uint64_t in;
    int32_t k;
    uint64_t out;
  } cases[] = {
      {bits(1.0), 44, bits(1.0)},
      {bits(1.0) | 0xFF, 44, bits(1.0) | 0x80},
      {bits(-3.5) | 0x100, 44, bits(-3.5) | 0x100},
      {bits(1.0) | 0x1, 20, bits(1.0) | 0x80000000u},
      {bits(1.0), 20, bits(1.0)},
      {bits(1.0) | 0x0000000F'00000001ull, 16, bits(1.0) | 0x00000008'00000000ull},
      {bits(1.0) | 0x1, 16, bits(1.0)},
      {bits(2.0) | 0x1, 52, bits(2.0) | 0x1},
  };
  for (const Case &c : cases) {
    double v = value(c.in);
    ReduceDoubleBits_GS(&v, 1, c.k);
    EXPECT_EQ(bits(v), c.out) << c.k;
  }
  double dummy[2] = {-1.0e32, value(bits(1.0) | 0xFF)};
  // With two values and k 8, -1.0e32 comes back unchanged, and 1.0 with 0xFF in its low bits comes
  // back as exactly 1.0.
  ReduceDoubleBits_GS(dummy, 2, 8);
  EXPECT_EQ(dummy[0], -1.0e32);
  EXPECT_EQ(bits(dummy[1]), bits(1.0));
}

}  // namespace
