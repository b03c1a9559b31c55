// Faults of the operating system under byte files: lost network files and
// their reconnection, and a fault injected into every call of a write and
// commit in turn.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bf_fixture.h"
#include "port_testing.h"
#include "port/port_bfile.h"
#include "sys/sys.h"

namespace {

using FaultTest = ByteFileTest;
using Fault = port::FileFaultInjector::Fault;
using port::FileOp;

constexpr int32_t kTries = 3;  // reconnections of one operation

TEST_F(FaultTest, LostFilesReconnectWithinTheBoundThenAreLost) {
  struct Case {
    int code;
    int32_t mode;
    bool transaction;  // a transaction layer enables reconnection
    int64_t times;     // reads that fail in a row (-1: every one)
    bool recovers;
    int64_t reopens;
  } cases[] = {
      {ESTALE, kReadOnly_BF, true, 1, true, 1},
      {EIO, kReadOnly_BF, true, 1, true, 1},
      {ESTALE, kWriteOld_BF, true, 1, true, 1},
      {ESTALE, kReadOnly_BF, true, kTries, true, kTries},  // the last attempt of the bound
      {EIO, kWriteOld_BF, true, kTries + 1, false, kTries},
      {ESTALE, kReadOnly_BF, true, -1, false, kTries},
      {ESTALE, kReadOnly_BF, false, 1, false, 0},  // reconnection not enabled
      {EIO, kFull_BF, true, 1, false, 0},          // a mode that is never reopened
  };
  std::string content = Bytes(6000, 'a');
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " mode " << c.mode << " times " << c.times);
    WriteFile(Path("net.dat"), content);
    ClearErr_AP(ap_);
    IBF *file = IBF::ipCreateFile(Path("net.dat").c_str(), c.mode);
    ASSERT_NE(file, nullptr);
    if (c.transaction) {
      ASSERT_EQ(file->sInheritTrans(), 0);
    }
    std::string got(100, 0);
    {
      port::FileFaultInjector faults;
      faults.Arm(Fault::Error, 1, FileOp::Read, false, c.code, c.times);
      ASSERT_EQ(file->xSeek(static_cast<int64_t>(1000), 0), 1000);
      int32_t n = file->lRead(got.data(), 100);
      EXPECT_EQ(faults.Calls(FileOp::Open), c.reopens);
      if (c.recovers) {
        EXPECT_EQ(n, 100);
        EXPECT_EQ(got, content.substr(1000, 100));
        EXPECT_EQ(Errors(), 0);
        EXPECT_EQ(file->bValid(), 1);
      } else {
        EXPECT_EQ(n, -1);
        ASSERT_EQ(Numbers(), (std::vector<int>{20619, 20602}));
        EXPECT_EQ(Function(0), "bAttempAgainBASEBF");
        EXPECT_EQ(Parm(1, 2), std::strerror(c.code));
        // The message file is read through files too: with the fault gone.
        faults.Disarm();
        EXPECT_EQ(Message(0), " The network connection to " + Path("net.dat") +
                                  " has been lost. This file is can no longer be used.");
        // Lost is final: everything answers -1 and says nothing more.
        ClearErr_AP(ap_);
        IBFInterfacePtr top = file->ipGetInterface();
        IBFInterfacePtr leaf = top->ipGetChild() ? top->ipGetChild() : top;
        EXPECT_EQ(leaf->lRead(got.data(), 1), -1);
        EXPECT_EQ(leaf->lWrite("x", 1), -1);
        EXPECT_EQ(leaf->xSeek(0, 0), -1);
        EXPECT_EQ(leaf->xTell(), -1);
        EXPECT_EQ(leaf->sFlush(), -1);
        EXPECT_EQ(leaf->sCommit(), 1);
        EXPECT_EQ(file->bValid(), 0);
        EXPECT_EQ(Errors(), 0);
      }
    }
    file->Destroy();
    EXPECT_TRUE(SameBytes(ReadFile(Path("net.dat")), content));
    ClearErr_AP(ap_);
  }
}

TEST_F(FaultTest, AFileThatCannotBeReopenedIsLost) {
  WriteFile(Path("gone.dat"), "abcdef");
  IBF *file = IBF::ipCreateFile(Path("gone.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->sInheritTrans(), 0);
  std::filesystem::remove(Path("gone.dat"));
  char buffer[4];
  {
    port::FileFaultInjector faults;
    faults.Arm(Fault::Error, 1, FileOp::Read, false, ESTALE);
    EXPECT_EQ(file->lRead(buffer, 4), -1);
  }
  EXPECT_EQ(Numbers(), (std::vector<int>{20619, 20602}));
  EXPECT_EQ(Function(0), "BaseBF::bReconect");
  file->Destroy();
}

TEST_F(FaultTest, ValidityProbeFindsALostFileAndNothingIsDroppedSilently) {
  WriteFile(Path("p.dat"), "0123456789");
  IBF *file = IBF::ipCreate(Path("p.dat").c_str(), kFull_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bValid(), 1);
  EXPECT_EQ(file->sWrite("AB", 2), 0);
  {
    port::FileFaultInjector faults;
    faults.Arm(Fault::Error, 1, FileOp::FStat, false, ESTALE);
    // The block written so far reaches the file before the probe.
    EXPECT_EQ(file->bValid(), 0);
  }
  EXPECT_EQ(Numbers(), std::vector<int>{20619});
  EXPECT_EQ(ReadFile(Path("p.dat")), "AB23456789");
  ClearErr_AP(ap_);
  // Writes to a lost file fail; closing it reports that its bytes are lost.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
  EXPECT_EQ(file->sWrite("CD", 2), 1);
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("p.dat")), "AB23456789");
}

TEST_F(FaultTest, FailedReadsUnderTheBufferNameTheirPositionAndMoveNothing) {
  // A read that fails below the buffering layer, whether it loads a block
  // or goes straight to the file, reports the position it was made at and
  // leaves the byte file where it was: the same read, made again once the
  // fault has passed, gives the file's bytes.
  struct Case {
    const char *what;
    int64_t at;
    int32_t count;
    int64_t readAt;  // where the failing read of the file was made
  } cases[] = {
      {"a small read loads its block", 5000, 10, 4096},
      {"a block's worth from inside a block", 5000, 4096, 5000},
      {"whole blocks from a boundary", 8192, 8192, 8192},
  };
  std::string content = Bytes(20000, 'f');
  WriteFile(Path("f.dat"), content);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IBF *file = IBF::ipCreate(Path("f.dat").c_str(), kReadOnly_BF);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->xSeek(c.at, 0), c.at);
    std::string got(static_cast<size_t>(c.count), '?');
    {
      port::FileFaultInjector faults;
      faults.Arm(Fault::Error, 1, FileOp::Read, false, EACCES);
      EXPECT_EQ(file->lRead(got.data(), c.count), -1);
      EXPECT_EQ(faults.Calls(FileOp::Read), 1);
    }
    ASSERT_EQ(Numbers(), std::vector<int>{20602});
    EXPECT_EQ(Function(0), "BaseBF::lRead");
    EXPECT_EQ(Parm(0, 1), std::to_string(c.readAt));
    EXPECT_EQ(Parm(0, 2), std::strerror(EACCES));
    ClearErr_AP(ap_);
    EXPECT_EQ(file->xTell(), c.at);
    ASSERT_EQ(file->lRead(got.data(), c.count), c.count);
    EXPECT_TRUE(SameBytes(got, content.substr(static_cast<size_t>(c.at), static_cast<size_t>(c.count))));
    file->Destroy();
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(FaultTest, InterruptedAndShortReadsAreCarriedOnUpToTheBound) {
  // Reads of the file that are interrupted or move only part of their count
  // are made again for the rest, both when a block is loaded and when a read
  // goes straight to the file; an interruption that goes on as often as the
  // bound allows fails the read.
  constexpr int64_t kBound = 64;  // interruptions of one call in a row
  struct Case {
    Fault fault;
    int code;
    int64_t times;
    int64_t calls;  // reads of the file made
    bool reads;
  } cases[] = {
      {Fault::Short, 0, 1, 2, true},
      {Fault::Short, 0, 3, 4, true},
      {Fault::Error, EINTR, 1, 2, true},
      {Fault::Error, EINTR, kBound - 1, kBound, true},
      {Fault::Error, EINTR, kBound, kBound, false},
  };
  struct Read {
    int64_t at;
    int32_t count;
  } reads[] = {{5000, 10}, {5000, 4096}};
  std::string content = Bytes(20000, 'i');
  WriteFile(Path("i.dat"), content);
  for (const Case &c : cases) {
    for (const Read &r : reads) {
      SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << " times " << c.times << " count "
                                      << r.count);
      IBF *file = IBF::ipCreate(Path("i.dat").c_str(), kReadOnly_BF);
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(file->xSeek(r.at, 0), r.at);
      std::string got(static_cast<size_t>(r.count), '?');
      int32_t n;
      {
        port::FileFaultInjector faults;
        faults.Arm(c.fault, 1, FileOp::Read, false, c.code, c.times);
        n = file->lRead(got.data(), r.count);
        EXPECT_EQ(faults.Calls(FileOp::Read), c.calls);
      }
      if (c.reads) {
        EXPECT_EQ(n, r.count);
        EXPECT_TRUE(SameBytes(got, content.substr(static_cast<size_t>(r.at), static_cast<size_t>(r.count))));
        EXPECT_EQ(file->xTell(), r.at + r.count);
        EXPECT_EQ(Errors(), 0);
      } else {
        EXPECT_EQ(n, -1);
        ASSERT_EQ(Numbers(), std::vector<int>{20602});
        EXPECT_EQ(Parm(0, 2), std::strerror(EINTR));
        ClearErr_AP(ap_);
      }
      file->Destroy();
    }
  }
}

TEST_F(FaultTest, ClosingReportsAFailedWriteBack) {
  WriteFile(Path("c.dat"), "0123456789");
  IBF *file = IBF::ipCreate(Path("c.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->sWrite("AB", 2), 0);
  {
    port::FileFaultInjector faults;
    faults.Arm(Fault::Error, 1, FileOp::Write, false, ENOSPC);
    file->Destroy();
  }
  EXPECT_EQ(Numbers(), (std::vector<int>{20604, 20652}));
  EXPECT_EQ(Parm(0, 2), std::strerror(ENOSPC));
  EXPECT_EQ(Function(1), "BF::~BF");
  EXPECT_EQ(Message(1), " Write failed. File: " + Path("c.dat") + " Either a disk error or possibly disk is full.");
}

TEST_F(FaultTest, ClosingReportsAFailedClose) {
  IBF *file = IBF::ipCreate(Path("close.dat").c_str(), kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->sWrite("AB", 2), 0);
  {
    port::FileFaultInjector faults;
    faults.Arm(Fault::Error, 1, FileOp::Close, false, EIO);
    file->Destroy();
  }
  ASSERT_EQ(Numbers(), std::vector<int>{20612});
  EXPECT_EQ(Function(0), "BaseBF::~BaseBF");
  EXPECT_EQ(Message(0), " Error " + std::string(std::strerror(EIO)) + " in file " + Path("close.dat") + ".");
}

// One write and commit through a transaction layer; true when every step
// answered success.  kept: the content goes to the transaction layer as a
// kept block (its whole pages lent, not copied) instead of through a
// buffering layer.
bool WriteAndCommit(const std::string &path, const std::string &content, bool kept = false) {
  IBF *file = IBF::ipCreateFile(path.c_str(), kWriteOld_BF);
  if (!file) return false;
  bool ok = file->sInheritTrans() == 0 && (kept || file->sInheritBuff(4096) == 0);
  const auto count = static_cast<int32_t>(content.size());
  auto write = [&] {
    if (!kept) return file->sWrite(content.data(), count) == 0;
    auto block = std::make_shared<const std::string>(content);
    return file->ipGetInterface()->lWriteKept(block->data(), count, block) == count;
  };
  if (ok && (file->xSeek(static_cast<int64_t>(0), 0) != 0 || !write() ||
             file->sChSize(static_cast<int64_t>(content.size())) != 0)) {
    // Half-made changes are dropped, not committed by the close.
    file->sDiscard();
    ok = false;
  }
  if (ok && file->sCommit() != 0) ok = false;
  file->Destroy();
  return ok;
}

// Both with the content copied into held pages and with it lent as a kept
// block.
TEST_F(FaultTest, AFaultInAnyCallOfACommitLeavesTheOldOrTheNewContent) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept block" : "copied");
    const std::string old = Bytes(9000, 'a'), fresh = Bytes(13000, 'K');
    std::string path = Path("sweep.dat");
    int64_t calls;
    {
      WriteFile(path, old);
      port::FileFaultInjector counter;
      counter.OnlyThisThread();
      ASSERT_TRUE(WriteAndCommit(path, fresh, kept));
      calls = counter.TotalCalls();
      ASSERT_TRUE(SameBytes(ReadFile(path), fresh));
    }
    ASSERT_GT(calls, 10);
    struct Kind {
      Fault fault;
      int code;
      bool transparent;  // the layer goes on after it
    } kinds[] = {
        {Fault::Error, EIO, false},
        {Fault::Error, ENOSPC, false},
        {Fault::Error, EINTR, true},
        {Fault::Short, 0, true},
    };
    for (const Kind &k : kinds) {
      for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(k.fault) << " code " << k.code << " call " << n);
        WriteFile(path, old);
        ClearErr_AP(ap_);
        bool ok;
        {
          port::FileFaultInjector faults;
          faults.OnlyThisThread();
          faults.Arm(k.fault, n, FileOp::Open, true, k.code);
          ok = WriteAndCommit(path, fresh, kept);
          EXPECT_TRUE(faults.Fired());
        }
        std::string now = ReadFile(path);
        EXPECT_TRUE(now == old || now == fresh) << "sizes " << now.size();
        if (!ok) {
          EXPECT_GT(Errors(), 0);
        }
        if (ok || Errors() == 0) {
          EXPECT_TRUE(SameBytes(now, fresh));
        }
        if (k.transparent) {
          EXPECT_TRUE(ok);
          EXPECT_EQ(Errors(), 0);
        }
      }
    }
  }
}

TEST_F(FaultTest, ASimulatedCrashLosesTheRestOfTheWrites) {
  WriteFile(Path("crash.dat"), "");
  IBF *file = IBF::ipCreateFile(Path("crash.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  port::FileFaultInjector faults;
  EXPECT_EQ(file->sWrite("before", 6), 0);
  faults.Arm(Fault::Crash, faults.Calls(FileOp::Write) + 1, FileOp::Write);
  EXPECT_EQ(file->sWrite("after", 5), 0);  // reported written, never stored
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(0)), 0);
  EXPECT_TRUE(faults.Fired());
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("crash.dat")), "before");
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
