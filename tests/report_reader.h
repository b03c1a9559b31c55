// Reads back the abnormal-exit reports that death tests leave in the run's
// user folder: seven records, each a 4-byte little-endian length and that
// many bytes of text ending in a zero byte.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string AbortFolder() {
  const char *run = std::getenv("ZOVTEST_RUN_FOLDER");
  return run ? std::string(run) + "/user/aborts" : std::string();
}

// The newest report file, or empty.
inline std::string NewestReport() {
  std::string newest;
  std::filesystem::file_time_type when{};
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(AbortFolder(), error)) {
    if (entry.path().extension() != ".log") continue;
    if (newest.empty() || entry.last_write_time() >= when) {
      newest = entry.path().string();
      when = entry.last_write_time();
    }
  }
  return newest;
}

// The records of a report, without their terminating zero bytes; empty when
// the file does not split into records exactly.
inline std::vector<std::string> ReadReport(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> records;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    uint32_t n = static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
                 static_cast<unsigned char>(bytes[at + 2]) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
    at += 4;
    if (n == 0 || at + n > bytes.size() || bytes[at + n - 1] != 0) return {};
    records.emplace_back(bytes.data() + at, n - 1);
    at += n;
  }
  if (at != bytes.size()) return {};
  return records;
}
