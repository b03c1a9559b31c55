// Warps: the "WARP" stream and the coefficient record against an
// independent writer in python (reg/reg_stream.py, on struct): what we
// write equals its bytes, what it builds we read, damaged and unknown
// objects are refused with the byte file back where it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../xdr/memory_bf.h"
#include "bf/bf.h"
#include "warp_fixture.h"
#include "xdr/xdr.h"

namespace warp_test {
namespace {

constexpr uint32_t kMarker = 0xFFCC1A00u;
constexpr uint32_t kWarpTag = 0x57415250u;

class WarpStreamTest : public WarpTest {
protected:
  std::string Build(const std::string &items) {
    auto answers = Python(TestFile("reg/reg_stream.py"), {"build 0 " + items});
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? std::string() : Unhex(answers[0]);
  }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // The record as one item of 70 doubles.
  static std::string Record(const WARP_RECORD &record) {
    std::string items = "[\"pack\",\"70d\",[";
    const double *d = record.Xcoef;
    for (int i = 0; i < 70; ++i) {
      char text[40];
      std::snprintf(text, sizeof text, "%s%.17g", i ? "," : "", d[i]);
      items += text;
      // A JSON number without a point or exponent is an integer: -0 would
      // lose its sign.
      if (std::strpbrk(text + (i ? 1 : 0), ".e") == nullptr) items += ".0";
    }
    return items + "]]";
  }
  // The header and record items of a warp of the given header type.
  static std::string Block1(int32_t version, int32_t type, const WARP_RECORD &record) {
    return "[\"pack\",\"IIii\",[" + std::to_string(kMarker) + "," + std::to_string(kWarpTag) + "," +
           std::to_string(version) + "," + std::to_string(type) + "]]," + Record(record);
  }
  // A stream "WARP" with the given blocks (each a list of items).
  static std::string Stream(const std::vector<std::string> &blocks) {
    std::string items = "[[\"blocks\",\"WARP\",1,[";
    for (size_t i = 0; i < blocks.size(); ++i) items += (i ? ",[" : "[") + blocks[i] + "]";
    return items + "],\"\"]]";
  }
  // The stamps of the stream and block headers are random: zero them.
  static std::string Unstamped(std::string bytes) {
    auto word = [&](size_t at) {
      uint32_t v = 0;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    if (bytes.size() < 64 || word(0) != 0x0FF000FFu) return bytes;
    std::memset(bytes.data() + 8, 0, 4);
    for (size_t at = 32; at + 32 <= bytes.size() && word(at) == 0x1EE100FFu; at += 32 + word(at + 4))
      std::memset(bytes.data() + at + 8, 0, 4);
    return bytes;
  }
  std::string Write(WARP *warp) {
    std::string bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_WARP(warp, file), 0);
    file->Destroy();
    return bytes;
  }
  // Reads at offset 3 of the bytes behind a 3-byte prefix; on failure the
  // file must be back at 3.
  WARP *Read(const std::string &object) {
    std::string bytes = "abc" + object;
    IBF *file = MemoryBF(ap_, &bytes);
    file->xSeek(static_cast<int64_t>(3), 0);
    WARP *warp = hCreatS_WARP(file);
    if (!warp) {
      EXPECT_EQ(file->xTell(), 3);
    }
    file->Destroy();
    return warp;
  }
  std::vector<WARP *> EveryType() {
    MATRIX m;
    SetRotation_MATRIX(&m, 10, 20, 30);
    m.m[1][3] = 0.5;
    const std::vector<WARP_POINT> quad = {{0, 0, 10, 20}, {4, 0, 18, 21}, {4, 3, 17, 27}, {0, 3, 9, 26}};
    return {hCreatWARP(ap_), hCreatMatrix_WARP(ap_, &m), hCreatLog_WARP(ap_, 1, 0),
            Fit(warp_type::TRANS1, quad), Fit(warp_type::TRANS2, quad),
            Fit(warp_type::TRANS3, quad), Fit(warp_type::QUAD, quad)};
  }
};

// What we write is the python writer's stream byte for byte, dummies
// included, and it reads back as the same warp.
TEST_F(WarpStreamTest, WrittenStreamsEqualTheIndependentWriter) {
  for (WARP *warp : EveryType()) {
    ASSERT_NE(warp, nullptr);
    SCOPED_TRACE(testing::Message() << "type " << warp->Type);
    std::string ours = Write(warp);
    std::string theirs = Build(Stream({Block1(0, warp->Type, warp->record), "[\"i\",0]"}));
    EXPECT_EQ(Unstamped(ours), Unstamped(theirs));
    // A second write through the kept stream is the same.
    EXPECT_EQ(Unstamped(Write(warp)), Unstamped(theirs));
    WARP *back = Read(theirs);
    ASSERT_NE(back, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(back), eType_WARP(warp));
    EXPECT_EQ(std::memcmp(&back->record, &warp->record, sizeof back->record), 0);
    EXPECT_EQ(fCompare_WARP(back, warp, 0), 1);
    EXPECT_EQ(ulCRC_WARP(back, 0), ulCRC_WARP(warp, 0));
    EXPECT_EQ(back->matrixTransform, warp->matrixTransform);
    if (warp->Type == warp_type::LOG) {
      EXPECT_EQ(back->logLower, -32.0);
    }
    Destr_WARP(back);
    Destr_WARP(warp);
  }
}

TEST_F(WarpStreamTest, ShortBareAndNewerForms) {
  WARP *source = Fit(warp_type::TRANS3, {{0, 0, 1, 2}, {1, 0, 3, 2}, {0, 1, 1, 5}, {2, 2, 5, 8}});
  ASSERT_NE(source, nullptr);
  const std::string block1 = Block1(0, warp_type::TRANS3, source->record);
  // A stream that ends after block 1, and the bare header and record.
  for (const std::string &form : {Build(Stream({block1})), Build("[" + block1 + "]")}) {
    WARP *warp = Read(form);
    ASSERT_NE(warp, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(warp), warp_type::TRANS3);
    EXPECT_EQ(std::memcmp(&warp->record, &source->record, sizeof warp->record), 0);
    Destr_WARP(warp);
  }
  // A newer writer's third block comes back unchanged in our next write.
  const std::string newer = Build(Stream({block1, "[\"i\",0]", "[\"i\",77],[\"pack\",\"d\",[2.5]]"}));
  WARP *warp = Read(newer);
  ASSERT_NE(warp, nullptr) << LastError();
  EXPECT_EQ(Unstamped(Write(warp)), Unstamped(newer));
  // The copy carries the kept block too.
  WARP *copy = hCreatWARP(ap_);
  ASSERT_EQ(sCopy_WARP(copy, warp), 0);
  EXPECT_EQ(Unstamped(Write(copy)), Unstamped(newer));
  // Clearing drops it.
  ClearWARP(copy);
  EXPECT_EQ(Unstamped(Write(copy)), Unstamped(Build(Stream({Block1(0, 0, copy->record), "[\"i\",0]"}))));
  Destr_WARP(copy);
  Destr_WARP(warp);
  Destr_WARP(source);
}

TEST_F(WarpStreamTest, DamagedAndUnknownObjectsAreRefused) {
  WARP *source = Fit(warp_type::TRANS1, {{0, 0, 1, 2}});
  ASSERT_NE(source, nullptr);
  const WARP_RECORD &r = source->record;
  const std::string good = Block1(0, 1, r);
  std::string cutRecord = Build("[" + good + "]");
  cutRecord.resize(16 + 300);
  std::string cutStream = Build(Stream({good, "[\"i\",0]"}));
  cutStream.resize(64 + 16 + 559);
  std::string badMarker = Build("[" + good + "]");
  badMarker[1] ^= 1;
  struct Case {
    const char *name;
    std::string bytes;
  };
  const Case cases[] = {
      {"version 1", Build(Stream({Block1(1, 1, r), "[\"i\",0]"}))},
      {"bare version 1", Build("[" + Block1(1, 1, r) + "]")},
      {"marker", badMarker},
      {"type 8", Build(Stream({Block1(0, 8, r), "[\"i\",0]"}))},
      {"type -2", Build("[" + Block1(0, -2, r) + "]")},
      {"multipoint in the header", Build(Stream({Block1(0, warp_type::MULTIPOINT, r), "[\"i\",0]"}))},
      {"multipoint Y in the header, bare", Build("[" + Block1(0, warp_type::MULTIPOINT_Y, r) + "]")},
      {"networks announced", Build(Stream({good, "[\"i\",1]"}))},
      {"flag missing", Build(Stream({good, "[\"x\",\"\"]"}))},
      {"flag missing before a newer block", Build(Stream({good, "", "[\"i\",0]"}))},
      {"record cut inside its block",
       Build(Stream({"[\"pack\",\"IIii\",[4291566080,1463898704,0,1]],[\"pack\",\"3d\",[1,2,3]]",
                     "[\"i\",0],[\"x\",\"" + std::string(1200, '0') + "\"]"}))},
      {"record cut", cutRecord},
      {"stream cut", cutStream},
      {"nothing", ""},
      {"another object", Build(Stream({"[\"pack\",\"IIii\",[4291566080,1229998624,0,1]]", "[\"i\",0]"}))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(c.bytes), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "WARP");
    EXPECT_NE(LastMessage().find("Invalid WARP Object header."), std::string::npos) << LastMessage();
  }
  ClearErr_AP(ap_);
  Destr_WARP(source);
}

// The record coder: 70 doubles little-endian in record order, dummies bit
// for bit; a record that ends early fails.
TEST_F(WarpStreamTest, RecordCoder) {
  WARP *warp = Fit(warp_type::QUAD, {{0, 0, 10, 20}, {4, 0, 18, 21}, {4, 3, 17, 27}, {0, 3, 9, 26}});
  ASSERT_NE(warp, nullptr);
  warp->record.Matrix.m[2][3] = -0.0;
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  XDR xdrs{};
  xdrBF_create(&xdrs, file, XDR_ENCODE_GS, 0);
  ASSERT_EQ(xdr_GS_WARP(&xdrs, &warp->record), 1);
  xdrs.x_ops->x_destroy(&xdrs);
  file->Destroy();
  EXPECT_EQ(bytes, Build("[" + Record(warp->record) + "]"));
  for (size_t length : {bytes.size(), bytes.size() - 1, size_t{47}, size_t{0}}) {
    SCOPED_TRACE(testing::Message() << length << " bytes");
    std::string cut = bytes.substr(0, length);
    IBF *in = MemoryBF(ap_, &cut);
    WARP_RECORD record;
    std::memset(&record, 0, sizeof record);
    xdrBF_create(&xdrs, in, XDR_DECODE_GS, 0);
    EXPECT_EQ(xdr_WARP_RECORD(&xdrs, &record), length == bytes.size() ? 1 : 0);
    if (length == bytes.size()) {
      EXPECT_EQ(std::memcmp(&record, &warp->record, sizeof record), 0);
    }
    xdrs.x_ops->x_destroy(&xdrs);
    in->Destroy();
  }
  Destr_WARP(warp);
}

}  // namespace
}  // namespace warp_test
