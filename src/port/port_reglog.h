// Portability layer, registry internals: the change log of a large root.
//
// A change to a large root's file is not written into the file: it is
// appended, as one record, to a log beside it ("<file>.log"), and the file
// with its log is the root.  Each change is one section of the text form
// (port_regfile.h); read after the file, the log's changes give what the
// file with them appended would.  The log is folded into the file (the
// whole root written again in the file's own form, and the log removed)
// once it grows past a share of the file.
//
// The form: a header of 40 bytes ("QXREGLG1", the log's random id, the size
// of the file the log belongs to and a digest of samples of its bytes, and a
// checksum of those four words), then records: "QXLR", the change's length,
// its sequence number (1 for the first) and a checksum of the log's id, the
// number, the length and the change (SHA-256, first eight bytes), then the
// change itself.  All words are little-endian.  A record is acknowledged
// once it is on the disk; a writer stopped in the middle of one leaves a
// torn tail, which readers ignore and the next writer cuts off.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "port/port_regfile.h"

namespace port::reglog {

constexpr size_t kHeaderBytes = 40;
constexpr size_t kRecordHeadBytes = 24;

struct Header {
  uint64_t id = 0;
  uint64_t fileSize = 0;  // of the root's file the log belongs to
  uint64_t sample = 0;    // digest of samples of that file's bytes
};

std::string FormatHeader(const Header &header);
// False when bytes are not a whole header that checks: fewer than
// kHeaderBytes, another magic, or a checksum that does not match its words
// (so a header with any byte changed does not read).
bool ReadHeader(std::string_view bytes, Header *header);

// The record of change number sequence of log id.
std::string FormatRecord(uint64_t id, uint64_t sequence, std::string_view change);

struct Scan {
  enum class End : uint8_t {
    Whole,      // every byte belongs to a record
    TornTail,   // the bytes after the last record are no record
    Damaged,    // a record that does not check is followed by one that does
  };
  End end = End::Whole;
  std::vector<std::string_view> changes;  // into the bytes scanned
  size_t validBytes = 0;                  // the records read, from the start
  uint64_t nextSequence = 0;
};

// Reads the records of log id that follow one another in bytes (which start
// at a record boundary), numbered from firstSequence on.
Scan ScanRecords(std::string_view bytes, uint64_t id, uint64_t firstSequence);

// The change that marks a log as folded into a file of fileSize bytes whose
// samples have that digest: written to the log before the folded file
// takes the root's name, so that a log left behind by a writer stopped
// between the two is known as folded, not as a log of another file.  It is
// a comment line, which changes nothing.
std::string FoldMark(uint64_t fileSize, uint64_t sample);
bool ReadFoldMark(std::string_view change, uint64_t *fileSize, uint64_t *sample);

// A digest of samples of a file's bytes (its first and last 16 KiB and 31
// pieces of 1 KiB between them); false when a read does not give the bytes
// asked for.
bool SampleDigest(int fd, uint64_t size, uint64_t *digest);
// The same digest of a file's bytes in memory.
uint64_t SampleDigestOf(std::string_view bytes);

// The changes of a log, kept for reads of a root held as an index: a read of
// one key replays only the changes that bear on it, in log order.
class Overlay {
public:
  // Adds a change that ReadChange accepted, with its key.
  void Add(std::string_view change, bool remove, const std::vector<std::string> &names);
  void Clear();
  bool empty() const { return changes_.empty(); }
  // Applies to root the changes that bear on the key at names: removals of
  // the key or of a key above it, and every change of the key or of a key
  // below it (with withSubkeys the subkeys' names then follow).
  void Replay(const std::vector<std::string> &names, std::string_view rootName, regfile::Key *root) const;

private:
  struct Change {
    size_t offset = 0, length = 0;
    bool remove = false;
  };
  std::string text_;                            // the changes one after another
  std::vector<Change> changes_;                 // in log order
  std::multimap<std::string, uint32_t> byPath_;  // folded path ("A\B") -> change
};

}  // namespace port::reglog
