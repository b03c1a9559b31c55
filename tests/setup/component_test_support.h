// Helpers of the component tests: a registry and a file-version reader that
// answer from the test, environment variables set for one test, and small
// shell scripts that play installers.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "setup_fileversion.h"
#include "setup_registry.h"
#include "setup_testing.h"

namespace component_test {

// Registry values as stored: a REG_DWORD's four bytes, a REG_SZ's UTF-16
// little-endian units with the terminator.
inline std::vector<uint8_t> DwordBytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

inline std::vector<uint8_t> StringBytes(const std::u16string &text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

// A local-machine registry held in memory.  It counts the keys open at a
// time and every key opened, and can make the reading of named values fail.
class FakeRegistry : public setup::Registry {
 public:
  FakeRegistry() { setup::SetRegistryForTesting(this); }
  ~FakeRegistry() override { setup::SetRegistryForTesting(nullptr); }
  FakeRegistry(const FakeRegistry &) = delete;
  FakeRegistry &operator=(const FakeRegistry &) = delete;

  void AddKey(const std::u16string &path) { keys_[path]; }
  void SetValue(const std::u16string &path, const std::u16string &name, std::vector<uint8_t> data) {
    keys_[path][name] = std::move(data);
  }
  void MakeUnreadable(const std::u16string &name) { unreadable_.insert(name); }

  int openKeys() const { return open_; }
  const std::vector<std::u16string> &opened() const { return opened_; }

  std::unique_ptr<setup::RegistryKey> OpenKey(const std::u16string &path) override {
    opened_.push_back(path);
    const auto found = keys_.find(path);
    if (found == keys_.end()) return nullptr;
    return std::make_unique<Key>(*this, found->second);
  }

 private:
  class Key : public setup::RegistryKey {
   public:
    Key(FakeRegistry &registry, const std::map<std::u16string, std::vector<uint8_t>> &values)
        : registry_(registry), values_(values) {
      ++registry_.open_;
    }
    ~Key() override { --registry_.open_; }
    bool QueryValue(const std::u16string &name, std::vector<uint8_t> *data) override {
      if (registry_.unreadable_.count(name) != 0) return false;
      const auto found = values_.find(name);
      if (found == values_.end()) return false;
      *data = found->second;
      return true;
    }

   private:
    FakeRegistry &registry_;
    const std::map<std::u16string, std::vector<uint8_t>> &values_;
  };

  std::map<std::u16string, std::map<std::u16string, std::vector<uint8_t>>> keys_;
  std::set<std::u16string> unreadable_;
  int open_ = 0;
  std::vector<std::u16string> opened_;
};

// File versions by path; a path that is not listed has no version
// information.
class FakeFileVersions {
 public:
  FakeFileVersions() {
    setup::SetFileVersionReaderForTesting([this](const std::u16string &path, uint32_t *ms, uint32_t *ls) {
      const auto found = versions_.find(path);
      if (found == versions_.end()) return false;
      *ms = found->second.first;
      *ls = found->second.second;
      return true;
    });
  }
  ~FakeFileVersions() { setup::SetFileVersionReaderForTesting(nullptr); }
  FakeFileVersions(const FakeFileVersions &) = delete;
  FakeFileVersions &operator=(const FakeFileVersions &) = delete;

  void Set(const std::u16string &path, uint32_t ms, uint32_t ls) { versions_[path] = {ms, ls}; }

 private:
  std::map<std::u16string, std::pair<uint32_t, uint32_t>> versions_;
};

// Sets environment variables for one test and puts the old values back.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment &) = delete;
  Environment &operator=(const Environment &) = delete;
  ~Environment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  void Set(const std::string &name, const char *value) {
    const char *old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Writes an executable "#!/bin/sh" script with the body.
inline void WriteScript(const std::filesystem::path &path, const std::string &body) {
  std::filesystem::create_directories(path.parent_path());
  {
    std::ofstream file(path, std::ios::binary);
    file << "#!/bin/sh\n" << body;
    ASSERT_TRUE(file.good()) << path;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::string ReadText(const std::filesystem::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace component_test
