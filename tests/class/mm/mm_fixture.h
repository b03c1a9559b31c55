// Fixture of the memory manager and managed array tests: an isolated test
// folder (the temporary folder and the work folder) with a bare
// application object that owns a memory pool, and managers made with a
// chosen memory size.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "foundation_testing.h"
#include "isolated_fixture.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "port/port_file.h"
#include "sync/sync.h"

class ManagerTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    const char *rsize = std::getenv("QUARLEX_RSIZE");
    savedRSize_ = rsize ? std::optional<std::string>(rsize) : std::nullopt;
    SetVar("QUARLEX_RSIZE", nullptr);
    ap_ = new AP{};
    ap_->tag = kTag_AP;
    ap_->language = -1;
    ap_->tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
    ap_->parameterLock = hCreat_SYNC();
    ap_->errorLock = hCreat_SYNC();
    ap_->storageLock = hCreat_SYNC();
    ap_->mp = hCreat_MP(ap_, 16 << 20);
    ASSERT_NE(ap_->mp, nullptr);
  }

  void TearDown() override {
    if (ap_->mm) Destr_MM(ap_->mm);
    ClearErr_AP(ap_);
    Destr_MP(ap_->mp);
    DestrTLS_SYS(ap_->tls);
    Destr_SYNC(ap_->parameterLock);
    Destr_SYNC(ap_->errorLock);
    Destr_SYNC(ap_->storageLock);
    delete ap_;
    SetPhysicalMegs_MM(0);
    SetVar("QUARLEX_RSIZE", savedRSize_ ? savedRSize_->c_str() : nullptr);
    IsolatedTest::TearDown();
  }

  // A manager sized from a physical memory of physicalMegs megabytes (0:
  // the machine's) and "QUARLEX_RSIZE" (null: unset); it becomes the
  // application object's.
  MM *Make(int16_t physicalMegs, const char *rsize = nullptr) {
    if (ap_->mm) Destr_MM(ap_->mm);
    SetPhysicalMegs_MM(physicalMegs);
    SetVar("QUARLEX_RSIZE", rsize);
    ap_->mm = hCreat_MM(ap_, 1);
    return ap_->mm;
  }

  // One memory megabyte: 16 memory blobs and 4096 blobs.
  MM *MakeTiny() { return Make(2); }

  uint32_t Alloc() {
    uint32_t handle = 0xFFFFFFFF;
    EXPECT_EQ(sAlloc_MM(ap_->mm, &handle), 0);
    return handle;
  }

  MMSIZES_MM Sizes() {
    MMSIZES_MM sizes{};
    GetSizesForTest_MM(ap_->mm, &sizes);
    return sizes;
  }

  // The manager's dump, written into the work folder.
  std::string DumpText() {
    Dump_MM(ap_->mm);
    return ReadFile(Path("abortfile.mmdump"));
  }

  // The dump's row of a blob or memory blob, without the end of line.
  static std::string Row(const std::string &dump, const std::string &section, uint32_t index) {
    size_t at = dump.find(section);
    if (at == std::string::npos) return std::string();
    at += section.size();
    for (uint32_t i = 0; i < index; ++i) {
      at = dump.find('\n', at);
      if (at == std::string::npos) return std::string();
      ++at;
    }
    return dump.substr(at, dump.find('\n', at) - at);
  }
  static std::string BlobRow(const std::string &dump, uint32_t handle) { return Row(dump, "VM Blobs\n", handle); }
  static std::string MemoryRow(const std::string &dump, uint32_t m) { return Row(dump, "\nMemory Blobs\n", m); }

  // The files the process has open, as the system names them.
  static std::vector<std::string> OpenFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      std::error_code ignored;
      std::filesystem::path target = std::filesystem::read_symlink(entry.path(), ignored);
      if (!ignored) files.push_back(target.string());
    }
    return files;
  }
  static int CountOpen(const std::string &part) {
    int n = 0;
    for (const std::string &file : OpenFiles()) n += file.find(part) != std::string::npos;
    return n;
  }

  // The private temporary folder below the test's folder.
  std::string PrivateFolder() const { return port::PrivateTempFolder(root_); }

  AP *ap_ = nullptr;
  std::optional<std::string> savedRSize_;
};
