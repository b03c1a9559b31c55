// The path forms on a table of varied names, against results recorded from
// the earlier implementation (which asked for the work folder at every step
// and worked in full-size name buffers), so that a faster one keeps every
// result: relative and absolute names, "." and "..", doubled and mixed
// separators, sub-items after "|", qualifiers, drive names, non-ASCII, and
// names longer than an output or a working buffer.  Results longer than 200
// bytes are recorded as their length and FNV-1a hash; the test folder is
// written "{root}".  Rows whose result depends on where the test folder lies
// (names outside it, taken relative to it) are not in the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

std::string Replace(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class PathFormTableTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    for (int i = 0; i < 400; ++i) long_ += "ab/";
    long_ = "/tmp/" + long_ + "f.map";
    longer_ = "C:\\work\\" + std::string(33000, 'x') + "\\g.map";
  }
  std::string Expand(const std::string &text) const {
    if (text == "{long}") return long_;
    if (text == "{longer}") return longer_;
    return Replace(text, "{root}", root_);
  }
  std::string Shown(std::string text) const {
    text = Replace(Replace(Replace(text, long_, "{long}"), longer_, "{longer}"), root_, "{root}");
    if (text.size() <= 200) return text;
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char shown[64];
    std::snprintf(shown, sizeof shown, "#%zu:%016llx", text.size(), static_cast<unsigned long long>(hash));
    return shown;
  }
  std::string long_, longer_;
};

TEST_F(PathFormTableTest, ResultsAreThoseRecordedForEveryName) {
  std::ifstream table(ZOV_FIXTURE_DIR "/gs/pathform_table.tsv");
  ASSERT_TRUE(table) << "fixture missing";
  std::string line;
  int rows = 0;
  std::vector<char> output(40000);
  while (std::getline(table, line)) {
    std::vector<std::string> field;
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      field.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    ASSERT_EQ(field.size(), 5u) << line;
    const std::string name = Expand(field[1]), base = Expand(field[2]);
    const auto option = static_cast<int16_t>(field[3].empty() ? 0 : std::stoi(field[3]));
    char *out = output.data();
    switch (field[0][0]) {
      case 'R':  // relative to a base, into a large output
        GetRelPathNameWide_GS(name.c_str(), base.c_str(), out, 40000, option);
        break;
      case 'r':  // the same into an output of a name buffer
        GetRelPathNameWide_GS(name.c_str(), base.c_str(), out, 1040, option);
        break;
      case 'L':
        GetRelLocalName_GS(name.c_str(), out, 1040);
        break;
      case 'S':  // an output too small for most results
        GetRelLocalName_GS(name.c_str(), out, 6);
        break;
      case 'W':
        std::snprintf(out, 40000, "%s", sFromWide_GS(GetRelLocalName_GS(wsFromUTF8_GS(name.c_str()))).c_str());
        break;
      case 'A':
        GetAbsoluteName_GS(name.c_str(), out, 1040);
        break;
      case 'G':
        GetLocalName_GS(name.c_str(), out, 1040);
        break;
      default:
        FAIL() << line;
    }
    EXPECT_EQ(Shown(out), field[4]) << field[0] << " " << field[1] << " | " << field[2] << " | " << field[3];
    ++rows;
  }
  EXPECT_EQ(rows, 461);
}

}  // namespace
