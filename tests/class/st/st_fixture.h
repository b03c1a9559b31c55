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
    ASSERT_EQ(sHistogram_ST(st, minimum, width, bins), 0);
  }
};
