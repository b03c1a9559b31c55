// XML binding run time: the failures it raises.
//
// Errors of the binding travel as exceptions of their own classes, not of
// std::exception: the users of the bindings catch exactly these and turn
// them into error records.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace xbind {

// A value cannot be made from its text ("Values are not convertable",
// "Format error"), or a binding operation failed; code 0 throughout.
class Error {
 public:
  explicit Error(std::u16string message, int32_t code = 0)
      : message_(std::move(message)), code_(code) {}
  virtual ~Error() = default;
  const std::u16string &Message() const { return message_; }
  // The message as UTF-8, for error records and logs.
  std::string Utf8Message() const;
  int32_t Code() const { return code_; }

 private:
  std::u16string message_;
  int32_t code_;
};

// A node or document operation failed: "Index out of range", "Not found",
// "Index must be zero", "Validation error", "Call SetRootElementName first",
// "Failed to load <file>: <reason>", "Invalid XML character", "Not a finite
// number".
class XmlException : public Error {
 public:
  using Error::Error;
};

// A wrapper without node or document was used, or the document layer
// failed; code is the failure number (kPointerError for a missing node).
struct DomError {
  int32_t code;
};
constexpr int32_t kPointerError = static_cast<int32_t>(0x80004003u);

// Messages of the run time.
inline constexpr std::u16string_view kNotConvertable = u"Values are not convertable";
inline constexpr std::u16string_view kFormatError = u"Format error";
inline constexpr std::u16string_view kValidationError = u"Validation error";
inline constexpr std::u16string_view kIndexOutOfRange = u"Index out of range";
inline constexpr std::u16string_view kNotFound = u"Not found";
inline constexpr std::u16string_view kIndexMustBeZero = u"Index must be zero";
inline constexpr std::u16string_view kNoRootName = u"Call SetRootElementName first";
inline constexpr std::u16string_view kInvalidCharacter = u"Invalid XML character";
inline constexpr std::u16string_view kNotFinite = u"Not a finite number";

}  // namespace xbind
