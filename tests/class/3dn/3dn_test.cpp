// 3-D navigation: the five-block "3DN" stream and its bare form against the
// python struct writer (reg/reg_stream.py), defaults, partial streams,
// damaged records, long labels and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "3dn/3dn.h"
#include "ap/ap.h"
#include "sr/sr.h"

namespace {

// The writer's items of the five records, each a list of items.
// A length worked out from the text.
constexpr int kAuto = 0x7FFFFFFF;

struct Records {
  std::string view = R"([["pack","2I8d6i",[4291566080,3215737662,5,0,0,0,0,0,0,0.5,0,0,0,0,0,0]]])";
  std::string control = Control(0, 1, "X Axis", "Y Axis", "Z Axis");
  std::string colour = Colour(0x02FFFFFF, 0x02000000, 0, "default");
  std::string exaggeration = R"([["pack","3d",[1,1,1]]])";
  std::string shading = R"([["pack","4i",[1,-2147483647,-2147483647,-2147483647]]])";

  static std::string TextHex(const std::string &text) { return MapsStreamTest::Hex(text + std::string(1, '\0')); }
  static std::string Control(int a, int b, const std::string &x, const std::string &y, const std::string &z,
                             int lx = kAuto, int ly = kAuto, int lz = kAuto) {
    auto len = [](int given, const std::string &t) { return std::to_string(given != kAuto ? given : int(t.size()) + 1); };
    return R"([["pack","5i",[)" + std::to_string(a) + "," + std::to_string(b) + "," + len(lx, x) + "," +
           len(ly, y) + "," + len(lz, z) + R"(]],["x",")" + TextHex(x) + TextHex(y) + TextHex(z) + R"("]])";
  }
  static std::string Colour(uint32_t c1, uint32_t c2, int value, const std::string &text, int length = kAuto) {
    return R"([["pack","2I2i",[)" + std::to_string(c1) + "," + std::to_string(c2) + "," + std::to_string(value) +
           "," + std::to_string(length != kAuto ? length : int(text.size()) + 1) + R"(]],["x",")" + TextHex(text) +
           R"("]])";
  }
  // The "3DN" stream of the first count blocks, with bytes after them.
  std::string Stream(int count = 5, const std::string &after = "") const {
    const std::string all[5] = {view, control, colour, exaggeration, shading};
    std::string blocks;
    for (int i = 0; i < count; ++i) blocks += (i ? "," : "") + all[i];
    return R"([["blocks","3DN",1,[)" + blocks + R"(],")" + after + R"("]])";
  }
};

class NavigationTest : public MapsStreamTest {
protected:
  static void ExpectSame(const NAV_3DN *a, const NAV_3DN *b) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(a->view2to4[i], b->view2to4[i]);
      EXPECT_EQ(a->exaggeration[i], b->exaggeration[i]);
      EXPECT_EQ(a->point[i], b->point[i]);
      EXPECT_EQ(a->view10to12[i], b->view10to12[i]);
    }
    EXPECT_EQ(a->view1, b->view1);
    EXPECT_EQ(a->view8, b->view8);
    EXPECT_EQ(a->control1, b->control1);
    EXPECT_EQ(a->control2, b->control2);
    EXPECT_STREQ(a->xLabel, b->xLabel);
    EXPECT_STREQ(a->yLabel, b->yLabel);
    EXPECT_STREQ(a->zLabel, b->zLabel);
    EXPECT_EQ(a->color1, b->color1);
    EXPECT_EQ(a->color2, b->color2);
    EXPECT_STREQ(a->colorText, b->colorText);
    EXPECT_EQ(a->colorValue, b->colorValue);
    EXPECT_EQ(a->shading, b->shading);
    EXPECT_EQ(a->view9, b->view9);
    EXPECT_EQ(a->view13to14[0], b->view13to14[0]);
    EXPECT_EQ(a->view13to14[1], b->view13to14[1]);
  }
  NAV_3DN *ReadAll(const std::string &stream) {
    bytes_ = stream;
    Rewind();
    NAV_3DN *nav = hCreatS_3DN(bf_, "");
    EXPECT_NE(nav, nullptr) << LastError() << " " << LastParm("%1");
    if (nav) {
      EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes_.size()));
    }
    return nav;
  }
  std::string Written(NAV_3DN *nav) {
    bytes_.clear();
    Rewind();
    EXPECT_EQ(sSerial_3DN(nav, bf_, ""), 0);
    return bytes_;
  }
};

// A default object writes the writer's five blocks byte for byte and reads
// back equal in every stored value.
TEST_F(NavigationTest, DefaultObjectRoundTrip) {
  NAV_3DN *nav = hCreat_3DN(ap_);
  ASSERT_NE(nav, nullptr);
  const std::string expected = Build(Records().Stream());
  EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(expected)));
  NAV_3DN *back = ReadAll(expected);
  ASSERT_NE(back, nullptr);
  ExpectSame(back, nav);
  EXPECT_EQ(LastError(), 0);
  Destr_3DN(back);
  Destr_3DN(nav);
}

// Every value set, written and compared with the writer's bytes, then read
// back; the copy carries the same values and writes the same stream.
TEST_F(NavigationTest, SetValuesRoundTripAndCopy) {
  NAV_3DN *nav = hCreat_3DN(ap_);
  ASSERT_NE(nav, nullptr);
  nav->view1 = 7.25;
  nav->view2to4[0] = -1.5;
  nav->view2to4[2] = 1e300;
  nav->point[1] = 3.0;
  nav->view8 = 0.125;
  nav->view9 = -9;
  nav->view10to12[0] = -2;
  nav->view10to12[2] = 32767;
  nav->view13to14[1] = 123456;
  nav->control1 = -3;
  nav->control2 = 4;
  std::strcpy(nav->xLabel, "East");
  std::strcpy(nav->yLabel, "");
  std::strcpy(nav->zLabel, "Höhe");
  nav->color1 = 0x01020304;
  nav->color2 = 0x03FFEEDD;
  nav->colorValue = -77;
  std::strcpy(nav->colorText, "ramp");
  nav->exaggeration[2] = 10;
  nav->shading = 0;
  Records r;
  r.view = R"([["pack","2I8d6i",[4291566080,3215737662,7.25,-1.5,0,1e300,0,3,0,0.125,-9,-2,0,32767,0,123456]]])";
  r.control = Records::Control(-3, 4, "East", "", "Höhe");
  r.colour = Records::Colour(0x01020304, 0x03FFEEDD, -77, "ramp");
  r.exaggeration = R"([["pack","3d",[1,1,10]]])";
  r.shading = R"([["pack","4i",[0,-2147483647,-2147483647,-2147483647]]])";
  const std::string expected = Build(r.Stream());
  EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(expected)));
  NAV_3DN *back = ReadAll(expected);
  ASSERT_NE(back, nullptr);
  ExpectSame(back, nav);
  NAV_3DN *copy = hCreat_3DN(ap_);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(sCopy_3DN(copy, back), 0);
  ExpectSame(copy, nav);
  EXPECT_EQ(Hex(Unstamped(Written(copy))), Hex(Unstamped(expected)));
  Destr_3DN(copy);
  Destr_3DN(back);
  Destr_3DN(nav);
}

// A stream may end after any block: what it holds is read, the rest keeps
// its defaults.  The older bare view record reads the same way and is
// written back in the five-block form.
TEST_F(NavigationTest, PartialAndBareStreams) {
  Records r;
  r.view = R"([["pack","2I8d6i",[4291566080,3215737662,9,1,2,3,4,5,6,0.75,8,9,10,11,12,13]]])";
  r.control = Records::Control(2, 3, "Lon", "Lat", "Depth");
  const auto streams = BuildAll({r.Stream(1), r.Stream(2), r.view, r.Stream(5)});
  NAV_3DN *defaults = hCreat_3DN(ap_);
  ASSERT_NE(defaults, nullptr);
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(form);
    NAV_3DN *nav = ReadAll(streams[static_cast<size_t>(form)]);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->view1, 9);
    EXPECT_EQ(nav->point[2], 6);
    EXPECT_EQ(nav->view10to12[2], 11);
    EXPECT_EQ(nav->view13to14[1], 13);
    EXPECT_STREQ(nav->xLabel, form == 1 ? "Lon" : "X Axis");
    EXPECT_STREQ(nav->zLabel, form == 1 ? "Depth" : "Z Axis");
    EXPECT_EQ(nav->control1, form == 1 ? 2 : 0);
    EXPECT_EQ(nav->color1, defaults->color1);
    EXPECT_STREQ(nav->colorText, "default");
    EXPECT_EQ(nav->exaggeration[1], 1);
    EXPECT_EQ(nav->shading, 1);
    if (form == 2) {
      // Written again: all five blocks, the defaults in blocks 2 to 5.
      Records all;
      all.view = r.view;
      EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(Build(all.Stream()))));
    }
    Destr_3DN(nav);
  }
  Destr_3DN(defaults);
}

// Data of a newer writer after the five blocks is kept and written back.
TEST_F(NavigationTest, NewerWritersDataIsKept) {
  const std::string expected = Build(Records().Stream(5, "a1b2c3d4"));
  NAV_3DN *nav = ReadAll(expected);
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(expected)));
  Destr_3DN(nav);
}

// Labels of 1039 bytes (the longest a field holds) go out and come back whole.
TEST_F(NavigationTest, LongestLabelsRoundTrip) {
  NAV_3DN *nav = hCreat_3DN(ap_);
  ASSERT_NE(nav, nullptr);
  const std::string x(1039, 'x'), y(1039, 'y'), z(1039, 'z'), c(1039, 'c');
  std::memcpy(nav->xLabel, x.c_str(), 1040);
  std::memcpy(nav->yLabel, y.c_str(), 1040);
  std::memcpy(nav->zLabel, z.c_str(), 1040);
  std::memcpy(nav->colorText, c.c_str(), 1040);
  Records r;
  r.control = Records::Control(0, 1, x, y, z);
  r.colour = Records::Colour(0x02FFFFFF, 0x02000000, 0, c);
  const std::string expected = Build(r.Stream());
  EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(expected)));
  NAV_3DN *back = ReadAll(expected);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(back->xLabel), x);
  EXPECT_EQ(std::string(back->zLabel), z);
  EXPECT_EQ(std::string(back->colorText), c);
  Destr_3DN(back);
  Destr_3DN(nav);
}

// Records that are not a navigation object's: 26000 naming the record,
// nothing made, the byte file where it was (after a prefix it does not
// own).
TEST_F(NavigationTest, DamagedRecordsAreRefusedInPlace) {
  const std::string big(1040, 'b');
  struct Case {
    const char *what, *label;
    Records r;
    int blocks = 5;
  };
  std::vector<Case> cases;
  auto add = [&](const char *what, const char *label, auto change, int blocks = 5) {
    Case c{what, label, Records(), blocks};
    change(c.r);
    cases.push_back(c);
  };
  add("wrong type tag", "3DN Object", [](Records &r) {
    r.view = R"([["pack","2I8d6i",[4291566080,3215737663,5,0,0,0,0,0,0,0.5,0,0,0,0,0,0]]])";
  });
  add("wrong marker", "3DN Object", [](Records &r) {
    r.view = R"([["pack","2I8d6i",[4291566081,3215737662,5,0,0,0,0,0,0,0.5,0,0,0,0,0,0]]])";
  });
  add("short view record", "3DN Object", [](Records &r) { r.view = R"([["pack","2I7d",[4291566080,3215737662,5,0,0,0,0,0,0]]])"; });
  add("label length 0", "3DN Control Object",
      [](Records &r) { r.control = Records::Control(0, 1, "X", "Y", "Z", 0); });
  add("label length 1041", "3DN Control Object",
      [&](Records &r) { r.control = Records::Control(0, 1, big, "Y", "Z", 1041); });
  add("label beyond its block", "3DN Control Object",
      [](Records &r) { r.control = Records::Control(0, 1, "X", "Y", "Z", kAuto, kAuto, 300); });
  add("negative label length", "3DN Control Object",
      [](Records &r) { r.control = Records::Control(0, 1, "X", "Y", "Z", kAuto, -2147483647); });
  add("label without its zero", "3DN Control Object",
      [](Records &r) { r.control = R"([["pack","5i",[0,1,2,2,2]],["x","5858595a5a5a"]])"; });
  add("short control record", "3DN Control Object", [](Records &r) { r.control = R"([["pack","3i",[0,1,2]]])"; });
  add("colour text too long", "3DN Control Object",
      [&](Records &r) { r.colour = Records::Colour(1, 2, 3, big, 1041); });
  add("colour text beyond its block", "3DN Control Object",
      [](Records &r) { r.colour = Records::Colour(1, 2, 3, "abc", 40); });
  add("short exaggeration", "3DN Exaggeration Object", [](Records &r) { r.exaggeration = R"([["pack","2d",[1,1]]])"; });
  add("short shading", "3DN Shading Object", [](Records &r) { r.shading = R"([["pack","3i",[1,0,0]]])"; });
  std::vector<std::string> items;
  for (const Case &c : cases) items.push_back(c.r.Stream(c.blocks));
  items.push_back(cases[0].r.view);  // the bare form of a wrong tag
  items.push_back(Records().Stream(5));
  const auto streams = BuildAll(items);
  for (size_t i = 0; i + 1 < streams.size(); ++i) {
    const bool bare = i + 2 == streams.size();
    SCOPED_TRACE(bare ? "bare wrong tag" : cases[i].what);
    ClearErr_AP(ap_);
    bytes_ = "pre" + streams[i];
    bf_->xSeek(static_cast<int64_t>(3), 0);
    EXPECT_EQ(hCreatS_3DN(bf_, ""), nullptr);
    EXPECT_EQ(bf_->xTell(), 3);
    EXPECT_EQ(LastError(), 26000);
    EXPECT_EQ(LastParm("%1"), bare ? "3DN Object" : cases[i].label);
  }
  // The same stream undamaged reads.
  NAV_3DN *nav = ReadAll(streams.back());
  ASSERT_NE(nav, nullptr);
  Destr_3DN(nav);
}

// A copy onto itself changes nothing; a copy takes the source's kept
// stream, so newer writers' data goes out with the copy too.
TEST_F(NavigationTest, CopyOntoItselfAndKeptStream) {
  NAV_3DN *nav = hCreat_3DN(ap_);
  ASSERT_NE(nav, nullptr);
  nav->view9 = 42;
  std::strcpy(nav->xLabel, "kept");
  EXPECT_EQ(sCopy_3DN(nav, nav), 0);
  EXPECT_EQ(nav->view9, 42);
  EXPECT_STREQ(nav->xLabel, "kept");
  EXPECT_EQ(nav->stream, nullptr);

  const std::string expected = Build(Records().Stream(5, "0badf00d"));
  NAV_3DN *read = ReadAll(expected);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(sCopy_3DN(nav, read), 0);
  EXPECT_EQ(Hex(Unstamped(Written(nav))), Hex(Unstamped(expected)));
  Destr_3DN(read);
  Destr_3DN(nav);
}

}  // namespace
