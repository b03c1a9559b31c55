// CSV texts against python3's csv module on the part of RFC 4180 both read
// the same way: plain fields and quoted fields without quotes inside them
// for reading; every field for writing, which doubles inner quotes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gs/gs.h"
#include "isolated_fixture.h"

namespace {

const char kCsvOracle[] = R"(
import csv, sys
for line in open(sys.argv[1], encoding='utf-8').read().split('\n')[:-1]:
    print('\x1f'.join(next(csv.reader([line]))))
)";

std::string Join(const std::vector<std::string> &fields) {
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "\x1f" : "") + fields[i];
  return joined;
}

using CsvOracleTest = IsolatedTest;

TEST_F(CsvOracleTest, ReadingAgreesWithPythonsCsvModule) {
  const std::vector<std::string> lines = {
      "a,b,c", "1,,3", "\"x, y\",z", "\"\",end", "single", "a b,c d", ",,", "\"q,1\",\"q,2\",plain",
  };
  std::vector<std::string> ours;
  for (const std::string &line : lines) {
    std::string text = line;
    char *fields[16];
    int16_t n = sCommaTok2_GS(text.data(), fields, 16);
    ours.push_back(Join(std::vector<std::string>(fields, fields + n)));
  }
  EXPECT_EQ(Python(kCsvOracle, lines), ours);
}

TEST_F(CsvOracleTest, WrittenLinesReadBackAsTheirFields) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "two words", "a,b"}, {"say \"hi\"", "", "x"}, {"\"", "\"\"", "end"}, {"tab\tinside", "1.5"},
  };
  std::vector<std::string> lines, expected;
  for (const auto &row : rows) {
    char line[256] = "";
    for (const std::string &field : row) AddStrCSV_GS(line, field.c_str(), sizeof line);
    DropTrailingComma_GS(line);
    lines.push_back(line);
    expected.push_back(Join(row));
  }
  EXPECT_EQ(Python(kCsvOracle, lines), expected);
}

}  // namespace
