// The registry's stream form, checked against an independent reader and
// writer in python (reg_stream.py): what we write is parsed there, and the
// older versions and damaged streams are built there for us to read.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "../xdr/memory_bf.h"
#include "reg/reg.h"
#include "xreg/xreg.h"

namespace {

// Fixture that works with reg_stream.py through hex text: Build asks the script for stream bytes,
// Parse asks it to describe bytes we wrote, and Write and Read move an XREG through an in-memory
// IBF.
class RegStreamTest : public ContainerTest {
protected:
  // Sends all requests to one script run and expects one answer line per request; the resize lets
  // callers index every answer even when the script returned fewer, the mismatch being already
  // reported.
  std::vector<std::string> Script(const std::vector<std::string> &requests) {
    auto answers = Python(TestFile("reg/reg_stream.py"), requests);
    EXPECT_EQ(answers.size(), requests.size());
    answers.resize(requests.size());
    return answers;
  }
  // Two lowercase digits per byte, high half first, so byte 0xA5 gives "a5"; reading through
  // unsigned char keeps bytes above 0x7F from carrying a sign into the shift.
  static std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
  }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    // Turns each pair of hex digits back into a byte; an odd last digit is dropped because the
    // loop needs both digits of a pair.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }
  // Returns the script's one-line description of the stream, which the tests search as text.
  std::string Parse(const std::string &bytes) { return Script({"parse " + Hex(bytes)})[0]; }
  std::string Build(bool wrap, const std::string &items) {
    // The wrap flag reaches the script as 1 or 0 ahead of the item list; the hex answer is turned
    // back into bytes.
    return Unhex(Script({std::string("build ") + (wrap ? "1 " : "0 ") + items})[0]);
  }
  // The registry written into fresh bytes.
  std::string Write(XREG *reg) {
    std::string bytes;
    // The memory file writes into the local string, which is returned after the file is destroyed.
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_XREG(reg, file), 0);
    file->Destroy();
    return bytes;
  }
  // Reads bytes; null on failure, which must leave the file where it began.
  XREG *Read(std::string bytes, const std::string &prefix = "") {
    // bytes is a copy, so prepending leaves the caller's string alone; the seek starts reading
    // just past the prefix, so a failed read must rewind exactly to that offset, not to zero.
    bytes = prefix + bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    file->xSeek(static_cast<int64_t>(prefix.size()), 0);
    XREG *reg = hCreatS_XREG(file);
    if (!reg) {
      EXPECT_EQ(file->xTell(), static_cast<int64_t>(prefix.size()));
    }
    // The file is destroyed either way; a returned registry is the caller's to release with
    // Destr_XREG.
    file->Destroy();
    return reg;
  }
  static std::string Value(XREG *reg, const char *key, int32_t flags = 0) {
    const char *text = szGetEx_XREG(reg, key, flags);
    // "<absent>" keeps a missing key apart from a present key with an empty value, which several
    // tests expect.
    return text ? text : "<absent>";
  }
};

TEST_F(RegStreamTest, EmptyRegistryWritesHeadersOnlyAndReadsBackEmpty) {
  XREG *reg = hCreat_XREG(ap_, 0);
  std::string bytes = Write(reg);
  // The whole description must match; the script prints header words unsigned, so 4291566080 is
  // the -3401216 that build requests pass as a signed int.
  EXPECT_EQ(Parse(bytes),
            "{\"after_block\": 0, \"block\": {\"length\": 40, \"same_stamp\": true, \"version\": 1}, "
            "\"header\": [4291566080, 541541714, 2, 1], \"left\": 0, \"long\": null, \"maker\": 0, "
            "\"records\": [], \"records_header\": [4291566080, 538990166, 0, -256, 0], "
            "\"stream\": {\"flags\": 1, \"length\": 72, \"name\": \"REG\"}}");
  XREG *back = Read(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(lSize_XREG(back), 0);
  Destr_XREG(back);
  Destr_XREG(reg);
}

TEST_F(RegStreamTest, RecordsAreSortedAndLongEntriesFollowInIterationOrder) {
  XREG *reg = hCreat_XREG(ap_, 0);
  std::string big(300, 'v');
  ASSERT_EQ(sSet_XREG(reg, "beta", "2"), 0);
  ASSERT_EQ(sSet_XREG(reg, "_under", "u"), 0);
  ASSERT_EQ(sSet_XREG(reg, "Alpha", "\"q\""), 0);
  ASSERT_EQ(sSet_XREG(reg, "long", big.c_str()), 0);
  std::string bytes = Write(reg);
  std::string parsed = Parse(bytes);
  // Keys upper-cased in the records, ordered with A-Z folded to a-z (so
  // '_' (0x5F) comes before the letters); the long value cut to its record.
  std::string records = "\"records\": [[\"_UNDER\", \"u\", ";
  EXPECT_NE(parsed.find(records), std::string::npos) << parsed;
  size_t alpha = parsed.find("[\"ALPHA\", \"\\\"q\\\"\"");
  size_t beta = parsed.find("[\"BETA\", \"2\"");
  // The 300-character value appears in its record cut to 250 characters; the full value is only in
  // the long part.
  size_t longRecord = parsed.find("[\"LONG\", \"" + std::string(250, 'v') + "\", ");
  EXPECT_TRUE(alpha != std::string::npos && beta != std::string::npos && longRecord != std::string::npos) << parsed;
  EXPECT_LT(alpha, beta);
  EXPECT_LT(beta, longRecord);
  // The long part has its own header, differing from the main one only in the third word, the
  // version, which is 11 here.
  EXPECT_NE(parsed.find("\"long_header\": [4291566080, 541541714, 11, 1]"), std::string::npos);
  // Every entry, at full length, in the registry's iteration order.
  std::string expected = "\"long\": [";
  HASHITER *it = hCreatIterator_XREG(reg);
  bool first = true;
  while (HASHENTRY *e = hIteratorNext_XREG(it)) {
    // kRaw_XREG gives the value as stored, quotes included, which is what the long part holds.
    std::string value = szGetValueEx_XREG(e, kRaw_XREG);
    // The script escapes quotes in its output, so the quoted value is escaped the same way before
    // the comparison.
    if (value == "\"q\"") value = "\\\"q\\\"";
    expected += std::string(first ? "" : ", ") + "[\"" + szGetKey_XREG(e) + "\", \"" + value + "\"]";
    first = false;
  }
  DestrIterator_XREG(it);
  EXPECT_NE(parsed.find(expected + "]"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("\"left\": 0"), std::string::npos);

  XREG *back = Read(bytes);
  ASSERT_NE(back, nullptr);
  // The long part restores full values without adding entries: there are still four, and LONG has
  // all 300 characters although its record held 250.
  EXPECT_EQ(lSize_XREG(back), 4);
  EXPECT_EQ(Value(back, "LONG"), big);
  // The read-back key is the upper-case form from the records.
  EXPECT_STREQ(szGetKey_XREG(hFind_XREG(back, "long")), "LONG");
  // Without kRaw_XREG the surrounding quotes are dropped from the value.
  EXPECT_EQ(Value(back, "alpha"), "q");
  EXPECT_EQ(Value(back, "alpha", kRaw_XREG), "\"q\"");
  Destr_XREG(back);
  Destr_XREG(reg);
}

TEST_F(RegStreamTest, KeysOfRecordLengthReadBackTwice) {
  XREG *reg = hCreat_XREG(ap_, 0);
  std::string key(300, 'k');
  ASSERT_EQ(sSet_XREG(reg, key.c_str(), "value"), 0);
  ASSERT_EQ(sSet_XREG(reg, std::string(254, 'm').c_str(), "lost in the record"), 0);
  XREG *back = Read(Write(reg));
  ASSERT_NE(back, nullptr);
  // Two keys give three entries: the 300-character key comes back as its record's cut form, 255
  // upper-case K's with an empty value, and again in full from the long part, while the
  // 254-character key appears once.
  EXPECT_EQ(lSize_XREG(back), 3);
  EXPECT_EQ(Value(back, std::string(255, 'K').c_str()), "");
  EXPECT_EQ(Value(back, key.c_str()), "value");
  EXPECT_EQ(Value(back, std::string(254, 'm').c_str()), "lost in the record");
  Destr_XREG(back);
  Destr_XREG(reg);
}

TEST_F(RegStreamTest, CaseSensitiveWriterKeepsTheLaterRecordInACaseInsensitiveReader) {
  XREG *reg = hCreat_XREG(ap_, kCaseSensitive_XREG);
  ASSERT_EQ(sSet_XREG(reg, "Key", "1"), 0);
  ASSERT_EQ(sSet_XREG(reg, "KEY", "2"), 0);
  std::string bytes = Write(reg);
  std::string parsed = Parse(bytes);
  // Searching again from one character past the first match finds the second KEY record.
  size_t second = parsed.find("[\"KEY\", \"", parsed.find("[\"KEY\", \"") + 1);
  ASSERT_NE(second, std::string::npos) << parsed;
  // Skips the 9 characters of the record's opening, bracket, quoted KEY, comma, space and quote,
  // to take the later record's one-character value.
  std::string later = parsed.substr(second + 9, 1);
  XREG *back = Read(bytes);
  ASSERT_NE(back, nullptr);
  // The reader comes back without kCaseSensitive_XREG, so the two records collapse into one entry
  // holding the later value.
  EXPECT_EQ(lOptions_XREG(back), 0);
  EXPECT_EQ(lSize_XREG(back), 1);
  EXPECT_EQ(Value(back, "key"), later);
  Destr_XREG(back);
  Destr_XREG(reg);
}

TEST_F(RegStreamTest, HandleIsKeptAndReusedAndAFailedWriteChangesNothing) {
  REG *reg = hCreat_REG(ap_);
  ASSERT_EQ(sSet_REG(reg, "a", "1"), 0);
  std::string bytes;
  MemoryLeafTest *leaf = nullptr;
  IBF *file = MemoryBF(ap_, &bytes, &leaf);
  ASSERT_EQ(sSerial_REG(reg, file), 0);
  int64_t firstEnd = file->xTell();
  ASSERT_EQ(sSerial_REG(reg, file), 0);
  // A second serialise appends an identical copy right after the first.
  EXPECT_EQ(file->xTell(), 2 * firstEnd);
  // Room for only part of a third copy.
  leaf->writeLimit = 2 * firstEnd + 40;
  // The cut-short third write reports 1 and the position stays at the end of the second copy; the
  // source registry still answers, its lookup ignoring the key's case.
  EXPECT_EQ(sSerial_REG(reg, file), 1);
  EXPECT_EQ(file->xTell(), 2 * firstEnd);
  char value[8];
  EXPECT_EQ(sGet_REG(reg, "A", value, sizeof value), 0);
  EXPECT_STREQ(value, "1");
  // Both copies read back, one after the other.
  file->xSeek(static_cast<int64_t>(0), 0);
  for (int copy = 0; copy < 2; ++copy) {
    REG *back = hCreatS_REG(file);
    ASSERT_NE(back, nullptr) << copy;
    // Each read stops exactly at the end of its copy, so the next read starts on the following
    // copy.
    EXPECT_EQ(file->xTell(), (copy + 1) * firstEnd);
    EXPECT_EQ(sGet_REG(back, "a", value, sizeof value), 0);
    EXPECT_STREQ(value, "1");
    Destr_REG(back);
  }
  file->Destroy();
  Destr_REG(reg);
}

// Version 1: bare fields (legacy texts), records of any size, no maker flag.
// Version 10: entries right after the header, then the maker flag.
TEST_F(RegStreamTest, OlderVersionsAreRead) {
  // One script run builds all four streams, and the answers keep the request order.
  auto answers = Script({
      "build 0 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 1], [\"i\", 0],"
      " [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -16], [\"i\", 3],"
      " [\"r\", 16, \"Caf\\u00e9\", \"cr\\u00e8me\"], [\"r\", 16, \"exactly16bytes!!\", \"\"],"
      " [\"r\", 16, \"k\", \"\\\"v\\\"\"]]",
      "build 1 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 1],"
      " [\"t\", \"Name\"], [\"t\", \"first\"], [\"i\", 2], [\"x\", \"6b32\"], [\"i\", 1], [\"x\", \"7a\"],"
      " [\"i\", -1], [\"i\", 0]]",
      // Version 2 with its records in a serial stream of their own.
      "build 1 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"w\", \"VV\","
      " [[\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -8], [\"i\", 1], [\"r\", 8, \"in\", \"vv\"]]],"
      " [\"i\", 0]]",
      // Any negative length ends the entries, INT_MIN included.
      "build 0 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 0], [\"t\", \"a\"], [\"t\", \"b\"],"
      " [\"i\", -2147483648], [\"i\", 0]]",
  });
  XREG *v1 = Read(Unhex(answers[0]));
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(lSize_XREG(v1), 3);
  // The key built as Café is found through its lower-case form; a 16-character key in a 16-byte
  // record reads back with an empty value; the quoted value comes back unquoted and K finds k.
  EXPECT_EQ(Value(v1, "caf\xc3\xa9"), "cr\xc3\xa8me");
  EXPECT_EQ(Value(v1, "exactly16bytes!!"), "");
  EXPECT_EQ(Value(v1, "K"), "v");
  Destr_XREG(v1);

  // A text whose stored length leaves out its zero is still terminated.
  XREG *v10 = Read(Unhex(answers[1]), "prefix");
  // The six-byte prefix checks that reading begins at the current position, not at the start of
  // the file.
  ASSERT_NE(v10, nullptr);
  EXPECT_EQ(lSize_XREG(v10), 2);
  EXPECT_EQ(Value(v10, "name"), "first");
  EXPECT_EQ(Value(v10, "k2"), "z");
  Destr_XREG(v10);

  std::string nested = Unhex(answers[2]);
  // Bytes after the outer stream must not upset reading the nested record part.
  XREG *v2 = Read(nested + "tail");
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(lSize_XREG(v2), 1);
  EXPECT_EQ(Value(v2, "IN"), "vv");
  Destr_XREG(v2);

  // Only the pair read before the INT_MIN length is kept.
  XREG *ended = Read(Unhex(answers[3]));
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(lSize_XREG(ended), 1);
  EXPECT_EQ(Value(ended, "a"), "b");
  Destr_XREG(ended);
}

// One malformed stream: a label for failure output, the wrap flag and item list sent to the
// script, and the error code the read must leave.
struct Damaged {
  const char *what;
  bool wrap;
  const char *items;
  int16_t error;  // 0: no record required
};

TEST_F(RegStreamTest, DamagedStreamsAreRefusedAndLeaveTheFileWhereItWas) {
  const std::vector<Damaged> cases = {
      {"bad marker", true, "[[\"i\", 1], [\"i\", 541541714], [\"i\", 2], [\"i\", 1]]", 23412},
      {"version 3", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 3], [\"i\", 1]]", 23412},
      {"header word 2", false, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 2]]", 23412},
      {"short header", true, "[[\"i\", -3401216], [\"i\", 541541714]]", 0},
      {"records tag", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 1], [\"i\", 0], [\"i\", -256], [\"i\", 0], [\"i\", 0]]", 25301},
      {"record size 0", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", 0], [\"i\", 1], [\"i\", 0]]", 25301},
      {"record size INT_MIN", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -2147483648], [\"i\", 1], [\"i\", 0]]", 25301},
      {"count INT_MIN", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", -2147483648], [\"i\", 0]]", 25301},
      {"count beyond the stream", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 2147483647], [\"i\", 0]]", 25301},
      {"huge record size", false, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 1], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -2147483647], [\"i\", 1]]", 25301},
      {"missing maker flag", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 0]]", 0},
      {"maker record", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 0], [\"i\", 1]]", 0},
      {"key length beyond the stream", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 1], [\"i\", 2147483647], [\"x\", \"6100\"]]", 0},
      {"value length beyond the stream", false, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 1], [\"t\", \"a\"], [\"i\", 100000], [\"x\", \"6100\"]]", 0},
      {"entries without end", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 1], [\"t\", \"a\"], [\"t\", \"b\"]]", 0},
      {"long part cut short", true, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 0], [\"i\", 0], [\"i\", -3401216], [\"i\", 541541714], [\"i\", 11], [\"i\", 1], [\"i\", 5000]]", 0},
      {"block longer than stream", false, "[[\"x\", \"ff00f00f\"], [\"i\", 8], [\"i\", 1], [\"i\", 1], [\"x\", \"52454700000000000000000000000000\"], [\"x\", \"ff00e11e\"], [\"i\", 1000]]", 0},
  };
  std::vector<std::string> requests;
  // All cases are built in one script run, with answers matched to cases by index.
  for (const Damaged &c : cases) requests.push_back(std::string("build ") + (c.wrap ? "1 " : "0 ") + c.items);
  auto answers = Script(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Cleared for each case so that LastError reports only this read's error.
    ClearErr_AP(ap_);
    // The two-byte prefix makes Read's rewind check compare against 2, not 0.
    XREG *back = Read(Unhex(answers[i]), "xy");
    EXPECT_EQ(back, nullptr) << cases[i].what;
    if (back) Destr_XREG(back);
    if (cases[i].error) {
      EXPECT_EQ(LastError(), cases[i].error) << cases[i].what;
      // Cases with code 23412 must name Reg in %1 and in the message; the other checked cases must
      // name VV.
      EXPECT_EQ(LastParm("%1"), cases[i].error == 23412 ? "Reg" : "VV") << cases[i].what;
      EXPECT_NE(LastMessage().find(cases[i].error == 23412 ? "Invalid Reg Object header." : "Invalid VV Object header."),
                std::string::npos)
          << LastMessage();
    }
  }
  // Leaves no error from the last case on the shared AP.
  ClearErr_AP(ap_);
}

TEST_F(RegStreamTest, AStreamWithoutLongPartSeeksBackBeforeWhatFollows) {
  XREG *reg = hCreat_XREG(ap_, 0);
  ASSERT_EQ(sSet_XREG(reg, "x", "1"), 0);
  std::string bytes = Write(reg);
  // Fewer than 16 bytes after it, then another header after it.
  for (const std::string &after : {std::string("abc"), Build(false, "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1]]")}) {
    std::string data = bytes + after;
    IBF *file = MemoryBF(ap_, &data);
    XREG *back = hCreatS_XREG(file);
    ASSERT_NE(back, nullptr);
    // The reader finds no long part after the block and returns to the end of the written stream,
    // leaving the trailing bytes untouched for a later reader.
    EXPECT_EQ(file->xTell(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(Value(back, "X"), "1");
    Destr_XREG(back);
    file->Destroy();
  }
  Destr_XREG(reg);
}

// What follows the block inside the stream belongs to a newer writer: it is
// kept and written back, never read as entries, even when it looks like them.
TEST_F(RegStreamTest, BytesAfterTheBlockAreKeptNotRead) {
  // 66 hex digits, so 33 bytes, the count the script must report as after_block.
  const std::string longPart = "001accff524547200b0000000100000002000000780002000000310000ffffffff";
  std::string bytes = Build(true,
                            "[[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], [\"i\", -3401216],"
                            " [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 0], [\"i\", 0],"
                            " [\"after\", \"" + longPart + "\"]]");
  // Two rounds show the bytes survive reading and writing a registry that was itself read from
  // them.
  for (int round = 0; round < 2; ++round) {
    XREG *reg = Read(bytes);
    ASSERT_NE(reg, nullptr) << round;
    EXPECT_EQ(lSize_XREG(reg), 0) << round;
    bytes = Write(reg);
    // The written stream ends with the same 33 bytes, and none of them became entries.
    EXPECT_EQ(Hex(bytes.substr(bytes.size() - longPart.size() / 2)), longPart);
    EXPECT_NE(Parse(bytes).find("\"after_block\": 33"), std::string::npos) << Parse(bytes);
    Destr_XREG(reg);
  }
}

}  // namespace
