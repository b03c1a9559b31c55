// Byte files on an object stream: one position shared with the stream's
// other users.
#include <gtest/gtest.h>

#include "bf_fixture.h"
#include "bfb/bfb.h"

namespace {

using IobLayerTest = ByteFileTest;

TEST_F(IobLayerTest, SharesTheStreamAndAnswersForTheFileBelow) {
  WriteFile(Path("s.dat"), "0123456789");
  IBF *below = IBF::ipCreate(Path("s.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(below, nullptr);
  BFB *bfb = hCreat_BFB(below);
  ASSERT_NE(bfb, nullptr);
  IOB *iob = &bfb->iob;
  IBF *file = IBF::ipCreateIOB(iob);
  ASSERT_NE(file, nullptr);
  IBFInterfacePtr top = file->ipGetInterface();

  EXPECT_EQ(top->sQuery("exist_iob", nullptr), 1);
  EXPECT_EQ(top->sQuery("EXIST_BUFF", nullptr), 0);  // no key goes down
  EXPECT_EQ(below->ipGetInterface()->sQuery("EXIST_BUFF", nullptr), 1);
  EXPECT_EQ(std::string(file->pcName()), Path("s.dat"));
  EXPECT_EQ(top->ipGetChild().get(), below->ipGetInterface().get());
  EXPECT_EQ(file->bQueryRead() + file->bQueryWrite(), 2);
  char buffer[32];
  EXPECT_EQ(file->lRead(buffer, 0), 0);

  // Writes through the byte file land in the stream's buffer.
  EXPECT_EQ(lPutN_IOB(iob, "ab", 2), 2);
  EXPECT_EQ(file->lWrite("cdefghijkl", 10), 10);
  EXPECT_EQ(file->xTell(), 12);
  EXPECT_EQ(iob->ops->xTell(iob), 12);
  EXPECT_EQ(below->xTell(), 0);
  // Size changes, commits, discards and flushes do nothing.
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(3)), 0);
  EXPECT_EQ(file->sCommit(), 0);
  EXPECT_EQ(file->sDiscard(), 0);
  EXPECT_EQ(file->sFlush(), 0);
  EXPECT_EQ(file->xTell(), 12);
  EXPECT_EQ(below->xTell(), 0);

  // Reads and seeks of either user move the one position.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(1), 0), 1);
  EXPECT_EQ(iGetC_IOB(iob), 'b');
  EXPECT_EQ(file->sRead(buffer, 3), 0);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(-2), 2), 10);
  EXPECT_EQ(file->lRead(buffer, 32), 2);
  EXPECT_EQ(std::string(buffer, 2), "kl");
  // The end of the data reads as nothing, not as a failure.
  EXPECT_EQ(file->lRead(buffer, 32), 0);
  EXPECT_EQ(file->lWrite("!", 1), 1);

  // Closing the byte file leaves the pending byte in the stream.
  file->Destroy();
  EXPECT_EQ(iob->ops->xTell(iob), 13);
  Destr_BFB(bfb);
  below->Destroy();
  EXPECT_EQ(ReadFile(Path("s.dat")), "abcdefghijkl!");
  EXPECT_EQ(Errors(), 0);
}

TEST_F(IobLayerTest, LargeTransfersThroughTheLayer) {
  std::string data = Bytes(50000, 'L');
  IBF *below = IBF::ipCreate(Path("l.dat").c_str(), kWriteNew_BF);
  BFB *bfb = hCreat_BFB(below);
  IBF *file = IBF::ipCreateIOB(&bfb->iob);
  EXPECT_EQ(file->sWrite(data.data(), 30000), 0);
  EXPECT_EQ(file->sWrite(data.data() + 30000, 20000), 0);
  EXPECT_TRUE(SameBytes(ReadAll(file), data));
  file->Destroy();
  Destr_BFB(bfb);
  below->Destroy();
  EXPECT_TRUE(SameBytes(ReadFile(Path("l.dat")), data));
  EXPECT_EXIT(IBF::ipCreateIOB(nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
