// The colour transform object: the new state, the zone count, colour-model
// conversion, brightness and its folding, inverted colours, display text,
// copy, the handle test and guard words, and the transform's functions in
// the program's object-type table as the metadata store calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "col/col.h"
#include "itr_fixture.h"
#include "meta/meta.h"
#include "objimage.h"
#include "reg/reg.h"
#include "st/st.h"
#include "zovutil.h"

namespace {

using ItrObject = ItrTest;

// Byte 0 is the lowest; for example, Byte(0x01020304, 3) is 1, the flag byte.
uint32_t Byte(uint32_t colour, int i) { return colour >> (8 * i) & 0xFF; }

TEST_F(ItrObject, NewTransformAndItsSize) {
  ITR *itr = hCreat_ITR(ap_);
  ASSERT_NE(itr, nullptr);
  made_.push_back(itr);
  char text[64];
  // A new transform has colour model 0 and no zones, displays "0 Zones", has brightness 0 and the
  // name "N/A", and its limits and shade scale hold the dummy -1e32.
  EXPECT_EQ(sGetColor_ITR(itr), 0);
  EXPECT_EQ(sGenDisplayText_ITR(itr, text, sizeof text), 0);
  EXPECT_STREQ(text, "0 Zones");
  EXPECT_EQ(dGetCurBright_ITR(itr), 0);
  EXPECT_STREQ(itr->name, "N/A");
  EXPECT_EQ(itr->dataMinimum, -1e32);
  EXPECT_EQ(itr->shadeScale, -1e32);
  EXPECT_EQ(itr->longLevels[0], -2147483647);

  // Three zones on an empty transform: the limits of an empty range and no
  // colours.
  itr->colors[1] = 0x01020304;
  // Setting a size on an empty transform clears every colour, including colors[1] set above, and
  // fills the limits as -9e31 followed by 1e32 for the rest.
  ASSERT_EQ(sSetSize_ITR(itr, 3), 0);
  const double expected[] = {-9e31, 1e32, 1e32, 1e32};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(itr->levels[k], expected[k]) << k;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(itr->colors[k], 0u) << k;

  // Growing keeps the zones there are; shrinking puts the top limit back.
  itr->levels[1] = 5;
  // Growing from 3 to 5 keeps levels[1] = 5 and puts 1e32 at the new top, levels[4].
  ASSERT_EQ(sSetSize_ITR(itr, 5), 0);
  EXPECT_EQ(itr->levels[1], 5);
  EXPECT_EQ(itr->levels[4], 1e32);
  // Shrinking to 2 resets the new top, levels[2], to 1e32 and leaves levels[1] as it was.
  ASSERT_EQ(sSetSize_ITR(itr, 2), 0);
  EXPECT_EQ(itr->levels[2], 1e32);
  EXPECT_EQ(itr->levels[1], 5);

  ASSERT_EQ(sSetSize_ITR(itr, 255), 0);
  ClearErr_AP(ap_);
  // 256 is refused with 1 and error 25334 carrying the request and the maximum, and the zone count
  // stays at 255.
  EXPECT_EQ(sSetSize_ITR(itr, 256), 1);
  EXPECT_EQ(LastError(), 25334);
  EXPECT_EQ(LastParm("%1"), "256");
  EXPECT_EQ(LastParm("%2"), "255");
  EXPECT_NE(LastMessage().find("Requested 256 ITR zones, but maximum allowed is 255."), std::string::npos);
  EXPECT_EQ(itr->zones, 255);
  ClearErr_AP(ap_);
}

TEST_F(ItrObject, BrightnessOfEachModel) {
  // The base 0.5 with a request of 0.5 gives 0.75, with -0.5 gives -0.25, and with 0 is unchanged.
  EXPECT_EQ(dEffectBright(0.5, 0.5), 0.75);
  EXPECT_EQ(dEffectBright(0.5, -0.5), -0.25);
  EXPECT_EQ(dEffectBright(0.5, 0), 0.5);

  // Model 2 brightens toward white and model 3 the other way, so brightness 1 gives black and -1
  // gives white. In model 1 darkening changes only byte 2 and brightening only byte 1, for example
  // 200 at 0.5 becomes 100. Model 0 changes nothing.
  const struct {
    int16_t model;
    double brightness;
    uint32_t colour;
    uint32_t working;  // bytes 0 to 2 after the brightness
  } cases[] = {
      {2, 0.5, Rgb(0, 200, 255), Rgb(127, 227, 254)},
      {2, 2, Rgb(0, 200, 17), Rgb(255, 255, 255)},   // held to 1
      {3, 2, Rgb(0, 200, 17), Rgb(0, 0, 0)},
      {2, -2, Rgb(0, 200, 17), Rgb(0, 0, 0)},      // held to -1
      {3, -1, Rgb(0, 200, 17), Rgb(255, 255, 255)},
      {1, -0.5, Rgb(0, 255, 0), Rgb(0, 255, 127)},   // HSV darkening: byte 2 only
      {1, -0.5, Rgb(9, 9, 255), Rgb(9, 9, 254)},
      {1, 0.5, Rgb(9, 200, 9), Rgb(9, 100, 9)},      // HSV brightening: byte 1 only
      {0, 0.5, Rgb(9, 200, 9), Rgb(9, 200, 9)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + " " + std::to_string(c.brightness));
    ITR *itr = Make(c.model, {c.colour, c.colour});
    SetBright_ITR(itr, c.brightness);
    // The request is held to [-1, 1]; for example, 2 is kept as 1.
    EXPECT_EQ(itr->requestedBright, std::fmax(-1, std::fmin(1, c.brightness)));
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(itr->working[k] & 0xFFFFFF, c.working);
      EXPECT_EQ(Byte(itr->working[k], 3), 1u);  // the flag stays
      // The brightness goes into the working colours only; the stored colours keep their values
      // and flags.
      EXPECT_EQ(itr->colors[k], c.colour | 0x01000000u);
    }
    // The dummy and NaN change nothing.
    const uint32_t before = itr->working[0];
    // The dummy -1e32 and NaN are ignored: neither the working colour nor the requested brightness
    // changes.
    SetBright_ITR(itr, -1e32);
    SetBright_ITR(itr, std::nan(""));
    EXPECT_EQ(itr->working[0], before);
    EXPECT_EQ(itr->requestedBright, std::fmax(-1, std::fmin(1, c.brightness)));
  }
}

// The brightness goes on the count colours asked for and on nothing beyond.
TEST_F(ItrObject, AdjustBrightStopsAtTheCount) {
  ITR *itr = Make(2, {Rgb(1, 2, 3)});
  SetBright_ITR(itr, 0.5);
  // The counts go past the one zone, so the method works on as many of the caller's colours as it
  // is told, whatever the zone count.
  for (int32_t count : {0, 1, 3, 8, 9}) {
    // Twelve entries make any write past the count show up. At 0.5, (100,100,100) becomes
    // (177,177,177).
    std::vector<uint32_t> colours(12, Rgb(100, 100, 100));
    AdjustBright_ITR(itr, colours.data(), count);
    for (int32_t i = 0; i < 12; ++i)
      EXPECT_EQ(colours[i], i < count ? Rgb(177, 177, 177) : Rgb(100, 100, 100)) << count << " " << i;
  }
}

TEST_F(ItrObject, InverseResetFoldsTheBrightness) {
  // Without zones into the base brightness.
  ITR *empty = Make(2, {});
  empty->baseBright = 0.5;
  SetBright_ITR(empty, 0.5);
  InverseReset_ITR(empty);
  EXPECT_EQ(empty->baseBright, 0.75);
  EXPECT_EQ(empty->requestedBright, 0);
  // With zones into the colours; the base brightness stays.
  ITR *itr = Make(2, {Rgb(0, 200, 255)});
  SetBright_ITR(itr, 0.5);
  InverseReset_ITR(itr);
  EXPECT_EQ(itr->colors[0], Rgb(127, 227, 254) | 0x01000000u);
  EXPECT_EQ(itr->requestedBright, 0);
  EXPECT_EQ(itr->baseBright, 0);
}

TEST_F(ItrObject, ColourModelConversion) {
  ITR *itr = Make(2, {Rgb(255, 0, 0), Rgb(0, 0, 255)});
  // Zone 1 loses its flag and becomes a zone without colour.
  itr->colors[1] = Rgb(0, 0, 255);  // a zone without colour
  SetBright_ITR(itr, 0.25);
  const uint32_t before[2] = {itr->colors[0], itr->colors[1]};
  // Setting the model the transform already has leaves every colour, flag included, as it was.
  ASSERT_EQ(sSetColor_ITR(itr, 2), 0);
  EXPECT_EQ(itr->colors[0], before[0]);
  EXPECT_EQ(itr->colors[1], before[1]);
  ASSERT_EQ(sSetColor_ITR(itr, 1), 0);
  EXPECT_EQ(sGetColor_ITR(itr), 1);
  for (int k = 0; k < 2; ++k) {
    // The expected value is the RGB colour tagged with model 2 in its top byte, converted by the
    // colour library.
    COL_ANY expected = (before[k] & 0xFFFFFF) | 2u << 24;
    ConvertCOLANY_COL(&expected, 1);
    EXPECT_EQ(itr->colors[k], expected) << k;
    EXPECT_EQ(Byte(itr->colors[k], 3), 1u) << k;  // every zone flagged, the colourless one too
  }
  // Pure red in HSV: hue 0, full saturation, full brightness (byte 2 0).
  EXPECT_EQ(itr->colors[0] & 0xFFFFFF, Rgb(0, 255, 0));
  // The brightness is applied again, now as HSV brightening.
  EXPECT_EQ(Byte(itr->working[0], 1), 191u);
  // Model 0 clears the colours.
  ASSERT_EQ(sSetColor_ITR(itr, 0), 0);
  EXPECT_EQ(itr->colors[0], 0u);
}

TEST_F(ItrObject, InvertedColours) {
  for (double brightness : {0.0, 0.7, -0.3}) {
    // For every brightness the working colours hold the stored ones with bytes 0 and 2 swapped and
    // 0xFF in the top byte, for example (10,20,30) to (30,20,10). The entry past the zones stays
    // 0.
    ITR *itr = Make(2, {Rgb(10, 20, 30), Rgb(1, 2, 3)});
    SetBright_ITR(itr, brightness);
    InvertColors_ITR(itr);
    EXPECT_EQ(itr->working[0], Rgb(30, 20, 10) | 0xFF000000u) << brightness;
    EXPECT_EQ(itr->working[1], Rgb(3, 2, 1) | 0xFF000000u) << brightness;
    EXPECT_EQ(itr->working[2], 0u);
  }
}

TEST_F(ItrObject, DisplayText) {
  const struct {
    int16_t model, zones;
    int32_t size;
    const char *text;
  } cases[] = {{2, 12, 64, "12 RGB Zones"}, {1, 3, 64, "3 HSV Zones"}, {3, 255, 64, "255 CMY Zones"},
               {0, 1, 64, "1 Zones"},       {2, 12, 6, "12 RG"},       {2, 12, 1, ""}};
  for (const auto &c : cases) {
    ITR *itr = Make(c.model, std::vector<uint32_t>(static_cast<size_t>(c.zones), 0));
    char text[64];
    // The buffer is filled with '#' so that a missing terminator, or a write past the size given,
    // fails the string check.
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(sGenDisplayText_ITR(itr, text, c.size), 0);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(ItrObject, CopyAndHandleTest) {
  ITR *source = Make(2, {Rgb(1, 2, 3), Rgb(4, 5, 6), Rgb(7, 8, 9)}, {10, 20});
  SetBright_ITR(source, -0.25);
  SetLimits_ITR(source, -4, 44);
  ITR_SHADE shade{45, 135, 2.5, "relief.grd"};
  SetShade_ITR(source, &shade);
  source->model = kLinear_ITR;
  source->parameters[0] = 5;
  ASSERT_EQ(sSet_REG(source->reg, "key", "value"), 0);
  ITR *copy = Make(1, {Rgb(9, 9, 9)});
  REG *reg = copy->reg;
  // Copying a transform onto itself returns 0.
  EXPECT_EQ(sCopy_ITR(source, source), 0);
  ASSERT_EQ(sCopy_ITR(copy, source), 0);
  // The copy keeps its own registry block and receives the source's entries in it.
  EXPECT_EQ(copy->reg, reg);  // its own block, with the source's entries
  char value[16] = {};
  EXPECT_EQ(sGet_REG(copy->reg, "key", value, sizeof value), 0);
  EXPECT_STREQ(value, "value");
  EXPECT_EQ(copy->zones, 3);
  EXPECT_EQ(copy->colorModel, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(copy->colors[k], source->colors[k]);
    EXPECT_EQ(copy->working[k], source->working[k]);
  }
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(copy->levels[k], source->levels[k]);
  EXPECT_EQ(copy->requestedBright, -0.25);
  EXPECT_EQ(copy->dataMaximum, 44);
  EXPECT_STREQ(copy->shadeOrigin, "relief.grd");
  EXPECT_EQ(copy->shadeDeclination, 135);
  int16_t model = 0;
  double parameters[4] = {};
  GetModel_ITR(copy, &model, parameters);
  EXPECT_EQ(model, kLinear_ITR);
  EXPECT_EQ(parameters[0], 5);

  // The handle test gives 1 for a transform and 0 for nullptr or for another object type.
  EXPECT_EQ(fTestHandle_ITR(copy), 1);
  EXPECT_EQ(fTestHandle_ITR(nullptr), 0);
  ST *st = hCreat_ST(ap_);
  EXPECT_EQ(fTestHandle_ITR(st), 0);
  Destr_ST(st);
}

TEST_F(ItrObject, ABrokenGuardWordIsFatal) {
  ITR *itr = Make(2, {Rgb(1, 2, 3)});
  // A broken guard word makes Reset_ITR fail an assertion. The death runs in a child process, and
  // restoring the guard afterwards keeps TearDown's Destr_ITR from asserting.
  itr->guard3 = 0;
  EXPECT_DEATH(Reset_ITR(itr), "Assertion");
  itr->guard3 = kGuard_ITR;
}

// ---------------------------------------------------------------- object-type table

// The table's entry under a decorated name, as the store's pointer type.
template <typename Fn>
Fn Entry(const char *name) {
  // Walks the table up to the row without a name and returns the matching row's function cast to
  // the store's pointer type, or nullptr if no row matches.
  for (const StaticLinkEntry *row = pObjectTypeTable_GUI(); row->name; ++row)
    if (std::strcmp(row->name, name) == 0) return reinterpret_cast<Fn>(row->function);
  return nullptr;
}

TEST_F(ItrObject, TheTableHoldsTheTransformsNineFunctions) {
  std::vector<std::string> rows;
  for (const StaticLinkEntry *row = pObjectTypeTable_GUI(); row->name; ++row)
    if (std::string(row->name).find("_ITR@") != std::string::npos) rows.push_back(row->name);
  // The nine decorated names in table order; the number after '@' differs with the function's
  // parameters.
  EXPECT_EQ(rows, (std::vector<std::string>{"@hCreatS_ITR@4", "@sSerial_ITR@8", "@Destr_ITR@4", "@sCopy_ITR@8",
                                            "@hCreat_ITR@4", "@fTestHandle_ITR@4", "@sGenDisplayText_ITR@12",
                                            "@sGenImage_ITR@8", "@sActivate_ITR@8"}));
  auto create = Entry<MetaCreateFn>("@hCreat_ITR@4");
  auto serial = Entry<MetaSerialFn>("@sSerial_ITR@8");
  auto createS = Entry<MetaCreateSFn>("@hCreatS_ITR@4");
  auto copy = Entry<MetaCopyFn>("@sCopy_ITR@8");
  auto test = Entry<MetaTestFn>("@fTestHandle_ITR@4");
  auto text = Entry<MetaTextFn>("@sGenDisplayText_ITR@12");
  auto image = Entry<MetaImageFn>("@sGenImage_ITR@8");
  auto activate = Entry<MetaActivateFn>("@sActivate_ITR@8");
  auto destroy = Entry<MetaDestroyFn>("@Destr_ITR@4");
  ASSERT_TRUE(create && serial && createS && copy && test && text && image && activate && destroy);

  // The table's functions are called through the store's pointer types. The objects they create
  // are not in made_, so they are destroyed at the end of this test.
  void *made = create(ap_);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(test(made), 1);
  ITR *source = Make(2, {Rgb(1, 2, 3), Rgb(4, 5, 6)}, {7.5});
  ASSERT_EQ(copy(made, source), 0);
  char buffer[64];
  ASSERT_EQ(text(made, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "2 RGB Zones");
  // Written into the byte file and rewound, so the table's reader starts at the stream.
  ASSERT_EQ(serial(made, bf_), 0);
  Rewind();
  void *read = createS(bf_);
  ASSERT_NE(read, nullptr);
  // The single inner limit 7.5 survives the copy and the round trip through the table's functions.
  EXPECT_EQ(static_cast<ITR *>(read)->levels[1], 7.5);
  IMAGE_GUI picture;
  char caption[8];
  picture.text = caption;
  picture.textSize = sizeof caption;
  EXPECT_EQ(image(read, &picture), 0);
  // The caption is written into the 8-byte buffer given in textSize.
  EXPECT_STREQ(caption, "colour ");
  ASSERT_NE(picture.icon, nullptr);
  EXPECT_EQ(picture.icon->id, kIconColourTransform_GUI);
  // Activation with a null argument returns 0.
  EXPECT_EQ(activate(read, nullptr), 0);
  destroy(read);
  destroy(made);
}

}  // namespace
