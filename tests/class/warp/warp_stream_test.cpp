// Warps: the "WARP" stream and the coefficient record against an
// independent writer in python (reg/reg_stream.py, on struct, with the
// networks of the multipoint types): what we write equals its bytes, what
// it builds we read, damaged and unknown objects are refused with the byte
// file back where it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../xdr/memory_bf.h"
#include "bf/bf.h"
#include "ply/ply.h"
#include "tin/tin.h"
#include "tin/tin_local.h"
#include "vv/vv.h"
#include "warp_fixture.h"
#include "xdr/xdr.h"

namespace {

using namespace warp_test;

constexpr uint32_t kMarker = 0xFFCC1A00u;
constexpr uint32_t kWarpTag = 0x57415250u;

class WarpStreamTest : public WarpTest {
protected:
  std::string Build(const std::string &items) {
    // The writer builds networks with the polygon writer beside it.
    WriteFile(Path("ply_stream.py"), TestFile("ply/ply_stream.py"));
    auto answers = Python(TestFile("reg/reg_stream.py"), {"build 0 " + items});
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? std::string() : Unhex(answers[0]);
  }
  static std::string Hexed(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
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
  static std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    std::string out = text;
    if (out.find_first_of(".en") == std::string::npos) out += ".0";
    return out;
  }
  template <typename T, typename F>
  static std::string List(const std::vector<T> &values, F item) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + item(values[i]);
    return out + "]";
  }
  // The "tin" item of the python writer for a network: its vectors, range
  // and boundary as they are.
  std::string Tin(TIN *tin) {
    std::vector<double> x, y, z;
    std::vector<int32_t> joins, counts, starts;
    std::vector<int8_t> flags;
    std::vector<TIN_TRIANGLE> triangles;
    std::vector<TIN_VORONOI> voronoi;
    EXPECT_EQ(tin_local::ReadAll(tin->x, x) | tin_local::ReadAll(tin->y, y) | tin_local::ReadAll(tin->z, z) |
                  tin_local::ReadAll(tin->joins, joins) | tin_local::ReadAll(tin->joinCounts, counts) |
                  tin_local::ReadAll(tin->joinStarts, starts) | tin_local::ReadAll(tin->joinFlags, flags) |
                  tin_local::ReadAll(tin->triangles, triangles) | tin_local::ReadAll(tin->voronoi, voronoi),
              0);
    VV *bx = hCreat_VV(ap_, kDouble_GS, 0), *by = hCreat_VV(ap_, kDouble_GS, 0);
    EXPECT_EQ(sUnLoadVV_PLY(tin->boundary, bx, by), 0);
    std::vector<double> px(static_cast<size_t>(Len_VV(bx))), py(px.size());
    if (!px.empty()) {
      Getr_VV(bx, 0, Len_VV(bx), px.data(), kDouble_GS);
      Getr_VV(by, 0, Len_VV(by), py.data(), kDouble_GS);
    }
    Destr_VV(bx);
    Destr_VV(by);
    std::vector<std::pair<double, double>> boundary;
    for (size_t i = 0; i < px.size(); ++i) boundary.emplace_back(px[i], py[i]);
    auto d = [](double v) { return Number(v); };
    auto i = [](int32_t v) { return std::to_string(v); };
    return "[\"tin\",{\"extent\":" + List(std::vector<double>{tin->xmin, tin->ymin, tin->xmax, tin->ymax}, d) +
           ",\"x\":" + List(x, d) + ",\"y\":" + List(y, d) + ",\"z\":" + List(z, d) +
           ",\"joins\":" + List(joins, i) + ",\"counts\":" + List(counts, i) + ",\"starts\":" + List(starts, i) +
           ",\"flags\":" + List(flags, [](int8_t v) { return std::to_string(v); }) + ",\"triangles\":" +
           List(triangles,
                [](const TIN_TRIANGLE &t) {
                  return "[" + std::to_string(t.node[0]) + "," + std::to_string(t.node[1]) + "," +
                         std::to_string(t.node[2]) + "," + std::to_string(t.neighbour[0]) + "," +
                         std::to_string(t.neighbour[1]) + "," + std::to_string(t.neighbour[2]) + "]";
                }) +
           ",\"voronoi\":" +
           List(voronoi,
                [](const TIN_VORONOI &v) {
                  return "[" + Number(v.x1) + "," + Number(v.y1) + "," + Number(v.x2) + "," + Number(v.y2) + "]";
                }) +
           ",\"boundary\":" +
           List(boundary, [](const std::pair<double, double> &p) {
             return "[" + Number(p.first) + "," + Number(p.second) + "]";
           }) +
           "}]";
  }
  // Every stream and block header, nested ones included, with its stamp
  // zeroed.
  static std::string AllUnstamped(std::string bytes) {
    for (size_t at = 0; at + 12 <= bytes.size(); ++at)
      if (bytes.compare(at, 4, "\xFF\x00\xF0\x0F", 4) == 0 || bytes.compare(at, 4, "\xFF\x00\xE1\x1E", 4) == 0)
        bytes.replace(at + 8, 4, std::string(4, '\0'));
    return bytes;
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

// Multipoint warps: header type 3 and the trend's record in block 1, flag
// 1 and the X and Y networks in block 2, byte for byte as the python
// writer puts them; read back as the same type with the same networks.
TEST_F(WarpStreamTest, MultipointStreamsEqualTheIndependentWriter) {
  const std::vector<WARP_POINT> points = {
      {10, 20, 12, 19}, {30, 25, 31, 27}, {18, 40, 17, 43}, {25, 33, 26.5, 33}, {14, 28, 14, 29.25}};
  const std::vector<double> px = {12, 20, 29, 500}, py = {22, 30, 26, -400};
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    WARP *warp = Fit(type, points);
    ASSERT_NE(warp, nullptr);
    const std::string ours = Write(warp);
    // The header's type word, right after the stream and block headers.
    int32_t word = 0;
    ASSERT_GT(ours.size(), 80u);
    std::memcpy(&word, ours.data() + 64 + 12, 4);
    EXPECT_EQ(word, warp_type::TRANS3);
    const std::string theirs = Build(Stream(
        {Block1(0, warp_type::TRANS3, warp->record), "[\"i\",1]," + Tin(warp->xNetwork) + "," + Tin(warp->yNetwork)}));
    EXPECT_EQ(AllUnstamped(ours), AllUnstamped(theirs));
    EXPECT_EQ(AllUnstamped(Write(warp)), AllUnstamped(theirs));

    WARP *back = Read(theirs);
    ASSERT_NE(back, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(back), type);
    EXPECT_EQ(lPoints_WARP(back), 11);
    EXPECT_EQ(fCompare_WARP(back, warp, 0), 1);
    EXPECT_EQ(ulCRC_WARP(back, 0), ulCRC_WARP(warp, 0));
    EXPECT_EQ(std::memcmp(&back->record, &warp->record, sizeof back->record), 0);
    std::vector<double> ax = px, ay = py, bx = px, by = py;
    ASSERT_EQ(sConvertArrayXYZ_WARP(warp, ax.data(), ay.data(), nullptr, 4), 0);
    ASSERT_EQ(sConvertArrayXYZ_WARP(back, bx.data(), by.data(), nullptr, 4), 0);
    for (size_t i = 0; i < px.size(); ++i) EXPECT_TRUE(SameBits(ax[i], bx[i]) && SameBits(ay[i], by[i])) << i;
    EXPECT_EQ(AllUnstamped(Write(back)), AllUnstamped(theirs));
    Destr_WARP(back);

    // A reader that stops after block 1 sees the trend as a TRANS3 warp.
    WARP *trend = Read(Build(Stream({Block1(0, warp_type::TRANS3, warp->record)})));
    ASSERT_NE(trend, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(trend), warp_type::TRANS3);
    EXPECT_EQ(trend->xNetwork, nullptr);
    bx = px, by = py;
    ASSERT_EQ(sConvertArrayXYZ_WARP(trend, bx.data(), by.data(), nullptr, 4), 0);
    EXPECT_TRUE(SameBits(ax[3], bx[3]) && SameBits(ay[3], by[3]));  // outside the networks
    Destr_WARP(trend);
    // So does the bare form, which never carries networks.
    trend = Read(Build("[" + Block1(0, warp_type::TRANS3, warp->record) + "]"));
    ASSERT_NE(trend, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(trend), warp_type::TRANS3);
    EXPECT_EQ(std::memcmp(&trend->record, &warp->record, sizeof trend->record), 0);
    Destr_WARP(trend);
    // A newer writer's third block comes back in the next write.
    const std::string newer =
        Build(Stream({Block1(0, warp_type::TRANS3, warp->record),
                      "[\"i\",1]," + Tin(warp->xNetwork) + "," + Tin(warp->yNetwork),
                      "[\"i\",5],[\"pack\",\"d\",[0.5]]"}));
    back = Read(newer);
    ASSERT_NE(back, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(back), type);
    EXPECT_EQ(AllUnstamped(Write(back)), AllUnstamped(newer));
    Destr_WARP(back);
    // A multipoint code in the header is read when the networks follow.
    back = Read(Build(Stream({Block1(0, type, warp->record), "[\"i\",1]," + Tin(warp->xNetwork) + "," +
                                                                 Tin(warp->yNetwork)})));
    ASSERT_NE(back, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(back), type);
    EXPECT_EQ(fCompare_WARP(back, warp, 0), 1);
    Destr_WARP(back);
    Destr_WARP(warp);
  }
}

// Networks that are missing, cut, outside their block or not a sound pair
// (differing node counts or coordinates, six nodes or fewer, no values)
// are refused with 25301, the file back where it was.
TEST_F(WarpStreamTest, UnsoundNetworksAreRefused) {
  const std::vector<WARP_POINT> points = {{10, 20, 12, 19}, {30, 25, 31, 27}, {18, 40, 17, 43}, {25, 33, 26.5, 33}};
  std::vector<WARP_POINT> moved = points, more = points;
  moved[3].xi += 0.5;
  more.push_back({14, 28, 14, 29.25});
  WARP *warp = Fit(warp_type::MULTIPOINT, points);
  WARP *shifted = Fit(warp_type::MULTIPOINT, moved);
  WARP *larger = Fit(warp_type::MULTIPOINT, more);
  WARP *yOnly = Fit(warp_type::MULTIPOINT_Y, points);
  ASSERT_TRUE(warp && shifted && larger && yOnly);
  // Six valued nodes, and nine nodes without values.
  auto network = [&](int n, bool valued) {
    std::vector<double> x, y, z;
    for (int k = 0; k < n; ++k) x.push_back(k % 3 * 10.0 + k), y.push_back(k / 3 * 10.0), z.push_back(k);
    VV *vx = hCreat_VV(ap_, kDouble_GS, n), *vy = hCreat_VV(ap_, kDouble_GS, n), *vz = hCreat_VV(ap_, kDouble_GS, n);
    Setr_VV(vx, 0, n, x.data(), kDouble_GS);
    Setr_VV(vy, 0, n, y.data(), kDouble_GS);
    Setr_VV(vz, 0, n, z.data(), kDouble_GS);
    TIN *tin = hCreat_TIN(ap_, vx, vy, valued ? vz : nullptr);
    EXPECT_NE(tin, nullptr);
    Destr_VV(vx);
    Destr_VV(vy);
    Destr_VV(vz);
    return tin;
  };
  TIN *six = network(6, true), *plain = network(9, false);
  const std::string block1 = Block1(0, warp_type::TRANS3, warp->record);
  const std::string x = Tin(warp->xNetwork), y = Tin(warp->yNetwork);
  auto withNetworks = [&](const std::string &a, const std::string &b) {
    return Build(Stream({block1, "[\"i\",1]," + a + (b.empty() ? "" : "," + b)}));
  };
  std::string afterBlock = Build("[[\"blocks\",\"WARP\",1,[[" + block1 + "],[[\"i\",1]," + x + "]],\"" +
                                 Hexed(Build("[" + y + "]")) + "\"]]");
  std::string cut = withNetworks(x, y);
  cut.resize(cut.size() - 100);
  struct Case {
    const char *name;
    std::string bytes;
  };
  const Case cases[] = {
      {"node counts differ", withNetworks(x, Tin(larger->yNetwork))},
      {"coordinates differ", withNetworks(x, Tin(shifted->yNetwork))},
      {"six nodes", withNetworks(Tin(six), Tin(six))},
      {"six nodes, Y only", withNetworks(Tin(yOnly->xNetwork), Tin(six))},
      {"Y network empty", withNetworks(x, Tin(yOnly->xNetwork))},
      {"both empty", withNetworks(Tin(yOnly->xNetwork), Tin(yOnly->xNetwork))},
      {"no values", withNetworks(Tin(plain), Tin(plain))},
      {"one network", withNetworks(x, "")},
      {"Y network after the block", afterBlock},
      {"cut", cut},
      {"multipoint header without networks", Build(Stream({Block1(0, warp_type::MULTIPOINT, warp->record)}))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(c.bytes), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "WARP");
  }
  // The sound pair of the same stream reads.
  WARP *back = Read(withNetworks(x, y));
  ASSERT_NE(back, nullptr) << LastError();
  Destr_WARP(back);
  ClearErr_AP(ap_);
  Destr_TIN(six);
  Destr_TIN(plain);
  for (WARP *w : {warp, shifted, larger, yOnly}) Destr_WARP(w);
}

}  // namespace
