// The compression layer: plain, compressed and plain again in one byte
// file, through a file and through memory.
#include <gtest/gtest.h>

#include <random>

#include "bf_fixture.h"

namespace {

using CompLayerTest = ByteFileTest;

// Repeated numbered lines make the text easy to compress; the line numbers wrap at 977.
std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 977) + " of the layer test\r\n";
  s.resize(n);
  return s;
}

// The fixed seed 3 gives the same hard-to-compress bytes on every run.
std::string Noise(size_t n) {
  std::mt19937 random(3);
  std::string s(n, 0);
  for (char &c : s) c = static_cast<char>(random());
  return s;
}

// Writes plain, compressed, plain; answers the compressed length.
int64_t WriteSandwich(IBF *file, int32_t level, const std::string &data) {
  // The ten plain bytes are written before compression starts and must come through unchanged.
  EXPECT_EQ(file->sInheritComp(), 0);
  EXPECT_EQ(file->sWrite("0123456789", 10), 0);
  EXPECT_EQ(file->sSetLevelComp(level), 0);
  EXPECT_EQ(file->sStartWriteComp(), 0);
  // The child's position where the stream starts. The compressed length is how far the child has
  // moved when sEndComp returns.
  int64_t start = file->ipGetInterface()->ipGetChild()->xTell();
  // Uneven pieces, as writers hand them over.
  for (size_t at = 0; at < data.size();) {
    // Piece sizes follow the offset, 1 + at % 40000: 1 byte at offset 0, then 2 at offset 1, then
    // 4 at offset 3, and so on.
    int32_t piece = static_cast<int32_t>(std::min<size_t>(data.size() - at, 1 + at % 40000));
    EXPECT_EQ(file->sWrite(data.data() + at, piece), 0);
    at += static_cast<size_t>(piece);
  }
  // While compressing, xTell counts uncompressed bytes.
  EXPECT_EQ(file->xTell(), 10 + static_cast<int64_t>(data.size()));
  EXPECT_EQ(file->sEndComp(), 0);
  int64_t compressed = file->ipGetInterface()->ipGetChild()->xTell() - start;
  // After sEndComp, xTell counts the compressed bytes the child holds.
  EXPECT_EQ(file->xTell(), 10 + compressed);
  EXPECT_EQ(file->sWrite("abcdefghij", 10), 0);
  return compressed;
}

void ReadSandwich(IBF *file, int64_t compressed, const std::string &data, int32_t piece) {
  ASSERT_EQ(file->sInheritComp(), 0);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
  char head[10];
  ASSERT_EQ(file->sRead(head, 10), 0);
  EXPECT_EQ(std::string(head, 10), "0123456789");
  // Arguments are the compressed length in the child and the uncompressed length to expect.
  ASSERT_EQ(file->sStartReadDecompX(compressed, static_cast<int64_t>(data.size())), 0);
  std::string back(data.size(), 0);
  for (size_t at = 0; at < data.size();) {
    int32_t n = static_cast<int32_t>(std::min<size_t>(data.size() - at, static_cast<size_t>(piece)));
    ASSERT_EQ(file->sRead(back.data() + at, n), 0) << at;
    at += static_cast<size_t>(n);
  }
  EXPECT_TRUE(SameBytes(back, data));
  ASSERT_EQ(file->sEndComp(), 0);
  // After the stream ends, the position sits just past the compressed bytes, so the trailing plain
  // bytes follow.
  EXPECT_EQ(file->xTell(), 10 + compressed);
  ASSERT_EQ(file->sRead(head, 10), 0);
  EXPECT_EQ(std::string(head, 10), "abcdefghij");
}

TEST_F(CompLayerTest, RoundTripsThroughAFileAndThroughMemory) {
  struct Case {
    int32_t level;
    std::string data;
    int32_t piece;
  } cases[] = {{0, Text(100000), 4096}, {1, Text(100000), 7},     {1, Noise(70000), 70000},
               {2, Text(300000), 50000}, {3, Noise(40000), 333}, {4, Text(1), 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    std::string path = Path("sandwich.bin");
    IBF *file = IBF::ipCreate(path.c_str(), kWriteNew_BF);
    ASSERT_NE(file, nullptr);
    int64_t compressed = WriteSandwich(file, c.level, c.data);
    // Text shrinks with every method but the stored one.
    if (c.level >= 1 && c.data.size() > 1000 && c.data[0] == 'l') {
      EXPECT_LT(compressed, static_cast<int64_t>(c.data.size()) / 2);
    }
    file->Destroy();
    // The file holds 10 plain bytes, the stream, then 10 more plain bytes.
    EXPECT_EQ(ReadFile(path).size(), 20 + static_cast<size_t>(compressed));
    file = IBF::ipCreate(path.c_str(), kReadOnly_BF);
    ASSERT_NE(file, nullptr);
    ReadSandwich(file, compressed, c.data, c.piece);
    file->Destroy();

    IBF *memory = IBF::ipCreateMP(nullptr, kFull_BF);
    ASSERT_NE(memory, nullptr);
    // A memory file must yield the same compressed length as the disk file for the same data.
    EXPECT_EQ(WriteSandwich(memory, c.level, c.data), compressed);
    ReadSandwich(memory, compressed, c.data, c.piece);
    // Close mode 1 frees the memory block when the file is destroyed.
    memory->SetCloseMode(1);
    memory->Destroy();
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(CompLayerTest, ModesPositionsAndRefusals) {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  ASSERT_NE(file, nullptr);
  // Starting compression before sInheritComp returns 1 and records 20615.
  EXPECT_EQ(file->sStartWriteComp(), 1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20615);
  ClearErr_AP(ap_);
  ASSERT_EQ(file->sInheritComp(), 0);
  IBFInterfacePtr layer = file->ipGetInterface();
  // A second sInheritComp keeps the same layer.
  ASSERT_EQ(file->sInheritComp(), 0);
  EXPECT_EQ(file->ipGetInterface(), layer);
  // Bypass: positions and seeks are the child's.
  std::string plain(100, 'p');
  ASSERT_EQ(file->sWrite(plain.data(), 100), 0);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(50), 0), 50);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 2), 100);
  // A level above 9 is ignored; 5 to 9 are kept but start nothing.
  int32_t level = 12;
  EXPECT_EQ(layer->sQuery("BFCOMP_SET_LEVEL", &level), 0);
  level = -1;
  EXPECT_EQ(layer->sQuery("BFCOMP_SET_LEVEL", &level), 0);
  ASSERT_EQ(file->sStartWriteComp(), 0);
  std::string data = Text(5000);
  ASSERT_EQ(file->sWrite(data.data(), 5000), 0);
  // 100 plain bytes plus 5000 uncompressed bytes.
  EXPECT_EQ(file->xTell(), 5100);
  // While compressing, the child is not moved under the stream.
  struct Refusal {
    int16_t result;
    const char *function, *operation;
  } refusals[] = {{static_cast<int16_t>(file->xSeek(static_cast<int64_t>(0), 0)), "CompBF::xSeek", "Seek_BF"},
                  {file->sChSize(static_cast<int64_t>(0)), "CompBF::sChSize", "ChSize_BF"},
                  {file->sCommit(), "CompBF::sCommit", "Commit_BF"},
                  {file->sDiscard(), "CompBF::sDiscard", "Discard_BF"}};
  ASSERT_EQ(Errors(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(refusals[i].result, i == 0 ? -1 : 1);
    EXPECT_EQ(Number(i), 20613);
    EXPECT_EQ(Function(i), refusals[i].function);
    EXPECT_EQ(Parm(i, 1), refusals[i].operation);
  }
  EXPECT_NE(Message(0).find("Function Seek_BF not supported."), std::string::npos);
  ClearErr_AP(ap_);
  // A flush reaches the layers below and leaves the stream open.
  EXPECT_EQ(file->sFlush(), 0);
  // Writing continues into the same stream after the flush.
  ASSERT_EQ(file->sWrite(data.data(), 5000), 0);
  // Taking the layer away finishes the stream in the layers below.
  EXPECT_EQ(file->sUnInherit(), 0);
  // With the layer gone, the end seek reports the child's size, which includes the finished
  // stream.
  layer.reset();
  int64_t end = file->xSeek(static_cast<int64_t>(0), 2);
  ASSERT_EQ(file->sInheritComp(), 0);
  level = 7;
  EXPECT_EQ(file->ipGetInterface()->sQuery("BFCOMP_SET_LEVEL", &level), 0);
  // Level 7 is held but cannot start a stream, so starting returns 1 and records 10000.
  EXPECT_EQ(file->sStartWriteComp(), 1);
  EXPECT_EQ(Numbers(), (std::vector<int>{10000}));
  ClearErr_AP(ap_);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(100), 0), 100);
  // The stream begins after the 100 plain bytes and holds the two 5000-byte writes.
  ASSERT_EQ(file->sStartReadDecompX(end - 100, 10000), 0);
  // Asking for more than the stream holds gives what it holds.
  std::string back(20000, 0);
  EXPECT_EQ(file->lRead(back.data(), 20000), 10000);
  EXPECT_EQ(back.substr(0, 10000), data + data);
  // At the end of the stream a further read returns 0.
  EXPECT_EQ(file->lRead(back.data(), 20000), 0);
  EXPECT_EQ(file->sEndComp(), 0);
  EXPECT_EQ(Errors(), 0);
  file->SetCloseMode(1);
  file->Destroy();
}

TEST_F(CompLayerTest, ShortAndCutStreams) {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  ASSERT_NE(file, nullptr);
  std::string data = Text(60000);
  ASSERT_EQ(file->sInheritComp(), 0);
  ASSERT_EQ(file->sSetLevelComp(2), 0);
  ASSERT_EQ(file->sStartWriteComp(), 0);
  ASSERT_EQ(file->sWrite(data.data(), 60000), 0);
  ASSERT_EQ(file->sEndComp(), 0);
  // The file holds only the stream, so its position is the compressed length.
  int64_t compressed = file->xTell();
  std::string back(60000, 0);

  // More compressed bytes claimed than the file holds.
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
  // The claim is 50 bytes more than exist. lRead returns -1 with 20670 naming both the claimed and
  // the actual count.
  ASSERT_EQ(file->sStartReadDecompX(compressed + 50, 60000), 0);
  EXPECT_EQ(file->lRead(back.data(), 60000), -1);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Number(0), 20670);
  EXPECT_EQ(Function(0), "lRead_CompBF");
  EXPECT_EQ(Parm(0, 1), std::to_string(compressed + 50));
  EXPECT_EQ(Parm(0, 2), std::to_string(compressed));
  ClearErr_AP(ap_);
  EXPECT_EQ(file->sEndComp(), 0);

  // Fewer compressed bytes than the stream has: the read ends short.
  for (int32_t level : {1, 2}) {
    // With 100 compressed bytes withheld, sRead returns 1 and records 20616. A later lRead returns
    // 0 rather than failing again.
    SCOPED_TRACE(level);
    IBF *cut = IBF::ipCreateMP(nullptr, kFull_BF);
    ASSERT_EQ(cut->sInheritComp(), 0);
    ASSERT_EQ(cut->sSetLevelComp(level), 0);
    ASSERT_EQ(cut->sStartWriteComp(), 0);
    ASSERT_EQ(cut->sWrite(data.data(), 60000), 0);
    ASSERT_EQ(cut->sEndComp(), 0);
    int64_t size = cut->xTell();
    ASSERT_EQ(cut->xSeek(static_cast<int64_t>(0), 0), 0);
    ASSERT_EQ(cut->sStartReadDecompX(size - 100, 60000), 0);
    EXPECT_EQ(cut->sRead(back.data(), 60000), 1);
    ASSERT_GE(Errors(), 1);
    EXPECT_EQ(Number(0), 20616);
    EXPECT_EQ(Function(0), "lRead_CompBF");
    ClearErr_AP(ap_);
    EXPECT_EQ(cut->lRead(back.data(), 10), 0);
    EXPECT_EQ(cut->sEndComp(), 0);
    cut->SetCloseMode(1);
    cut->Destroy();
  }
  file->SetCloseMode(1);
  file->Destroy();
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
