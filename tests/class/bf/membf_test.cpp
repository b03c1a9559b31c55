// The memory leaves: movable memory blocks and memory-pool blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "bf_fixture.h"
#include "mp/mp.h"
#include "port/port_gmem.h"
#include "port_testing.h"

namespace {

using MemoryLayerTest = ByteFileTest;

void *HandleOf(const IBFInterfacePtr &layer) {
  void *handle = nullptr;
  EXPECT_EQ(layer->sQuery("MEMORY_HANDLE", &handle), 1);
  return handle;
}

void *BlockOf(const IBFInterfacePtr &layer) {
  void *block = nullptr;
  EXPECT_EQ(layer->sQuery("mp_handle", &block), 1);
  return block;
}

// A movable block holding the bytes given.
void *MakeHandle(const std::string &bytes) {
  void *handle = port::MemAlloc(port::kMemMoveable, bytes.size());
  std::memcpy(port::MemLock(handle), bytes.data(), bytes.size());
  port::MemUnlock(handle);
  return handle;
}

TEST(MovableMemoryTest, HandlesStayWhileBlocksMove) {
  void *handle = port::MemAlloc(port::kMemMoveable | port::kMemZeroInit, 4);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(port::MemSize(handle), 4u);
  auto *bytes = static_cast<unsigned char *>(port::MemLock(handle));
  EXPECT_EQ(bytes[3], 0);
  // A locked block is not moved; unlocked it grows under the same handle.
  EXPECT_EQ(port::MemReAlloc(handle, 100000, 0), nullptr);
  EXPECT_FALSE(port::MemUnlock(handle));
  EXPECT_EQ(port::MemReAlloc(handle, 100000, port::kMemZeroInit), handle);
  EXPECT_EQ(port::MemSize(handle), 100000u);
  EXPECT_EQ(static_cast<unsigned char *>(port::MemLock(handle))[99999], 0);
  port::MemUnlock(handle);
  EXPECT_EQ(port::MemFree(handle), nullptr);
  // A handle that is not live is refused, not followed.
  EXPECT_EQ(port::MemSize(handle), 0u);
  EXPECT_EQ(port::MemLock(handle), nullptr);
  EXPECT_EQ(port::MemFree(handle), handle);
  EXPECT_EQ(port::MemLock(reinterpret_cast<void *>(0x12345)), nullptr);
}

TEST_F(MemoryLayerTest, MemWritesKeepATerminatingZero) {
  IBFInterfacePtr mem = IBFInterface::ipCreateMem(nullptr, kWriteNew_BF);
  ASSERT_TRUE(mem);
  void *handle = HandleOf(mem);
  EXPECT_EQ(std::string(mem->pcName()).rfind("MEMORY=", 0), 0u);
  EXPECT_STREQ(mem->pcCoreName(), "");
  EXPECT_EQ(mem->lWrite("abc", 3), 3);
  EXPECT_EQ(port::MemSize(handle), 4u);
  EXPECT_EQ(mem->xTell(), 3);
  EXPECT_EQ(mem->xSeek(0, 2), 4);
  EXPECT_EQ(mem->xSeek(3, 0), 3);
  EXPECT_EQ(mem->lWrite("def", 3), 3);
  EXPECT_EQ(mem->xSeek(0, 2), 7);
  auto *bytes = static_cast<const char *>(port::MemLock(HandleOf(mem)));
  EXPECT_EQ(std::string(bytes, 7), std::string("abcdef\0", 7));
  port::MemUnlock(HandleOf(mem));
  // Close mode 0: the block stays, and is the one last reported.
  size_t live = port::MemLiveCount();
  mem.reset();
  EXPECT_EQ(port::MemLiveCount(), live);
  EXPECT_EQ(port::MemSize(handle), 7u);
  EXPECT_EQ(port::MemFree(handle), nullptr);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(MemoryLayerTest, MemHandedInBlockReadOnly) {
  void *handle = MakeHandle(std::string("1234567\0", 8));
  IBFInterfacePtr mem = IBFInterface::ipCreateMem(handle, kReadOnly_BF);
  ASSERT_TRUE(mem);
  char buffer[100];
  EXPECT_EQ(mem->lRead(buffer, 100), 7);
  EXPECT_EQ(mem->lRead(buffer, 100), 0);
  EXPECT_EQ(mem->bQueryWrite(), 0);
  EXPECT_EQ(mem->bQueryRead(), 1);
  EXPECT_EQ(mem->lWrite("x", 1), -1);
  EXPECT_EQ(mem->sChSize(3), 1);
  EXPECT_EQ(Numbers(), (std::vector<int>{20609, 20609}));
  EXPECT_EQ(Function(0), "MemBF::lWrite");
  EXPECT_EQ(Parm(0, 0), mem->pcName());
  ClearErr_AP(ap_);
  // Seeks: the end itself is allowed, one past it is not; an unknown origin
  // moves to the start.
  EXPECT_EQ(mem->xSeek(7, 0), 7);
  EXPECT_EQ(mem->xSeek(8, 0), -1);
  EXPECT_EQ(mem->xTell(), 7);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20601);
  EXPECT_EQ(Function(0), "MemBF::xSeek");
  EXPECT_EQ(Parm(0, 3), "Beyond Range");
  EXPECT_NE(Message(0).find("At offset (8) from origin (0)."), std::string::npos);
  ClearErr_AP(ap_);
  EXPECT_EQ(mem->xSeek(-8, 1), -1);
  EXPECT_EQ(mem->xSeek(3, 5), 0);
  ClearErr_AP(ap_);
  // Close mode 1 frees the block.
  mem->SetCloseMode(1);
  mem.reset();
  EXPECT_EQ(port::MemSize(handle), 0u);
}

TEST_F(MemoryLayerTest, MemModesAndFailures) {
  // Append: the first write goes after the data; write-only and append
  // cannot be read.
  void *handle = MakeHandle("hello");
  IBFInterfacePtr mem = IBFInterface::ipCreateMem(handle, kAppendOnly_BF);
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->bQueryRead(), 0);
  EXPECT_EQ(mem->lWrite("!", 1), 1);
  EXPECT_EQ(std::string(static_cast<const char *>(port::MemLock(handle)), 6), "hello!");
  port::MemUnlock(handle);
  // A block that cannot grow leaves size, position and bytes as they were.
  int64_t size = mem->xSeek(0, 2);
  port::MemFailReAllocForTest(1);
  EXPECT_EQ(mem->lWrite("more", 4), -1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20606);
  EXPECT_EQ(Function(0), "MemBF::sChSize");
  EXPECT_EQ(Parm(0, 1), std::to_string(size + 4 + 1));
  EXPECT_EQ(Parm(0, 2), "Out of Memory");
  ClearErr_AP(ap_);
  EXPECT_EQ(mem->xTell(), size);
  EXPECT_EQ(mem->xSeek(0, 2), size);
  EXPECT_EQ(mem->lWrite("more", 4), 4);
  mem->SetCloseMode(1);
  mem.reset();

  // Write-new keeps the block's bytes but starts with no data.
  handle = MakeHandle("old data");
  mem = IBFInterface::ipCreateMem(handle, kWriteOnly_BF);
  EXPECT_EQ(mem->xSeek(0, 2), 0);
  EXPECT_EQ(mem->bQueryRead(), 0);
  mem->SetCloseMode(1);
  mem.reset();

  struct Case {
    void (*fault)(int32_t);
    const char *why;
  } cases[] = {{port::MemFailAllocForTest, "Invalid Memory"}, {port::MemFailLockForTest, "Unable To Lock"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    size_t live = port::MemLiveCount();
    c.fault(1);
    EXPECT_FALSE(IBFInterface::ipCreateMem(nullptr, kFull_BF));
    ASSERT_EQ(Errors(), 1);
    EXPECT_EQ(Number(0), 21934);
    EXPECT_EQ(Function(0), "MemBF::MemBF");
    EXPECT_EQ(Parm(0, 1), "Full");
    EXPECT_EQ(Parm(0, 2), c.why);
    EXPECT_EQ(port::MemLiveCount(), live);
    ClearErr_AP(ap_);
  }
}

TEST_F(MemoryLayerTest, PoolBlockGrowsExactlyAndNeverShrinks) {
  MP *pool = hGethMP_AP(ap_);
  void *given = IAlloc_MP(pool, 100, "test", __FILE__, __LINE__, 0);
  IBFInterfacePtr mp = IBFInterface::ipCreateMP(given, kWriteOld_BF);
  ASSERT_TRUE(mp);
  EXPECT_EQ(std::string(mp->pcName()).rfind("MP=", 0), 0u);
  EXPECT_EQ(mp->xSeek(0, 2), 100);
  EXPECT_EQ(mp->sChSize(10), 0);
  EXPECT_EQ(mp->sChSize(50), 0);
  EXPECT_EQ(BlockOf(mp), given);
  EXPECT_EQ(mp->xSeek(20, 0), 20);
  EXPECT_EQ(mp->sChSize(5), 0);
  EXPECT_EQ(mp->xTell(), 5);
  EXPECT_EQ(BlockOf(mp), given);
  EXPECT_EQ(lSize_MP(pool, given), 100);
  EXPECT_EQ(mp->sChSize(200), 0);
  EXPECT_EQ(lSize_MP(pool, BlockOf(mp)), 200);
  // Room asked for ahead is taken once; the size stays.
  int64_t more = 1000;
  EXPECT_EQ(mp->sQuery("BF_ENLARGE", &more), 0);
  void *block = BlockOf(mp);
  EXPECT_EQ(lSize_MP(pool, block), 1200);
  EXPECT_EQ(mp->xSeek(0, 2), 200);
  std::string data = Bytes(1000, 'q');
  EXPECT_EQ(mp->lWrite(data.data(), 1000), 1000);
  EXPECT_EQ(BlockOf(mp), block);
  EXPECT_EQ(std::string(static_cast<const char *>(block) + 200, 1000), data);
  // A size no block can hold is refused and changes nothing.
  EXPECT_EQ(mp->sChSize(int64_t{3} << 30), 1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20606);
  EXPECT_EQ(Function(0), "MPBF::sChSize");
  EXPECT_EQ(Parm(0, 2), "Out of Memory");
  ClearErr_AP(ap_);
  EXPECT_EQ(mp->xSeek(0, 2), 1200);
  more = int64_t{3} << 30;
  EXPECT_EQ(mp->sQuery("BF_ENLARGE", &more), 0);
  EXPECT_EQ(Errors(), 0);
  EXPECT_EQ(mp->sQuery("EXIST_MP", nullptr), 1);
  EXPECT_EQ(mp->sQuery("EXIST_MEM", nullptr), 0);
  // Close mode 0 leaves the block to the caller.
  mp.reset();
  EXPECT_EQ(lSize_MP(pool, block), 1200);
  Free_MP(pool, block);
}

TEST_F(MemoryLayerTest, PoolByteFiles) {
  // Buffered: the block holds the bytes after a flush.
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_BUFF", nullptr), 1);
  std::string data = Bytes(10000, 'a');
  EXPECT_EQ(file->sWrite(data.data(), 10000), 0);
  EXPECT_EQ(file->sFlush(), 0);
  void *block = file->pGetMPBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(block), 10000), data);
  EXPECT_EQ(SameBytes(ReadAll(file), data), testing::AssertionSuccess());
  file->SetCloseMode(1);
  file->Destroy();

  // Read-only on a handed-in block; write refused.
  MP *pool = hGethMP_AP(ap_);
  block = IAlloc_MP(pool, 5, "test", __FILE__, __LINE__, 0);
  std::memcpy(block, "12345", 5);
  file = IBF::ipCreateMP(block, kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "12345");
  EXPECT_EQ(file->lWrite("x", 1), -1);
  EXPECT_EQ(Numbers(), (std::vector<int>{20609}));
  ClearErr_AP(ap_);
  file->Destroy();
  Free_MP(pool, block);

  // Movable memory byte files are not buffered.
  file = IBF::ipCreateMem(nullptr, kFull_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_MEM", nullptr), 1);
  EXPECT_EQ(file->ipGetInterface()->ipGetChild().get(), nullptr);
  void *handle = file->hGetMemHandle();
  EXPECT_NE(handle, nullptr);
  file->SetCloseMode(1);
  file->Destroy();
  EXPECT_EQ(port::MemSize(handle), 0u);
}

// Writing in small pieces moves the data O(log n) times at every size (past
// 128 MiB the data moves into a mapping of its own, since the pool's blocks
// end at 160 MiB), and the data keeps its exact size; the piece at every
// offset names that offset.  Handing the block out gives a pool block of
// exactly the data, or, for data beyond the pool's largest block, nothing
// with a record.
TEST_F(MemoryLayerTest, PoolFileGrowsGeometricallyAndKeepsItsExactSize) {
  constexpr int32_t kPiece = 16384;
  const struct {
    int64_t total;
    bool handedOut;
  } cases[] = {{int64_t{16} << 20, true}, {int64_t{136} << 20, true}, {int64_t{168} << 20, false}};
  MP *pool = hGethMP_AP(ap_);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.total);
    const int64_t kTotal = c.total;
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    ASSERT_NE(file, nullptr);
    file->SetCloseMode(1);
    std::string piece = Bytes(kPiece, 'g');
    for (int64_t at = 0; at < kTotal; at += kPiece) {
      std::memcpy(piece.data(), &at, sizeof at);
      ASSERT_EQ(file->sWrite(piece.data(), kPiece), 0) << at;
    }
    EXPECT_EQ(file->xTell(), kTotal);
    int64_t growths = -1;
    EXPECT_EQ(file->ipGetInterface()->sQuery("MP_GROWTHS", &growths), 1);
    // 2^10 to 2^14 pieces: growth to exactly the size needed would move the
    // data as many times, doubling does it about 20 times.
    EXPECT_GE(growths, 1);
    EXPECT_LE(growths, 26);
    for (int64_t at : {int64_t{0}, int64_t{kPiece}, kTotal / kPiece / 3 * kPiece, kTotal - kPiece}) {
      SCOPED_TRACE(at);
      ASSERT_EQ(file->xSeek(at, 0), at);
      std::string back(kPiece, 0);
      ASSERT_EQ(file->lRead(back.data(), kPiece), kPiece);
      int64_t named = -1;
      std::memcpy(&named, back.data(), sizeof named);
      EXPECT_EQ(named, at);
      EXPECT_EQ(back.substr(sizeof named), piece.substr(sizeof named));
    }
    EXPECT_EQ(file->lRead(piece.data(), 1), 0);
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 2), kTotal);
    EXPECT_EQ(file->xSeek(kTotal + 1, 0), -1);
    ClearErr_AP(ap_);
    auto *block = static_cast<const char *>(file->pGetMPBlock());
    if (c.handedOut) {
      // The block handed out holds the data and no spare room.
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(lSize_MP(pool, block), kTotal);
      int64_t last = -1;
      std::memcpy(&last, block + kTotal - kPiece, sizeof last);
      EXPECT_EQ(last, kTotal - kPiece);
      EXPECT_EQ(Errors(), 0);
    } else {
      EXPECT_EQ(block, nullptr);
      ASSERT_GE(Errors(), 1);
      EXPECT_EQ(Number(Errors() - 1), 20606);
      // The data stays readable in the file.
      ASSERT_EQ(file->xSeek(kTotal - kPiece, 0), kTotal - kPiece);
      int64_t named = -1;
      ASSERT_EQ(file->lRead(&named, sizeof named), static_cast<int32_t>(sizeof named));
      EXPECT_EQ(named, kTotal - kPiece);
      ClearErr_AP(ap_);
    }
    file->Destroy();
  }
}

TEST_F(MemoryLayerTest, PoolBlockHandedOutHasNoSpareRoom) {
  struct Case {
    const char *what;
    int32_t pieces;    // 100-byte writes
    int64_t shrinkTo;  // a size set after the writes, or -1
    int64_t enlarge;   // room asked for ahead after the writes, or 0
    int32_t expected;  // the block's size
  } cases[] = {
      {"one write", 1, -1, 0, 100},
      {"many writes", 57, -1, 0, 5700},
      {"shrunk after writing", 57, 1000, 0, 5700},
      {"room asked for ahead", 3, -1, 10000, 10300},
  };
  MP *pool = hGethMP_AP(ap_);
  const std::string data = Bytes(100, 'w');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IBFInterfacePtr mp = IBFInterface::ipCreateMP(nullptr, kWriteNew_BF);
    ASSERT_TRUE(mp);
    for (int32_t i = 0; i < c.pieces; ++i) ASSERT_EQ(mp->lWrite(data.data(), 100), 100);
    if (c.shrinkTo >= 0) { EXPECT_EQ(mp->sChSize(c.shrinkTo), 0); }
    int64_t enlarge = c.enlarge;
    if (enlarge > 0) { EXPECT_EQ(mp->sQuery("BF_ENLARGE", &enlarge), 0); }
    void *block = BlockOf(mp);
    EXPECT_EQ(lSize_MP(pool, block), c.expected);
    EXPECT_EQ(std::string(static_cast<const char *>(block), 100), data);
    mp.reset();  // close mode 0: the block stays
    IBFInterfacePtr again = IBFInterface::ipCreateMP(block, kReadOnly_BF);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->xSeek(0, 2), c.expected);
    again.reset();
    Free_MP(pool, block);
    EXPECT_EQ(Errors(), 0);
  }
}

// A count read from a small input (a length prefix of 1.5 GB before 1000
// bytes) makes the copy fail with a short read; the destination never
// reserves more than the input holds, or one piece when the input cannot
// tell its size.
TEST_F(MemoryLayerTest, ACountStatedByASmallInputReservesOnlyWhatItHolds) {
  struct Stream {
    std::string data;
    size_t at = 0;
    static int16_t Read(void *user, int32_t *count, void *buffer) {
      auto *self = static_cast<Stream *>(user);
      size_t n = std::min(static_cast<size_t>(*count), self->data.size() - self->at);
      std::memcpy(buffer, self->data.data() + self->at, n);
      self->at += n;
      *count = static_cast<int32_t>(n);
      return 0;
    }
  };
  const int32_t stated = 1500 * 1000 * 1000;
  std::string input(reinterpret_cast<const char *>(&stated), 4);
  input += Bytes(1000, 'i');
  struct Case {
    const char *what;
    bool stream;      // the input cannot tell its size
    bool progress;    // sCopyProg rather than sCopy
    int64_t mostRoom; // the most the destination may have reserved
  } cases[] = {
      {"memory input, copy", false, false, 1000},
      {"memory input, copy with progress", false, true, 1000},
      {"stream input, copy", true, false, int64_t{1} << 20},
  };
  MP *pool = hGethMP_AP(ap_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Stream stream{input};
    IBF *source = c.stream ? IBF::ipCreateStream(64, &stream, &Stream::Read, nullptr, nullptr, nullptr)
                           : IBF::ipCreateMP(nullptr, kFull_BF);
    ASSERT_NE(source, nullptr);
    if (!c.stream) {
      source->SetCloseMode(1);
      ASSERT_EQ(source->sWrite(input.data(), static_cast<int32_t>(input.size())), 0);
      ASSERT_EQ(source->xSeek(static_cast<int64_t>(0), 0), 0);
    }
    int32_t count = 0;
    ASSERT_EQ(source->sRead(&count, 4), 0);
    ASSERT_EQ(count, stated);
    IBF *output = IBF::ipCreateMP(nullptr, kFull_BF);
    ASSERT_NE(output, nullptr);
    output->SetCloseMode(1);
    EXPECT_EQ(c.progress ? source->sCopyProg(output, count) : source->sCopy(output, count), 1);
    ASSERT_GE(Errors(), 1);
    EXPECT_EQ(Number(Errors() - 1), 20658);
    ClearErr_AP(ap_);
    // What the block was asked to hold, the data and the room ahead.
    EXPECT_LE(lSize_MP(pool, output->pGetMPBlock()), c.mostRoom);
    EXPECT_EQ(output->xTell(), 0);
    output->Destroy();
    source->Destroy();
    ClearErr_AP(ap_);
  }
}

}  // namespace
