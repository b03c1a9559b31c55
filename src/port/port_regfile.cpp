#include "port/port_regfile.h"

#include <cstring>
#include <iterator>

#include "port/port_registry.h"
#include "port/port_bytes.h"
#include "port/port_utf16.h"

namespace port::regfile {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// The writer's promise (first comment) and the last line that keeps it: a
// file holding the promise but not the end was cut short.
constexpr std::string_view kEndPromise = "; A whole file ends with the line \"; end\".";
constexpr std::string_view kEndLine = "; end";

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

size_t Utf16Units(std::string_view utf8, bool *ok) {
  std::u16string wide;
  *ok = Utf8ToUtf16(utf8, &wide);
  return wide.size();
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 1 to 8 hex digits.
bool ParseHex32(std::string_view s, uint32_t *value) {
  if (s.empty() || s.size() > 8) return false;
  uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && FoldName(s.substr(0, prefix.size())) == prefix;
}

// A quoted text starting at s[0] == '"', with \\ and \" as the only escapes.
// Consumes through the closing quote.
bool ParseQuoted(std::string_view *s, std::string *out) {
  out->clear();
  size_t i = 1;
  while (i < s->size()) {
    char c = (*s)[i];
    if (c == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s->size()) return false;
      char e = (*s)[i + 1];
      if (e != '\\' && e != '"') return false;
      out->push_back(e);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

bool ParseHexBytes(std::string_view s, std::vector<uint8_t> *out) {
  out->clear();
  s = Trim(s);
  if (s.empty()) return true;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string_view token =
        Trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    bool last = comma == std::string_view::npos;
    if (token.empty()) {
      // Only a trailing comma may leave an empty token.
      if (!last) return false;
      break;
    }
    if (token.size() > 2) return false;
    uint32_t v;
    if (!ParseHex32(token, &v)) return false;
    if (out->size() >= kRegMaxValueBytes) return false;
    out->push_back(static_cast<uint8_t>(v));
    if (last) break;
    start = comma + 1;
  }
  return true;
}

// Splits a section's path; false when a name is not acceptable or the root
// does not match.
bool SplitSectionPath(std::string_view text, std::string_view rootName,
                      std::vector<std::string_view> *names) {
  names->clear();
  size_t pos = 0;
  bool first = true;
  while (pos <= text.size()) {
    size_t sep = text.find('\\', pos);
    std::string_view part =
        text.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
    if (first) {
      if (FoldName(Trim(part)) != FoldName(rootName)) return false;
      first = false;
    } else if (!part.empty()) {
      if (!ValidKeyName(part)) return false;
      names->push_back(part);
      if (names->size() > kRegMaxDepth) return false;
    }
    if (sep == std::string_view::npos) break;
    pos = sep + 1;
  }
  return !first;
}

// The text as UTF-8; *whole is false when a UTF-16 file ends in half a unit
// or holds a unit that is no character.
std::string DecodeText(std::string_view bytes, bool *whole) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF &&
      static_cast<uint8_t>(bytes[1]) == 0xFE) {
    *whole = bytes.size() % 2 == 0;
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    std::string text;
    if (!Utf16ToUtf8(wide, &text)) *whole = false;  // a lone surrogate
    return text;
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return std::string(bytes);
}

class Parser {
public:
  Parser(std::string_view rootName, Key *root) : rootName_(rootName), root_(root) {}

  void Line(std::string_view line) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return;
    if (!sawHeader_ && (t == kHeader || t == kHeader4)) {
      sawHeader_ = true;
      return;
    }
    sawHeader_ = true;
    if (t.front() == '[') {
      Section(t);
      return;
    }
    if (t.front() == '"' || t.front() == '@') {
      if (!ValueLine(t)) ++skipped_;
      return;
    }
    ++skipped_;
  }

  size_t skipped() const { return skipped_; }
  void Skip() { ++skipped_; }

private:
  void Section(std::string_view t) {
    current_ = nullptr;
    size_t close = t.rfind(']');
    if (close == std::string_view::npos || close == 0) {
      ++skipped_;
      return;
    }
    std::string_view inner = t.substr(1, close - 1);
    bool remove = !inner.empty() && inner.front() == '-';
    if (remove) inner.remove_prefix(1);
    std::vector<std::string_view> names;
    if (!SplitSectionPath(inner, rootName_, &names)) {
      ++skipped_;
      return;
    }
    if (remove) {
      if (names.empty()) return;  // the root itself is never removed
      Key *parent = root_;
      for (size_t i = 0; i + 1 < names.size() && parent; ++i) parent = parent->FindSubkey(names[i]);
      if (parent) parent->RemoveSubkey(names.back());
      return;
    }
    Key *key = root_;
    for (std::string_view name : names) key = key->AddSubkey(name);
    current_ = key;
  }

  bool ValueLine(std::string_view t) {
    if (!current_) return false;
    std::string name;
    if (t.front() == '@') {
      t.remove_prefix(1);
    } else if (!ParseQuoted(&t, &name) || !ValidValueName(name)) {
      return false;
    }
    t = TrimLeft(t);
    if (t.empty() || t.front() != '=') return false;
    t = Trim(t.substr(1));
    if (t.empty()) return false;
    if (t.front() == '"') {
      std::string text;
      if (!ParseQuoted(&t, &text) || !Trim(t).empty()) return false;
      std::u16string wide;
      if (!Utf8ToUtf16(text, &wide)) return false;
      if (wide.size() >= kRegMaxValueBytes / 2) return false;
      current_->SetValue(name, kRegSz, Utf16LeBytes(wide));
      return true;
    }
    if (t == "-") {
      current_->RemoveValue(name);
      return true;
    }
    if (StartsWithFolded(t, "DWORD:")) {
      uint32_t v;
      if (!ParseHex32(Trim(t.substr(6)), &v)) return false;
      std::vector<uint8_t> data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                   static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
      current_->SetValue(name, kRegDword, std::move(data));
      return true;
    }
    if (!StartsWithFolded(t, "HEX")) return false;
    t.remove_prefix(3);
    uint32_t type = kRegBinary;
    if (!t.empty() && t.front() == '(') {
      size_t close = t.find(')');
      if (close == std::string_view::npos || !ParseHex32(t.substr(1, close - 1), &type)) return false;
      t.remove_prefix(close + 1);
    }
    if (t.empty() || t.front() != ':') return false;
    std::vector<uint8_t> data;
    if (!ParseHexBytes(t.substr(1), &data)) return false;
    current_->SetValue(name, type, std::move(data));
    return true;
  }

  std::string_view rootName_;
  Key *root_;
  Key *current_ = nullptr;
  bool sawHeader_ = false;
  size_t skipped_ = 0;
};

void AppendEscaped(std::string *out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
}

// REG_SZ data that the quoted form gives back byte for byte: UTF-16LE with
// exactly one terminator at the end, no other NUL, no line break, no
// unpaired surrogate.
bool QuotedForm(const std::vector<uint8_t> &data, std::string *utf8) {
  if (data.size() < 2 || data.size() % 2 != 0) return false;
  std::u16string wide;
  for (size_t i = 0; i + 2 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0 || c == u'\r' || c == u'\n') return false;
    wide.push_back(c);
  }
  if (data[data.size() - 2] != 0 || data[data.size() - 1] != 0) return false;
  return Utf16ToUtf8(wide, utf8);
}

void AppendHex(std::string *out, size_t lineStart, const std::vector<uint8_t> &data) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    size_t pieceSize = (i + 1 < data.size()) ? 3 : 2;
    // Wrap the way regedit does: no line grows past 80 columns.
    if (i > 0 && out->size() - lineStart + pieceSize > 77) {
      out->append("\\\r\n  ");
      lineStart = out->size() - 2;
    }
    out->push_back(kDigits[data[i] >> 4]);
    out->push_back(kDigits[data[i] & 15]);
    if (i + 1 < data.size()) out->push_back(',');
  }
}

void AppendValue(std::string *out, const Value &v) {
  size_t lineStart = out->size();
  if (v.name.empty()) {
    out->push_back('@');
  } else {
    out->push_back('"');
    AppendEscaped(out, v.name);
    out->push_back('"');
  }
  out->push_back('=');
  std::string text;
  char prefix[32];
  if (v.type == kRegSz && QuotedForm(v.data, &text)) {
    out->push_back('"');
    AppendEscaped(out, text);
    out->push_back('"');
  } else if (v.type == kRegDword && v.data.size() == 4) {
    uint32_t n = Le32(v.data.data());
    static const char kDigits[] = "0123456789abcdef";
    std::memcpy(prefix, "dword:", 6);
    for (int i = 0; i < 8; ++i) prefix[6 + i] = kDigits[(n >> (28 - 4 * i)) & 15];
    out->append(prefix, 14);
  } else {
    if (v.type == kRegBinary) {
      out->append("hex:");
    } else {
      static const char kDigits[] = "0123456789abcdef";
      std::string t;
      uint32_t n = v.type;
      do {
        t.insert(t.begin(), kDigits[n & 15]);
        n >>= 4;
      } while (n);
      out->append("hex(").append(t).append("):");
    }
    AppendHex(out, lineStart, v.data);
  }
  out->append("\r\n");
}

void AppendKey(std::string *out, const Key &key, const std::string &path) {
  out->append("[").append(path).append("]\r\n");
  for (const Value &v : key.values()) AppendValue(out, v);
  out->append("\r\n");
  for (const auto &[folded, sub] : key.subkeys) AppendKey(out, *sub, path + "\\" + sub->name);
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char &c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return folded;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || name.find('\\') != std::string_view::npos || HasLineBreakOrNul(name)) return false;
  bool ok;
  size_t units = Utf16Units(name, &ok);
  return ok && units <= kRegMaxKeyNameUnits;
}

bool ValidValueName(std::string_view name) {
  if (HasLineBreakOrNul(name)) return false;
  bool ok;
  size_t units = Utf16Units(name, &ok);
  return ok && units <= kRegMaxValueNameUnits;
}

Key *Key::FindSubkey(std::string_view name) const {
  auto it = subkeys.find(FoldName(name));
  return it == subkeys.end() ? nullptr : it->second.get();
}

Key *Key::AddSubkey(std::string_view name) {
  auto [it, inserted] = subkeys.try_emplace(FoldName(name));
  if (inserted) {
    it->second = std::make_unique<Key>();
    it->second->name = std::string(name);
  }
  return it->second.get();
}

bool Key::RemoveSubkey(std::string_view name) { return subkeys.erase(FoldName(name)) != 0; }

Value *Key::FindValue(std::string_view name) {
  auto it = valueIndex_.find(FoldName(name));
  return it == valueIndex_.end() ? nullptr : &*it->second;
}

void Key::SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data) {
  if (Value *v = FindValue(name)) {
    v->type = type;
    v->data = std::move(data);
    return;
  }
  values_.push_back(Value{std::string(name), type, std::move(data)});
  valueIndex_.emplace(FoldName(name), std::prev(values_.end()));
}

bool Key::RemoveValue(std::string_view name) {
  auto it = valueIndex_.find(FoldName(name));
  if (it == valueIndex_.end()) return false;
  values_.erase(it->second);
  valueIndex_.erase(it);
  return true;
}

size_t ParseRegFile(std::string_view bytes, std::string_view rootName, Key *root) {
  bool wholeText = true;
  const std::string text = DecodeText(bytes, &wholeText);
  Parser parser(rootName, root);
  std::string logical;
  size_t pos = 0;
  bool promised = false, sawComment = false;
  std::string_view lastLine;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::string_view t = Trim(line); !t.empty()) {
      lastLine = t;
      if (!sawComment && t.front() == ';') {
        sawComment = true;
        // A promise cut short is still a promise.
        promised = kEndPromise.starts_with(t);
      }
    }
    // A hex value line that ends in "\" goes on in the next line (regedit
    // wraps long data this way); the continuation's leading blanks are
    // dropped.
    std::string_view lead = TrimLeft(line);
    if (logical.empty() && !lead.empty() && (lead.front() == '"' || lead.front() == '@')) {
      std::string_view trimmed = Trim(line);
      if (!trimmed.empty() && trimmed.back() == '\\' &&
          FoldName(trimmed).find("=HEX") != std::string::npos) {
        logical.assign(trimmed.substr(0, trimmed.size() - 1));
        continue;
      }
      parser.Line(line);
      continue;
    }
    if (!logical.empty()) {
      std::string_view trimmed = Trim(line);
      bool more = !trimmed.empty() && trimmed.back() == '\\';
      if (more) trimmed.remove_suffix(1);
      if (logical.size() + trimmed.size() > kRegMaxValueBytes * 4) {
        logical.clear();  // far too long to be a value
        parser.Skip();
        continue;
      }
      logical.append(trimmed);
      if (more && pos < text.size()) continue;
      if (more) {
        logical.clear();  // the text ends inside a wrapped value
        parser.Skip();
        continue;
      }
      parser.Line(logical);
      logical.clear();
      continue;
    }
    parser.Line(line);
  }
  if (!logical.empty()) {
    parser.Skip();  // the text ends inside a wrapped value
  }
  size_t unreadable = parser.skipped();
  if (!wholeText || (promised && lastLine != kEndLine)) ++unreadable;
  return unreadable;
}

std::string FormatRegFile(const Key &root, std::string_view rootName) {
  std::string out;
  out.append(kHeader).append("\r\n\r\n").append(kEndPromise).append("\r\n\r\n");
  AppendKey(&out, root, std::string(rootName));
  out.append(kEndLine).append("\r\n");
  return out;
}

}  // namespace port::regfile
