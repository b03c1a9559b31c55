// The lines of a message entry, found as GetErrAP finds it.  A small
// message file is kept in memory with its index, so that a look-up in it
// costs the search for the file and no open; a large one is read through a
// text reader on the line after the key line.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AP;
struct RA;

class MessageLines_AP {
public:
  MessageLines_AP() = default;
  MessageLines_AP(const MessageLines_AP &) = delete;
  MessageLines_AP &operator=(const MessageLines_AP &) = delete;
  ~MessageLines_AP();

  // Finds the entry of key for message-file index -1..9 (see GetErrAP):
  // true with the entry's level in *level (may be null), false when no file
  // holds the key or a file cannot be read.
  bool Find(AP *ap, const char *key, int16_t fileIndex, int16_t *level);
  // The next line of the file after the key line, as sGets_RA hands it
  // out: 0 with the line (cut to size - 1 bytes), 1 at the end of the text,
  // 2 when the file gives fewer bytes than it held.
  int16_t Next(char *buffer, int32_t size);

private:
  RA *reader_ = nullptr;
  // The file's lines when it is kept in memory, and the index that owns them.
  std::shared_ptr<const void> owner_;
  const std::vector<std::string> *lines_ = nullptr;
  size_t next_ = 0;
};
