// Test support: records, in order, the calls of the file-operations table
// that change files, so that a test can prove that a file which replaces
// another reached the disk before it took the other's name, and that the
// name itself was forced to disk after.  The crash fault of
// port::FileFaultInjector keeps every change made before the crash, synced
// or not; this recorder checks the order that a real crash needs.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "port/port_fileops.h"
#include "port_testing.h"

class FileCallRecorder {
public:
  struct Call {
    port::FileOp op;
    int fd = -1;           // the descriptor the call used or opened
    std::string path, to;  // the names it used (to: a rename's new name)
  };

  // Puts the recording table over the one in force, while it lives.  Only
  // the calls of the thread that made the recorder are recorded: threads of
  // the platform that write their own files meanwhile (report flushers,
  // watchers) would otherwise mix their descriptors into the record.
  FileCallRecorder() : owner_(std::this_thread::get_id()) {
    below_ = &port::Ops();
    self_ = this;
    table_ = *below_;
    table_.open = [](const char *path, int flags, uint32_t mode) {
      int fd = self_->below_->open(path, flags, mode);
      if (fd >= 0) self_->Record({port::FileOp::Open, fd, path, {}});
      return fd;
    };
    table_.openat = [](int folder, const char *name, int flags, uint32_t mode) {
      int fd = self_->below_->openat(folder, name, flags, mode);
      // Names below an open folder are recorded as given: the tests that
      // look at them use names relative to no folder.
      if (fd >= 0) self_->Record({port::FileOp::OpenAt, fd, name, {}});
      return fd;
    };
    table_.pwrite = [](int fd, const void *buffer, size_t count, int64_t offset) {
      self_->Record({port::FileOp::Write, fd, {}, {}});
      return self_->below_->pwrite(fd, buffer, count, offset);
    };
    table_.write = [](int fd, const void *buffer, size_t count) {
      self_->Record({port::FileOp::WriteStream, fd, {}, {}});
      return self_->below_->write(fd, buffer, count);
    };
    table_.ftruncate = [](int fd, int64_t size) {
      self_->Record({port::FileOp::Truncate, fd, {}, {}});
      return self_->below_->ftruncate(fd, size);
    };
    table_.fsync = [](int fd) {
      int code = self_->below_->fsync(fd);
      if (code == 0) self_->Record({port::FileOp::Sync, fd, {}, {}});
      return code;
    };
    table_.fdatasync = [](int fd) {
      int code = self_->below_->fdatasync(fd);
      if (code == 0) self_->Record({port::FileOp::DataSync, fd, {}, {}});
      return code;
    };
    table_.close = [](int fd) {
      self_->Record({port::FileOp::Close, fd, {}, {}});
      return self_->below_->close(fd);
    };
    table_.rename = [](const char *from, const char *to, bool noReplace) {
      int code = self_->below_->rename(from, to, noReplace);
      if (code == 0) self_->Record({port::FileOp::Rename, -1, from, to});
      return code;
    };
    previous_ = port::SetFileOpsForTest(&table_);
  }
  ~FileCallRecorder() {
    port::SetFileOpsForTest(previous_);
    self_ = nullptr;
  }
  FileCallRecorder(const FileCallRecorder &) = delete;
  FileCallRecorder &operator=(const FileCallRecorder &) = delete;

  const std::vector<Call> &Calls() const { return calls_; }

  void Record(Call call) {
    if (std::this_thread::get_id() == owner_) calls_.push_back(std::move(call));
  }

  // Whether every rename onto target moved a file whose data had been
  // synchronised since it was last written, and whether target's folder was
  // synchronised after the last such rename.
  testing::AssertionResult DurablyReplaced(const std::string &target) const {
    const std::string want = Normal(target);
    const std::string folder = Normal(std::filesystem::path(want).parent_path().string());
    std::map<int, std::string> names;      // open descriptors
    std::map<std::string, bool> unsynced;  // written since the last sync
    int renames = 0;
    bool folderSynced = false;
    for (const Call &call : calls_) {
      switch (call.op) {
        case port::FileOp::Open:
        case port::FileOp::OpenAt:
          names[call.fd] = Normal(call.path);
          break;
        case port::FileOp::Close:
          names.erase(call.fd);
          break;
        case port::FileOp::Write:
        case port::FileOp::WriteStream:
        case port::FileOp::Truncate:
          unsynced[names[call.fd]] = true;
          break;
        case port::FileOp::Sync:
        case port::FileOp::DataSync:
          unsynced[names[call.fd]] = false;
          if (names[call.fd] == folder) folderSynced = true;
          break;
        case port::FileOp::Rename:
          if (Normal(call.to) != want) break;
          ++renames;
          folderSynced = false;
          if (unsynced[Normal(call.path)])
            return testing::AssertionFailure() << call.path << " was renamed onto " << target
                                               << " before its data was synchronised; its calls: "
                                               << History(Normal(call.path));
          break;
        default:
          break;
      }
    }
    if (renames == 0) return testing::AssertionFailure() << "nothing was renamed onto " << target;
    if (!folderSynced)
      return testing::AssertionFailure() << "the folder " << folder << " was not synchronised after the rename";
    return testing::AssertionSuccess();
  }

private:
  // The operation numbers of the calls on one file, in order.
  std::string History(const std::string &path) const {
    std::map<int, std::string> names;
    std::string out;
    for (const Call &call : calls_) {
      if (call.op == port::FileOp::Open || call.op == port::FileOp::OpenAt) names[call.fd] = Normal(call.path);
      const bool mine = call.op == port::FileOp::Rename ? Normal(call.path) == path : names[call.fd] == path;
      if (mine) out += std::to_string(static_cast<int>(call.op)) + " ";
      if (call.op == port::FileOp::Close) names.erase(call.fd);
    }
    return out;
  }

  static std::string Normal(const std::string &path) {
    return std::filesystem::path(path).lexically_normal().string();
  }

  static inline FileCallRecorder *self_ = nullptr;
  const std::thread::id owner_;
  const port::FileOps *below_ = nullptr;
  const port::FileOps *previous_ = nullptr;
  port::FileOps table_{};
  std::vector<Call> calls_;
};
