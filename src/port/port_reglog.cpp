/*
 * Encodes and decodes a large root's change log: a 40-byte header closed by a checksum, then
 * records that each carry a length, a sequence number and a checksum binding them to the log's id.
 * ScanRecords reads records in unbroken sequence order and, where they stop, searches further on
 * for a later whole record to tell damage from a torn tail. SampleDigest and SampleDigestOf take
 * the same sampled ranges from a file or from memory, so equal bytes give equal digests. Overlay
 * indexes the log's changes by folded key path, so a read of one key replays only the changes that
 * bear on it, in log order.
 */
#include "port/port_reglog.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "port/port_crypto.h"
#include "port/port_fdio.h"

namespace port::reglog {
namespace {

constexpr std::string_view kHeaderMagic = "QXREGLG1";
constexpr std::string_view kRecordMagic = "QXLR";

// Appends the low `bytes` bytes of word, least significant first; for example, word 0x0102 with
// bytes 4 appends 02 01 00 00.
void PutWord(std::string *out, uint64_t word, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(word >> (8 * i)));
}

// Reverses PutWord: byte i is shifted left by 8*i, so the bytes 02 01 00 00 read back as 0x0102.
uint64_t GetWord(const char *at, int bytes) {
  uint64_t word = 0;
  for (int i = 0; i < bytes; ++i) word |= static_cast<uint64_t>(static_cast<uint8_t>(at[i])) << (8 * i);
  return word;
}

// The first eight bytes of the SHA-256 digest, as a word.
uint64_t Checksum(std::string_view bytes) {
  uint8_t digest[32];
  Sha256OfBytes(bytes.data(), bytes.size(), digest);
  return GetWord(reinterpret_cast<const char *>(digest), 8);
}

// The id is hashed but never stored in the record. A record copied from a log with another id
// therefore fails RecordAt even when its bytes are whole.
uint64_t RecordChecksum(uint64_t id, uint64_t sequence, std::string_view change) {
  std::string bytes;
  bytes.reserve(20 + change.size());
  PutWord(&bytes, id, 8);
  PutWord(&bytes, sequence, 8);
  PutWord(&bytes, change.size(), 4);
  bytes.append(change);
  return Checksum(bytes);
}

// The record at the start of bytes, when it is a whole one of log id with
// that sequence number: its length.  0 when it is not.
size_t RecordAt(std::string_view bytes, uint64_t id, uint64_t sequence, std::string_view *change) {
  // Fewer than 24 bytes cannot hold the record head. Such a remnant, or a wrong magic, ends the
  // scan here.
  if (bytes.size() < kRecordHeadBytes || bytes.substr(0, kRecordMagic.size()) != kRecordMagic) return 0;
  // Head layout, matching FormatRecord: magic at 0, length (4 bytes) at 4, sequence at 8, checksum
  // at 16.
  const uint64_t length = GetWord(bytes.data() + 4, 4);
  // Length is compared with what remains after the head rather than added to an offset, so a huge
  // length cannot overflow. For example, 30 bytes holding length 10 give 10 > 6, which is treated
  // as a partial record.
  if (GetWord(bytes.data() + 8, 8) != sequence || length > bytes.size() - kRecordHeadBytes) return 0;
  *change = bytes.substr(kRecordHeadBytes, static_cast<size_t>(length));
  if (GetWord(bytes.data() + 16, 8) != RecordChecksum(id, sequence, *change)) return 0;
  return kRecordHeadBytes + static_cast<size_t>(length);
}

}  // namespace

// The magic (8 bytes) and three words (24 bytes) make 32 bytes; their checksum brings the total to
// kHeaderBytes, 40.
std::string FormatHeader(const Header &header) {
  std::string out(kHeaderMagic);
  PutWord(&out, header.id, 8);
  PutWord(&out, header.fileSize, 8);
  PutWord(&out, header.sample, 8);
  PutWord(&out, Checksum(out), 8);
  return out;
}

bool ReadHeader(std::string_view bytes, Header *header) {
  // The checksum at offset 32 covers bytes 0 to 31, magic included.
  if (bytes.size() < kHeaderBytes || bytes.substr(0, kHeaderMagic.size()) != kHeaderMagic ||
      GetWord(bytes.data() + 32, 8) != Checksum(bytes.substr(0, 32)))
    return false;
  header->id = GetWord(bytes.data() + 8, 8);
  header->fileSize = GetWord(bytes.data() + 16, 8);
  header->sample = GetWord(bytes.data() + 24, 8);
  return true;
}

std::string FormatRecord(uint64_t id, uint64_t sequence, std::string_view change) {
  std::string out(kRecordMagic);
  PutWord(&out, change.size(), 4);
  PutWord(&out, sequence, 8);
  PutWord(&out, RecordChecksum(id, sequence, change), 8);
  out.append(change);
  return out;
}

// Each record must carry exactly nextSequence, so a record out of order ends the run just as a
// torn one does.
Scan ScanRecords(std::string_view bytes, uint64_t id, uint64_t firstSequence) {
  Scan scan;
  scan.nextSequence = firstSequence;
  size_t at = 0;
  while (at < bytes.size()) {
    std::string_view change;
    const size_t length = RecordAt(bytes.substr(at), id, scan.nextSequence, &change);
    if (length == 0) break;
    scan.changes.push_back(change);
    ++scan.nextSequence;
    at += length;
  }
  // validBytes marks where a writer may cut the log and append; the changes are views into bytes
  // and last only as long as they do.
  scan.validBytes = at;
  if (at == bytes.size()) return scan;
  // A writer stopped in the middle of a record leaves part of it, never a
  // whole record after it: a record of a later number that checks, further
  // on, means the bytes between were damaged, not torn.
  scan.end = Scan::End::TornTail;
  // The search starts one byte past the failed record, because that record is already known not to
  // check there. Only numbers at or above nextSequence count, each checked against its own stored
  // number.
  for (size_t from = at + 1; (from = bytes.find(kRecordMagic, from)) != std::string_view::npos; ++from) {
    // Any later match would have even fewer bytes left, so no whole record can follow.
    if (bytes.size() - from < kRecordHeadBytes) break;
    const uint64_t sequence = GetWord(bytes.data() + from + 8, 8);
    std::string_view change;
    if (sequence >= scan.nextSequence && RecordAt(bytes.substr(from), id, sequence, &change) != 0) {
      scan.end = Scan::End::Damaged;
      break;
    }
  }
  return scan;
}

namespace {

// The samples SampleDigest takes of a file of size bytes, each handed to
// take(offset, count) in order; false when take fails.
template <typename Take>
bool TakeSamples(uint64_t size, Take take) {
  // The head and tail take 16 KiB each; pieces are 1 KiB at 32 even steps. clipped keeps every
  // range inside the file. For size 10000: the head is (0,10000), the tail also starts at 0, and
  // piece 31 is (9672, 328).
  constexpr uint64_t kEnd = 16 << 10, kPiece = 1 << 10, kPieces = 32;
  auto clipped = [&](uint64_t offset, uint64_t count) {
    return take(std::min(offset, size), std::min(count, size - std::min(offset, size)));
  };
  // For a file of 16 KiB or less, the head and tail cover the same bytes. Both are still taken, so
  // every digest has the same layout in both callers.
  if (!clipped(0, kEnd) || !clipped(size > kEnd ? size - kEnd : 0, kEnd)) return false;
  // Pieces start at i = 1, giving 31 of them, because offset 0 already lies in the head.
  for (uint64_t i = 1; i < kPieces; ++i)
    if (!clipped(size / kPieces * i, kPiece)) return false;
  return true;
}

}  // namespace

// Each take appends exactly count bytes read at offset. A short read makes the whole digest fail
// instead of hashing zero-filled room.
bool SampleDigest(int fd, uint64_t size, uint64_t *digest) {
  std::string samples;
  const bool read = TakeSamples(size, [&](uint64_t offset, uint64_t count) {
    const size_t at = samples.size();
    samples.resize(at + static_cast<size_t>(count));
    return ReadAt(fd, static_cast<int64_t>(offset), samples.data() + at, static_cast<int64_t>(count)) ==
           static_cast<int64_t>(count);
  });
  if (!read) return false;
  // The size is hashed after the samples, so files whose sampled bytes agree but whose lengths
  // differ get different digests.
  PutWord(&samples, size, 8);
  *digest = Checksum(samples);
  return true;
}

// Takes the same ranges from memory, where no take can fail. The result matches SampleDigest of a
// file holding these bytes.
uint64_t SampleDigestOf(std::string_view bytes) {
  std::string samples;
  TakeSamples(bytes.size(), [&](uint64_t offset, uint64_t count) {
    samples.append(bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(count)));
    return true;
  });
  PutWord(&samples, bytes.size(), 8);
  return Checksum(samples);
}

namespace {
constexpr std::string_view kFoldMark = "; folded ";
}  // namespace

// For example, FoldMark(1234, 56) gives "; folded 1234 56\r\n".
std::string FoldMark(uint64_t fileSize, uint64_t sample) {
  return std::string(kFoldMark) + std::to_string(fileSize) + " " + std::to_string(sample) + "\r\n";
}

// Accepts only that exact shape: decimal digits, one space, digits, then "\r\n" closing the
// change. A number too large for 64 bits fails. The outputs may already be written when it returns
// false.
bool ReadFoldMark(std::string_view change, uint64_t *fileSize, uint64_t *sample) {
  if (!change.starts_with(kFoldMark)) return false;
  const char *at = change.data() + kFoldMark.size(), *end = change.data() + change.size();
  auto [afterSize, sizeError] = std::from_chars(at, end, *fileSize);
  if (sizeError != std::errc() || afterSize == end || *afterSize != ' ') return false;
  auto [afterSample, sampleError] = std::from_chars(afterSize + 1, end, *sample);
  return sampleError == std::errc() && std::string_view(afterSample, static_cast<size_t>(end - afterSample)) == "\r\n";
}

namespace {

// Joins the first count names, each passed through regfile::FoldName, with "\". For names {A, B,
// C} and count 2 the result is FoldName(A)\FoldName(B).
std::string FoldedPath(const std::vector<std::string> &names, size_t count) {
  std::string path;
  for (size_t i = 0; i < count; ++i) {
    if (i) path.push_back('\\');
    path += regfile::FoldName(names[i]);
  }
  return path;
}

}  // namespace

// A change's number is its position in changes_, which is log order. The text is kept in one
// buffer by offset and length. The multimap keeps every change of a key, not just the last.
void Overlay::Add(std::string_view change, bool remove, const std::vector<std::string> &names) {
  const uint32_t number = static_cast<uint32_t>(changes_.size());
  changes_.push_back(Change{text_.size(), change.size(), remove});
  text_.append(change);
  byPath_.emplace(FoldedPath(names, names.size()), number);
}

// Swapping with empty containers releases their capacity as well as their contents.
void Overlay::Clear() {
  std::string().swap(text_);
  std::vector<Change>().swap(changes_);
  byPath_.clear();
}

// With no names, every change is picked in log order. Otherwise, each ancestor path (depths 1 to
// size-1) contributes only its removals. Sorting the numbers then restores log order across the
// two searches.
void Overlay::Replay(const std::vector<std::string> &names, std::string_view rootName, regfile::Key *root) const {
  std::vector<uint32_t> picked;
  if (names.empty()) {
    for (uint32_t i = 0; i < changes_.size(); ++i) picked.push_back(i);
  } else {
    for (size_t depth = 1; depth < names.size(); ++depth) {
      auto [from, to] = byPath_.equal_range(FoldedPath(names, depth));
      for (auto it = from; it != to; ++it)
        if (changes_[it->second].remove) picked.push_back(it->second);
    }
    // The key itself, then (paths that go on with "\") the keys below it:
    // "]" is the byte after "\".
    const std::string key = FoldedPath(names, names.size());
    // The range [key, key + "]") also holds siblings such as "A1" for key "A", because '1' sorts
    // before ']'. The test below keeps only the key itself and paths continuing with "\".
    for (auto it = byPath_.lower_bound(key), end = byPath_.lower_bound(key + "]"); it != end; ++it)
      if (it->first.size() == key.size() || it->first[key.size()] == '\\') picked.push_back(it->second);
    std::sort(picked.begin(), picked.end());
  }
  for (uint32_t i : picked)
    regfile::ApplyChange(std::string_view(text_).substr(changes_[i].offset, changes_[i].length), rootName, root);
}

}  // namespace port::reglog
