// Portability layer, registry internals: the in-memory tree of one root,
// its text form (the regedit export form, version 5.00), and an index of
// where that text holds each key, for reading one key of a large file.
#pragma once
#include <cstdint>
#include <functional>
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

// One change in the text form: a section line (a key, or with remove the
// key's removal) and, under a key, value lines that set or remove values,
// as a root's file holds them.  Changes read one after another on top of a
// root give what the root's file with them appended would give.
void AppendSectionLine(std::string *out, std::string_view rootName, const std::vector<std::string> &names,
                       bool remove);
void AppendValueLine(std::string *out, const Value &value);
void AppendValueRemoval(std::string *out, std::string_view name);
// Checks a change: exactly one section of rootName (not the root's removal)
// whose every line reads; *remove and *names (the section's key) are set.
bool ReadChange(std::string_view text, std::string_view rootName, bool *remove, std::vector<std::string> *names);
// Applies a change that ReadChange accepted to root (a whole tree, or the
// part of one that holds the keys the change names).
void ApplyChange(std::string_view text, std::string_view rootName, Key *root);

// Reads up to count bytes of a file at offset into buffer: the count read
// (fewer only at the end of the file), or -1 when the read fails.
using ReadPiece = std::function<int64_t(uint64_t offset, char *buffer, size_t count)>;

// Where the sections of one root's file lie, so that one key can be read
// without the rest of the file.  One pass over the file, in pieces, checks
// every line as ParseRegFile does; the index then holds 20 bytes per
// section (32-bit hashes of the folded paths of the section's key and of
// its parent, where the section lies, whether it adds or removes), never a
// name or a value.  A section whose path runs through keys that the section
// before did not name (compared by name, not by hash), or that were removed
// since, adds an entry for each such key, so that every section that
// creates a key has an entry under that key.  A hash only finds candidates:
// every section read back is checked against the names asked for, and a
// section found under two hashes is read once.
class SectionIndex {
public:
  enum class Result : uint8_t {
    Indexed,
    Damaged,       // the file does not parse completely; nothing is kept
    NotIndexable,  // UTF-16 text, or too large for the index's offsets
    ReadFailed,
  };
  // Indexes a file of size bytes, read once from its start to its end in
  // order (a file that turns out shorter is indexed as far as it goes, as
  // ParseRegFile reads what it is given).  *unreadable is the count
  // ParseRegFile would give.
  Result Build(uint64_t size, const ReadPiece &read, std::string_view rootName, size_t *unreadable);
  // Reads, from the file the index was built from, the key at names (empty:
  // the root) with its values, and with withSubkeys the names of its
  // subkeys, into root (which starts empty), as ParseRegFile would give
  // them.  The key is missing from root when the file does not hold it.
  // False when a read fails or a section does not read back as it was
  // indexed (the file was changed in place since).
  bool LoadKey(const std::vector<std::string> &names, bool withSubkeys, const ReadPiece &read, Key *root) const;
  void Clear();
  // The index as bytes of its own form (appended to out), and back: false,
  // with the index empty, for bytes that are not a whole index of a file of
  // fileSize bytes whose root is rootName.  A side copy kept beside the
  // file spares a new process the pass that builds it.
  void Serialize(std::string *out) const;
  bool Deserialize(std::string_view bytes, uint64_t fileSize, std::string_view rootName);

  struct Entry {
    uint32_t path = 0;    // hash of the key's folded path
    uint32_t parent = 0;  // hash of its parent's folded path
    uint32_t offset = 0;  // where the section's header line starts
    uint32_t lengthAndKind = 0;
    uint32_t length() const { return lengthAndKind & kLengthMask; }
    uint32_t kind() const { return lengthAndKind >> kKindShift; }
  };
  static constexpr uint32_t kKindShift = 30;
  static constexpr uint32_t kLengthMask = (1u << kKindShift) - 1;

private:
  std::string rootName_;
  std::vector<Entry> byPath_;        // by path hash
  std::vector<uint32_t> byParent_;   // positions in byPath_, by parent hash
};

}  // namespace port::regfile
