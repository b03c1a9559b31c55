// Portability layer, registry internals: the in-memory tree of one root and
// its text form (the regedit export form, version 5.00).
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace port::regfile {

// ASCII upper-case copy: the key under which names are compared.
std::string FoldName(std::string_view name);

// Checks a key name (one level) or a value name: UTF-8, no CR, LF or NUL,
// within the registry's length limits; key names are not empty and hold no
// "\".
bool ValidKeyName(std::string_view name);
bool ValidValueName(std::string_view name);

struct Value {
  std::string name;
  uint32_t type = 0;
  std::vector<uint8_t> data;
};

struct Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>> subkeys;  // by folded name

  Key *FindSubkey(std::string_view name) const;
  Key *AddSubkey(std::string_view name);  // existing one when present
  bool RemoveSubkey(std::string_view name);

  const std::list<Value> &values() const { return values_; }
  Value *FindValue(std::string_view name);
  // Replaces the data of a value of that name, or appends a new one.
  void SetValue(std::string_view name, uint32_t type, std::vector<uint8_t> data);
  bool RemoveValue(std::string_view name);

private:
  std::list<Value> values_;  // in creation order
  std::map<std::string, std::list<Value>::iterator> valueIndex_;  // folded name -> value
};

// Reads the text of one root's file into root (which starts empty).  The
// file is UTF-8 (a UTF-8 byte-order mark is skipped) or UTF-16LE with its
// byte-order mark.  Sections must name rootName.  Returns the number of
// lines that could not be read (a line of another root, a value outside a
// section, a broken value or section, a wrapped value cut off at the end);
// what could be read is in root.  A file that FormatRegFile wrote promises
// its end line after the header; when that line is missing, the file was cut
// short, which counts as one more unreadable line.
size_t ParseRegFile(std::string_view bytes, std::string_view rootName, Key *root);

// The text of a whole root, UTF-8 with CR LF line ends.
std::string FormatRegFile(const Key &root, std::string_view rootName);

}  // namespace port::regfile
