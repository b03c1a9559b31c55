// Fixture of the statistics tests: the maps stream fixture (a byte file in
// memory and the struct writer) with an application object, and a
// histogram layout put on an accumulator directly.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "mp/mp.h"
#include "st/st.h"

class StTest : public MapsStreamTest {
protected:
  // The bytes of many "build 0" requests, in one run of the writer.
  std::vector<std::string> BuildAll(const std::vector<std::string> &items) {
    std::vector<std::string> requests;
    for (const std::string &item : items) requests.push_back("build 0 " + item);
    std::vector<std::string> answers = Python(TestFile("reg/reg_stream.py"), requests);
    EXPECT_EQ(answers.size(), items.size());
    for (std::string &answer : answers) answer = Unhex(answer);
    answers.resize(items.size());
    return answers;
  }
  // Empties st and gives it bins counts from minimum by width.
  static void Layout(ST *st, int32_t bins, double minimum, double width) {
    sReset_ST(st);
    st->counts = static_cast<int64_t *>(IAlloc_MP(st->mp, bins * 8, "Layout", __FILE__, __LINE__, 0));
    ASSERT_NE(st->counts, nullptr);
    std::memset(st->counts, 0, static_cast<size_t>(bins) * 8);
    st->bins = bins;
    st->binMinimum = minimum;
    st->binWidth = width;
  }
};
