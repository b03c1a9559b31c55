// The stream layer over caller-supplied read and write functions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bf_fixture.h"

namespace {

using StreamTest = ByteFileTest;

// The owner of a read stream: hands out its text in pieces of at most
// `piece` bytes; fails when asked to.
struct Source {
  std::string data;
  size_t at = 0;
  int32_t piece = 1 << 30;
  bool fail = false;
  int calls = 0;
  int32_t lie = -1;  // a count to report instead of the real one
  static int16_t Read(void *user, int32_t *count, void *buffer) {
    auto *self = static_cast<Source *>(user);
    ++self->calls;
    if (self->fail) return 1;
    size_t n = std::min<size_t>({static_cast<size_t>(*count), static_cast<size_t>(self->piece),
                                 self->data.size() - self->at});
    std::memcpy(buffer, self->data.data() + self->at, n);
    self->at += n;
    *count = self->lie >= 0 ? self->lie : static_cast<int32_t>(n);
    return 0;
  }
};

// The owner of a write stream: records every hand-over and the close.
struct Sink {
  std::vector<std::string> handed;
  const void *lastBuffer = nullptr;  // the stream's buffer, as last handed over
  bool fail = false;
  int closedAfter = -1;  // hand-overs seen when the close function ran
  std::string All() const {
    std::string out;
    for (const std::string &h : handed) out += h;
    return out;
  }
  static int16_t Write(void *user, int32_t count, const void *buffer) {
    auto *self = static_cast<Sink *>(user);
    if (self->fail) return 1;
    self->lastBuffer = buffer;
    self->handed.emplace_back(static_cast<const char *>(buffer), static_cast<size_t>(count));
    return 0;
  }
  static void Close(void *user) {
    auto *self = static_cast<Sink *>(user);
    self->closedAfter = static_cast<int>(self->handed.size());
  }
};

int16_t AnswerSeven(void *, const char *key, void *argument) {
  *static_cast<std::string *>(argument) = key;
  return 7;
}

IBFInterfacePtr ReadStream(Source *source, int32_t size) {
  return IBFInterface::ipCreateStream(size, source, &Source::Read, nullptr, nullptr, nullptr);
}
IBFInterfacePtr WriteStream(Sink *sink, int32_t size) {
  return IBFInterface::ipCreateStream(size, sink, nullptr, &Sink::Write, &Sink::Close, nullptr);
}

TEST_F(StreamTest, ReadStreamFillsAndWindow) {
  char buffer[400];
  {
    // A source that is empty at once: the first read gives 0.
    Source empty;
    IBFInterfacePtr layer = ReadStream(&empty, 64);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->lRead(buffer, 10), 0);
  }
  {
    // Reading exactly one fill asks for the next at once; at the end of the
    // stream that fill is empty and the read still returns the first.
    Source source{Bytes(100, 'a')};
    IBFInterfacePtr layer = ReadStream(&source, 100);
    EXPECT_EQ(layer->lRead(buffer, 100), 100);
    EXPECT_EQ(source.calls, 2);
    EXPECT_EQ(std::string(buffer, 100), source.data);
    EXPECT_EQ(layer->lRead(buffer, 1), 0);
  }
  Source source{Bytes(1000, 'b')};
  IBFInterfacePtr layer = ReadStream(&source, 256);
  EXPECT_EQ(layer->lRead(buffer, 300), 300);  // second fill: bytes 256..511
  EXPECT_EQ(layer->xTell(), 300);
  EXPECT_EQ(layer->xSeek(-10, 2), 290);  // origin 2 counts from the position
  struct {
    int64_t target;
    int64_t result;
  } seeks[] = {{256, 256}, {255, -1}, {511, 511}, {512, 512}, {513, -1}, {-1, -1}};
  for (const auto &s : seeks) {
    EXPECT_EQ(layer->xSeek(s.target, 0), s.result) << s.target;
    if (s.result == -1) {
      ASSERT_EQ(Errors(), 1);
      EXPECT_EQ(Number(0), 20617);
      EXPECT_EQ(Function(0), "StreamBF::xSeek");
      EXPECT_EQ(Message(0), " Invalid method StreamBF::xSeek called on Streaming TASK BF.");
      ClearErr_AP(ap_);
    }
  }
  // A failed seek changed nothing: the bytes after the window's start read on.
  EXPECT_EQ(layer->xSeek(256, 0), 256);
  EXPECT_EQ(layer->lRead(buffer, 400), 400);
  EXPECT_EQ(std::string(buffer, 400), source.data.substr(256, 400));
}

TEST_F(StreamTest, ReadFunctionFailuresAndBadCounts) {
  char buffer[64];
  Source source{Bytes(100, 'c')};
  source.fail = true;
  IBFInterfacePtr layer = ReadStream(&source, 32);
  EXPECT_EQ(layer->lRead(buffer, 10), -1);
  EXPECT_EQ(Errors(), 0);  // the owner reports its own failures
  source.fail = false;
  EXPECT_EQ(layer->lRead(buffer, 10), 10);
  // A count larger than the buffer cannot have been delivered into it.
  source.lie = 33;
  EXPECT_EQ(layer->lRead(buffer, 64), -1);
  EXPECT_EQ(Numbers(), std::vector<int>{10000});
}

TEST_F(StreamTest, WriteStreamHandOvers) {
  Sink sink;
  std::string data = Bytes(300, 'd');
  {
    IBFInterfacePtr layer = WriteStream(&sink, 100);
    ASSERT_TRUE(layer);
    // One buffer's worth goes out in the same call; a flush then has nothing.
    EXPECT_EQ(layer->lWrite(data.data(), 100), 100);
    EXPECT_EQ(sink.handed.size(), 1u);
    EXPECT_EQ(layer->sFlush(), 0);
    EXPECT_EQ(sink.handed.size(), 1u);
    // Back to 50 of 100 written: the flush hands over 50.
    EXPECT_EQ(layer->lWrite(data.data() + 100, 100), 100);
    EXPECT_EQ(sink.handed.size(), 2u);
    EXPECT_EQ(layer->lWrite(data.data() + 200, 100), 100);
    EXPECT_EQ(sink.handed.size(), 3u);
    EXPECT_EQ(layer->lWrite(data.data(), 60), 60);
    EXPECT_EQ(layer->xSeek(-10, 1), 350);
    EXPECT_EQ(layer->sFlush(), 0);
    EXPECT_EQ(sink.handed.back(), data.substr(0, 50));
    // Destruction hands over what is buffered, then closes.
    EXPECT_EQ(layer->lWrite("xyz", 3), 3);
    EXPECT_EQ(sink.closedAfter, -1);
  }
  EXPECT_EQ(sink.handed.back(), "xyz");
  EXPECT_EQ(sink.closedAfter, static_cast<int>(sink.handed.size()));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(StreamTest, WriteSeeksStopAtTheFurthestByteWritten) {
  Sink sink;
  IBFInterfacePtr layer = WriteStream(&sink, 100);
  std::string data = Bytes(100, 'e');
  EXPECT_EQ(layer->lWrite(data.data(), 60), 60);
  EXPECT_EQ(layer->xSeek(20, 0), 20);
  EXPECT_EQ(layer->lWrite("ABCDEFGHIJ", 10), 10);
  // 70 bytes were accepted, but only 60 are in the buffer.
  struct {
    int64_t target;
    int64_t result;
  } seeks[] = {{61, -1}, {70, -1}, {60, 60}, {0, 0}, {-1, -1}};
  for (const auto &s : seeks) {
    EXPECT_EQ(layer->xSeek(s.target, 0), s.result) << s.target;
    ClearErr_AP(ap_);
  }
  EXPECT_EQ(layer->xSeek(60, 0), 60);
  EXPECT_EQ(layer->sFlush(), 0);
  EXPECT_EQ(sink.All(), data.substr(0, 20) + "ABCDEFGHIJ" + data.substr(30, 30));
  // After a hand-over the window begins at the position.
  EXPECT_EQ(layer->xSeek(59, 0), -1);
  EXPECT_EQ(Numbers(), std::vector<int>{20617});
}

TEST_F(StreamTest, WriteFunctionFailureKeepsTheBytes) {
  Sink sink;
  IBFInterfacePtr layer = WriteStream(&sink, 8);
  sink.fail = true;
  EXPECT_EQ(layer->lWrite("12345", 5), 5);
  EXPECT_EQ(layer->sFlush(), 1);
  // The bytes that fitted stay in the full buffer, which goes out first
  // when the owner accepts again.
  EXPECT_EQ(layer->lWrite("6789", 4), -1);
  sink.fail = false;
  EXPECT_EQ(layer->lWrite("9", 1), 1);
  EXPECT_EQ(layer->sFlush(), 0);
  EXPECT_EQ(sink.All(), "123456789");
}

// Bytes handed over leave the stream's buffer at once (a request head
// holds credentials), both when it fills and when it is flushed.
TEST_F(StreamTest, BytesHandedOverAreWipedFromTheBuffer) {
  Sink sink;
  IBFInterfacePtr layer = WriteStream(&sink, 8);
  const std::string zeros(8, '\0');
  EXPECT_EQ(layer->lWrite("user:pass", 9), 9);  // fills once, one byte waits
  ASSERT_NE(sink.lastBuffer, nullptr);
  EXPECT_EQ(std::string(static_cast<const char *>(sink.lastBuffer) + 1, 7), zeros.substr(1));
  EXPECT_EQ(layer->sFlush(), 0);
  EXPECT_EQ(std::string(static_cast<const char *>(sink.lastBuffer), 8), zeros);
  EXPECT_EQ(sink.All(), "user:pass");
}

TEST_F(StreamTest, OperationsAStreamCannotDo) {
  Source source{"abc"};
  Sink sink;
  IBFInterfacePtr reader = ReadStream(&source, 16);
  IBFInterfacePtr writer = WriteStream(&sink, 16);
  char c;
  struct {
    const char *function;
    std::function<int64_t()> call;
    int64_t result;
  } cases[] = {
      {"StreamBF::lWrite", [&] { return reader->lWrite("x", 1); }, -1},
      {"StreamBF::lRead", [&] { return writer->lRead(&c, 1); }, -1},
      {"StreamBF::sChSize", [&] { return reader->sChSize(0); }, 1},
      {"StreamBF::sCommit", [&] { return writer->sCommit(); }, 1},
      {"StreamBF::sDiscard", [&] { return reader->sDiscard(); }, 1},
  };
  for (const auto &k : cases) {
    EXPECT_EQ(k.call(), k.result) << k.function;
    ASSERT_EQ(Errors(), 1) << k.function;
    EXPECT_EQ(Function(0), k.function);
    EXPECT_EQ(Parm(0, 0), k.function);
    ClearErr_AP(ap_);
  }
  EXPECT_EQ(reader->sFlush(), 0);
  EXPECT_EQ(reader->bQueryRead() * 2 + reader->bQueryWrite(), 2);
  EXPECT_EQ(writer->bQueryRead() * 2 + writer->bQueryWrite(), 1);
  EXPECT_EQ(std::string(reader->pcName()), "STREAM Stream");
  EXPECT_EQ(std::string(reader->pcCoreName()), "");
  EXPECT_FALSE(reader->ipGetChild());
  // Keys: its own, and every other one to the owner's query function.
  EXPECT_EQ(reader->sQuery("exist_stream", nullptr), 1);
  EXPECT_EQ(reader->sQuery("EXIST_COMP", nullptr), 0);
  std::string asked;
  IBFInterfacePtr answering = IBFInterface::ipCreateStream(16, &sink, nullptr, &Sink::Write, nullptr, &AnswerSeven);
  EXPECT_EQ(answering->sQuery("EXIST_COMP", &asked), 7);
  EXPECT_EQ(asked, "EXIST_COMP");
}

TEST_F(StreamTest, ByteFilesOnStreamsCarryEveryByte) {
  std::mt19937 random(27);
  std::string data(100000, 0);
  for (char &ch : data) ch = static_cast<char>(random());
  Sink sink;
  IBF *out = IBF::ipCreateStream(4096, &sink, nullptr, &Sink::Write, &Sink::Close, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->ipGetInterface()->ipGetChild().get(), nullptr);  // no buffering layer
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min<size_t>(random() % 9000, data.size() - at);
    ASSERT_EQ(out->sWrite(data.data() + at, static_cast<int32_t>(n)), 0);
    at += n;
  }
  out->Destroy();
  EXPECT_TRUE(SameBytes(sink.All(), data));
  // Every full buffer went out on its own, the rest at the end.
  for (size_t i = 0; i + 1 < sink.handed.size(); ++i) EXPECT_EQ(sink.handed[i].size(), 4096u);
  EXPECT_EQ(sink.closedAfter, static_cast<int>(sink.handed.size()));

  Source source{data};
  source.piece = 1000;  // the owner delivers less than asked
  IBF *in = IBF::ipCreateStream(16384, &source, &Source::Read, nullptr, nullptr, nullptr);
  ASSERT_NE(in, nullptr);
  std::string back;
  std::vector<char> buffer(7000);
  int32_t n;
  while ((n = in->lRead(buffer.data(), static_cast<int32_t>(random() % 7000 + 1))) > 0)
    back.append(buffer.data(), static_cast<size_t>(n));
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(SameBytes(back, data));
  in->Destroy();
  EXPECT_EQ(Errors(), 0);
}

TEST_F(StreamTest, BufferSizesAndPreconditions) {
  Sink sink;
  // A buffer of no bytes could never move one: refused with a clear error.
  EXPECT_FALSE(WriteStream(&sink, 0));
  EXPECT_EQ(Numbers(), std::vector<int>{10000});
  EXPECT_EQ(IBF::ipCreateStream(0, &sink, nullptr, &Sink::Write, &Sink::Close, nullptr), nullptr);
  EXPECT_EQ(sink.closedAfter, -1);  // a refused stream was never the owner's
  ClearErr_AP(ap_);
  // One byte is enough.
  {
    IBFInterfacePtr tiny = WriteStream(&sink, 1);
    EXPECT_EQ(tiny->lWrite("abc", 3), 3);
  }
  EXPECT_EQ(sink.All(), "abc");
  Source source{"x"};
  EXPECT_EXIT(IBFInterface::ipCreateStream(-1, &sink, nullptr, &Sink::Write, nullptr, nullptr),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(IBFInterface::ipCreateStream(16, &source, &Source::Read, &Sink::Write, nullptr, nullptr),
              testing::ExitedWithCode(1), "");
  IBFInterfacePtr layer = ReadStream(&source, 16);
  EXPECT_EXIT(layer->xSeek(0, 3), testing::ExitedWithCode(1), "");
}

}  // namespace
