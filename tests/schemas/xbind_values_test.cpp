// Value types of the XML binding run time: text to value, value to text,
// flags and the number and calendar views.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <string>

#include "isolated_fixture.h"
#include "port/port_clock.h"
#include "schemas/xbind.h"

namespace {

using xbind::Error;
using xbind::XmlException;

// Keeps ASCII and turns every other unit into '?', which is enough to compare against the ASCII
// expectations below.
std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// The message of the Error a call raises, "" when it raises none.
template <typename F>
std::string Raised(F &&call) {
  try {
    call();
  } catch (const Error &error) {
    return Narrow(error.Message());
  }
  return "";
}

class SchemaValues : public IsolatedTest {};

TEST_F(SchemaValues, DoubleTextsReadOrAreRefused) {
  // Empty or all-space text gives an empty value with 0.0, not an error. A non-empty error field
  // means the text must be refused with that message.
  struct Case {
    const char *text;
    bool empty;
    double value;
    const char *error;
  } cases[] = {
      {"1.0", false, 1.0, ""},
      {" 2.5 ", false, 2.5, ""},
      {"\t-123.25\n", false, -123.25, ""},
      {"+4e2", false, 400.0, ""},
      {"1E-3", false, 0.001, ""},
      {".5", false, 0.5, ""},
      {"5.", false, 5.0, ""},
      {"", true, 0.0, ""},
      {"   ", true, 0.0, ""},
      {"2,5", false, 0, "Values are not convertable"},
      {"abc", false, 0, "Values are not convertable"},
      {"*", false, 0, "Values are not convertable"},
      {"1e400", false, 0, "Values are not convertable"},
      {"1e-400", false, 0, "Values are not convertable"},
      {"INF", false, 0, "Values are not convertable"},
      {"NaN", false, 0, "Values are not convertable"},
      {"0x10", false, 0, "Values are not convertable"},
      {"1 2", false, 0, "Values are not convertable"},
      {"1e", false, 0, "Values are not convertable"},
      {"-", false, 0, "Values are not convertable"},
      {".", false, 0, "Values are not convertable"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // The first character of error tells the two kinds of case apart: "" means the text must be
    // read.
    if (*c.error) {
      EXPECT_EQ(Raised([&] { xbind::SchemaDouble value(Wide(c.text)); }), c.error);
      continue;
    }
    // Surrounding whitespace is trimmed, for example " 2.5 " gives 2.5. An empty value is never
    // null and writes "".
    xbind::SchemaDouble value(Wide(c.text));
    EXPECT_EQ(value.IsEmpty(), c.empty);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.AsDouble(), c.value);
    EXPECT_EQ(value.ToString().empty(), c.empty);
  }
}

TEST_F(SchemaValues, DoubleTextForm) {
  // The default form writes -1e32 as "*". Other values either stay in plain decimal or use an
  // exponent form with 14 fraction digits and a three-digit exponent. 123456789012345 and 1e-9
  // stay plain, but 1e15 and 1e-10 switch, and 2/3 is rounded to 15 significant digits.
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-123.25, "-123.25"},
      {0.1, "0.1"},
      {0.0, "0"},
      {-1e32, "*"},
      {1e15, "1.00000000000000e+015"},
      {123456789012345.0, "123456789012345"},
      {1e-9, "0.000000001"},
      {1e-10, "1.00000000000000e-010"},
      {2.0 / 3.0, "0.666666666666667"},
      {-2.5e-5, "-0.000025"},
      {1234.5, "1234.5"},
      {1e100, "1.00000000000000e+100"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Narrow(xbind::SchemaDouble(c.value).ToString()), c.text);
  }
  // The dummy's text does not read back.
  EXPECT_EQ(Raised([] { xbind::SchemaDouble(xbind::SchemaDouble(-1e32).ToString()); }),
            "Values are not convertable");
}

// The exact form writes the fewest digits that read back as the same
// double, the dummy as the number it is; values without digits are
// refused.
TEST_F(SchemaValues, ExactDoubleTextForm) {
  // 0.1 + 0.2 needs 17 digits to read back exactly, while 0.9996 needs only 4. 1e-5 stays plain,
  // but 1e-300 uses an exponent.
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {0.9996, "0.9996"},
      {500000.0, "500000"},
      {6378137.000000001, "6378137.000000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.0 / 3.0, "0.6666666666666666"},
      {-1e32, "-1e+32"},
      {1e-5, "0.00001"},
      {1e-300, "1e-300"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {0.0, "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::u16string text = xbind::SchemaDouble::Exact(c.value).ToString();
    EXPECT_EQ(Narrow(text), c.text);
    // The written text must read back as exactly the same double, not merely a close one.
    EXPECT_EQ(xbind::SchemaDouble(text).AsDouble(), c.value);
  }
  EXPECT_EQ(Raised([] { xbind::SchemaDouble::Exact(std::nan("")); }), "Not a finite number");
  EXPECT_EQ(Raised([] { xbind::SchemaDouble::Exact(-HUGE_VAL); }), "Not a finite number");
}

TEST_F(SchemaValues, DoublesIgnoreTheProcessLocale) {
  // A locale whose decimal mark is a comma, compiled into the test's folder.
  std::string folder = Path("locales");
  std::filesystem::create_directories(folder);
  std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
  (void)std::system(command.c_str());
  SetVar("LOCPATH", folder.c_str());
  // The destructor restores the "C" locale and clears LOCPATH even when an ASSERT returns early.
  struct Restore {
    ~Restore() {
      std::setlocale(LC_ALL, "C");
      unsetenv("LOCPATH");
    }
  } restore;
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "localedef made no locale in " << folder;
  // This confirms the comma decimal mark, so that the checks below actually test independence from
  // the locale.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(xbind::SchemaDouble(u"2.5").AsDouble(), 2.5);
  EXPECT_EQ(Raised([] { xbind::SchemaDouble(u"2,5"); }), "Values are not convertable");
  EXPECT_EQ(Narrow(xbind::SchemaDouble(-123.25).ToString()), "-123.25");
  EXPECT_EQ(Narrow(xbind::SchemaDouble(1e15).ToString()), "1.00000000000000e+015");
  EXPECT_EQ(Narrow(xbind::SchemaTime(u"01:02:03.5").ToString()), "01:02:03.5");
}

TEST_F(SchemaValues, NumberViews) {
  xbind::SchemaDouble value(u"-7.75");
  ASSERT_NE(value.NumberView(), nullptr);
  // Conversion to an integer truncates toward zero (-7.75 gives -7). Any nonzero value is true.
  EXPECT_EQ(value.AsInt(), -7);
  EXPECT_EQ(value.AsInt64(), -7);
  EXPECT_EQ(value.AsFloat(), -7.75f);
  EXPECT_TRUE(value.ToBool());
  EXPECT_FALSE(xbind::SchemaDouble(0.0).ToBool());
  xbind::SchemaDouble huge(1e300);
  // Values out of range clamp to the largest integer of each width.
  EXPECT_EQ(huge.AsInt(), INT32_MAX);
  EXPECT_EQ(huge.AsInt64(), INT64_MAX);
  xbind::SchemaDouble empty;
  EXPECT_EQ(empty.AsInt(), 0);
  EXPECT_EQ(empty.AsDouble(), 0.0);
  EXPECT_EQ(empty.CalendarView(), nullptr);
}

TEST_F(SchemaValues, DatesTimesAndZones) {
  struct Case {
    // An empty written field means the text must be refused with "Format error".
    const char *kind;  // d date, t time, x date-time
    const char *text;
    const char *written;  // "" when the text is refused
  } cases[] = {
      {"d", "2008-02-29", "2008-02-29"},
      {"d", " 2008-02-29 ", "2008-02-29"},
      {"d", "2007-02-29", ""},
      {"d", "1900-02-29", ""},
      {"d", "2000-02-29", "2000-02-29"},
      {"d", "2008-13-01", ""},
      {"d", "2008-04-31", ""},
      {"d", "08-02-01", ""},
      {"d", "02008-02-01", ""},
      {"d", "12008-02-01", "12008-02-01"},
      {"d", "-0044-03-15", "-0044-03-15"},
      {"d", "2008-02-01+00:00", "2008-02-01Z"},
      {"d", "2008-02-01-00:00", "2008-02-01Z"},
      {"d", "2008-02-01+05:30", "2008-02-01+05:30"},
      {"d", "2008-02-01-11:00", "2008-02-01-11:00"},
      {"d", "2008-02-01+15:00", ""},
      {"d", "2008-02-01Z ", "2008-02-01Z"},
      {"d", "2008-02-01T", ""},
      {"d", "2008-2-01", ""},
      {"t", "12:30:05.25", "12:30:05.25"},
      {"t", "12:30:05", "12:30:05"},
      {"t", "12:30:05.000", "12:30:05"},
      {"t", "24:00:00", "24:00:00"},
      {"t", "24:00:01", ""},
      {"t", "23:60:00", ""},
      {"t", "23:59:60", ""},
      {"t", "23:59:59.", ""},
      {"t", "01:02:03.123456789", "01:02:03.123457"},
      {"t", "01:02:03Z", "01:02:03Z"},
      {"x", "2008-02-29T12:30:05.5-03:00", "2008-02-29T12:30:05.5-03:00"},
      {"x", "2008-02-29 12:30:05", ""},
      {"x", "2008-02-29", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::u16string text = Wide(c.text);
    std::string written, error;
    try {
      if (*c.kind == 'd') written = Narrow(xbind::SchemaDate(text).ToString());
      if (*c.kind == 't') written = Narrow(xbind::SchemaTime(text).ToString());
      if (*c.kind == 'x') written = Narrow(xbind::SchemaDateTime(text).ToString());
    } catch (const Error &e) {
      error = Narrow(e.Message());
    }
    EXPECT_EQ(written, c.written);
    // Both written and error are compared, so a refusal with the wrong message fails just as a
    // wrong text does.
    EXPECT_EQ(error, *c.written ? "" : "Format error");
  }
}

TEST_F(SchemaValues, CalendarFieldsAndConstructors) {
  xbind::SchemaTime time(12, 30, 5.25);
  EXPECT_EQ(Narrow(time.ToString()), "12:30:05.25");
  EXPECT_EQ(Narrow(xbind::SchemaTime(12, 30, 5).ToString()), "12:30:05");
  xbind::SchemaDate date(2008, 2, 29);
  EXPECT_EQ(date.Year(), 2008);
  EXPECT_EQ(date.Month(), 2);
  EXPECT_EQ(date.Day(), 29);
  EXPECT_EQ(Raised([] { xbind::SchemaDate(2007, 2, 29); }), "Format error");
  EXPECT_EQ(Raised([] { xbind::SchemaTime(25, 0, 0); }), "Format error");
  // An offset of -90 minutes is written as "-01:30".
  date.SetZone(xbind::ZoneMode::kOffset, -90);
  EXPECT_EQ(Narrow(date.ToString()), "2008-02-29-01:30");
  xbind::SchemaDateTime moment(u"2001-01-02T03:04:05+01:00");
  EXPECT_EQ(moment.Hour(), 3);
  EXPECT_EQ(moment.Second(), 5.0);
  EXPECT_EQ(moment.Zone(), xbind::ZoneMode::kOffset);
  EXPECT_EQ(moment.OffsetMinutes(), 60);
}

TEST_F(SchemaValues, EmptyDateGivesTodayThroughItsViews) {
  // Today read before and after, so that a midnight between them is seen.
  port::LocalTime before{}, after{};
  ASSERT_TRUE(port::ToLocalTime(port::NowSeconds(), &before));
  xbind::SchemaDate empty(u"");
  int32_t year = empty.Year(), month = empty.Month(), day = empty.Day();
  ASSERT_TRUE(port::ToLocalTime(port::NowSeconds(), &after));
  // The empty date stays empty and writes "", yet its Year, Month and Day give today's date.
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.ToString(), u"");
  bool isBefore = year == before.year && month == before.month && day == before.day;
  bool isAfter = year == after.year && month == after.month && day == after.day;
  EXPECT_TRUE(isBefore || isAfter) << year << "-" << month << "-" << day;
}

TEST_F(SchemaValues, Booleans) {
  struct Case {
    const char *text;
    bool empty, value;
  } cases[] = {{"true", false, true}, {" 1 ", false, true}, {"TRUE", false, false}, {"0", false, false},
               {"false", false, false}, {"yes", false, false}, {"", true, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    xbind::SchemaBoolean value(Wide(c.text));
    EXPECT_EQ(value.IsEmpty(), c.empty);
    EXPECT_EQ(value.ToBool(), c.value);
    EXPECT_EQ(Narrow(value.ToString()), c.empty ? "" : c.value ? "true" : "false");
  }
}

TEST_F(SchemaValues, StringsAndWhiteSpace) {
  // A token trims the ends and collapses each whitespace run into one space. A normalized string
  // replaces each tab, CR and LF with its own space without collapsing, so \r\n becomes two
  // spaces.
  EXPECT_EQ(xbind::SchemaString(u" a\tb ").Text(), u" a\tb ");
  EXPECT_EQ(xbind::SchemaToken(u"  a \t\n b  ").Text(), u"a b");
  EXPECT_EQ(xbind::SchemaNormalizedString(u"a\tb\r\nc").Text(), u"a b  c");
  struct Case {
    const char16_t *text;
    bool truth;
  } cases[] = {{u"", false}, {u"0", false}, {u"false", false}, {u"x", true}, {u"False", true}, {u" 0", true}};
  for (const Case &c : cases) EXPECT_EQ(xbind::SchemaString(c.text).ToBool(), c.truth) << Narrow(c.text);
  // Token and normalized string report a value from every assignment.
  xbind::SchemaToken token;
  EXPECT_TRUE(token.AssignText(u"   "));
  EXPECT_TRUE(token.IsEmpty());
  xbind::SchemaString plain;
  // For SchemaString, the result follows whether the assigned text is empty.
  EXPECT_FALSE(plain.AssignText(u""));
  EXPECT_TRUE(plain.AssignText(u"x"));
}

TEST_F(SchemaValues, FlagsClearAndCopies) {
  xbind::SchemaDouble number(2.5);
  // A null value reports no value and writes "". The null flag carries over to a copy.
  number.SetNull();
  EXPECT_FALSE(number.HasValue());
  EXPECT_EQ(number.ToString(), u"");
  xbind::SchemaDouble copy = number;
  EXPECT_TRUE(copy.IsNull());
  // Text assignment never sets or clears null.
  EXPECT_FALSE(copy.AssignText(u"3"));
  EXPECT_TRUE(copy.IsNull());
  copy.Clear();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_FALSE(copy.IsNull());

  // Assignment from another value: through its number view or its text.
  xbind::SchemaDouble target;
  // A string source goes through its text, so " 4.5 " is trimmed and read, and "x" raises the
  // conversion error.
  target.AssignValue(xbind::SchemaString(u" 4.5 "));
  EXPECT_EQ(target.AsDouble(), 4.5);
  EXPECT_EQ(Raised([&] { target.AssignValue(xbind::SchemaString(u"x")); }), "Values are not convertable");
  xbind::SchemaString text;
  // A double writes its text form into a string, 1.0 as "1". An empty double leaves the string
  // empty.
  text.AssignValue(xbind::SchemaDouble(1.0));
  EXPECT_EQ(text.Text(), u"1");
  text.AssignValue(xbind::SchemaDouble());
  EXPECT_TRUE(text.IsEmpty());
  xbind::SchemaDate date;
  // From a date-time, the date keeps the day and the Z zone and drops the time.
  date.AssignValue(xbind::SchemaDateTime(u"2001-01-02T03:04:05Z"));
  EXPECT_EQ(date.ToString(), u"2001-01-02Z");
  xbind::SchemaBoolean truth;
  truth.AssignValue(xbind::SchemaDouble(2.0));
  EXPECT_TRUE(truth.ToBool());
}

}  // namespace
