/*
 * Checks port::SigSafeWriter, which formats text and numbers into a char buffer owned by the
 * caller and can write that text to a file descriptor. Each case writes through a function pointer
 * into a fresh writer, then compares the buffer, the reported size and the truncation flag. In
 * every case here the buffer stays NUL-terminated: the capacity counts the terminator, output that
 * does not fit is cut and flagged, and bytes past the capacity are left untouched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "port/port_sigsafe.h"

namespace {

using Write = void (*)(port::SigSafeWriter &);

struct TextCase {
  const char *expected;
  Write write;
};

TEST(PortSigSafeWriterTest, FormatsTextAndNumbers) {
  // Decimal and Hex take an optional minimum width that pads with zeros after the sign, so -5 at
  // width 3 is "-05", and never drops digits, so 12345 at width 2 stays whole. Hex uses uppercase
  // digits, Pointer prints 16 digits here, a null Text writes nothing, and Text with a length
  // copies only that many bytes.
  const TextCase cases[] = {
      {"0", [](port::SigSafeWriter &w) { w.Decimal(0); }},
      {"-9223372036854775808", [](port::SigSafeWriter &w) { w.Decimal(std::numeric_limits<int64_t>::min()); }},
      {"9223372036854775807", [](port::SigSafeWriter &w) { w.Decimal(std::numeric_limits<int64_t>::max()); }},
      {"18446744073709551615", [](port::SigSafeWriter &w) { w.Unsigned(std::numeric_limits<uint64_t>::max()); }},
      {"05", [](port::SigSafeWriter &w) { w.Decimal(5, 2); }},
      {"-05", [](port::SigSafeWriter &w) { w.Decimal(-5, 3); }},
      {"12345", [](port::SigSafeWriter &w) { w.Decimal(12345, 2); }},
      {"0", [](port::SigSafeWriter &w) { w.Hex(0); }},
      {"ABC", [](port::SigSafeWriter &w) { w.Hex(0xABC); }},
      {"0F", [](port::SigSafeWriter &w) { w.Hex(0xF, 2); }},
      {"FFFFFFFFFFFFFFFF", [](port::SigSafeWriter &w) { w.Hex(std::numeric_limits<uint64_t>::max()); }},
      {"0000000000000000", [](port::SigSafeWriter &w) { w.Pointer(nullptr); }},
      {"00000000DEADBEEF", [](port::SigSafeWriter &w) { w.Pointer(reinterpret_cast<const void *>(0xDEADBEEF)); }},
      {"a\tb--", [](port::SigSafeWriter &w) { w.Text(nullptr).Text("a").Char('\t').Text("bc", 1).Repeat('-', 2); }},
  };
  for (const TextCase &c : cases) {
    char storage[64];
    port::SigSafeWriter w(storage);
    c.write(w);
    EXPECT_STREQ(storage, c.expected);
    // Size counts the characters written, not the terminator.
    EXPECT_EQ(w.Size(), std::string(c.expected).size()) << c.expected;
    EXPECT_FALSE(w.Truncated()) << c.expected;
  }
}

struct CutCase {
  size_t capacity;
  const char *expected;
  bool truncated;
  Write write;
};

// The writer may use only the first capacity bytes: the rest of the array
// is a guard that must come back untouched.
TEST(PortSigSafeWriterTest, CutsAtTheCapacityAndKeepsTheTerminator) {
  // A capacity of 8 leaves room for 7 characters and the terminator, so exactly 7 is not
  // truncation but an eighth is. Numbers are cut digit by digit, while Whole writes all its bytes
  // or none: with one byte left "yy" is dropped, yet a later Text still fills that byte.
  const CutCase cases[] = {
      {8, "abcdefg", false, [](port::SigSafeWriter &w) { w.Text("abcdefg"); }},
      {8, "abcdefg", true, [](port::SigSafeWriter &w) { w.Text("abcdefg").Char('h'); }},
      {8, "abc1234", true, [](port::SigSafeWriter &w) { w.Text("abc").Decimal(12345); }},
      {5, "-922", true, [](port::SigSafeWriter &w) { w.Decimal(std::numeric_limits<int64_t>::min()); }},
      {4, "000", true, [](port::SigSafeWriter &w) { w.Hex(1, 8); }},
      {4, "xx", true, [](port::SigSafeWriter &w) { w.Text("xx").Whole("yy", 2); }},
      {4, "xxy", true, [](port::SigSafeWriter &w) { w.Text("xx").Whole("yy", 2); w.Text("yy"); }},
      {4, "xyz", false, [](port::SigSafeWriter &w) { w.Text("x").Whole("yz", 2); }},
      {1, "", true, [](port::SigSafeWriter &w) { w.Char('a'); }},
  };
  for (const CutCase &c : cases) {
    char storage[32];
    // The '#' fill marks the guard bytes, so any write past the capacity shows up.
    std::memset(storage, '#', sizeof storage);
    port::SigSafeWriter w(storage, c.capacity);
    c.write(w);
    EXPECT_STREQ(storage, c.expected);
    EXPECT_EQ(w.Truncated(), c.truncated) << c.expected;
    // Room is the space left before the terminator; capacity 8 holding "abc1234" gives 0.
    EXPECT_EQ(w.Room(), c.capacity - 1 - std::strlen(c.expected)) << c.expected;
    for (size_t i = c.capacity; i < sizeof storage; ++i) ASSERT_EQ(storage[i], '#') << c.expected << " at " << i;
  }

  // Without room nothing is written at all.
  port::SigSafeWriter none(nullptr, 0);
  // With a null buffer and capacity 0, each call only sets the truncation flag, and Data still
  // returns an empty string.
  none.Text("a").Decimal(1);
  EXPECT_TRUE(none.Truncated());
  EXPECT_STREQ(none.Data(), "");
}

TEST(PortSigSafeWriterTest, AfterGoesOnBehindTheStoredText) {
  char storage[8] = "ab";
  // After resumes at the existing terminator, so "ab" grows to "abcd-1" in the 8-byte array.
  port::SigSafeWriter::After(storage, sizeof storage).Text("cd").Decimal(-1);
  EXPECT_STREQ(storage, "abcd-1");

  // Storage that was never terminated is cut at its last byte.
  char raw[4] = {'w', 'x', 'y', 'z'};
  // The 4 bytes hold no terminator, so After puts one over the last byte, losing 'z', and the
  // writer starts out truncated.
  port::SigSafeWriter w = port::SigSafeWriter::After(raw, sizeof raw);
  EXPECT_TRUE(w.Truncated());
  EXPECT_STREQ(raw, "wxy");
}

TEST(PortSigSafeWriterTest, WritesItsTextToADescriptor) {
  // Larger than a pipe holds, so that the write waits for the reader.
  std::string storage(200000, 0);
  port::SigSafeWriter w(storage.data(), storage.size());
  // Fills all 200000 bytes with numbered lines, and the last number may be cut; expected is read
  // up to the terminator, so it holds exactly what the writer kept.
  for (int64_t i = 0; w.Room() > 0; ++i) w.Decimal(i).Char('\n');
  std::string expected(storage.c_str());
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string received;
  // The reader stops at end of file, which only comes once the write end is closed after WriteTo.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
  });
  EXPECT_TRUE(w.WriteTo(ends[1]));
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(received, expected);
  // An invalid descriptor makes WriteTo return false.
  EXPECT_FALSE(w.WriteTo(-1));
}

}  // namespace
