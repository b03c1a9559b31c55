// The LZ coder and decoder against a plain model of the payload format: the
// first, one-probe coder of this format (whatever it wrote must still decode
// the same) and a byte-at-a-time decoder that checks every item.  Random
// inputs of many sizes and shapes, and damaged payloads, on which the fast
// decoder must give the model's verdict and bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/compgs.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The first coder of the format: one hash probe per position, 16 items per
// group, a match looked for only where 16 source bytes remain.
int32_t ModelCompress(const Bytes &source, Bytes *payload) {
  const int32_t n = static_cast<int32_t>(source.size());
  const unsigned char *src = source.data();
  payload->assign(static_cast<size_t>(n) + 40, 0);
  unsigned char *out = payload->data(), *place = out;
  std::vector<int32_t> table(4096, -1);
  int32_t p = 0, items = 0;
  uint32_t control = 0;
  out += 2;
  auto close = [&] {
    place[0] = static_cast<unsigned char>(control);
    place[1] = static_cast<unsigned char>(control >> 8);
  };
  while (p < n) {
    if (out - payload->data() > n) return -1;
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
    control |= bit << items;
    if (++items == 16) {
      close();
      place = out;
      out += 2;
      control = 0;
      items = 0;
    }
  }
  if (items == 0)
    out = place;
  else
    close();
  int32_t m = static_cast<int32_t>(out - payload->data());
  if (n == 0 || m > n) return -1;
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

TEST(LzCoderModelTest, RandomInputsRoundTripThroughCoderDecoderAndModel) {
  std::mt19937 random(2026);
  for (size_t n : Sizes(random)) {
    for (int shape = 0; shape < 5; ++shape) {
      SCOPED_TRACE(testing::Message() << "size " << n << " shape " << shape);
      Bytes data = Make(shape, n, random);
      const int32_t size = static_cast<int32_t>(n);
      // The destination is exactly as long as the source: the coder never
      // writes past the longest payload it may return.
      Bytes coded(n), back(n), model;
      int32_t m = lCompressLZ_GS(data.data(), size, coded.data());
      if (m < 0) {
        // Only when no payload fits within the source's length.
        EXPECT_EQ(m, -1);
      } else {
        ASSERT_LE(m, size);
        coded.resize(static_cast<size_t>(m));
        ASSERT_EQ(sDeCompressLZ_GS(coded.data(), m, back.data(), size), 0);
        EXPECT_TRUE(back == data);
        ASSERT_TRUE(ModelDecompress(coded, size, &model));
        EXPECT_TRUE(model == data);
      }
      // Every payload the first coder made decodes to the same bytes.
      Bytes old;
      int32_t oldLength = ModelCompress(data, &old);
      if (oldLength >= 0) {
        std::fill(back.begin(), back.end(), 0);
        ASSERT_EQ(sDeCompressLZ_GS(old.data(), oldLength, back.data(), size), 0);
        EXPECT_TRUE(back == data);
      }
      // The block codec gives the same bytes back, stored when not coded;
      // the LZ method writes no more than the tag and the source's length.
      Bytes block(4 + n);
      int32_t c = lCompressBuff_GS(0, data.data(), size, block.data());
      ASSERT_LE(c, size + 4);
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
  } cases[] = {{1, 300, 130, 0x13306969},     {1, 16368, 4863, 0x0516b601},  {1, 70000, 20835, 0x773de1b1},
               {2, 4096, 560, 0xdd84a6d5},    {2, 70000, 9314, 0x442d0aa7},  {3, 4096, -1, 0},
               {3, 16368, 14893, 0x56113c5a}, {3, 70000, 54432, 0x0fc3f578}, {4, 17, 17, 0xc4d2293c},
               {4, 16368, 3955, 0x1a4ec63d},  {4, 70000, 16440, 0x8ed8e21b}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " size " << c.n);
    std::mt19937 random(static_cast<uint32_t>(c.n * 8 + static_cast<size_t>(c.shape)));
    Bytes data = Make(c.shape, c.n, random), coded(c.n);
    const int32_t m = lCompressLZ_GS(data.data(), static_cast<int32_t>(c.n), coded.data());
    ASSERT_EQ(m, c.length);
    if (m > 0) {
      EXPECT_EQ(crc32(0, coded.data(), static_cast<uInt>(m)), c.crc);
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

}  // namespace
