// XML binding run time: the value types that simple members carry.
//
// Every value has two flags besides its value: empty (holds nothing: after
// default construction, construction from an empty text, and clearing) and
// null (stands for an absent value; only SetNull and copies of a null value
// set it).  Texts are UTF-16.  Parsing never depends on the process locale.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "schemas/xbind_error.h"

namespace xbind {

class SchemaTypeNumber;
class SchemaTypeCalendar;

// The common part of every value type, with its virtual operations in a
// fixed order.
class SchemaType {
 public:
  SchemaType() = default;
  SchemaType(const SchemaType &) = default;
  SchemaType &operator=(const SchemaType &) = default;
  virtual ~SchemaType() = default;

  // Truth value: a number not zero, a boolean's value, a string holding a
  // text other than "", "0" and "false".
  virtual bool ToBool() const = 0;
  // Text form; empty when the value holds no value.
  virtual std::u16string ToString() const = 0;
  // Empty set, null cleared, value reset.
  virtual void Clear();
  // Parses the text; whether the value now holds a value.
  virtual bool AssignText(std::u16string_view text) = 0;
  // Copies the flags and, when the source holds a value, its value.
  virtual void AssignValue(const SchemaType &other) = 0;
  virtual const SchemaTypeNumber *NumberView() const { return nullptr; }
  virtual const SchemaTypeCalendar *CalendarView() const { return nullptr; }

  bool IsEmpty() const { return empty_; }
  bool IsNull() const { return null_; }
  bool HasValue() const { return !empty_ && !null_; }
  void SetNull() { null_ = true; }

 protected:
  bool empty_ = true;
  bool null_ = false;
};

// White-space modes of the whiteSpace facet.
std::u16string WhiteSpaceReplace(std::u16string_view text);
std::u16string WhiteSpaceCollapse(std::u16string_view text);

// ------------------------------------------------------------------ strings
class SchemaString : public SchemaType {
 public:
  SchemaString() = default;
  SchemaString(const char16_t *text) : SchemaString(std::u16string_view(text)) {}
  SchemaString(const std::u16string &text) : SchemaString(std::u16string_view(text)) {}
  explicit SchemaString(std::u16string_view text) { SchemaString::AssignText(text); }

  bool ToBool() const override;
  std::u16string ToString() const override;
  void Clear() override;
  bool AssignText(std::u16string_view text) override;
  void AssignValue(const SchemaType &other) override;

  const std::u16string &Text() const { return text_; }

 protected:
  std::u16string text_;
};

// A string whose text is collapsed when it is set.
class SchemaToken : public SchemaString {
 public:
  SchemaToken() = default;
  SchemaToken(const char16_t *text) : SchemaToken(std::u16string_view(text)) {}
  SchemaToken(const std::u16string &text) : SchemaToken(std::u16string_view(text)) {}
  explicit SchemaToken(std::u16string_view text) { SchemaToken::AssignText(text); }
  bool AssignText(std::u16string_view text) override;
};

// A string whose tabs, line feeds and carriage returns become spaces.
class SchemaNormalizedString : public SchemaString {
 public:
  SchemaNormalizedString() = default;
  SchemaNormalizedString(const char16_t *text)
      : SchemaNormalizedString(std::u16string_view(text)) {}
  SchemaNormalizedString(const std::u16string &text)
      : SchemaNormalizedString(std::u16string_view(text)) {}
  explicit SchemaNormalizedString(std::u16string_view text) {
    SchemaNormalizedString::AssignText(text);
  }
  bool AssignText(std::u16string_view text) override;
};

// Whether text is one of names (same UTF-16 units, no trimming).
bool IsListed(std::u16string_view text, std::span<const std::u16string_view> names);
// "Validation error" when value holds a text that is not one of names;
// an empty or null value is not tested.
void ValidateListed(const SchemaString &value, std::span<const std::u16string_view> names);

// ------------------------------------------------------------------ numbers
// The number part of a value: the value in the usual widths, 0 when the
// value holds none.  Conversions to integers are held within the range.
class SchemaTypeNumber {
 public:
  virtual ~SchemaTypeNumber() = default;
  int32_t AsInt() const;
  int64_t AsInt64() const;
  float AsFloat() const;
  double AsDouble() const { return holds_ ? number_ : 0.0; }

 protected:
  double number_ = 0.0;
  bool holds_ = false;
};

// Parses a number from text the way the double value type does (collapsed
// text; sign, digits, point, fraction, exponent; no range error); false
// when the text is no number.  An empty text is no number here.
bool ParseSchemaDouble(std::u16string_view text, double *value);
// The number text form: the platform's significant-digits form with 15
// digits ("*" for the dummy -1e32).
std::u16string FormatSchemaDouble(double value);
// The shortest text that reads back as the same double, fixed-point while
// that takes at most 24 characters ("0.9996", "6378137",
// "0.30000000000000004"), else with an exponent ("-1e+32"); for a finite
// value.
std::u16string FormatExactDouble(double value);

// A double value (kind 10).
class SchemaDouble : public SchemaType, public SchemaTypeNumber {
 public:
  SchemaDouble() = default;
  SchemaDouble(double value);
  SchemaDouble(const char16_t *text) : SchemaDouble(std::u16string_view(text)) {}
  SchemaDouble(const std::u16string &text) : SchemaDouble(std::u16string_view(text)) {}
  explicit SchemaDouble(std::u16string_view text) { SchemaDouble::AssignText(text); }

  // A value whose text is FormatExactDouble's, for forms that must read
  // back as the same number (the dummy included); XmlException "Not a
  // finite number" for an infinity or NaN, which have no such text.
  static SchemaDouble Exact(double value);

  bool ToBool() const override;
  std::u16string ToString() const override;
  void Clear() override;
  bool AssignText(std::u16string_view text) override;
  void AssignValue(const SchemaType &other) override;
  const SchemaTypeNumber *NumberView() const override { return this; }

  operator double() const { return AsDouble(); }

 private:
  bool exact_ = false;
};

// The decimal text form: fixed-point with as many decimals as a double
// carries for the magnitude (15 for zero), trailing zeros and a trailing
// point dropped, at most 47 characters; empty for a non-finite value.
std::u16string FormatSchemaDecimal(double value);

// A decimal value (kind 11): a double written in the decimal text form.  A
// non-finite number has no decimal form, so such a value is null: an
// accessor given it writes nothing.
class SchemaDecimal : public SchemaDouble {
 public:
  SchemaDecimal() = default;
  SchemaDecimal(double value);
  SchemaDecimal(const char16_t *text) : SchemaDecimal(std::u16string_view(text)) {}
  SchemaDecimal(const std::u16string &text) : SchemaDecimal(std::u16string_view(text)) {}
  explicit SchemaDecimal(std::u16string_view text) { SchemaDouble::AssignText(text); }

  std::u16string ToString() const override;
};

// ------------------------------------------------------------------ booleans
class SchemaBoolean : public SchemaType {
 public:
  SchemaBoolean() = default;
  SchemaBoolean(bool value) : value_(value) { empty_ = false; }
  SchemaBoolean(const char16_t *text) : SchemaBoolean(std::u16string_view(text)) {}
  SchemaBoolean(const std::u16string &text) : SchemaBoolean(std::u16string_view(text)) {}
  explicit SchemaBoolean(std::u16string_view text) { SchemaBoolean::AssignText(text); }

  bool ToBool() const override { return HasValue() && value_; }
  std::u16string ToString() const override;
  void Clear() override;
  bool AssignText(std::u16string_view text) override;
  void AssignValue(const SchemaType &other) override;

  operator bool() const { return ToBool(); }

 private:
  bool value_ = false;
};

// ------------------------------------------------------------------ calendar
enum class CalendarKind { kDate, kTime, kDateTime };
enum class ZoneMode { kNone, kUniversal, kOffset };

// The calendar part of a value.  A date that holds no value gives today's
// local year, month and day through its views.
class SchemaTypeCalendar {
 public:
  virtual ~SchemaTypeCalendar() = default;
  int32_t Year() const;
  int32_t Month() const;
  int32_t Day() const;
  int32_t Hour() const { return holds_ ? hour_ : 0; }
  int32_t Minute() const { return holds_ ? minute_ : 0; }
  double Second() const { return holds_ ? second_ : 0.0; }
  ZoneMode Zone() const { return zone_; }
  int32_t OffsetMinutes() const { return offset_; }

 protected:
  int32_t year_ = 0, month_ = 1, day_ = 1, hour_ = 0, minute_ = 0;
  double second_ = 0.0;
  ZoneMode zone_ = ZoneMode::kNone;
  int32_t offset_ = 0;
  bool holds_ = false;
  bool date_part_ = true;  // false for a time value: no date views
};

template <CalendarKind Kind>
class SchemaCalendar : public SchemaType, public SchemaTypeCalendar {
 public:
  SchemaCalendar() { date_part_ = Kind != CalendarKind::kTime; }
  SchemaCalendar(const char16_t *text) : SchemaCalendar(std::u16string_view(text)) {}
  SchemaCalendar(const std::u16string &text) : SchemaCalendar(std::u16string_view(text)) {}
  explicit SchemaCalendar(std::u16string_view text) : SchemaCalendar() {
    SchemaCalendar::AssignText(text);
  }
  // A date (or the date part of a date-time) from its fields; throws
  // "Format error" when the day does not exist.
  SchemaCalendar(int32_t year, int32_t month, int32_t day)
    requires(Kind != CalendarKind::kTime);
  // A time (or a date-time at midnight of 0001-01-01) from its fields;
  // throws "Format error" outside 00:00:00 to 24:00:00.
  SchemaCalendar(int32_t hour, int32_t minute, double second)
    requires(Kind == CalendarKind::kTime);
  void SetZone(ZoneMode zone, int32_t offsetMinutes = 0);

  bool ToBool() const override { return HasValue(); }
  std::u16string ToString() const override;
  void Clear() override;
  bool AssignText(std::u16string_view text) override;
  void AssignValue(const SchemaType &other) override;
  const SchemaTypeCalendar *CalendarView() const override { return this; }
};

using SchemaDate = SchemaCalendar<CalendarKind::kDate>;
using SchemaTime = SchemaCalendar<CalendarKind::kTime>;
using SchemaDateTime = SchemaCalendar<CalendarKind::kDateTime>;

extern template class SchemaCalendar<CalendarKind::kDate>;
extern template class SchemaCalendar<CalendarKind::kTime>;
extern template class SchemaCalendar<CalendarKind::kDateTime>;

}  // namespace xbind
