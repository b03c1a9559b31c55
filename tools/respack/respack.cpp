// respack: writes a resource-only PE image from a list of resources.
//
//   respack [-d depfile] -o image listfile
//
// The list holds one resource per line: type, name, language and the file
// whose bytes the resource holds, separated by blanks.  Blank lines and lines
// starting with "#" (but not "#" and a digit) are ignored.  Type and name are numbers (decimal, 0x
// hex, or "#" and decimal digits) or strings; a type may also be one of the
// RT_ names (RT_ICON, RT_VERSION, ...).  Strings are stored in upper case, as
// resource compilers do, and may be quoted ("a b", with \" and \\ escapes).
// The language is a number (0 neutral, 1033 or 0x409 US English).  The file
// path is the rest of the line (or one quoted token), relative to the list's
// folder.
//
// The image is a PE32 (i386) DLL with one ".rsrc" section laid out as
// Windows lays out a resource section: all directory tables (root, then
// every type's name table, then every name's language table), then the data
// entries, then the length-prefixed UTF-16 names, then the data, each piece
// on an 8-byte boundary.  Named entries come before numbered ones in every
// table, names in ordinal order of their upper-case text, numbers ascending.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "port/port_utf16.h"

namespace fs = std::filesystem;

namespace {

struct Name {
  bool isString = false;
  uint16_t id = 0;
  std::u16string text;
  // Named entries first (ordinal order of the text), then numbers ascending.
  bool operator<(const Name &o) const {
    if (isString != o.isString) return isString;
    return isString ? text < o.text : id < o.id;
  }
};

using Languages = std::map<uint16_t, std::vector<uint8_t>>;
using Names = std::map<Name, Languages>;
using Types = std::map<Name, Names>;

struct Failure {
  std::string text;
};

const std::map<std::string, uint16_t> kTypeNames = {
    {"RT_CURSOR", 1},       {"RT_BITMAP", 2},        {"RT_ICON", 3},       {"RT_MENU", 4},
    {"RT_DIALOG", 5},       {"RT_STRING", 6},        {"RT_FONTDIR", 7},    {"RT_FONT", 8},
    {"RT_ACCELERATOR", 9},  {"RT_RCDATA", 10},       {"RT_MESSAGETABLE", 11},
    {"RT_GROUP_CURSOR", 12}, {"RT_GROUP_ICON", 14},  {"RT_VERSION", 16},   {"RT_DLGINCLUDE", 17},
    {"RT_PLUGPLAY", 19},    {"RT_VXD", 20},          {"RT_ANICURSOR", 21}, {"RT_ANIICON", 22},
    {"RT_HTML", 23},        {"RT_MANIFEST", 24},
};

bool ParseNumber(const std::string &text, uint32_t limit, uint32_t *value) {
  if (text.empty()) return false;
  size_t i = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + static_cast<uint64_t>(d);
    if (v > limit) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits off one blank-separated or quoted token.
bool NextToken(std::string_view *line, Token *token) {
  while (!line->empty() && (line->front() == ' ' || line->front() == '\t')) line->remove_prefix(1);
  if (line->empty()) return false;
  token->text.clear();
  token->quoted = line->front() == '"';
  if (!token->quoted) {
    size_t end = line->find_first_of(" \t");
    token->text = std::string(line->substr(0, end));
    line->remove_prefix(end == std::string_view::npos ? line->size() : end);
    return true;
  }
  size_t i = 1;
  for (; i < line->size(); ++i) {
    char c = (*line)[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < line->size() && ((*line)[i + 1] == '"' || (*line)[i + 1] == '\\')) c = (*line)[++i];
    token->text.push_back(c);
  }
  if (i >= line->size()) throw Failure{"unterminated quoted text"};
  line->remove_prefix(i + 1);
  return true;
}

Name ParseName(const Token &token, bool isType) {
  Name name;
  uint32_t value;
  if (!token.quoted) {
    if (isType) {
      auto it = kTypeNames.find(token.text);
      if (it != kTypeNames.end()) {
        name.id = it->second;
        return name;
      }
    }
    std::string digits = token.text[0] == '#' ? token.text.substr(1) : token.text;
    if (!digits.empty() && digits[0] >= '0' && digits[0] <= '9') {
      if (!ParseNumber(digits, 0xFFFF, &value)) throw Failure{"bad number \"" + token.text + "\" (0 to 65535)"};
      name.id = static_cast<uint16_t>(value);
      return name;
    }
  }
  name.isString = true;
  if (token.text.empty()) throw Failure{"empty name"};
  if (!port::Utf8ToUtf16(token.text, &name.text)) throw Failure{"name is not UTF-8"};
  if (name.text.size() > 0xFFFF) throw Failure{"name too long"};
  for (char16_t &c : name.text) c = port::AsciiUpper(c);
  return name;
}

std::vector<uint8_t> ReadBytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"cannot open " + path.string()};
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw Failure{"cannot read " + path.string()};
  return bytes;
}

Types ReadList(const fs::path &listPath, std::vector<fs::path> *inputs) {
  std::ifstream in(listPath, std::ios::binary);
  if (!in) throw Failure{"cannot open " + listPath.string()};
  Types types;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    try {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string_view rest(line);
      Token type, name, language, file;
      if (!NextToken(&rest, &type)) continue;
      const bool numbered = type.text.size() > 1 && type.text[1] >= '0' && type.text[1] <= '9';
      if (!type.quoted && type.text[0] == '#' && !numbered) continue;  // a comment
      if (!NextToken(&rest, &name) || !NextToken(&rest, &language))
        throw Failure{"expected: type name language file"};
      uint32_t lang;
      if (!ParseNumber(language.text, 0xFFFF, &lang)) throw Failure{"bad language \"" + language.text + "\""};
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
      if (rest.empty()) throw Failure{"expected: type name language file"};
      std::string pathText;
      if (rest.front() == '"') {
        if (!NextToken(&rest, &file) || !rest.empty()) throw Failure{"bad quoted file name"};
        pathText = file.text;
      } else {
        pathText = std::string(rest);
      }
      fs::path path(pathText);
      if (path.is_relative()) path = listPath.parent_path() / path;
      inputs->push_back(path);
      Languages &languages = types[ParseName(type, true)][ParseName(name, false)];
      if (languages.count(static_cast<uint16_t>(lang))) throw Failure{"resource listed twice"};
      languages[static_cast<uint16_t>(lang)] = ReadBytes(path);
    } catch (const Failure &f) {
      throw Failure{listPath.string() + ":" + std::to_string(number) + ": " + f.text};
    }
  }
  return types;
}

void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint64_t Align(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kHeadersSize = 0x200;

std::vector<uint8_t> BuildSection(const Types &types) {
  // Pass 1: sizes of the four areas.
  uint64_t tables = 16 + 8 * types.size();
  uint64_t dataEntries = 0, strings = 0;
  for (const auto &[type, names] : types) {
    tables += 16 + 8 * names.size();
    if (type.isString) strings += 2 + 2 * type.text.size();
    for (const auto &[name, languages] : names) {
      tables += 16 + 8 * languages.size();
      dataEntries += 16 * languages.size();
      if (name.isString) strings += 2 + 2 * name.text.size();
    }
  }
  const uint64_t entriesAt = tables;
  const uint64_t stringsAt = entriesAt + dataEntries;
  uint64_t dataAt = Align(stringsAt + strings, 8);
  uint64_t total = dataAt;
  for (const auto &[type, names] : types)
    for (const auto &[name, languages] : names)
      for (const auto &[language, bytes] : languages) total = Align(total, 8) + bytes.size();
  if (total + kSectionRva + kSectionAlignment > 0xFFFFFFFFull - kHeadersSize)
    throw Failure{"resources too large for one image"};

  std::vector<uint8_t> s(total, 0);
  uint64_t nextTable = 0, nextEntry = entriesAt, nextString = stringsAt, nextData = dataAt;
  auto table = [&](size_t named, size_t ids) {
    uint64_t at = nextTable;
    Put16(s, at + 12, static_cast<uint32_t>(named));
    Put16(s, at + 14, static_cast<uint32_t>(ids));
    nextTable += 16 + 8 * (named + ids);
    return at;
  };
  auto nameField = [&](const Name &n) -> uint32_t {
    if (!n.isString) return n.id;
    uint64_t at = nextString;
    Put16(s, at, static_cast<uint32_t>(n.text.size()));
    for (size_t i = 0; i < n.text.size(); ++i) Put16(s, at + 2 + 2 * i, n.text[i]);
    nextString += 2 + 2 * n.text.size();
    return 0x80000000u | static_cast<uint32_t>(at);
  };
  auto countNamed = [](const auto &map) {
    size_t n = 0;
    for (const auto &[k, v] : map) n += k.isString;
    return n;
  };

  // Breadth first: the root, then each type's name table, then each name's
  // language table.
  const uint64_t root = table(countNamed(types), types.size() - countNamed(types));
  std::vector<uint64_t> nameTables;
  size_t i = 0;
  for (const auto &[type, names] : types) {
    uint64_t t = table(countNamed(names), names.size() - countNamed(names));
    nameTables.push_back(t);
    Put32(s, root + 16 + 8 * i, nameField(type));
    Put32(s, root + 20 + 8 * i, 0x80000000u | static_cast<uint32_t>(t));
    ++i;
  }
  size_t typeIndex = 0;
  for (const auto &[type, names] : types) {
    size_t j = 0;
    for (const auto &[name, languages] : names) {
      uint64_t t = table(0, languages.size());
      Put32(s, nameTables[typeIndex] + 16 + 8 * j, nameField(name));
      Put32(s, nameTables[typeIndex] + 20 + 8 * j, 0x80000000u | static_cast<uint32_t>(t));
      size_t k = 0;
      for (const auto &[language, bytes] : languages) {
        Put32(s, t + 16 + 8 * k, language);
        Put32(s, t + 20 + 8 * k, static_cast<uint32_t>(nextEntry));
        nextData = Align(nextData, 8);
        Put32(s, nextEntry, kSectionRva + static_cast<uint32_t>(nextData));
        Put32(s, nextEntry + 4, static_cast<uint32_t>(bytes.size()));
        if (!bytes.empty()) std::memcpy(&s[nextData], bytes.data(), bytes.size());
        nextData += bytes.size();
        nextEntry += 16;
        ++k;
      }
      ++j;
    }
    ++typeIndex;
  }
  return s;
}

std::vector<uint8_t> BuildImage(const std::vector<uint8_t> &section) {
  const uint32_t virtualSize = static_cast<uint32_t>(section.size());
  const uint32_t rawSize = static_cast<uint32_t>(Align(section.size(), kFileAlignment));
  std::vector<uint8_t> image(kHeadersSize + rawSize, 0);
  // DOS header: the signature and the offset of the PE header.
  image[0] = 'M';
  image[1] = 'Z';
  Put16(image, 0x02, 0x90);  // bytes on the last page
  Put16(image, 0x04, 3);     // pages
  Put16(image, 0x08, 4);     // header paragraphs
  Put16(image, 0x0C, 0xFFFF);
  Put16(image, 0x10, 0xB8);
  Put16(image, 0x18, 0x40);
  const uint32_t nt = 0x40;
  Put32(image, 0x3C, nt);
  std::memcpy(&image[nt], "PE\0\0", 4);
  // File header.
  const uint32_t coff = nt + 4;
  Put16(image, coff + 0, 0x14C);  // i386
  Put16(image, coff + 2, 1);      // one section
  Put16(image, coff + 16, 224);   // optional header size
  Put16(image, coff + 18, 0x2102);  // executable, 32-bit, DLL
  // Optional header (PE32).
  const uint32_t opt = coff + 20;
  Put16(image, opt + 0, 0x10B);
  image[opt + 2] = 14;  // linker version
  Put32(image, opt + 8, rawSize);  // initialised data
  Put32(image, opt + 20, kSectionRva);  // base of code
  Put32(image, opt + 24, kSectionRva);  // base of data
  Put32(image, opt + 28, 0x10000000);   // image base
  Put32(image, opt + 32, kSectionAlignment);
  Put32(image, opt + 36, kFileAlignment);
  Put16(image, opt + 40, 6);  // operating system version 6.0
  Put16(image, opt + 48, 6);  // subsystem version 6.0
  Put32(image, opt + 56, static_cast<uint32_t>(kSectionRva + Align(virtualSize ? virtualSize : 1, kSectionAlignment)));
  Put32(image, opt + 60, kHeadersSize);
  Put16(image, opt + 68, 2);       // Windows GUI
  Put16(image, opt + 70, 0x0540);  // dynamic base, NX compatible, no SEH
  Put32(image, opt + 72, 0x100000);
  Put32(image, opt + 76, 0x1000);
  Put32(image, opt + 80, 0x100000);
  Put32(image, opt + 84, 0x1000);
  Put32(image, opt + 92, 16);  // data directories
  Put32(image, opt + 96 + 8 * 2, kSectionRva);  // resource directory
  Put32(image, opt + 96 + 8 * 2 + 4, virtualSize);
  // Section table.
  const uint32_t sec = opt + 224;
  std::memcpy(&image[sec], ".rsrc", 5);
  Put32(image, sec + 8, virtualSize);
  Put32(image, sec + 12, kSectionRva);
  Put32(image, sec + 16, rawSize);
  Put32(image, sec + 20, kHeadersSize);
  Put32(image, sec + 36, 0x40000040);  // initialised data, readable
  if (!section.empty()) std::memcpy(&image[kHeadersSize], section.data(), section.size());
  return image;
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Failure{"cannot write " + temp.string()};
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) throw Failure{"cannot write " + path.string() + ": " + ec.message()};
}

std::string DepPath(const fs::path &p) {
  std::string out;
  for (char c : p.string()) {
    if (c == ' ' || c == '#' || c == '\\') out.push_back('\\');
    if (c == '$') out.push_back('$');
    out.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string output, depfile, list;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (a == "-d" && i + 1 < argc) depfile = argv[++i];
    else if (list.empty() && !a.empty() && a[0] != '-') list = a;
    else {
      list.clear();
      break;
    }
  }
  if (output.empty() || list.empty()) {
    std::cerr << "usage: respack [-d depfile] -o image listfile\n";
    return 2;
  }
  try {
    std::vector<fs::path> inputs;
    Types types = ReadList(list, &inputs);
    std::vector<uint8_t> image = BuildImage(BuildSection(types));
    WriteFile(output, std::string(image.begin(), image.end()));
    if (!depfile.empty()) {
      std::string deps = DepPath(output) + ":";
      deps.append(" ").append(DepPath(fs::absolute(list)));
      for (const fs::path &p : inputs) deps.append(" ").append(DepPath(fs::absolute(p)));
      deps += "\n";
      WriteFile(depfile, deps);
    }
  } catch (const Failure &f) {
    std::cerr << "respack: " << f.text << "\n";
    return 1;
  } catch (const std::exception &e) {
    std::cerr << "respack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
