// Text forms of metadata values: produced texts (dummies as "*", bounded
// buffers), texts parsed into each core type, values set and validated from
// text, and numbers checked both ways against python3.
#include "meta/meta.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "meta_fixture.h"

namespace {

class MetaTextTest : public MetaStoreTest {
protected:
  void SetUp() override {
    MetaStoreTest::SetUp();
    if (HasFatalFailure()) return;
    cls_ = hCreateClass_META(meta_, "User", T(kPdBase));
    ASSERT_NE(cls_, -1);
  }
  int32_t Attribute(const std::string &name, int32_t type) {
    int32_t a = hCreateAttribute_META(meta_, name.c_str(), cls_, type);
    EXPECT_NE(a, -1) << name;
    return a;
  }
  // Stores the bytes of v for a fresh attribute of the type; the data node.
  template <class V>
  int32_t Value(int32_t type, V v) {
    int32_t a = Attribute("A" + std::to_string(serial_++), type);
    return hCreateData_META(meta_, cls_, a, &v, sizeof v);
  }
  // The produced text in a heap buffer of exactly size bytes, so that a
  // write past its end is caught.
  std::string Produce(int32_t data, int32_t size, int16_t *status = nullptr) {
    std::unique_ptr<char[]> buffer(new char[size]);
    std::memset(buffer.get(), 'X', size);
    int16_t s = sProduceString_META(meta_, data, buffer.get(), size);
    if (status) *status = s;
    EXPECT_NE(std::memchr(buffer.get(), 0, size), nullptr) << "unterminated";
    return std::string(buffer.get());
  }
  int16_t ErrorCount() {
    APTLS *block = pGetTLS_AP(ap_);
    return block ? block->errorCount : 0;
  }
  int32_t cls_ = -1;
  int serial_ = 0;
};

TEST_F(MetaTextTest, ProducedTextsShowDummiesAsStars) {
  const struct {
    int32_t data;
    const char *text;
  } rows[] = {
      {Value(T(kPdI4), int32_t{-5}), "-5"},
      {Value(T(kPdI4), int32_t{-2147483647}), "*"},
      {Value(T(kPdI4), int32_t{2147483647}), "2147483647"},
      {Value(T(kPdI1), int8_t{-127}), "*"},
      {Value(T(kPdI1), int8_t{-126}), "-126"},
      {Value(T(kPdU1), uint8_t{255}), "*"},
      {Value(T(kPdU1), uint8_t{254}), "254"},
      {Value(T(kPdI2), int16_t{-32767}), "*"},
      {Value(T(kPdU2), uint16_t{65535}), "*"},
      {Value(T(kPdU2), uint16_t{65534}), "65534"},
      {Value(T(kPdU4), uint32_t{4294967295u}), "*"},
      {Value(T(kPdU4), uint32_t{4294967294u}), "4294967294"},
      {Value(T(kPdI8), int64_t{INT64_MIN + 1}), "-9223372036854775807"},
      {Value(T(kPdI8), int64_t{INT64_MIN}), "*"},
      {Value(T(kPdU8), uint64_t{UINT64_MAX}), "*"},
      {Value(T(kPdU8), uint64_t{UINT64_MAX - 1}), "18446744073709551614"},
      {Value(T(kPdR8), 0.1), "0.1"},
      {Value(T(kPdR8), 0.0), "0"},
      {Value(T(kPdR8), -1.0e32), "*"},
      {Value(T(kPdR4), -1.0e32f), "*"},
      {Value(T(kPdR4), 0.5f), "0.5"},
      {Value(T(kPdBool), uint32_t{1}), "True"},
      {Value(T(kPdBool), uint32_t{7}), "[Invalid Enum Value]"},
  };
  for (const auto &row : rows) {
    ASSERT_NE(row.data, -1) << row.text;
    int16_t status = 1;
    EXPECT_EQ(Produce(row.data, 1040, &status), row.text);
    EXPECT_EQ(status, 0) << row.text;
  }
  int32_t text = Attribute("Name", T(kPdString));
  int32_t data = hCreateData_META(meta_, cls_, text, "hello", 6);
  EXPECT_EQ(Produce(data, 64), "hello");
  EXPECT_EQ(Produce(data, 3), "he");
}

TEST_F(MetaTextTest, ProducedTextsNeverOverrunTheBuffer) {
  const int32_t u8 = Value(T(kPdU8), uint64_t{1234567890123});
  const int32_t i4 = Value(T(kPdI4), int32_t{123456});
  const int32_t small = Value(T(kPdI4), int32_t{7});
  const int32_t r8 = Value(T(kPdR8), 3.25);
  const int32_t flag = Value(T(kPdBool), uint32_t{0});
  EXPECT_EQ(Produce(u8, 5), "1234");   // cut
  EXPECT_EQ(Produce(i4, 5), "**");     // the formatter's overflow mark
  EXPECT_EQ(Produce(i4, 7), "123456");
  EXPECT_LE(Produce(r8, 4).size(), 3u);
  EXPECT_EQ(Produce(r8, 5), "3.25");
  EXPECT_EQ(Produce(flag, 3), "Fa");
  for (int32_t data : {u8, i4, small, r8, flag}) {
    int16_t status = 1;
    EXPECT_EQ(Produce(data, 1, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_LE(Produce(data, 2).size(), 1u);
  }
  EXPECT_EQ(Produce(small, 2), "7");
}

TEST_F(MetaTextTest, ValuesWithoutATextFormFail) {
  int32_t objects = hCreateType_META(meta_, "Thing", cls_, T(kPdObject));
  int32_t object = Value(objects, int32_t{1});
  int32_t bytes = Value(T(kPdBytes), int32_t{1});
  int16_t status = 0;
  EXPECT_EQ(Produce(object, 64, &status), "");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Produce(bytes, 64, &status), "");
  EXPECT_EQ(status, 1);
  // A value shorter than its type's width is not read past its end.
  int32_t r8 = Attribute("Short", T(kPdR8));
  int16_t two = 2;
  int32_t data = hCreateData_META(meta_, cls_, r8, &two, 2);
  EXPECT_EQ(Produce(data, 64, &status), "");
  EXPECT_EQ(status, 1);
  // A node that is no value.
  EXPECT_EQ(Produce(cls_, 64, &status), "");
  EXPECT_EQ(status, 1);
}

TEST_F(MetaTextTest, TextsParseIntoTheAttributesType) {
  int32_t i4 = Attribute("Whole", T(kPdI4));
  int32_t u1 = Attribute("Byte", T(kPdU1));
  int32_t r4 = Attribute("Single", T(kPdR4));
  int32_t text = Attribute("Name", T(kPdString));
  int32_t flag = Attribute("On", T(kPdBool));
  int32_t objects = hCreateType_META(meta_, "Thing", cls_, T(kPdObject));
  int32_t object = Attribute("Thing", objects);
  alignas(8) uint8_t buffer[8];
  void *value = buffer;
  int32_t bytes = 0;
  // Letters are no number: the dummy, with success.
  ASSERT_EQ(sConvertStringMETA(meta_, i4, "abc", &value, &bytes, 1), 0);
  EXPECT_EQ(bytes, 4);
  int32_t got;
  std::memcpy(&got, buffer, 4);
  EXPECT_EQ(got, -2147483647);
  ASSERT_EQ(sConvertStringMETA(meta_, i4, "-42", &value, &bytes, 1), 0);
  std::memcpy(&got, buffer, 4);
  EXPECT_EQ(got, -42);
  ASSERT_EQ(sConvertStringMETA(meta_, u1, "200", &value, &bytes, 1), 0);
  EXPECT_EQ(bytes, 1);
  EXPECT_EQ(buffer[0], 200);
  ASSERT_EQ(sConvertStringMETA(meta_, r4, "0.25", &value, &bytes, 1), 0);
  EXPECT_EQ(bytes, 4);
  float f;
  std::memcpy(&f, buffer, 4);
  EXPECT_EQ(f, 0.25f);
  // Texts are not copied: the caller's own pointer comes back.
  const char *name = "plain text";
  ASSERT_EQ(sConvertStringMETA(meta_, text, name, &value, &bytes, 1), 0);
  EXPECT_EQ(value, name);
  EXPECT_EQ(bytes, 11);
  value = buffer;
  ASSERT_EQ(sConvertStringMETA(meta_, flag, "true", &value, &bytes, 1), 0);
  std::memcpy(&got, buffer, 4);
  EXPECT_EQ(got, 1);
  // An unknown name and a type without a text form: errors, nothing written.
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(sConvertStringMETA(meta_, flag, "Maybe", &value, &bytes, 1), 1);
  EXPECT_EQ(LastError(), 29907);
  EXPECT_EQ(LastParm("%1"), "Maybe");
  EXPECT_EQ(LastParm("%2"), "On");
  EXPECT_NE(LastMessage().find("The \"Maybe\" string is not a valid enumeration of the \"On\" attribute.."),
            std::string::npos);
  EXPECT_EQ(sConvertStringMETA(meta_, object, "x", &value, &bytes, 1), 1);
  EXPECT_EQ(LastError(), 29906);
  EXPECT_EQ(LastParm("%1"), "Thing");
  EXPECT_NE(LastMessage().find("The \"Thing\" attribute cannot be stored using a string."), std::string::npos);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0xAB);
  // Report off pushes nothing; a token that is no attribute fails.
  int16_t before = ErrorCount();
  EXPECT_EQ(sConvertStringMETA(meta_, object, "x", &value, &bytes, 0), 1);
  EXPECT_EQ(sConvertStringMETA(meta_, flag, "Maybe", &value, &bytes, 0), 1);
  EXPECT_EQ(sConvertStringMETA(meta_, cls_, "1", &value, &bytes, 1), 1);
  EXPECT_EQ(ErrorCount(), before);
}

TEST_F(MetaTextTest, SettingAndTestingTextsValidateTheValue) {
  int32_t flag = Attribute("On", T(kPdBool));
  ASSERT_EQ(sSetString_META(meta_, cls_, flag, "True"), 0);
  EXPECT_EQ(sSetString_META(meta_, cls_, flag, "Maybe"), 1);
  EXPECT_EQ(LastError(), 29907);
  // The failed text left the stored value alone.
  int32_t data = hFindData_META(meta_, cls_, flag);
  ASSERT_NE(data, -1);
  EXPECT_EQ(Produce(data, 64), "True");
  int16_t before = ErrorCount();
  EXPECT_EQ(bValidString_META(meta_, flag, "Maybe"), 0);
  EXPECT_EQ(bValidString_META(meta_, flag, "False"), 1);
  // Bounds: an unparsable number becomes the dummy and is judged by them.
  int32_t count = Attribute("Count", T(kPdI4));
  int32_t zero = 0, hundred = 100;
  ASSERT_EQ(sSetMinValidation_META(meta_, count, &zero, 4), 0);
  ASSERT_EQ(sSetMaxValidation_META(meta_, count, &hundred, 4), 0);
  EXPECT_EQ(bValidString_META(meta_, count, "100"), 1);
  EXPECT_EQ(bValidString_META(meta_, count, "101"), 0);
  EXPECT_EQ(bValidString_META(meta_, count, "-1"), 0);
  EXPECT_EQ(bValidString_META(meta_, count, "none"), 0);
  EXPECT_EQ(ErrorCount(), before);
  EXPECT_EQ(sSetString_META(meta_, cls_, count, "none"), 1);
  EXPECT_EQ(LastError(), 29909);
  EXPECT_EQ(LastParm("%4"), "Minimum");
  ASSERT_EQ(sSetString_META(meta_, cls_, count, "55"), 0);
  EXPECT_EQ(Produce(hFindData_META(meta_, cls_, count), 64), "55");
  // Without a bound the dummy is stored.
  int32_t unbounded = Attribute("Free", T(kPdI4));
  ASSERT_EQ(sSetString_META(meta_, cls_, unbounded, "none"), 0);
  EXPECT_EQ(Produce(hFindData_META(meta_, cls_, unbounded), 64), "*");
  // The general setter takes a text for any type through the same parse.
  int32_t real = Attribute("Real", T(kPdR8));
  ASSERT_EQ(sSetAttribValue_META(meta_, cls_, real, T(kPdString), "2.5"), 0);
  double d = 0;
  ASSERT_EQ(sGetValueCacheMETA(meta_, cls_, real, &d, 8), 0);
  EXPECT_EQ(d, 2.5);
  int32_t size = 0;
  int32_t angle = hCreateType_META(meta_, "Angle", cls_, T(kPdR8));
  ASSERT_EQ(sSetAttribValue_META(meta_, angle, T(kPdFixedSize), T(kPdString), "4"), 0);
  EXPECT_EQ(pGetTypeCacheMETA(meta_, angle)->fixedSize, 4);  // the cached rules follow
  ASSERT_EQ(sGetValueCacheMETA(meta_, angle, T(kPdFixedSize), &size, 4), 0);
  EXPECT_EQ(size, 4);
}

// Numbers against python3: its shortest and 17-digit texts parse to the very
// same bits, and the produced texts read back in python as the same number.
TEST_F(MetaTextTest, NumbersRoundTripAgainstPython) {
  std::mt19937_64 random(20261212);
  // Within the range the platform keeps for reals (nearer zero than 1e-32
  // reads as zero, beyond -9e31 and 1e32 as those bounds).
  std::vector<double> reals = {0.1, 1.0 / 3, 1e-30, 9.9999999999999991e31, -9e31, -2.5e-10, 123456789.125};
  while (reals.size() < 300) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, 8);
    if (std::isfinite(d) && std::fabs(d) >= 1e-30 && std::fabs(d) <= 1e30) reals.push_back(d);
  }
  for (int i = 0; i < 100; ++i) reals.push_back(static_cast<double>(static_cast<int32_t>(random())) / 1000);
  std::vector<std::string> inputs;
  for (double d : reals) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", d);
    inputs.push_back(text);
  }
  const std::vector<std::string> texts =
      Python("import sys\nfor line in open(sys.argv[1]):\n    v = float.fromhex(line.strip())\n"
             "    print(repr(v), '%.17g' % v)\n",
             inputs);
  ASSERT_EQ(texts.size(), reals.size());
  int32_t r8 = Attribute("Real", T(kPdR8));
  std::vector<std::string> produced;
  for (size_t i = 0; i < reals.size(); ++i) {
    std::string shortest = texts[i].substr(0, texts[i].find(' '));
    std::string full = texts[i].substr(texts[i].find(' ') + 1);
    for (const std::string &text : {shortest, full}) {
      double d = 0;
      void *value = &d;
      int32_t bytes = 0;
      ASSERT_EQ(sConvertStringMETA(meta_, r8, text.c_str(), &value, &bytes, 1), 0);
      EXPECT_EQ(bytes, 8);
      EXPECT_EQ(std::memcmp(&d, &reals[i], 8), 0) << text;
    }
    int32_t data = hCreateData_META(meta_, cls_, r8, &reals[i], 8);
    produced.push_back(Produce(data, 1040));
  }
  // The produced text has at most 17 significant digits, so python reads
  // it back within a few units of the last place.
  std::vector<std::string> back = Python(
      "import sys\nfor line in open(sys.argv[1]):\n    print(float(line.strip()).hex())\n", produced);
  ASSERT_EQ(back.size(), reals.size());
  for (size_t i = 0; i < reals.size(); ++i) {
    double d = std::strtod(back[i].c_str(), nullptr);  // hexadecimal, exact
    EXPECT_LE(std::fabs(d - reals[i]), std::fabs(reals[i]) * 1e-15) << produced[i] << " for " << inputs[i];
  }
  // Integers: python's decimal text both ways, exactly.
  int32_t i8 = Attribute("Wide", T(kPdI8));
  int32_t u8 = Attribute("Unsigned", T(kPdU8));
  std::vector<int64_t> signedValues = {INT64_MIN + 1, INT64_MAX, -1, 0, (int64_t{1} << 53) + 1};
  std::vector<uint64_t> unsignedValues = {0, UINT64_MAX - 1, uint64_t{1} << 63};
  for (int i = 0; i < 100; ++i) {
    signedValues.push_back(static_cast<int64_t>(random() >> (random() % 64)) * (i % 2 ? -1 : 1));
    unsignedValues.push_back(random() >> (random() % 64));
  }
  std::vector<std::string> numbers;
  for (int64_t v : signedValues) numbers.push_back(std::to_string(v));
  for (uint64_t v : unsignedValues) numbers.push_back(std::to_string(v));
  std::vector<std::string> python =
      Python("import sys\nfor line in open(sys.argv[1]):\n    print(int(line.strip()))\n", numbers);
  ASSERT_EQ(python.size(), numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) {
    const bool isSigned = i < signedValues.size();
    int32_t attribute = isSigned ? i8 : u8;
    uint64_t raw = 0;
    void *value = &raw;
    int32_t bytes = 0;
    ASSERT_EQ(sConvertStringMETA(meta_, attribute, python[i].c_str(), &value, &bytes, 1), 0);
    EXPECT_EQ(bytes, 8);
    const uint64_t expected =
        isSigned ? static_cast<uint64_t>(signedValues[i]) : unsignedValues[i - signedValues.size()];
    EXPECT_EQ(raw, expected) << python[i];
    int32_t data = hCreateData_META(meta_, cls_, attribute, &raw, 8);
    EXPECT_EQ(Produce(data, 1040), python[i]);
  }
}

}  // namespace
