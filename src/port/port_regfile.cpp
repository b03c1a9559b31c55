#include "port/port_regfile.h"

#include <algorithm>
#include <array>
#include <bit>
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

// Whether a name holds CR, LF or NUL, or (a key name) the separator "\".
bool HasForbiddenByte(std::string_view s, bool keyName) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0' || (keyName && c == '\\')) return true;
  return false;
}

bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<uint8_t>(s[i]) >= 0x80) return false;
  return true;
}

// Eight bytes at a time: whether a word holds a byte of value b, or a byte
// of a quoted text that is not plain (see SkipQuoted).
constexpr uint64_t kEveryByte = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;

uint64_t HasByte(uint64_t word, uint8_t b) {
  const uint64_t x = word ^ (kEveryByte * b);
  return (x - kEveryByte) & ~x & kHighBits;
}

bool AllPlain(const char *bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return ((word & kHighBits) | HasByte(word, '"') | HasByte(word, '\\') | HasByte(word, '\r') |
          HasByte(word, '\n') | HasByte(word, 0)) == 0;
}

// The UTF-16 length of UTF-8 text; *ok is false when it is not UTF-8.  A
// pass over a large file checks millions of names and texts, nearly all
// ASCII: those are counted, the others converted in a buffer kept per
// thread.
size_t Utf16Units(std::string_view utf8, bool *ok) {
  if (IsAscii(utf8)) {
    *ok = true;
    return utf8.size();
  }
  thread_local std::u16string wide;
  *ok = Utf8ToUtf16(utf8, &wide);
  return wide.size();
}

char FoldChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldChar(a[i]) != FoldChar(b[i])) return false;
  return true;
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

// The value of each byte as a hex digit, -1 for the others.
constexpr std::array<int8_t, 256> kHexValues = [] {
  std::array<int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    if (c >= '0' && c <= '9') values[c] = static_cast<int8_t>(c - '0');
    else if (c >= 'a' && c <= 'f') values[c] = static_cast<int8_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') values[c] = static_cast<int8_t>(c - 'A' + 10);
    else values[c] = -1;
  }
  return values;
}();

int HexDigit(char c) { return kHexValues[static_cast<uint8_t>(c)]; }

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
  return s.size() >= prefix.size() && EqualFolded(s.substr(0, prefix.size()), prefix);
}

// A quoted text starting at s[0] == '"', with \\ and \" as the only escapes.
// Consumes through the closing quote.
bool ParseQuoted(std::string_view *s, std::string *out) {
  out->clear();
  const std::string_view text = *s;
  size_t i = 1;
  while (i < text.size()) {
    size_t plain = i;
    while (plain < text.size() && text[plain] != '"' && text[plain] != '\\') ++plain;
    out->append(text.substr(i, plain - i));
    i = plain;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      s->remove_prefix(i + 1);
      return true;
    }
    if (i + 1 >= text.size()) return false;
    const char e = text[i + 1];
    if (e != '\\' && e != '"') return false;
    out->push_back(e);
    i += 2;
  }
  return false;
}

// How a byte ends a run of plain text in a quoted text.
enum QuotedByte : uint8_t {
  kPlainByte = 0,
  kQuoteByte = 1,   // the closing quote
  kEscapeByte = 2,  // the backslash that starts an escape
  kOtherByte = 3,   // not ASCII, or CR, LF or NUL
};
constexpr std::array<uint8_t, 256> kQuotedBytes = [] {
  std::array<uint8_t, 256> kinds{};
  for (int c = 0x80; c < 256; ++c) kinds[c] = kOtherByte;
  kinds['\r'] = kinds['\n'] = kinds[0] = kOtherByte;
  kinds['"'] = kQuoteByte;
  kinds['\\'] = kEscapeByte;
  return kinds;
}();

// Goes over a quoted text as ParseQuoted does, without copying it: *length
// is its length once unescaped, and *plain tells whether all of it is ASCII
// without CR, LF or NUL (its length is then its length in UTF-16 units, and
// as a name it needs no other check).
bool SkipQuoted(std::string_view *s, size_t *length, bool *plain) {
  const std::string_view text = *s;
  const size_t n = text.size();
  size_t i = 1, escapes = 0;
  *plain = true;
  while (true) {
    while (i + 8 <= n && AllPlain(text.data() + i)) i += 8;
    while (i < n && kQuotedBytes[static_cast<uint8_t>(text[i])] == kPlainByte) ++i;
    if (i >= n) return false;
    const uint8_t kind = kQuotedBytes[static_cast<uint8_t>(text[i])];
    if (kind == kQuoteByte) {
      *length = i - 1 - escapes;
      s->remove_prefix(i + 1);
      return true;
    } else if (kind == kEscapeByte) {
      if (i + 1 >= n || (text[i + 1] != '\\' && text[i + 1] != '"')) return false;
      ++escapes;
      i += 2;
    } else {
      *plain = false;
      ++i;
    }
  }
}

// Bytes as "hh,hh,...": one or two hex digits each, blanks around them, a
// comma after the last one allowed.  Without out, the bytes are only
// checked and counted.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t> *out) {
  if (out) out->clear();
  s = Trim(s);
  const size_t n = s.size();
  size_t i = 0, count = 0;
  auto skipBlanks = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  while (i < n) {
    // The form the registry writes, two digits and a comma, goes first.
    if (i + 2 < n && s[i + 2] == ',') {
      const int high = HexDigit(s[i]), low = HexDigit(s[i + 1]);
      if ((high | low) >= 0) {
        if (count >= kRegMaxValueBytes) return false;
        if (out) out->push_back(static_cast<uint8_t>(high << 4 | low));
        ++count;
        i += 3;
        continue;
      }
    }
    skipBlanks();
    if (i == n) break;  // after a last comma
    const int high = HexDigit(s[i]);
    if (high < 0) return false;  // no digit, or nothing before a comma
    uint32_t v = static_cast<uint32_t>(high);
    if (++i < n) {
      if (const int low = HexDigit(s[i]); low >= 0) {
        v = v << 4 | static_cast<uint32_t>(low);
        ++i;
      }
    }
    skipBlanks();
    if (i < n && s[i] != ',') return false;  // a third digit, or anything else
    if (count >= kRegMaxValueBytes) return false;
    if (out) out->push_back(static_cast<uint8_t>(v));
    ++count;
    ++i;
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
    // Names are short: one pass finds the separator and whether the name
    // is plain ASCII, which needs no other check than its length.
    size_t sep = pos;
    bool plain = true;
    for (; sep < text.size(); ++sep) {
      const uint8_t kind = kQuotedBytes[static_cast<uint8_t>(text[sep])];
      if (kind == kEscapeByte) break;
      if (kind == kOtherByte) plain = false;
    }
    std::string_view part = text.substr(pos, sep - pos);
    if (first) {
      if (!EqualFolded(Trim(part), rootName)) return false;
      first = false;
    } else if (!part.empty()) {
      if (plain ? part.size() > kRegMaxKeyNameUnits : !ValidKeyName(part)) return false;
      names->push_back(part);
      if (names->size() > kRegMaxDepth) return false;
    }
    if (sep == text.size()) break;
    pos = sep + 1;
  }
  return !first;
}

bool IsUtf16(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The text of a UTF-16LE file (after its byte-order mark) as UTF-8; *whole
// is false when the file ends in half a unit or holds a unit that is no
// character.
std::string DecodeUtf16(std::string_view bytes, bool *whole) {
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

// A trimmed section line: "[path]" adds the key, "[-path]" removes it.
// False when the line is not a section of rootName with acceptable names.
bool ParseSectionLine(std::string_view t, std::string_view rootName, bool *remove,
                      std::vector<std::string_view> *names) {
  const size_t close = t.rfind(']');
  if (t.empty() || t.front() != '[' || close == std::string_view::npos || close == 0) return false;
  std::string_view inner = t.substr(1, close - 1);
  *remove = !inner.empty() && inner.front() == '-';
  if (*remove) inner.remove_prefix(1);
  return SplitSectionPath(inner, rootName, names);
}

// The key at the first depth names, created with any missing parents.
template <typename Name>
Key *AddKeyAt(Key *root, const std::vector<Name> &names, size_t depth) {
  Key *key = root;
  for (size_t i = 0; i < depth; ++i) key = key->AddSubkey(names[i]);
  return key;
}

// What a removal section does: the key goes with everything below it; the
// root itself is never removed, and a key whose parent is missing is no
// change.
void RemoveKeyAt(Key *root, const std::vector<std::string_view> &names) {
  if (names.empty()) return;
  Key *parent = root;
  for (size_t i = 0; i + 1 < names.size() && parent; ++i) parent = parent->FindSubkey(names[i]);
  if (parent) parent->RemoveSubkey(names.back());
}

// Hashes of folded key paths (64-bit FNV-1a over "\" and each folded name):
// the root's is the basis, a key's extends its parent's.
constexpr uint64_t kPathBasis = 14695981039346656037ull;
constexpr uint64_t kPathPrime = 1099511628211ull;

uint64_t ExtendPath(uint64_t hash, std::string_view name) {
  hash = (hash ^ static_cast<uint8_t>('\\')) * kPathPrime;
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(FoldChar(c))) * kPathPrime;
  return hash;
}

// What an index entry keeps of a path's hash.
uint32_t Short(uint64_t hash) { return static_cast<uint32_t>(hash ^ hash >> 32); }

enum SectionKind : uint32_t {
  kAdds = 0,      // the section of the key itself
  kCreates = 1,   // a section further down that creates the key on its way
  kRemoves = 2,   // a removal section of the key
};

using Entry = SectionIndex::Entry;

// Collects the entries of an index while a file is parsed.
class IndexBuilder {
public:
  explicit IndexBuilder(std::vector<Entry> *entries) : entries_(entries) {}

  // A section line starts at offset: the sections before end there.
  void Boundary(uint64_t offset) {
    Close(offset);
    start_ = offset;
  }
  // Sets the length of the last section's entries (at the end of the file).
  void Close(uint64_t end) {
    for (size_t i = open_; i < entries_->size(); ++i)
      (*entries_)[i].lengthAndKind |= static_cast<uint32_t>(end - start_);
    open_ = entries_->size();
  }

  void Adds(const std::vector<std::string_view> &names) {
    if (names.empty()) {
      Emit(kPathBasis, 0, kAdds);
      return;
    }
    Follow(names);
    for (size_t i = 0; i < names.size(); ++i) {
      const bool last = i + 1 == names.size();
      if (!last && i < known_) continue;
      Emit(hashes_[i], i == 0 ? kPathBasis : hashes_[i - 1], last ? kAdds : kCreates);
    }
    known_ = names.size();
  }

  void Removes(const std::vector<std::string_view> &names) {
    Follow(names);
    // The key and every key below it are gone: what the sections after
    // create there needs entries again.
    known_ = std::min(known_, names.size() - 1);
    const size_t key = names.size() - 1;
    Emit(hashes_[key], key == 0 ? kPathBasis : hashes_[key - 1], kRemoves);
  }

private:
  // Moves to the path of a new section: the names and hashes of the last
  // one are kept, and only the names that differ from them are hashed
  // (sections follow each other down the tree).  The keys known to have
  // entries are those of the names the two paths share, found by comparing
  // the names themselves, never their hashes.
  void Follow(const std::vector<std::string_view> &names) {
    size_t same = 0;
    while (same < names.size() && same < names_.size() && names[same] == names_[same]) ++same;
    known_ = std::min(known_, same);
    names_.resize(names.size());
    hashes_.resize(names.size());
    for (size_t i = same; i < names.size(); ++i) {
      names_[i].assign(names[i]);
      hashes_[i] = ExtendPath(i == 0 ? kPathBasis : hashes_[i - 1], names[i]);
    }
  }

  void Emit(uint64_t path, uint64_t parent, SectionKind kind) {
    entries_->push_back(Entry{Short(path), Short(parent), static_cast<uint32_t>(start_), kind << SectionIndex::kKindShift});
  }

  std::vector<Entry> *entries_;
  // The path of the last section, its hashes, and how many of its keys
  // (from the top) are known to have an entry since they were last removed.
  std::vector<std::string> names_;
  std::vector<uint64_t> hashes_;
  size_t known_ = 0;
  uint64_t start_ = 0;
  size_t open_ = 0;  // the first entry of the open section
};

// Reads the lines of a root's file into its tree, or into an index of its
// sections (the same checks either way, so that both find the same damage).
class Parser {
public:
  Parser(std::string_view rootName, Key *root) : rootName_(rootName), root_(root) {}
  Parser(std::string_view rootName, IndexBuilder *index) : rootName_(rootName), index_(index) {}

  // One line that starts at offset in the file.
  void Line(std::string_view line, uint64_t offset) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';') return;
    if (!sawHeader_ && (t == kHeader || t == kHeader4)) {
      sawHeader_ = true;
      return;
    }
    sawHeader_ = true;
    if (t.front() == '[') {
      Section(t, offset);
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
  void Section(std::string_view t, uint64_t offset) {
    current_ = nullptr;
    open_ = false;
    if (index_) index_->Boundary(offset);
    bool remove = false;
    if (!ParseSectionLine(t, rootName_, &remove, &names_)) {
      ++skipped_;
      return;
    }
    if (remove) {
      if (names_.empty()) return;  // the root itself is never removed
      if (index_)
        index_->Removes(names_);
      else
        RemoveKeyAt(root_, names_);
      return;
    }
    if (index_)
      index_->Adds(names_);
    else
      current_ = AddKeyAt(root_, names_, names_.size());
    open_ = true;
  }

  // Checks a value line of an open section, and applies it to the tree
  // when there is one.  Without a tree (an index is built), names and texts
  // of plain ASCII are checked where they lie; the others are copied out
  // and checked as the tree has them.
  bool ValueLine(std::string_view t) {
    if (!open_) return false;
    name_.clear();
    if (t.front() == '@') {
      t.remove_prefix(1);
    } else if (!current_) {
      const std::string_view quoted = t;
      size_t length = 0;
      bool plain = false;
      if (!SkipQuoted(&t, &length, &plain)) return false;
      if (plain ? length > kRegMaxValueNameUnits : !ValidQuotedName(quoted)) return false;
    } else if (!ParseQuoted(&t, &name_) || !ValidValueName(name_)) {
      return false;
    }
    t = TrimLeft(t);
    if (t.empty() || t.front() != '=') return false;
    t = Trim(t.substr(1));
    if (t.empty()) return false;
    if (t.front() == '"') {
      if (!current_) {
        std::string_view quoted = t;
        size_t length = 0;
        bool plain = false;
        if (!SkipQuoted(&t, &length, &plain) || !Trim(t).empty()) return false;
        if (plain) return length < kRegMaxValueBytes / 2;
        ParseQuoted(&quoted, &text_);
        bool ok;
        return Utf16Units(text_, &ok) < kRegMaxValueBytes / 2 && ok;
      }
      if (!ParseQuoted(&t, &text_) || !Trim(t).empty()) return false;
      if (!Utf8ToUtf16(text_, &wide_) || wide_.size() >= kRegMaxValueBytes / 2) return false;
      current_->SetValue(name_, kRegSz, Utf16LeBytes(wide_));
      return true;
    }
    if (t == "-") {
      if (current_) current_->RemoveValue(name_);
      return true;
    }
    if (StartsWithFolded(t, "DWORD:")) {
      uint32_t v;
      if (!ParseHex32(Trim(t.substr(6)), &v)) return false;
      if (current_)
        current_->SetValue(name_, kRegDword,
                           {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                            static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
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
    if (!ParseHexBytes(t.substr(1), current_ ? &data_ : nullptr)) return false;
    if (current_) current_->SetValue(name_, type, std::move(data_));
    return true;
  }

  // A quoted value name that SkipQuoted read whole: copied out and checked.
  bool ValidQuotedName(std::string_view quoted) {
    return ParseQuoted(&quoted, &name_) && ValidValueName(name_);
  }

  std::string_view rootName_;
  Key *root_ = nullptr;
  IndexBuilder *index_ = nullptr;
  Key *current_ = nullptr;  // the open section's key, when building a tree
  bool open_ = false;       // a section that takes values is open
  bool sawHeader_ = false;
  size_t skipped_ = 0;
  // Buffers kept from line to line.
  std::vector<std::string_view> names_;
  std::string name_, text_;
  std::u16string wide_;
  std::vector<uint8_t> data_;
};

// Cuts text into lines for the parser: a line ends at LF, a CR before it is
// dropped, and a hex value line that ends in "\\" goes on in the next line
// (regedit wraps long data this way; the continuation's leading blanks are
// dropped).  The text may come in pieces; a line cut between two pieces is
// held until its end comes.
class LineSplitter {
public:
  // With checkEnd, a text whose first comment is the writer's promise of
  // an end line must end with that line.
  LineSplitter(Parser *parser, bool checkEnd) : parser_(parser), checkEnd_(checkEnd) {}

  // The next piece, which starts at offset in the file.
  void Feed(std::string_view piece, uint64_t offset) {
    size_t pos = 0;
    if (!held_.empty()) {
      const size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        held_.append(piece);
        return;
      }
      held_.append(piece.substr(0, end));
      OneLine(held_, heldOffset_);
      held_.clear();
      pos = end + 1;
    }
    while (pos < piece.size()) {
      const size_t end = piece.find('\n', pos);
      if (end == std::string_view::npos) {
        held_.assign(piece.substr(pos));
        heldOffset_ = offset + pos;
        return;
      }
      OneLine(piece.substr(pos, end - pos), offset + pos);
      pos = end + 1;
    }
  }

  // The end of the text: the number of lines that could not be read.
  size_t Finish() {
    if (!held_.empty()) {
      OneLine(held_, heldOffset_);
      held_.clear();
    }
    if (!logical_.empty()) parser_->Skip();  // the text ends inside a wrapped value
    return parser_->skipped();
  }
  // After Finish: the text promised its end line and does not end with it,
  // so it was cut short.
  bool endMissing() const { return checkEnd_ && promised_ && !endsWithEndLine_; }

private:
  void OneLine(std::string_view line, uint64_t offset) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (!trimmed.empty()) {
      endsWithEndLine_ = trimmed == kEndLine;
      if (!sawComment_ && trimmed.front() == ';') {
        sawComment_ = true;
        promised_ = kEndPromise.starts_with(trimmed);  // a promise cut short is still a promise
      }
    }
    if (logical_.empty()) {
      if (!trimmed.empty() && (trimmed.front() == '"' || trimmed.front() == '@') && trimmed.back() == '\\' &&
          FoldName(trimmed).find("=HEX") != std::string::npos) {
        logical_.assign(trimmed.substr(0, trimmed.size() - 1));
        return;
      }
      parser_->Line(line, offset);
      return;
    }
    std::string_view part = trimmed;
    const bool more = !part.empty() && part.back() == '\\';
    if (more) part.remove_suffix(1);
    if (logical_.size() + part.size() > kRegMaxValueBytes * 4) {
      logical_.clear();  // far too long to be a value
      parser_->Skip();
      return;
    }
    logical_.append(part);
    if (more) return;  // at the end of the text, Finish counts it
    parser_->Line(logical_, offset);
    logical_.clear();
  }

  Parser *parser_;
  bool checkEnd_;
  std::string held_;  // the start of a line cut between pieces
  uint64_t heldOffset_ = 0;
  std::string logical_;  // a wrapped value so far
  bool sawComment_ = false, promised_ = false, endsWithEndLine_ = false;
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
  for (char &c : folded) c = FoldChar(c);
  return folded;
}

bool ValidKeyName(std::string_view name) {
  if (name.empty() || HasForbiddenByte(name, true)) return false;
  bool ok;
  size_t units = Utf16Units(name, &ok);
  return ok && units <= kRegMaxKeyNameUnits;
}

bool ValidValueName(std::string_view name) {
  if (HasForbiddenByte(name, false)) return false;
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
  std::string decoded;
  if (IsUtf16(bytes)) {
    decoded = DecodeUtf16(bytes, &wholeText);
    bytes = decoded;
  } else if (bytes.starts_with(kUtf8Mark)) {
    bytes.remove_prefix(kUtf8Mark.size());
  }
  Parser parser(rootName, root);
  LineSplitter lines(&parser, true);
  lines.Feed(bytes, 0);
  size_t unreadable = lines.Finish();
  if (!wholeText || lines.endMissing()) ++unreadable;
  return unreadable;
}

std::string FormatRegFile(const Key &root, std::string_view rootName) {
  std::string out;
  out.append(kHeader).append("\r\n\r\n").append(kEndPromise).append("\r\n\r\n");
  AppendKey(&out, root, std::string(rootName));
  out.append(kEndLine).append("\r\n");
  return out;
}

void AppendSectionLine(std::string *out, std::string_view rootName, const std::vector<std::string> &names,
                       bool remove) {
  out->append(remove ? "[-" : "[").append(rootName);
  for (const std::string &name : names) out->append("\\").append(name);
  out->append("]\r\n");
}

void AppendValueLine(std::string *out, const Value &value) { AppendValue(out, value); }

void AppendValueRemoval(std::string *out, std::string_view name) {
  if (name.empty()) {
    out->push_back('@');
  } else {
    out->push_back('"');
    AppendEscaped(out, name);
    out->push_back('"');
  }
  out->append("=-\r\n");
}

bool ReadChange(std::string_view text, std::string_view rootName, bool *remove, std::vector<std::string> *names) {
  names->clear();
  const size_t end = text.find('\n');
  std::string_view first = text.substr(0, end);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  std::vector<std::string_view> found;
  if (!ParseSectionLine(Trim(first), rootName, remove, &found) || (*remove && found.empty())) return false;
  // Every other line is a value line of that section (or the rest of a
  // wrapped one): none opens another section.
  for (size_t pos = end; pos != std::string_view::npos && pos < text.size();) {
    const size_t next = text.find('\n', pos + 1);
    const std::string_view line = Trim(text.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos
                                                                                            : next - pos - 1));
    if (!line.empty() && line.front() == '[') return false;
    pos = next;
  }
  Key scratch;
  Parser parser(rootName, &scratch);
  LineSplitter lines(&parser, false);
  lines.Feed(text, 0);
  if (lines.Finish() != 0) return false;
  for (std::string_view name : found) names->emplace_back(name);
  return true;
}

void ApplyChange(std::string_view text, std::string_view rootName, Key *root) {
  Parser parser(rootName, root);
  LineSplitter lines(&parser, false);
  lines.Feed(text, 0);
  lines.Finish();
}

namespace {

// The pieces a file is read in while it is indexed.
constexpr size_t kPieceBytes = 1u << 20;
// A section line read for its path alone: this much first, all of the
// section when the line is longer.
constexpr size_t kHeaderGuess = 256;

// Reads a section (or, with headerOnly, at least its first line) into out.
bool ReadSection(const ReadPiece &read, const Entry &entry, bool headerOnly, std::string *out) {
  size_t want = entry.length();
  if (headerOnly) want = std::min<size_t>(want, kHeaderGuess);
  out->resize(want);
  if (read(entry.offset, out->data(), want) != static_cast<int64_t>(want)) return false;
  if (headerOnly && want < entry.length() && out->find('\n') == std::string::npos) {
    out->resize(entry.length());
    const size_t rest = entry.length() - want;
    if (read(entry.offset + want, out->data() + want, rest) != static_cast<int64_t>(rest)) return false;
  }
  return true;
}

// Sorts items by a 32-bit key, keeping the order of items with equal keys:
// a radix sort, 11 bits a pass (the counts of a pass stay in the first
// cache).  An index holds hundreds of thousands of entries under random
// keys, which a comparison sort pays for in compares and cache misses.
template <typename T, typename KeyOf>
void SortByKey(std::vector<T> *items, KeyOf keyOf) {
  constexpr int kBits = 11, kPasses = 3;
  constexpr uint32_t kDigits = 1u << kBits;
  if (items->size() < 2) return;
  // How many keys have each value of each digit, counted in one pass.
  std::vector<std::array<uint32_t, kDigits>> counts(kPasses);
  for (const T &item : *items) {
    const uint32_t key = keyOf(item);
    for (int p = 0; p < kPasses; ++p) ++counts[p][(key >> (kBits * p)) & (kDigits - 1)];
  }
  std::vector<T> sorted(items->size());
  std::vector<uint32_t> starts(kDigits);
  for (int p = 0; p < kPasses; ++p) {
    const int shift = kBits * p;
    const uint32_t first = (keyOf(items->front()) >> shift) & (kDigits - 1);
    if (counts[p][first] == items->size()) continue;  // every key has the same digit here
    uint32_t at = 0;
    for (uint32_t v = 0; v < kDigits; ++v) {
      starts[v] = at;
      at += counts[p][v];
    }
    for (const T &item : *items) sorted[starts[(keyOf(item) >> shift) & (kDigits - 1)]++] = item;
    items->swap(sorted);
  }
}

// True when the first count names are the same, without regard to case.
template <typename A, typename B>
bool SamePrefix(const std::vector<A> &a, const std::vector<B> &b, size_t count) {
  if (a.size() < count || b.size() < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!EqualFolded(a[i], b[i])) return false;
  return true;
}

}  // namespace

void SectionIndex::Clear() {
  rootName_.clear();
  std::vector<Entry>().swap(byPath_);
  std::vector<uint32_t>().swap(byParent_);
}

SectionIndex::Result SectionIndex::Build(uint64_t size, const ReadPiece &read, std::string_view rootName,
                                         size_t *unreadable) {
  Clear();
  *unreadable = 0;
  if (size > kLengthMask) return Result::NotIndexable;
  // Room for a section every 256 bytes from the start: a vector that grows
  // copies itself into fresh memory each time, and fresh pages are dear.
  // Room never used is never touched.
  std::vector<Entry> entries;
  entries.reserve(static_cast<size_t>(size / 256) + 16);
  IndexBuilder builder(&entries);
  Parser parser(rootName, &builder);
  LineSplitter lines(&parser, true);
  std::string piece(static_cast<size_t>(std::min<uint64_t>(size, kPieceBytes)), '\0');
  // The first bytes tell the form of the text: they are read until there
  // are enough for a byte-order mark, or the file ends.
  const size_t mark = static_cast<size_t>(std::min<uint64_t>(size, kUtf8Mark.size()));
  size_t first = 0;
  while (first < mark) {
    const int64_t n = read(first, piece.data() + first, mark - first);
    if (n < 0) return Result::ReadFailed;
    if (n == 0) break;
    first += static_cast<size_t>(n);
  }
  const std::string_view start(piece.data(), first);
  if (IsUtf16(start)) return Result::NotIndexable;
  if (!start.starts_with(kUtf8Mark)) lines.Feed(start, 0);
  uint64_t offset = first;
  while (offset < size && first == mark) {
    const int64_t n = read(offset, piece.data(), static_cast<size_t>(std::min<uint64_t>(size - offset, piece.size())));
    if (n < 0) return Result::ReadFailed;
    if (n == 0) break;
    lines.Feed(std::string_view(piece.data(), static_cast<size_t>(n)), offset);
    offset += static_cast<uint64_t>(n);
  }
  *unreadable = lines.Finish() + (lines.endMissing() ? 1 : 0);
  builder.Close(offset);
  if (*unreadable != 0) return Result::Damaged;
  // Entries come in file order; sorted by path, each path's stay in it.
  SortByKey(&entries, [](const Entry &e) { return e.path; });
  byPath_ = std::move(entries);
  // Positions by parent, each parent's in order: the parent's hash above
  // the position while they are sorted.
  std::vector<uint64_t> parents(byPath_.size());
  for (size_t i = 0; i < parents.size(); ++i) parents[i] = uint64_t{byPath_[i].parent} << 32 | i;
  SortByKey(&parents, [](uint64_t p) { return static_cast<uint32_t>(p >> 32); });
  byParent_.resize(parents.size());
  for (size_t i = 0; i < parents.size(); ++i) byParent_[i] = static_cast<uint32_t>(parents[i]);
  rootName_ = std::string(rootName);
  return Result::Indexed;
}

// The form: "QXSECIX1", the entry count, then each entry's four words and
// the by-parent positions, all 32-bit little-endian (this system's order,
// so the lists are copied as they lie).
namespace {
constexpr std::string_view kIndexMagic = "QXSECIX1";
static_assert(sizeof(SectionIndex::Entry) == 16, "an entry is four words");
static_assert(std::endian::native == std::endian::little, "the form is little-endian");
}  // namespace

void SectionIndex::Serialize(std::string *out) const {
  const size_t at = out->size();
  const size_t entries = byPath_.size() * sizeof(Entry), parents = byParent_.size() * sizeof(uint32_t);
  out->resize(at + kIndexMagic.size() + 4 + entries + parents);
  char *to = out->data() + at;
  std::memcpy(to, kIndexMagic.data(), kIndexMagic.size());
  const uint32_t count = static_cast<uint32_t>(byPath_.size());
  std::memcpy(to + kIndexMagic.size(), &count, 4);
  if (entries) std::memcpy(to + kIndexMagic.size() + 4, byPath_.data(), entries);
  if (parents) std::memcpy(to + kIndexMagic.size() + 4 + entries, byParent_.data(), parents);
}

bool SectionIndex::Deserialize(std::string_view bytes, uint64_t fileSize, std::string_view rootName) {
  Clear();
  const size_t head = kIndexMagic.size() + 4;
  if (bytes.size() < head || bytes.substr(0, kIndexMagic.size()) != kIndexMagic) return false;
  uint32_t stated = 0;
  std::memcpy(&stated, bytes.data() + kIndexMagic.size(), 4);
  const uint64_t count = stated;
  if (bytes.size() != head + count * 20) return false;
  std::vector<Entry> entries(static_cast<size_t>(count));
  std::vector<uint32_t> parents(static_cast<size_t>(count));
  if (count) {
    std::memcpy(entries.data(), bytes.data() + head, static_cast<size_t>(count) * sizeof(Entry));
    std::memcpy(parents.data(), bytes.data() + head + count * sizeof(Entry), static_cast<size_t>(count) * 4);
  }
  // Every section lies in the file, and the lists are in the order the
  // lookups rely on.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    if (e.kind() > kRemoves || uint64_t{e.offset} + e.length() > fileSize) return false;
    if (i > 0 && entries[i - 1].path > e.path) return false;
    if (parents[i] >= count || (i > 0 && entries[parents[i - 1]].parent > entries[parents[i]].parent)) return false;
  }
  byPath_ = std::move(entries);
  byParent_ = std::move(parents);
  rootName_ = std::string(rootName);
  return true;
}

bool SectionIndex::LoadKey(const std::vector<std::string> &names, bool withSubkeys, const ReadPiece &read,
                           Key *root) const {
  const size_t depth = names.size();
  std::vector<uint64_t> hashes{kPathBasis};
  for (const std::string &name : names) hashes.push_back(ExtendPath(hashes.back(), name));

  // The sections that bear on the key: removals of it or of a key above
  // it, the sections that create it or hold its values, and with
  // withSubkeys those that create or remove one of its subkeys.
  std::vector<const Entry *> picked;
  auto withPath = [this](uint64_t hash) {
    Entry probe;
    probe.path = Short(hash);
    return std::equal_range(byPath_.begin(), byPath_.end(), probe,
                            [](const Entry &a, const Entry &b) { return a.path < b.path; });
  };
  for (size_t d = 1; d < depth; ++d) {
    auto [from, to] = withPath(hashes[d]);
    for (auto it = from; it != to; ++it)
      if (it->kind() == kRemoves) picked.push_back(&*it);
  }
  auto [from, to] = withPath(hashes[depth]);
  for (auto it = from; it != to; ++it) picked.push_back(&*it);
  if (withSubkeys) {
    const uint32_t hash = Short(hashes.back());
    auto it = std::lower_bound(byParent_.begin(), byParent_.end(), hash,
                               [this](uint32_t a, uint32_t h) { return byPath_[a].parent < h; });
    for (; it != byParent_.end() && byPath_[*it].parent == hash; ++it) picked.push_back(&byPath_[*it]);
  }
  std::sort(picked.begin(), picked.end(), [](const Entry *a, const Entry *b) {
    return a->offset < b->offset || (a->offset == b->offset && a < b);
  });
  // A section found under two hashes (its own and one it shares with
  // another path) is replayed once.
  picked.erase(std::unique(picked.begin(), picked.end(),
                           [](const Entry *a, const Entry *b) { return a->offset == b->offset; }),
               picked.end());

  // Replayed in file order, each checked against the names asked for (a
  // hash shared by another path finds sections of that path, skipped here).
  std::string section;
  std::vector<std::string_view> found;
  for (const Entry *entry : picked) {
    const bool own = entry->kind() == kAdds;
    if (!ReadSection(read, *entry, !own, &section)) return false;
    std::string_view line = std::string_view(section).substr(0, section.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool remove = false;
    if (!ParseSectionLine(Trim(line), rootName_, &remove, &found) || remove != (entry->kind() == kRemoves))
      return false;
    if (remove) {
      const bool aboveOrAt = found.size() <= depth && SamePrefix(found, names, found.size());
      const bool subkey = withSubkeys && found.size() == depth + 1 && SamePrefix(found, names, depth);
      if (aboveOrAt || subkey) RemoveKeyAt(root, found);
      continue;
    }
    if (!SamePrefix(found, names, depth)) continue;
    if (found.size() == depth) {
      // The key's own section: its values as the whole file gives them.
      if (!own && !ReadSection(read, *entry, false, &section)) return false;
      Parser parser(rootName_, root);
      LineSplitter lines(&parser, false);
      lines.Feed(section, entry->offset);
      if (lines.Finish() != 0) return false;
    } else {
      AddKeyAt(root, found, withSubkeys ? depth + 1 : depth);
    }
  }
  return true;
}

}  // namespace port::regfile
