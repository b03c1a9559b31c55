// The stream-buffer object over a byte file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "ap/ap.h"
#include "bfb/bfb.h"
#include "class/bf/bf_fixture.h"
#include "mp/mp.h"
#include "port/port_fileops.h"
#include "port_testing.h"

namespace {

using BfbTest = ByteFileTest;
using port::FileOp;
using Fault = port::FileFaultInjector::Fault;

// A byte file and a BFB over it, finished and closed in order.
struct Opened {
  Opened(const std::string &path, int32_t mode, bool buffered = true) {
    file = buffered ? IBF::ipCreate(path.c_str(), mode) : IBF::ipCreateFile(path.c_str(), mode);
    if (file) bfb = hCreat_BFB(file);
  }
  ~Opened() { Close(); }
  void Close() {
    if (bfb) Destr_BFB(bfb);
    if (file) file->Destroy();
    bfb = nullptr;
    file = nullptr;
  }
  IOB *iob() { return &bfb->iob; }
  int64_t Tell() { return iob()->ops->xTell(iob()); }
  int64_t Seek(int64_t offset, int32_t origin) { return iob()->ops->seek(iob(), offset, origin); }
  IBF *file = nullptr;
  BFB *bfb = nullptr;
};

TEST_F(BfbTest, SwitchingBetweenWritingAndReading) {
  WriteFile(Path("a.dat"), "0123456789");
  {
    // Three bytes written, then a read: they reach the file first.
    Opened s(Path("a.dat"), kWriteOld_BF);
    ASSERT_NE(s.bfb, nullptr);
    EXPECT_EQ(s.iob()->bufStart, nullptr);  // no buffer before the first transfer
    EXPECT_EQ(lPutN_IOB(s.iob(), "abc", 3), 3);
    EXPECT_EQ(s.Tell(), 3);
    EXPECT_EQ(s.file->xTell(), 0);
    EXPECT_EQ(iGetC_IOB(s.iob()), '3');
    EXPECT_EQ(s.Tell(), 4);
    EXPECT_EQ(s.file->xTell(), 10);
  }
  EXPECT_EQ(ReadFile(Path("a.dat")), "abc3456789");

  std::string big = Bytes(20000, 'b');
  WriteFile(Path("b.dat"), big);
  {
    // One byte read fills 8192; a write then gives back the bytes read ahead.
    Opened s(Path("b.dat"), kWriteOld_BF);
    EXPECT_EQ(iGetC_IOB(s.iob()), static_cast<uint8_t>(big[0]));
    EXPECT_EQ(s.Tell(), 1);
    EXPECT_EQ(s.file->xTell(), 8192);
    EXPECT_EQ(s.iob()->getEnd - s.iob()->getStart, 8192);
    EXPECT_EQ(iPutC_IOB(s.iob(), 'Z'), 0);
    EXPECT_EQ(s.file->xTell(), 2);  // the byte went out with the switch
    EXPECT_EQ(s.Tell(), 2);
  }
  big[1] = 'Z';
  EXPECT_TRUE(SameBytes(ReadFile(Path("b.dat")), big));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(BfbTest, LargeTransfersBypassTheBuffer) {
  std::string data = Bytes(20000, 'c');
  {
    Opened s(Path("c.dat"), kWriteNew_BF);
    EXPECT_EQ(s.iob()->ops->xsputn(s.iob(), data.data(), 20000), 20000);
    EXPECT_EQ(s.file->xTell(), 16384);
    EXPECT_EQ(s.iob()->putPos - s.iob()->putStart, 3616);
    EXPECT_EQ(s.Tell(), 20000);
  }
  EXPECT_TRUE(SameBytes(ReadFile(Path("c.dat")), data));

  WriteFile(Path("d.dat"), data.substr(0, 9000));
  Opened s(Path("d.dat"), kReadOnly_BF);
  std::string out(10000, 0);
  EXPECT_EQ(s.iob()->ops->xsgetn(s.iob(), out.data(), 10000), 9000);
  EXPECT_EQ(out.substr(0, 9000), data.substr(0, 9000));
  // At the end: no byte, an empty get area, and a read of nothing.
  EXPECT_EQ(s.iob()->ops->underflow(s.iob()), -1);
  EXPECT_NE(s.iob()->getPos, nullptr);
  EXPECT_EQ(s.iob()->getPos, s.iob()->getEnd);
  EXPECT_EQ(s.iob()->ops->xsgetn(s.iob(), out.data(), 10), 0);
  EXPECT_EQ(s.Tell(), 9000);
}

TEST_F(BfbTest, Seeks) {
  std::string data = Bytes(20000, 'e');
  WriteFile(Path("e.dat"), data);
  {
    Opened s(Path("e.dat"), kWriteOld_BF);
    char c;
    EXPECT_EQ(lGetN_IOB(s.iob(), &c, 1), 1);
    // Inside the get area only the get position moves.
    EXPECT_EQ(s.Seek(100, 0), 100);
    EXPECT_EQ(s.file->xTell(), 8192);
    EXPECT_EQ(iGetC_IOB(s.iob()), static_cast<uint8_t>(data[100]));
    EXPECT_EQ(s.Seek(-1, 1), 100);
    EXPECT_EQ(s.Seek(8191, 0), 8191);
    EXPECT_EQ(s.file->xTell(), 8192);
    // Outside it the file moves and the area empties.
    EXPECT_EQ(s.Seek(8192, 0), 8192);
    EXPECT_EQ(iGetC_IOB(s.iob()), static_cast<uint8_t>(data[8192]));
    EXPECT_EQ(s.Seek(0, 2), 20000);
    EXPECT_EQ(s.Seek(-20001, 2), -1);
  }
  WriteFile(Path("f.dat"), std::string(50, 'f'));
  Opened s(Path("f.dat"), kWriteOld_BF);
  EXPECT_EQ(s.Seek(0, 2), 50);
  EXPECT_EQ(lPutN_IOB(s.iob(), "0123456789", 10), 10);
  // Pending bytes do not count at the end.
  EXPECT_EQ(s.Seek(0, 2), 50);
  EXPECT_EQ(s.Seek(0, 2), 60);
  s.Close();
  EXPECT_EQ(ReadFile(Path("f.dat")), std::string(50, 'f') + "0123456789");
  ClearErr_AP(ap_);
}

TEST_F(BfbTest, AFailedWriteKeepsThePendingBytes) {
  {
    Opened s(Path("g.dat"), kWriteNew_BF, false);
    EXPECT_EQ(lPutN_IOB(s.iob(), "pending", 7), 7);
    {
      port::FileFaultInjector faults;
      faults.Arm(Fault::Error, 1, FileOp::Write, false, ENOSPC, -1);
      EXPECT_EQ(s.iob()->ops->sync(s.iob()), -1);
      EXPECT_EQ(iPutC_IOB(s.iob(), '!'), 0);  // room in the buffer: no call
      EXPECT_EQ(s.iob()->ops->overflow(s.iob(), -1), -1);
    }
    EXPECT_EQ(s.Tell(), 8);
    ClearErr_AP(ap_);
    EXPECT_EQ(s.iob()->ops->sync(s.iob()), 0);
    EXPECT_EQ(s.file->xTell(), 8);
  }
  EXPECT_EQ(ReadFile(Path("g.dat")), "pending!");
}

// Random transfers, seeks and switches against a model of the file.
// The stream's buffer is not filled for it: a pool block of its size is
// left holding bytes no step writes, so a byte of the buffer that reached a
// read or the file without being written would show.
TEST_F(BfbTest, RandomRunAgreesWithAModel) {
  std::mt19937 random(4161);
  std::string model = Bytes(30000, 'm');
  WriteFile(Path("m.dat"), model);
  MP *pool = hGethMP_AP(ap_);
  void *stale = IAlloc_MP(pool, kBufferSize_BFB, "BfbTest", __FILE__, __LINE__, kBucket_MP | kNoFill_MP);
  ASSERT_NE(stale, nullptr);
  std::memset(stale, 0xAB, kBufferSize_BFB);
  Free_MP(pool, stale);
  Opened s(Path("m.dat"), kWriteOld_BF);
  int64_t position = 0;
  std::string buffer(20000, 0);
  for (int step = 0; step < 3000; ++step) {
    auto n = static_cast<int32_t>(random() % 3 == 0 ? random() % 17000 + 1 : random() % 40 + 1);
    switch (random() % 6) {
      case 0: {  // read
        int32_t got = lGetN_IOB(s.iob(), buffer.data(), n);
        int64_t expect = std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(model.size()) - position));
        ASSERT_EQ(got, expect) << step;
        ASSERT_EQ(buffer.substr(0, static_cast<size_t>(got)), model.substr(static_cast<size_t>(position), got))
            << step;
        position += got;
        break;
      }
      case 1: {  // write
        std::string bytes = Bytes(static_cast<size_t>(n), static_cast<char>('A' + step % 26));
        ASSERT_EQ(lPutN_IOB(s.iob(), bytes.data(), n), n) << step;
        if (position + n > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(position + n));
        model.replace(static_cast<size_t>(position), static_cast<size_t>(n), bytes);
        position += n;
        break;
      }
      case 2: {  // one byte each way
        int32_t c = iGetC_IOB(s.iob());
        if (position < static_cast<int64_t>(model.size())) {
          ASSERT_EQ(c, static_cast<uint8_t>(model[static_cast<size_t>(position)])) << step;
          ++position;
        } else {
          ASSERT_EQ(c, -1) << step;
        }
        ASSERT_EQ(iPutC_IOB(s.iob(), 'x'), 0);
        if (position == static_cast<int64_t>(model.size())) model.push_back('x');
        else model[static_cast<size_t>(position)] = 'x';
        ++position;
        break;
      }
      case 3: {  // seek from the start
        int64_t target = random() % (model.size() + 1);
        ASSERT_EQ(s.Seek(target, 0), target) << step;
        position = target;
        break;
      }
      case 4: {  // seek from the position
        int64_t target = random() % (model.size() + 1);
        ASSERT_EQ(s.Seek(target - position, 1), target) << step;
        position = target;
        break;
      }
      default:
        ASSERT_EQ(s.iob()->ops->sync(s.iob()), 0) << step;
        ASSERT_EQ(s.file->xTell(), position) << step;
    }
    ASSERT_EQ(s.Tell(), position) << step;
  }
  s.Close();
  EXPECT_TRUE(SameBytes(ReadFile(Path("m.dat")), model));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(BfbTest, InitAndFinish) {
  WriteFile(Path("h.dat"), "");
  IBF *file = IBF::ipCreate(Path("h.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  BFB local;
  EXPECT_EQ(sInit_BFB(&local, file), 0);
  EXPECT_EQ(local.iob.tag, kTag_IOB);
  EXPECT_EQ(local.tag, kTag_BFB);
  EXPECT_EQ(lPutN_IOB(&local.iob, "xy", 2), 2);
  EXPECT_EQ(local.iob.flags, kOwnedBufferIOB);
  Fini_BFB(&local);  // writes the pending bytes and frees the buffer
  EXPECT_EQ(local.iob.tag, 0u);
  EXPECT_EQ(local.iob.bufStart, nullptr);
  EXPECT_EQ(local.bf, nullptr);
  EXPECT_EQ(file->xTell(), 2);
  // A buffer the object does not own is left alone; it serves as any other.
  uint8_t own[16];
  EXPECT_EQ(sInit_BFB(&local, file), 0);
  SetBuf_IOB(&local.iob, own, own + sizeof own, 0);
  EXPECT_EQ(local.iob.flags, 0u);
  EXPECT_EQ(lPutN_IOB(&local.iob, "0123456789abcdefXYZ", 19), 19);
  Fini_BFB(&local);
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("h.dat")), "xy0123456789abcdefXYZ");
  EXPECT_EXIT(hCreat_BFB(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
