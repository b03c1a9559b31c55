// The LZ coder and decoder against plain models of the payload format: a
// coder written from the format's rules (one hash probe per item, passes of
// 16 items while 256 source bytes remain, the output held to the source's
// length before every pass), an independent python3 coder (lzcoder.py) whose
// payloads ours must equal byte for byte, and a byte-at-a-time decoder that
// checks every item.  Random inputs of many sizes and shapes, and damaged
// payloads, on which the fast decoder must give the model's verdict and bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/compgs.h"
#include "isolated_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The coder by its rules, one item at a time.  *unchecked is the payload's
// length when the source ran out at the end of a group of 16 (no check of
// the output's length follows such a group), else -1.
int32_t ModelCompress(const Bytes &source, Bytes *payload, int32_t *unchecked = nullptr) {
  const int32_t n = static_cast<int32_t>(source.size());
  const unsigned char *src = source.data();
  payload->assign(static_cast<size_t>(n) + 40, 0);
  unsigned char *out = payload->data(), *place = out;
  std::vector<int32_t> table(4096, -1);
  int32_t p = 0, items = 0;
  uint32_t control = 0;
  bool wholeGroup = false;
  out += 2;
  auto item = [&] {
    uint32_t bit = 0;
    if (n - p < 16) {
      *out++ = src[p++];
    } else {
      uint32_t v = ((static_cast<uint32_t>(src[p]) << 4 ^ src[p + 1]) << 4) ^ src[p + 2];
      int32_t &slot = table[((v * 40543u) >> 4) & 0xFFF];
      int32_t distance = slot >= 0 ? p - slot : 0;
      int32_t q = slot;
      slot = p;
      if (distance >= 1 && distance <= 4095 && std::memcmp(src + q, src + p, 3) == 0) {
        int32_t length = 3;
        while (length < 16 && src[q + length] == src[p + length]) ++length;
        *out++ = static_cast<unsigned char>(((distance >> 4) & 0xF0) | (length - 1));
        *out++ = static_cast<unsigned char>(distance);
        p += length;
        bit = 1;
      } else {
        *out++ = src[p++];
      }
    }
    control = (control >> 1) | (bit << 15);
    if (++items == 16) {
      place[0] = static_cast<unsigned char>(control);
      place[1] = static_cast<unsigned char>(control >> 8);
      place = out;
      out += 2;
      control = 0;
      items = 0;
    }
  };
  while (p < n) {
    if (out - payload->data() > n) return -1;
    wholeGroup = n - p >= 256;
    for (int k = 0, count = wholeGroup ? 16 : 1; k < count; ++k) item();
  }
  if (items == 0) {
    out = place;
  } else {
    control >>= 16 - items;
    place[0] = static_cast<unsigned char>(control);
    place[1] = static_cast<unsigned char>(control >> 8);
  }
  int32_t m = static_cast<int32_t>(out - payload->data());
  if (unchecked) *unchecked = wholeGroup ? m : -1;
  if (m > n + 2) return -1;
  payload->resize(static_cast<size_t>(m));
  return m;
}

// Decodes item by item with every bound checked; false on any damage.
bool ModelDecompress(const Bytes &payload, int32_t expected, Bytes *out) {
  out->clear();
  size_t pos = 0;
  while (pos < payload.size()) {
    if (payload.size() - pos < 2) return false;
    uint32_t control = payload[pos] | (payload[pos + 1] << 8);
    pos += 2;
    for (int k = 0; k < 16 && pos < payload.size(); ++k, control >>= 1) {
      if ((control & 1) == 0) {
        if (static_cast<int32_t>(out->size()) >= expected) return false;
        out->push_back(payload[pos++]);
        continue;
      }
      if (payload.size() - pos < 2) return false;
      size_t distance = ((payload[pos] & 0xF0) << 4) | payload[pos + 1];
      int32_t length = (payload[pos] & 0x0F) + 1;
      pos += 2;
      if (distance < 1 || distance > out->size() || length > expected - static_cast<int32_t>(out->size()))
        return false;
      for (int32_t i = 0; i < length; ++i) out->push_back((*out)[out->size() - distance]);
    }
  }
  return static_cast<int32_t>(out->size()) == expected;
}

// Test data of one shape.
Bytes Make(int shape, size_t n, std::mt19937 &random) {
  Bytes data(n);
  switch (shape) {
    case 0:  // random bytes
      for (auto &b : data) b = static_cast<unsigned char>(random());
      break;
    case 1: {  // words from a small vocabulary
      static const char *words[] = {"grid ", "north ", "layer ", "point\r\n", "1:50000 ", "of ", "map "};
      std::string s;
      while (s.size() < n) s += words[random() % 7];
      if (n) std::memcpy(data.data(), s.data(), n);
      break;
    }
    case 2: {  // a short pattern repeated: copies whose distance is below their length
      size_t period = 1 + random() % 17;
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i < period ? random() : data[i - period]);
      break;
    }
    case 3: {  // spans of random bytes, runs and repeats of earlier spans, far and near
      size_t i = 0;
      while (i < n) {
        size_t span = std::min(n - i, size_t{1} + random() % 300);
        int kind = static_cast<int>(random() % 3);
        for (size_t k = 0; k < span; ++k, ++i) {
          size_t back = 1 + random() % 5000;
          data[i] = kind == 0 || i < back ? static_cast<unsigned char>(random())
                    : kind == 1           ? static_cast<unsigned char>(7)
                                          : data[i - back];
        }
      }
      break;
    }
    case 5: {  // fixed-width records: a counter, a slowly changing value, a name
      for (size_t i = 0; i < n; i += 32) {
        unsigned char record[32] = {};
        const uint32_t id = static_cast<uint32_t>(i / 32), value = id / 7 * 1000;
        std::memcpy(record, &id, 4);
        std::memcpy(record + 4, &value, 4);
        std::snprintf(reinterpret_cast<char *>(record + 8), 24, "station-%03u", id % 40);
        std::memcpy(data.data() + i, record, std::min<size_t>(32, n - i));
      }
      break;
    }
    case 6:  // zeros
      break;
    default:  // mostly zero, with a random byte here and there
      for (auto &b : data) b = random() % 23 == 0 ? static_cast<unsigned char>(random()) : 0;
      break;
  }
  return data;
}

std::vector<size_t> Sizes(std::mt19937 &random) {
  std::vector<size_t> sizes = {0,   1,   2,   3,    11,   15,   16,   17,    31,    32,    33,    47,   48,
                               49,  255, 256, 257,  271,  272,  273,  4095,  4096,  4097,  16367, 16368, 16369};
  for (int i = 0; i < 24; ++i) sizes.push_back(random() % 70000);
  return sizes;
}

TEST(LzCoderModelTest, RandomInputsGiveTheModelsPayloadAndRoundTrip) {
  std::mt19937 random(2026);
  for (size_t n : Sizes(random)) {
    for (int shape = 0; shape < 5; ++shape) {
      SCOPED_TRACE(testing::Message() << "size " << n << " shape " << shape);
      Bytes data = Make(shape, n, random);
      const int32_t size = static_cast<int32_t>(n);
      // The destination is exactly as long as the longest payload, two
      // bytes more than the source: the coder never writes past it.
      Bytes coded(n + 2), back(n), model;
      int32_t m = lCompressLZ_GS(data.data(), size, coded.data());
      Bytes expected;
      ASSERT_EQ(m, ModelCompress(data, &expected));
      if (m >= 0) {
        ASSERT_LE(m, size + 2);
        coded.resize(static_cast<size_t>(m));
        EXPECT_TRUE(coded == expected);
        ASSERT_EQ(sDeCompressLZ_GS(coded.data(), m, back.data(), size), 0);
        EXPECT_TRUE(back == data);
        ASSERT_TRUE(ModelDecompress(coded, size, &model));
        EXPECT_TRUE(model == data);
      }
      // The block codec gives the same bytes back, stored when not coded.
      Bytes block(4 + n + 2);
      int32_t c = lCompressBuff_GS(0, data.data(), size, block.data());
      ASSERT_EQ(c, 4 + (m >= 0 ? m : size));
      std::fill(back.begin(), back.end(), 0);
      ASSERT_EQ(sDeCompressBuff_GS(block.data(), c, back.data(), size), 0);
      EXPECT_TRUE(back == data);
    }
  }
}

TEST(LzCoderModelTest, CodedShapesKeepTheirRatio) {
  // The coder trades some matches for speed but must still find them where
  // they are plentiful: words and repeated patterns shrink well, random
  // bytes are refused.
  std::mt19937 random(5);
  struct Case {
    int shape;
    double most;
  } cases[] = {{1, 0.45}, {2, 0.2}, {4, 0.5}};
  for (const Case &c : cases) {
    Bytes data = Make(c.shape, 16368, random), coded(16368 + 36);
    int32_t m = lCompressLZ_GS(data.data(), 16368, coded.data());
    ASSERT_GT(m, 0) << c.shape;
    EXPECT_LT(m, 16368 * c.most) << c.shape;
  }
  Bytes noise = Make(0, 16368, random), coded(16368 + 36);
  EXPECT_EQ(lCompressLZ_GS(noise.data(), 16368, coded.data()), -1);
}

TEST(LzCoderModelTest, PayloadsStayTheSameByteForByte) {
  // The coder's choice of matches is kept as it is: the same data gives the
  // same payload from one build to the next, so files written twice compare
  // equal.  Payload lengths (-1: not coded) and CRC-32s for every shape.
  struct Case {
    int shape;
    size_t n;
    int32_t length;
    uLong crc;
  } cases[] = {{1, 300, 131, 0xb0a3b859},     {1, 16368, 5422, 0x0978f7c4},  {1, 70000, 23204, 0x37aa88da},
               {2, 4096, 560, 0xdd84a6d5},    {2, 70000, 9314, 0x442d0aa7},  {3, 4096, -1, 0},
               {3, 16368, 14444, 0x16e0e709}, {3, 70000, 53335, 0x78d961d8}, {4, 17, 17, 0xc4d2293c},
               {4, 16368, 3951, 0x56597705},  {4, 70000, 16556, 0x71ecf366}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " size " << c.n);
    std::mt19937 random(static_cast<uint32_t>(c.n * 8 + static_cast<size_t>(c.shape)));
    Bytes data = Make(c.shape, c.n, random), coded(c.n + 2), model;
    const int32_t m = lCompressLZ_GS(data.data(), static_cast<int32_t>(c.n), coded.data());
    ASSERT_EQ(m, c.length);
    // The table is the model's: the algorithm, not this build, fixes it.
    ASSERT_EQ(ModelCompress(data, &model), m);
    if (m > 0) {
      EXPECT_EQ(crc32(0, coded.data(), static_cast<uInt>(m)), c.crc);
      EXPECT_EQ(crc32(0, model.data(), static_cast<uInt>(m)), c.crc);
    }
  }
}

TEST(LzCoderModelTest, DamagedPayloadsGetTheModelsVerdict) {
  // Every payload, however damaged, either decodes exactly as the model
  // decodes it or fails as the model fails; the destination is exactly the
  // expected size, so a write past it is caught.
  std::mt19937 random(77);
  for (int round = 0; round < 1500; ++round) {
    size_t n = 1 + random() % 6000;
    Bytes data = Make(1 + static_cast<int>(random() % 4), n, random), payload(n + 36);
    int32_t m = lCompressLZ_GS(data.data(), static_cast<int32_t>(n), payload.data());
    if (m < 0) continue;
    payload.resize(static_cast<size_t>(m));
    int damage = static_cast<int>(random() % 4);
    if (damage == 0) {
      for (int i = 0, flips = 1 + static_cast<int>(random() % 4); i < flips; ++i)
        payload[random() % payload.size()] = static_cast<unsigned char>(random());
    } else if (damage == 1) {
      payload.resize(random() % payload.size());
    } else if (damage == 2) {
      for (auto &b : payload) b = static_cast<unsigned char>(random());
    }
    int32_t expected = static_cast<int32_t>(damage == 3 ? random() % (n + 40) : n);
    SCOPED_TRACE(testing::Message() << "round " << round << " damage " << damage);
    Bytes model, out(static_cast<size_t>(expected));
    bool ok = ModelDecompress(payload, expected, &model);
    ASSERT_EQ(sDeCompressLZ_GS(payload.data(), static_cast<int32_t>(payload.size()), out.data(), expected),
              ok ? 0 : 1);
    if (ok) {
      EXPECT_TRUE(out == model);
    }
  }
}

// Our payloads against the independent python3 coder, byte for byte.
class LzCoderOracleTest : public IsolatedTest {
 protected:
  struct Input {
    std::string what;
    Bytes data;
  };

  // The python3 coder's payload in hex for each input, or "refused".
  std::vector<std::string> Oracle(const std::vector<Input> &inputs) {
    std::vector<std::string> lines;
    for (const Input &input : inputs) lines.push_back(Hex(input.data));
    return Python("import sys\nsys.dont_write_bytecode = True\nsys.path.insert(0, '" + std::string(ZOV_STORAGE_TESTS) +
                      "/gs/comp')\nimport lzcoder\nlzcoder.main()\n",
                  lines);
  }

  static std::string Hex(const Bytes &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
};

// A key of k random bytes, R random bytes, the key again and t random bytes:
// the first such input (by k from 16 down, R, t) whose payload is `wanted` bytes longer
// than the source.  The key again is one copy item of k bytes, which moves
// the output cursor against the source position; the model gives the
// lengths and the oracle then checks the payload.
Bytes KeyNoiseKey(int32_t wanted, std::mt19937 &random) {
  Bytes noise(256);
  for (auto &b : noise) b = static_cast<unsigned char>(random());
  for (size_t k = 16; k >= 3; --k)
    for (size_t r = 0; r < 140; ++r)
      for (size_t t = 0; t < 40; ++t) {
        Bytes data(noise.begin() + 200, noise.begin() + 200 + static_cast<long>(k)), payload;
        data.insert(data.end(), noise.begin(), noise.begin() + static_cast<long>(r));
        data.insert(data.end(), noise.begin() + 200, noise.begin() + 200 + static_cast<long>(k));
        data.insert(data.end(), noise.begin() + 150, noise.begin() + 150 + static_cast<long>(t));
        if (ModelCompress(data, &payload) == static_cast<int32_t>(data.size()) + wanted) return data;
      }
  return {};
}

// 16K - 1 random bytes (literals) and 257 zeros: a literal, then 16 copies
// of 16 bytes in one last group of 16 that uses the source up.  Of the K
// from 113 to 127 the output stays within the source before that group and
// passes it by more than two bytes after it.
Bytes LastGroupBeyond(std::mt19937 &random) {
  for (int32_t groups = 113; groups <= 127; ++groups) {
    Bytes data(static_cast<size_t>(16 * groups - 1 + 257), 0), payload;
    for (int32_t i = 0; i < 16 * groups - 1; ++i) data[static_cast<size_t>(i)] = static_cast<unsigned char>(random());
    int32_t unchecked = -1;
    ModelCompress(data, &payload, &unchecked);
    if (unchecked > static_cast<int32_t>(data.size()) + 2) return data;
  }
  return {};
}

TEST_F(LzCoderOracleTest, PayloadsEqualTheIndependentCodersByteForByte) {
  std::vector<Input> inputs;
  const struct {
    const char *what;
    int shape;
  } shapes[] = {{"zeros", 6}, {"text", 1}, {"records", 5}, {"random", 0}, {"patterns", 2}, {"mixed", 3}};
  std::mt19937 random(65);
  for (const auto &shape : shapes)
    for (size_t n : {0, 1, 11, 15, 16, 17, 255, 256, 257, 4096, 16368, 70000})
      inputs.push_back({std::string(shape.what) + " " + std::to_string(n), Make(shape.shape, n, random)});
  // Payloads one and two bytes longer than the source, and one that the
  // last group of 16 would make longer still.
  const size_t sized = inputs.size();
  inputs.push_back({"payload of n + 1", KeyNoiseKey(1, random)});
  inputs.push_back({"payload of n + 2", KeyNoiseKey(2, random)});
  inputs.push_back({"last group beyond n + 2", LastGroupBeyond(random)});
  for (size_t i = sized; i < inputs.size(); ++i) ASSERT_FALSE(inputs[i].data.empty()) << inputs[i].what;

  const std::vector<std::string> lines = Oracle(inputs);
  ASSERT_EQ(lines.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(inputs[i].what);
    const Bytes &data = inputs[i].data;
    const int32_t n = static_cast<int32_t>(data.size());
    Bytes coded(data.size() + 2);
    const int32_t m = lCompressLZ_GS(data.data(), n, coded.data());
    if (lines[i] == "refused") {
      EXPECT_EQ(m, -1);
      continue;
    }
    ASSERT_GE(m, 0);
    coded.resize(static_cast<size_t>(m));
    EXPECT_EQ(Hex(coded), lines[i]);
  }
  // The searched inputs give the lengths they were chosen for, and the block
  // codec keeps a payload longer than the source and reads it back.
  for (int32_t longer : {1, 2}) {
    const Bytes &data = inputs[sized + static_cast<size_t>(longer) - 1].data;
    const int32_t n = static_cast<int32_t>(data.size());
    Bytes coded(data.size() + 2), block(data.size() + 6), back(data.size());
    EXPECT_EQ(lCompressLZ_GS(data.data(), n, coded.data()), n + longer);
    ASSERT_EQ(lCompressBuff_GS(0, data.data(), n, block.data()), 4 + n + longer);
    ASSERT_EQ(sDeCompressBuff_GS(block.data(), 4 + n + longer, back.data(), n), 0);
    EXPECT_TRUE(back == data);
  }
  EXPECT_EQ(lines[sized + 2], "refused");
}

TEST(LzCoderEdgeTest, ShortSourcesAndTheirPayloads) {
  // Seventeen zeros: a literal and one copy of 16 from one byte back; eleven
  // bytes of anything: eleven literals and a control word do not fit.
  unsigned char out[64];
  const unsigned char zeros[17] = {};
  ASSERT_EQ(lCompressLZ_GS(zeros, 17, out), 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0x02, 0x00, 0x00, 0x0F, 0x01}));
  EXPECT_EQ(lCompressLZ_GS("abcdefghijk", 11, out), -1);
  EXPECT_EQ(lCompressLZ_GS(zeros, 11, out), -1);
  // An empty source has an empty payload, which decodes to nothing.
  EXPECT_EQ(lCompressLZ_GS("", 0, out), 0);
  EXPECT_EQ(sDeCompressLZ_GS(out, 0, out, 0), 0);
}

}  // namespace
