// Fixture of the statistics tests: the maps stream fixture (a byte file in
// memory and the struct writer) with an application object, and a
// histogram layout put on an accumulator.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "st/st.h"

class StTest : public MapsStreamTest {
protected:
  // Empties st and gives it bins counts from minimum by width.
  static void Layout(ST *st, int32_t bins, double minimum, double width) {
    ASSERT_EQ(sHistogram_ST(st, minimum, width, bins), 0);
  }
};
