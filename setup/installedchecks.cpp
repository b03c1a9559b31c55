/*
 * Decides whether a component counts as installed, from a registry value or from a file and its
 * version resource. A registry DWORD is compared as an unsigned word against a parsed expected
 * number. Registry strings and file versions are compared either exactly (match) or as four-part
 * versions (version) through CompareVersions. Any exception during a check, VersionTextTooLong
 * included, means not installed, and an unknown comparison or value type also shows an error box.
 */
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "components.h"
#include "setup_fileversion.h"
#include "setup_files.h"
#include "setup_registry.h"
#include "setup_system.h"
#include "setup_text.h"

namespace {

constexpr char16_t kInvalidComparison[] = u"Invalid comparison type, expected match or version.";
constexpr char16_t kInvalidRegistryType[] = u"Invalid registry type";

void ShowError(const std::u16string &text) { CurrentSetupServices().showError(text); }

// The expected value of a REG_DWORD check as a 32-bit word: a decimal
// integer as "%d" reads it (a text without digits is 0), taken modulo 2^32
// so that negative values and values above 2^31 - 1 both reach every word.
// False for a number beyond -2^31 .. 2^32 - 1, which no word can equal.
bool ExpectedDword(const std::u16string &text, uint32_t *value) {
  // Worked through: "-1" gives number -1 and the word 4294967295; "  +42abc" gives 42 because
  // parsing stops at the first non-digit; "4294967296" is out of range and gives false.
  size_t i = 0;
  while (i < text.size() && setup::IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t magnitude = 0;
  constexpr int64_t kLimit = int64_t{std::numeric_limits<uint32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Once the magnitude passes kLimit it stops growing, so a long run of digits cannot overflow
    // int64 and still ends out of range.
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - u'0');
  }
  const int64_t number = negative ? -magnitude : magnitude;
  if (number > int64_t{std::numeric_limits<uint32_t>::max()} ||
      number < int64_t{std::numeric_limits<int32_t>::min()}) {
    return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

// The first four parts of a version text; throws VersionTextTooLong.
std::array<int32_t, 4> VersionParts(const std::u16string &text) {
  const std::u16string version = text.substr(0, text.find(u'\0'));
  if (version.size() > kMaxVersionText) throw VersionTextTooLong{};
  std::array<int32_t, 4> parts{};
  size_t count = 0;
  size_t start = 0;
  while (count < parts.size() && start <= version.size()) {
    size_t end = version.find(u'.', start);
    if (end == std::u16string::npos) end = version.size();
    if (end > start) parts[count++] = setup::DecimalOrZero(std::u16string_view(version).substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool installedcheck_check_registry_value::IsInstalled() const {
  try {
    std::unique_ptr<setup::RegistryKey> key = setup::OpenKey(keyPath);
    if (!key) return false;
    if (valueType == u"REG_DWORD") {
      uint32_t stored = 0;
      if (!setup::ReadDword(*key, valueName, &stored)) return false;
      // The key is closed before the comparison and before any error box.
      key.reset();
      uint32_t expected = 0;
      const bool readable = ExpectedDword(expectedValue, &expected);
      // Both comparisons fail when the expected text is out of range; for version the stored word
      // must be at least the expected one.
      if (comparison == u"match") return readable && stored == expected;
      if (comparison == u"version") return readable && stored >= expected;
      ShowError(kInvalidComparison);
      return false;
    }
    if (valueType == u"REG_SZ") {
      std::u16string stored;
      if (!setup::ReadString(*key, valueName, &stored)) return false;
      key.reset();
      if (comparison == u"match") return expectedValue == stored;
      // The expected value is passed first, so a result of at most 0 means the stored version is
      // at least the expected one.
      if (comparison == u"version") return CompareVersions(expectedValue, stored) <= 0;
      ShowError(kInvalidComparison);
      return false;
    }
    key.reset();
    ShowError(kInvalidRegistryType);
    return false;
  } catch (...) {
    return false;
  }
}

bool installedcheck_check_file::IsInstalled() const {
  try {
    if (!setup::FileExists(filePath)) return false;
    // With no expected version, the file's existence is enough.
    if (expectedVersion.empty()) return true;
    const std::u16string version = GetFileVersionString(filePath);
    if (comparison == u"match") return expectedVersion == version;
    if (comparison == u"version") return CompareVersions(version, expectedVersion) >= 0;
    ShowError(kInvalidComparison);
    return false;
  } catch (...) {
    return false;
  }
}

int32_t CompareVersions(const std::u16string &a, const std::u16string &b) {
  const std::array<int32_t, 4> first = VersionParts(a);
  const std::array<int32_t, 4> second = VersionParts(b);
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i] < second[i]) return -1;
    if (first[i] > second[i]) return 1;
  }
  return 0;
}

std::u16string GetFileVersionString(const std::u16string &filePath) {
  uint32_t high = 0;
  uint32_t low = 0;
  try {
    if (!setup::ReadFileVersion(filePath, &high, &low)) return u"0.0.0.0";
  } catch (...) {
    return u"0.0.0.0";
  }
  const std::string text = std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
                           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
  return setup::Utf8ToUtf16(text);
}
