// Portability layer: the registry.
//
// A file-backed registry with two roots, local machine and current user.
// Each root is one text file in the regedit export form
// ("Windows Registry Editor Version 5.00", [HKEY_...\key] sections,
// "name"="text", dword:0000000a, hex:.., hex(N):..), kept in the folder named
// by QUARLEX_REGISTRY_DIR, else $XDG_CONFIG_HOME/quarlex/registry, else
// ~/.config/quarlex/registry.  Files are HKEY_LOCAL_MACHINE.reg and
// HKEY_CURRENT_USER.reg.
//
// Values keep the byte layout the registry gives them: REG_SZ and
// REG_EXPAND_SZ data is UTF-16LE with its terminator, REG_DWORD four bytes
// little-endian.  The string helpers convert to and from UTF-8, the
// platform's own text form.  Key and value names are UTF-8, compared without
// regard to ASCII case and kept in the case they were created with.  Key
// paths use "\" between names; empty names (leading, trailing or doubled
// separators) are ignored; the empty path is the root itself.
//
// Every operation checks the file and reads it again when it changed on disk
// (identity, size or modification time).  A small file is held as a whole
// tree.  A large one (1 MiB and more) is not held for reading: one pass
// indexes where its sections lie, and each read then takes the sections of
// the one key it names from the file; a change to the file makes a new
// index.  A change to a small root reads the whole file into a tree, which
// is held for the reads that follow while the file stays as written, and
// writes the whole root to a temporary file in the same folder that then
// replaces the root's file, so a reader sees the old or the new file, never
// a half-written one.  A change to a large root (1 MiB and more) is not
// written into its file: it is appended, synchronised, as one record to the
// root's change log beside it ("<file>.log", port_reglog.h), and reads take
// the file with its log; an existing key opened through RegCreateKey
// changes nothing.  Once the log would pass a share of the file's size, the
// next change folds it into the file (the whole root written again, in the
// file's own form) and removes it.  A log left by a writer that stopped in
// the middle of a record is read up to its last whole record; one that
// belongs to another version of the file (the file replaced by another
// program) is left out, kept aside ("<file>.log.stale-<time>") by the next
// change and reported.
// Operations on one root are serialised within the process (the roots do
// not wait for each other), and writers of several processes through a lock
// on the folder; a temporary file left by a writer that died is removed by
// the next write.
//
// A root's file that does not parse completely (a line that cannot be
// understood, a file cut short, a file above kRegMaxFileBytes), or whose
// log holds a record that does not check, is never
// handed out in part and never written over: every operation on that root
// gives Damaged until the file is mended or removed.  A copy is kept beside
// it ("<file>.damaged-<its modification time>") and the damage is reported
// once, with the file's name, through the registry report.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace port {

enum class RegRoot : uint8_t { LocalMachine = 0, CurrentUser = 1 };

// Value types, with the numbers the registry and hex(N) use.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegDwordBigEndian = 5;
constexpr uint32_t kRegLink = 6;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

enum class RegStatus : uint8_t {
  Ok = 0,
  NotFound,      // no such key or value
  Invalid,       // a name with CR, LF or NUL or not UTF-8, too long, a path too deep
  WrongType,     // a typed helper met a value of another type
  TooLarge,      // value data above kRegMaxValueBytes, or a root's file
                 // that would grow past kRegMaxFileBytes (nothing is written)
  Failed,        // the root's file cannot be read or written
  Damaged,       // the root's file does not parse completely (see above)
};

// Limits: names as the registry has them (255 UTF-16 units for a key name,
// 16383 for a value name, 512 levels), and a bound on one value's data and
// on a root's file that keeps a damaged or hostile file from exhausting
// memory.
constexpr size_t kRegMaxKeyNameUnits = 255;
constexpr size_t kRegMaxValueNameUnits = 16383;
constexpr size_t kRegMaxDepth = 512;
constexpr size_t kRegMaxValueBytes = 16u << 20;
constexpr uint64_t kRegMaxFileBytes = 256ull << 20;

// Names a key; it does not pin it.  Operations on a key that was deleted
// meanwhile report NotFound.
struct RegKey {
  RegRoot root = RegRoot::LocalMachine;
  std::vector<std::string> path;  // key names below the root
};

struct RegValueInfo {
  std::string name;  // empty for the default value
  uint32_t type = kRegNone;
};

// Where damaged files are reported: one line of text each, naming the file
// and its kept copy.  Without a report (the default, and after setting an
// empty one) the line goes to the standard error.  The report runs with the
// registry locked and must not call it.
using RegistryReport = std::function<void(const std::string &)>;
void SetRegistryReport(RegistryReport report);

// The folder that holds the root files (from the environment, see above).
std::string RegistryFolder();
// The user's configuration folder of this system: $XDG_CONFIG_HOME/quarlex,
// else ~/.config/quarlex; empty when there is no home folder.
std::string UserConfigFolder();
// The file of one root.
std::string RegistryFile(RegRoot root);

// Opens an existing key: NotFound when it or one of its parents is missing.
RegStatus RegOpenKey(RegRoot root, std::string_view path, RegKey *key);
// Opens a key, creating it and any missing parents.
RegStatus RegCreateKey(RegRoot root, std::string_view path, RegKey *key);
// Deletes a key with every key and value below it.  The root itself cannot
// be deleted (Invalid).
RegStatus RegDeleteKey(RegRoot root, std::string_view path);

// A value's type and bytes as stored.
RegStatus RegQueryValue(const RegKey &key, std::string_view name, uint32_t *type,
                        std::vector<uint8_t> *data);
// Stores a value of any type, replacing one of the same name (whose name
// keeps its first spelling).
RegStatus RegSetValue(const RegKey &key, std::string_view name, uint32_t type,
                      std::span<const uint8_t> data);
RegStatus RegDeleteValue(const RegKey &key, std::string_view name);

// Subkey names in the registry's order (case-blind alphabetical); values in
// the order they were created.
RegStatus RegEnumSubkeys(const RegKey &key, std::vector<std::string> *names);
RegStatus RegEnumValues(const RegKey &key, std::vector<RegValueInfo> *values);

// REG_SZ or REG_EXPAND_SZ as UTF-8 (up to the first terminator; never
// expanded).  WrongType for any other type; *type tells which it was.
RegStatus RegQueryString(const RegKey &key, std::string_view name, uint32_t *type,
                         std::string *utf8);
// Stores UTF-8 text as REG_SZ or REG_EXPAND_SZ (UTF-16LE plus terminator).
// Invalid when the text is not valid UTF-8.
RegStatus RegSetString(const RegKey &key, std::string_view name, uint32_t type,
                       std::string_view utf8);
RegStatus RegQueryDword(const RegKey &key, std::string_view name, uint32_t *value);
RegStatus RegSetDword(const RegKey &key, std::string_view name, uint32_t value);

}  // namespace port
