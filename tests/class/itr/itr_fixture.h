// Fixture of the colour transform tests: the maps stream fixture (a byte
// file in memory and the struct writer) with an application object, and
// transforms made with given zones.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "itr/itr.h"

class ItrTest : public MapsStreamTest {
protected:
  void TearDown() override {
    for (ITR *itr : made_) Destr_ITR(itr);
    MapsStreamTest::TearDown();
  }
  // A transform of the model with one zone per colour (flag byte 1) and the
  // given inner limits; the fixture destroys it.
  ITR *Make(int16_t model, const std::vector<uint32_t> &colours, const std::vector<double> &inner = {}) {
    ITR *itr = hCreat_ITR(ap_);
    EXPECT_NE(itr, nullptr);
    if (!itr) return nullptr;
    made_.push_back(itr);
    itr->colorModel = model;
    EXPECT_EQ(sSetSize_ITR(itr, static_cast<int16_t>(colours.size())), 0);
    for (size_t k = 0; k < colours.size(); ++k) itr->colors[k] = colours[k] | 0x01000000u;
    for (size_t k = 0; k < inner.size(); ++k) itr->levels[k + 1] = inner[k];
    Reset_ITR(itr);
    return itr;
  }
  // Forgets a transform the test destroyed itself.
  void Forget(ITR *itr) { std::erase(made_, itr); }
  static uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

  std::vector<ITR *> made_;
};
