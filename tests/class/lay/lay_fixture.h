// Fixture of the layer and aggregate tests: the image fixture with an
// aggregate, and the streams "LAY1" and "AGGI" built by the independent
// struct writer (reg/reg_stream.py).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../img/baseimg_fixture.h"
#include "agg/agg.h"
#include "lay/lay.h"
#include "st/st.h"
#include "xml/xml.h"

class LayTest : public ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    agg_ = hCreat_AGG(ap_);
    ASSERT_NE(agg_, nullptr);
  }
  void TearDown() override {
    if (agg_) Destr_AGG(agg_);
    ImageTest::TearDown();
  }
  static std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // Five header words: the object marker, the tag's four characters, then
  // three signed words.
  static std::string Header(const char *tag, int32_t a, int32_t b, int32_t c, uint32_t marker = 0xFFCC1A00u) {
    uint32_t code = 0;
    for (int i = 3; i >= 0; --i) code = code << 8 | static_cast<unsigned char>(tag[i]);
    return R"(["pack","IIiii",[)" + std::to_string(marker) + "," + std::to_string(code) + "," + std::to_string(a) +
           "," + std::to_string(b) + "," + std::to_string(c) + "]]";
  }
  // A version 0 RGB transform of two zones, red below 10 and green above.
  static std::string Itr() {
    return R"(["itr",{"version":0,"model":2,"colors":[255,65280],"levels":[-9e31,10,1e32]}])";
  }
  // A version 0 statistics record without histogram, bare.
  static std::string St() {
    return R"(["pack","IIiii5di2d",[4291566080,)" + std::to_string(kTag_ST) +
           R"(,0,4,1,0,1,9,20,130,0,0,0]])";
  }
  static std::string Band(const std::string &grid, int32_t mode = 0) {
    return R"(["stream","BAND",1,[)" + Header("BAND", 0, mode, static_cast<int32_t>(grid.size())) + R"(,["x",")" +
           Hex(grid) + R"("]],""])";
  }
  static std::string Layer(int32_t version, int32_t stFlag, const std::vector<std::string> &bands, bool st = false) {
    std::string items = Header("LAY1", version, stFlag, static_cast<int32_t>(bands.size())) + "," + Itr();
    if (st) items += "," + St();
    for (const std::string &band : bands) items += "," + Band(band);
    return items;
  }
  static std::string Wrapped(const char *name, int32_t flags, const std::string &items) {
    return std::string(R"(["stream",")") + name + R"(",)" + std::to_string(flags) + ",[" + items + R"(],""])";
  }
  std::vector<std::string> Build(const std::vector<std::string> &lists) {
    std::vector<std::string> requests;
    for (const std::string &list : lists) requests.push_back("build 0 [" + list + "]");
    std::vector<std::string> answers = Python(ReadFile(ZOV_FIXTURE_DIR "/../class/reg/reg_stream.py"), requests);
    EXPECT_EQ(answers.size(), lists.size());
    for (std::string &answer : answers) answer = Unhex(answer);
    answers.resize(lists.size());
    return answers;
  }
  // The XML the writer wrote into a file, as python's parser lists it: one
  // line per element, its path and its attributes.
  std::string XmlOutline(const std::string &path) {
    const std::string script = R"(import sys
import xml.etree.ElementTree as ET
path = open(sys.argv[1]).read().strip()
def walk(e, depth):
    attrs = ",".join(k + "=" + e.get(k) for k in sorted(e.keys()))
    out = [" " * depth + e.tag + ("[" + attrs + "]" if attrs else "")]
    for c in e:
        if c.tag == "ITR" or c.tag == "ST" or c.tag == "BAND":
            out.append(" " * (depth + 1) + c.tag)
        else:
            out.extend(walk(c, depth + 1))
    return out
print("|".join(walk(ET.parse(path).getroot(), 0)))
)";
    const std::vector<std::string> answers = Python(script, {path});
    return answers.empty() ? std::string() : answers[0];
  }

  AGG *agg_ = nullptr;
};
