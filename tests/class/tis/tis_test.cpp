// Interchange streams: the "TIS_OBJ" record of a task, the chunk streams,
// the envelope of secured tasks, and whole submissions to a loopback
// information server; the bytes are checked by an independent reader
// (tis_records.py, python3 struct and zlib), which also builds the
// server's replies.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../http/http_client_fixture.h"
#include "../task/task_fixture.h"
#include "http/http.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "task/task.h"
#include "task_dap/task_dap.h"
#include "tis/tis.h"

namespace {

// Tests for the byte form that tasks and streams take when exchanged with an information server.
// Task records and chunk streams are produced through the fixture's Bytes helper, then sliced by
// offset, damaged word by word and handed back to the readers, which must refuse them with the
// record name and a stage code. A python3 script decodes the same bytes and builds server replies,
// so every format check is made against a second implementation. Sealed tasks use RSA key pairs
// made by openssl. Submission tests spawn a loopback peer that announces its port on a pipe.
// kRecords is that script's path under the source tree.
const std::string kRecords = std::string(ZOV_SOURCE_DIR) + "/tests/class/tis/tis_records.py";

// Reads the whole file in 64 KiB pieces. A file that cannot be opened gives an empty string, so a
// missing output looks the same as an empty one.
std::string Slurp(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

void Spit(const std::string &path, const std::string &bytes) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT here returns only from this helper; the calling test goes on and fails later
  // on the missing bytes.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// What the independent reader prints for the bytes.
std::string Decoded(const std::string &folder, const std::string &bytes) {
  // Both files sit in the given folder and are overwritten on each call, so calls sharing a folder
  // must not run at the same time.
  const std::string in = folder + "/decode.bin", out = folder + "/decode.txt";
  Spit(in, bytes);
  // stdout and stderr both go into the text file, so a script error message ends up in the
  // returned text.
  const std::string command = "/usr/bin/python3 '" + kRecords + "' decode '" + in + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  std::string text = Slurp(out);
  // The "FAILED: " prefix on a nonzero exit makes every find or prefix check against expected
  // lines fail, while still printing what the script said.
  return status == 0 ? text : "FAILED: " + text;
}

// A reply body built by the independent writer.
std::string Reply(const std::string &folder, const std::string &kind, const std::string &meta = "") {
  const std::string out = folder + "/built.bin";
  // kind names the reply the script builds. When meta is given, it is passed as one more quoted
  // argument: a key file or a serialised store in the tests below.
  std::string command = "/usr/bin/python3 '" + kRecords + "' reply " + kind + " '" + out + "'";
  if (!meta.empty()) command += " '" + meta + "'";
  // EXPECT rather than ASSERT, so the function still returns whatever the script left in the file.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return Slurp(out);
}

std::string Pattern(size_t n) {
  std::string bytes(n, '\0');
  // Byte i is (7i + 3) mod 256: 3, 10, 17, and so on, with i = 37 giving 262 & 255 = 6. Because 7
  // is odd, all 256 values appear once per period of 256.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

// Everything a read stream delivers, in reads of the given size.
std::string Drain(IBF *stream, int32_t piece = 1000) {
  std::string out;
  std::vector<char> buffer(static_cast<size_t>(piece));
  for (;;) {
    // A read of 0 means the end chunk was reached, and a negative value means an error. Both stop
    // the loop, so callers compare the result with the expected bytes to tell the two apart.
    const int32_t got = stream->lRead(buffer.data(), piece);
    if (got <= 0) break;
    out.append(buffer.data(), static_cast<size_t>(got));
  }
  return out;
}

// Adds helpers to the task fixture for making a task record, collecting chunk-stream bytes and
// reading chunk sizes back out of them.
class TisRecordTest : public TaskTest {
protected:
  std::string ObjectBytes(TASK *task) {
    return Bytes([&](IBF *file) { return sSerial_TASK_TIS(task, file); });
  }
  std::string MessageRecord() {
    // The task is destroyed right after writing, so the returned bytes are all that is left of it.
    TASK *task = hMessage_TASK(ap_, 1, "Title", "Body of the message");
    std::string bytes = ObjectBytes(task);
    Destr_TASK(task);
    return bytes;
  }
  // The chunk records of what the writer gets through a write stream.
  template <typename Writer>
  std::string Chunks(Writer writer) {
    return Bytes([&](IBF *target) {
      IBF *stream = ipCreatWriteStreamBF_TASK_TIS(target);
      // A write stream that cannot be created reports status 1, which Bytes sees as a failed
      // writer.
      if (!stream) return 1;
      const int16_t status = writer(stream);
      // The end chunk is present once the stream is destroyed, even when the writer wrote nothing,
      // as the last check of the streaming test shows.
      stream->Destroy();
      return static_cast<int>(status);
    });
  }
  // Chunk record lengths, in order, read from their stream headers.
  static std::vector<int32_t> RawSizes(const std::string &bytes) {
    // Each record takes 32 bytes plus its length word at offset 4. Its raw size sits 20 bytes into
    // the frame that begins at offset 64. The loop stops once fewer than 92 bytes (64-byte header
    // plus 28-byte frame) remain. Writing 40000 bytes gives 16384, 16384, 7232, then the end
    // chunk's 0.
    std::vector<int32_t> sizes;
    for (size_t at = 0; at + 92 <= bytes.size(); at += 32 + static_cast<size_t>(Word(bytes, at + 4)))
      sizes.push_back(Word(bytes, at + 64 + 20));
    return sizes;
  }
};

TEST_F(TisRecordTest, ATaskRecordIsWrittenAndReadBack) {
  const std::string bytes = MessageRecord();
  // The record name sits at offset 16 of the 64-byte header.
  EXPECT_EQ(bytes.substr(16, 7), "TIS_OBJ");
  EXPECT_EQ(Word(bytes, 64 + 8), 0);  // not sealed
  // A plain payload is exactly the compressed size.
  EXPECT_EQ(bytes.size(), 64u + 28u + static_cast<size_t>(Word(bytes, 64 + 24)));
  // The reader's output must begin with this record line (find returns 0), and the compressed CRC
  // must be accepted.
  EXPECT_EQ(Decoded(Path(""), bytes).find("TIS_OBJ 0xffcc1a00 0x3345abda 0 comp-crc=True raw="), 0u);
  int64_t position = -1;
  // Read reports where reading stopped. Equality with the size means exactly one record was
  // consumed.
  TASK *task = Read(bytes, hCreatS_TASK_TIS, &position);
  ASSERT_NE(task, nullptr) << ::testing::PrintToString(Errors());
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
  EXPECT_STREQ(static_cast<MESSAGETASK *>(task->data)->text, "Body of the message");
  EXPECT_EQ(fIsSecure_TASK(task), 0);
  Destr_TASK(task);
}

TEST_F(TisRecordTest, ARecordOfTheIndependentWriterIsRead) {
  // Its payload as a zlib stream and as LZ-coded blocks.
  for (const auto &[kind, method] : {std::pair{"message", 2}, std::pair{"message-lz", 1}}) {
    // The built reply carries 16 bytes ahead of the record, which the read skips. The method word
    // lies 8 bytes into the payload, after the 64-byte header and 28-byte frame.
    const std::string body = Reply(Path(""), kind);
    ASSERT_GT(body.size(), 16u + 64u + 28u + 16u) << kind;
    EXPECT_EQ(Word(body, 16 + 64 + 28 + 8), method) << kind;
    TASK *task = Read(body.substr(16), hCreatS_TASK_TIS);
    // On failure, the object parameter of record 26000 and the stage of the last record show where
    // the read stopped.
    ASSERT_NE(task, nullptr) << kind << ::testing::PrintToString(Errors()) << Parm(26000, "%1") << LastParm("%1");
    EXPECT_STREQ(static_cast<MESSAGETASK *>(task->data)->text, "Reply from the peer") << kind;
    Destr_TASK(task);
  }
}

// Damage anywhere is refused with its record and the stage code.
TEST_F(TisRecordTest, DamagedTaskRecordsAreRefusedWithTheirStage) {
  const std::string good = MessageRecord();
  // The compressed size is read from the good record so that one case can claim exactly one byte
  // more than exists.
  const int32_t compressed = Word(good, 64 + 24);
  // Header checks fail at stage 750, the compressed CRC at 843 and the raw CRC at 892. Flipping
  // the low bit of the payload byte at 64 + 28 + 20 = 112 is caught by the compressed CRC, before
  // anything is inflated.
  struct Case {
    const char *what;
    size_t offset;
    int32_t value;  // replaces the word at offset; flip: xor 1 into the byte
    bool flip;
    const char *object;
    int32_t stage;
  } cases[] = {
      {"marker", 64, 0, false, "TIS_OBJ", 750},
      {"tag", 68, 0x3345ABDB, false, "TIS_OBJ", 750},
      {"secure flag 2", 72, 2, false, "TIS_OBJ", 750},
      {"secure flag -1", 72, -1, false, "TIS_OBJ", 750},
      {"raw size 0", 84, 0, false, "TIS_OBJ", 750},
      {"raw size beyond the cap", 84, kMostObjectBytes_TIS + 1, false, "TIS_OBJ", 750},
      {"compressed size beyond the data", 88, compressed + 1, false, "TIS_OBJ", 750},
      {"compressed size negative", 88, -1, false, "TIS_OBJ", 750},
      {"compressed CRC", 80, 0, false, "TIS_OBJ:CompCRC", 843},
      {"raw CRC", 76, 0, false, "TIS_OBJ:RawCRC", 892},
      {"a payload byte", 64 + 28 + 20, 0, true, "TIS_OBJ:CompCRC", 843},
  };
  for (const Case &c : cases) {
    // Each case starts from a fresh copy and a cleared error list, so Parm and LastError see only
    // this read's records.
    ClearErr_AP(ap_);
    std::string bytes = good;
    if (c.flip)
      bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ 1);
    else
      SetWord(&bytes, c.offset, c.value);
    EXPECT_EQ(Read(bytes, hCreatS_TASK_TIS), nullptr) << c.what;
    EXPECT_EQ(Parm(26000, "%1"), c.object) << c.what;
    EXPECT_EQ(LastError(), 29011) << c.what;
    EXPECT_EQ(LastParm("%1"), std::to_string(c.stage)) << c.what;
  }
  // A header cut short: 736; a frame cut short: 729; never a read beyond.
  const struct {
    size_t keep;
    int32_t stage;
  } cuts[] = {{0, 729}, {40, 729}, {64 + 10, 736}, {64 + 27, 736}};
  // Keeping 0 or 40 bytes ends inside the 64-byte header. Keeping 74 or 91 keeps the header but
  // ends inside the 28-byte frame, while the length word at offset 4 still claims good.size() - 32
  // bytes.
  for (const auto &c : cuts) {
    ClearErr_AP(ap_);
    std::string bytes = good.substr(0, c.keep);
    if (c.keep >= 64) SetWord(&bytes, 4, static_cast<int32_t>(good.size() - 32));
    EXPECT_EQ(Read(bytes, hCreatS_TASK_TIS), nullptr) << c.keep;
    EXPECT_EQ(LastError(), 29011) << c.keep;
    EXPECT_EQ(LastParm("%1"), std::to_string(c.stage)) << c.keep;
  }
  // Every prefix, in 5-byte steps from empty up to the last one short of the whole record, must be
  // refused; the stage is not checked here.
  for (size_t keep = 0; keep < good.size(); keep += 5) {
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(good.substr(0, keep), hCreatS_TASK_TIS), nullptr) << keep;
  }
}

TEST_F(TisRecordTest, StreamedDataIsCutIntoChunksAndReadBack) {
  // 40000 bytes split as 16384 + 16384 + 7232, followed by the zero-sized end chunk.
  const std::string data = Pattern(40000);
  const std::string chunks = Chunks([&](IBF *stream) { return stream->sWrite(data.data(), 40000); });
  EXPECT_EQ(RawSizes(chunks), (std::vector<int32_t>{16384, 16384, 7232, 0}));
  const std::string decoded = Decoded(Path(""), chunks);
  EXPECT_NE(decoded.find("TIS_CHUNK 0xffcc1a00 0x3345abda 0 comp-crc=True raw=7232 inflated=7232 raw-crc=True"),
            std::string::npos)
      << decoded;
  EXPECT_NE(decoded.find("TIS_CHUNK end 0 0 0"), std::string::npos) << decoded;
  // The trailing "after" must stay unread, which the exact equality of Drain's result with data
  // confirms. Passing the source as the second argument makes the stream its owner.
  IBF *source = Memory(chunks + "after");
  IBF *stream = ipCreatReadStreamBF_TASK_TIS(source, source);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->xLeft(), -1);  // a stream can't tell its end
  // 777-byte reads cross chunk boundaries: the first chunk runs out 16384 - 21 * 777 = 67 bytes
  // into the 22nd read.
  EXPECT_EQ(Drain(stream, 777), data);
  char byte;
  EXPECT_EQ(stream->lRead(&byte, 1), 0);  // after the end chunk: nothing
  stream->Destroy();                      // destroys the owned source too

  // Nothing written: the end chunk alone.
  EXPECT_EQ(RawSizes(Chunks([](IBF *) { return int16_t{0}; })), std::vector<int32_t>{0});
}

TEST_F(TisRecordTest, TheWriteStreamLevelIsHeldToTheLayersLevels) {
  // The queries act on a bare zeroed state starting at level 2, with no stream around it.
  TISWRITESTREAM state{};
  state.level = 2;
  const struct {
    const char *query;
    int32_t argument;
    int16_t answer;
    int32_t level;
  } cases[] = {{"BFCOMP_SET_LEVEL", 9, 0, 4},  {"bfcomp_set_level", -1, 0, 0}, {"BFCOMP_SET_LEVEL", 3, 0, 3},
               {"EXIST_COMP", 0, 1, 3},        {"exist_comp", 0, 1, 3},       {"OTHER", 0, 0, 3}};
  // The level is held to 0..4: 9 becomes 4, -1 becomes 0, and 3 stays 3. Query names match in
  // either case. EXIST_COMP answers 1 and leaves the level alone; an unknown query answers 0 and
  // changes nothing.
  for (const auto &c : cases) {
    int32_t argument = c.argument;
    EXPECT_EQ(sQueryWriteStreamTIS(&state, c.query, &argument), c.answer) << c.query;
    EXPECT_EQ(state.level, c.level) << c.query;
  }
  // Through the byte file: level 0 stores (method 0), level 4 is zlib's 9.
  const std::string data = Pattern(1000);
  // -1 clamps to level 0, stored as method 0 with zlib word 0. 9 clamps to 4, written as method 2
  // at zlib level 9. 2 gives method 2 at zlib level 1.
  for (const auto &[level, method, zlib] : {std::tuple{-1, 0, 0}, std::tuple{9, 2, 9}, std::tuple{2, 2, 1}}) {
    const auto asked = level;  // clang 14 lets no lambda capture a structured binding
    const std::string chunks = Chunks([&](IBF *stream) {
      // A refused level reports 1 and writes no data, so the size assertion below fails.
      return stream->sSetLevelComp(asked) == 0 ? stream->sWrite(data.data(), 1000) : int16_t{1};
    });
    ASSERT_GT(chunks.size(), 64u + 28u + 16u);
    // The method word is 8 bytes, and the zlib-level word 12 bytes, into the first chunk's
    // payload.
    EXPECT_EQ(Word(chunks, 64 + 28 + 8), method) << level;
    EXPECT_EQ(Word(chunks, 64 + 28 + 12), zlib) << level;
  }
}

// Level 1 is the block method: the independent reader inflates the task
// record's payload and level-1 chunks to the bytes that were written.
TEST_F(TisRecordTest, BlockMethodPayloadsInflateInTheIndependentReader) {
  const std::string object = MessageRecord();
  EXPECT_EQ(Word(object, 64 + 28 + 8), 1);  // a task record is written at level 1
  const std::string decoded = Decoded(Path(""), object);
  // The reader's inflated count must equal the raw size word at 64 + 20, and its raw CRC must
  // match.
  EXPECT_NE(decoded.find(" inflated=" + std::to_string(Word(object, 64 + 20)) + " raw-crc=True method=1\n"),
            std::string::npos)
      << decoded;
  // The inflated payload is the task itself.
  EXPECT_NE(decoded.find("\n  TASK 0xffcc1a00 "), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("\n  TaskMessage 0xffcc1a00 0x544d5347 0 1 Title|Body of the message\n"), std::string::npos)
      << decoded;

  // The same chunks at level 1 and at zlib's level: the reader inflates both
  // to the same bytes, chunk by chunk (full chunks span two blocks).
  std::string data = Pattern(40000);
  // The first 12 bytes of every 1000 are replaced by "chunk " and a six-digit number from 100000
  // to 100039, labelling each thousand bytes.
  for (size_t i = 0; i < data.size(); i += 1000) data.replace(i, 12, "chunk " + std::to_string(100000 + i / 1000));
  // Slot 0 collects the level-1 lines and slot 1 the level-2 lines.
  std::vector<std::string> bytesOf[2];
  for (const int32_t level : {1, 2}) {
    const std::string chunks = Chunks([&](IBF *stream) {
      return stream->sSetLevelComp(level) == 0 ? stream->sWrite(data.data(), 40000) : int16_t{1};
    });
    // The split depends only on how much was written, so it is the same at both levels.
    ASSERT_EQ(RawSizes(chunks), (std::vector<int32_t>{16384, 16384, 7232, 0})) << level;
    EXPECT_EQ(Word(chunks, 64 + 28 + 8), level == 1 ? 1 : 2);
    const std::string lines = Decoded(Path(""), chunks);
    for (const int32_t raw : {16384, 16384, 7232}) {
      const std::string line = "raw=" + std::to_string(raw) + " inflated=" + std::to_string(raw) +
                               " raw-crc=True method=" + (level == 1 ? "1" : "2");
      EXPECT_NE(lines.find(line), std::string::npos) << level << "\n" << lines;
    }
    // Collects each "chunk-bytes " line, one per data chunk. The end chunk adds none, which is why
    // three are expected.
    for (size_t at = lines.find("chunk-bytes "); at != std::string::npos; at = lines.find("chunk-bytes ", at + 1))
      bytesOf[level - 1].push_back(lines.substr(at, lines.find('\n', at) - at));
  }
  EXPECT_EQ(bytesOf[0].size(), 3u);
  EXPECT_EQ(bytesOf[0], bytesOf[1]);
  // Level-1 chunks read back in 4096-byte pieces must give the labelled data unchanged.
  IBF *source = Memory(Chunks([&](IBF *stream) {
    return stream->sSetLevelComp(1) == 0 ? stream->sWrite(data.data(), 40000) : int16_t{1};
  }));
  IBF *stream = ipCreatReadStreamBF_TASK_TIS(source, source);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(Drain(stream, 4096), data);
  stream->Destroy();
}

TEST_F(TisRecordTest, DamagedChunksFailTheRead) {
  // 5000 bytes fit in one data chunk plus the end chunk, so every offset from 64 onward lands in
  // the first chunk's frame.
  const std::string good = Chunks([&](IBF *stream) {
    const std::string data = Pattern(5000);
    return stream->sWrite(data.data(), 5000);
  });
  const struct {
    const char *what;
    size_t offset;
    int32_t value;
    const char *object;
  } cases[] = {
      {"version 1", 64 + 8, 1, "TIS_CHUNK"},
      {"marker", 64, 7, "TIS_CHUNK"},
      {"raw size negative", 64 + 20, -4, "TIS_CHUNK"},
      {"raw size beyond the cap", 64 + 20, kMostChunkBytes_TIS + 1, "TIS_CHUNK"},
      {"compressed size 0", 64 + 24, 0, "TIS_CHUNK"},
      {"compressed size beyond the data", 64 + 24, 1 << 20, "TIS_CHUNK"},
      {"compressed CRC", 64 + 16, 12345, "TIS_CHUNK:CompCRC"},
      {"raw CRC", 64 + 12, 12345, "TIS_OBJ:RawCRC"},
  };
  // Each damaged word must make the very first 100-byte read return -1. A chunk's bad raw CRC is
  // reported under TIS_OBJ:RawCRC rather than TIS_CHUNK.
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    std::string bytes = good;
    SetWord(&bytes, c.offset, c.value);
    IBF *source = Memory(bytes);
    IBF *stream = ipCreatReadStreamBF_TASK_TIS(source, source);
    char buffer[100];
    EXPECT_EQ(stream->lRead(buffer, sizeof buffer), -1) << c.what;
    EXPECT_EQ(Parm(26000, "%1"), c.object) << c.what;
    stream->Destroy();
  }
}

TEST_F(TisRecordTest, ReadBuffersGrowToTheLargestChunk) {
  const std::string chunks = Chunks([&](IBF *stream) {
    const std::string small = Pattern(100), large = Pattern(16384);
    // The flush after 100 bytes forces a 100-byte chunk, so the reader meets a small chunk before
    // the 16384-byte one.
    return stream->sWrite(small.data(), 100) == 0 && stream->sFlush() == 0 && stream->sWrite(large.data(), 16384) == 0
               ? int16_t{0}
               : int16_t{1};
  });
  IBF *source = Memory(chunks);
  // The state is wired by hand so that sReadBufferTIS can be stepped one chunk per call with no
  // stream object.
  TISREADSTREAM state{};
  state.ap = source->hGethAP();
  state.pool = hGethMP_AP(state.ap);
  state.source = source;
  // Each call loads the next chunk and sets left to its raw size.
  ASSERT_EQ(sReadBufferTIS(&state), 0);
  EXPECT_EQ(state.left, 100);
  const int32_t first = state.capacity;
  EXPECT_GE(first, 100);
  ASSERT_EQ(sReadBufferTIS(&state), 0);
  EXPECT_EQ(state.left, 16384);
  EXPECT_EQ(state.capacity, 16384);  // the larger of its raw and compressed sizes
  EXPECT_GT(state.capacity, first);
  // The third call meets the end chunk and marks the state ended.
  ASSERT_EQ(sReadBufferTIS(&state), 0);
  EXPECT_EQ(state.ended, 1);
  // No stream owns these buffers, so the test returns both to the pool itself before destroying
  // the source.
  Free_MP(state.pool, state.raw);
  Free_MP(state.pool, state.compressed);
  source->Destroy();
}

TEST_F(TisRecordTest, TheResponseSignatureIsChecked) {
  const std::string signature(reinterpret_cast<const char *>(kSignature_TIS), kSignatureBytes_TIS);
  std::string changed = signature;
  changed[9] = 'x';
  const struct {
    std::string body;
    int16_t status;
    int16_t error;
  } cases[] = {{signature, 0, 0}, {signature.substr(0, 15), 1, 29007}, {changed, 1, 29007}, {"", 1, 29007}};
  // The exact signature is accepted. A 15-byte prefix, a changed byte at index 9, and an empty
  // body all fail with 29007. In every case the response pointer stays as passed and no reply task
  // is made.
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    IBF *body = Memory(c.body);
    IBF *response = body;
    // The context holds the application handle with an empty reply task and reply stream.
    TISSUBMISSION context{ap_, nullptr, nullptr};
    EXPECT_EQ(sGetStreamTIS(&context, &response), c.status);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(context.reply, nullptr);
    EXPECT_EQ(response, body);
    body->Destroy();
  }
}

// ---------------------------------------------------------------- sealed tasks

class TisEnvelopeTest : public TisRecordTest {
protected:
  // Makes two 2048-bit RSA pairs, "ours" and "other", with the private key in name.pem and the
  // public key in name.pub.pem.
  void SetUp() override {
    TisRecordTest::SetUp();
    for (const char *name : {"ours", "other"}) {
      const std::string base = Path(name);
      const std::string command = "openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + base +
                                  ".pem' && openssl pkey -in '" + base + ".pem' -pubout -out '" + base + ".pub.pem'";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
  void TearDown() override {
    // SetEnvelopeKeys_TIS takes no handle, so without this call the keys would still be set for
    // whichever test runs next.
    SetEnvelopeKeys_TIS(nullptr, 0, nullptr, 0);
    TisRecordTest::TearDown();
  }
  // Pairs the public key of one pair with the private key of another, so sealing and opening can
  // use different pairs.
  void Keys(const char *publicName, const char *privateName) {
    const std::string pub = Slurp(Path(std::string(publicName) + ".pub.pem"));
    const std::string priv = Slurp(Path(std::string(privateName) + ".pem"));
    SetEnvelopeKeys_TIS(pub.data(), static_cast<int32_t>(pub.size()), priv.data(), static_cast<int32_t>(priv.size()));
  }
};

TEST_F(TisEnvelopeTest, ASecuredTaskTravelsSealedWithItsKey) {
  Keys("ours", "ours");
  TASK *task = hMessage_TASK(ap_, 0, "Sealed", "Secret body");
  const char key[] = "task-key-bytes";
  // The 14-byte key must come back unchanged from the sealed record.
  ASSERT_EQ(sSecure_TASK(task, key, 14), 0);
  const std::string bytes = ObjectBytes(task);
  Destr_TASK(task);
  // The secure flag word at offset 72 is 1, and the plaintext body must not appear anywhere in the
  // bytes.
  EXPECT_EQ(Word(bytes, 72), 1);
  EXPECT_EQ(bytes.find("Secret body"), std::string::npos);
  TASK *read = Read(bytes, hCreatS_TASK_TIS);
  ASSERT_NE(read, nullptr) << ::testing::PrintToString(Errors());
  EXPECT_STREQ(static_cast<MESSAGETASK *>(read->data)->text, "Secret body");
  int32_t length = 0;
  const uint8_t *copy = pGetSecureKey_TASK(read, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(copy), static_cast<size_t>(length)), "task-key-bytes");
  Destr_TASK(read);

  // Another private key: the read stops at the envelope.
  Keys("ours", "other");
  // With the wrong private key, 31051 is recorded and the read then stops with 29011 at stage 794.
  ClearErr_AP(ap_);
  EXPECT_EQ(Read(bytes, hCreatS_TASK_TIS), nullptr);
  EXPECT_TRUE(HasError(31051));
  EXPECT_EQ(LastError(), 29011);
  EXPECT_EQ(LastParm("%1"), "794");
  // No key at all: stopped too, as another fault.
  SetEnvelopeKeys_TIS(nullptr, 0, nullptr, 0);
  ClearErr_AP(ap_);
  EXPECT_EQ(Read(bytes, hCreatS_TASK_TIS), nullptr);
  EXPECT_EQ(LastError(), 29011);
  EXPECT_EQ(LastParm("%1"), "935");
}

// A secured task that cannot be sealed (no recipient key yet, or a key that
// is not an RSA key) is refused with the envelope's record, writes nothing
// into the file and leaves no pool block behind.
TEST_F(TisEnvelopeTest, ATaskThatCannotBeSealedIsRefusedAndFreesItsBlocks) {
  // A P-256 EC pair supplies a well-formed public key that is not RSA.
  ASSERT_EQ(std::system(("openssl genpkey -quiet -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out '" +
                         Path("ec.pem") + "' && openssl pkey -in '" + Path("ec.pem") + "' -pubout -out '" +
                         Path("ec.pub.pem") + "'")
                            .c_str()),
            0);
  const std::string privateKey = Slurp(Path("ours.pem"));
  // The three recipients are an empty key, the EC public key, and a path where PEM text belongs.
  // The private key is ours in every case.
  const struct {
    const char *what;
    std::string recipient;
  } cases[] = {
      {"no keys set", ""},
      {"an EC public key", Slurp(Path("ec.pub.pem"))},
      {"a file name instead of a key", Path("ours.pub.pem")},
  };
  TASK *task = hMessage_TASK(ap_, 0, "Sealed", "Secret body");
  ASSERT_EQ(sSecure_TASK(task, "k", 1), 0);
  MP *pool = hGethMP_AP(ap_);
  int dumps = 0;
  // Dumps the pool to a fresh numbered file and returns the text after "MP Current Objects : " on
  // its line, or "?" when that line is absent.
  auto live = [&]() {
    const std::string file = Path("pool" + std::to_string(dumps++) + ".txt");
    Dump_MP(pool, file.c_str());
    const std::string text = Slurp(file);
    const std::string key = "MP Current Objects : ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string("?");
    return text.substr(at + key.size(), text.find('\n', at) - at - key.size());
  };
  for (const auto &c : cases) {
    SetEnvelopeKeys_TIS(c.recipient.data(), static_cast<int32_t>(c.recipient.size()), privateKey.data(),
                        static_cast<int32_t>(privateKey.size()));
    // The pool keeps freed blocks of some sizes for reuse: the first round
    // fills those caches, the later ones must leave the count as it was.
    std::string before;
    for (int round = 0; round < 3; ++round) {
      ClearErr_AP(ap_);
      IBF *file = Memory("");
      if (round == 2) before = live();
      // Serialising must return 1. Position 0 afterwards shows nothing reached the file, and
      // record 10000 must name "Encryption".
      EXPECT_EQ(sSerial_TASK_TIS(task, file), 1) << c.what;
      if (round == 2) {
        EXPECT_EQ(live(), before) << c.what;
      }
      EXPECT_EQ(file->xTell(), 0) << c.what;
      file->Destroy();
      EXPECT_TRUE(HasError(10000)) << c.what << ::testing::PrintToString(Errors());
      EXPECT_EQ(Parm(10000, "%1"), "Encryption") << c.what;
    }
  }
  Destr_TASK(task);
}

// ---------------------------------------------------------------- submissions

// The loopback information server, started with the test; its port comes
// through a pipe from the server itself.
class TisPeer {
public:
  // Starts tis_peer.py with the folder as its argument. On any failure, port_ stays 0.
  explicit TisPeer(const std::string &folder) : folder_(folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end and its copy of the read end is closed, so
    // the first line the peer prints reaches this process.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string script = std::string(ZOV_SOURCE_DIR) + "/tests/class/tis/tis_peer.py";
    std::string python = "/usr/bin/python3";
    std::vector<char *> argv = {python.data(), const_cast<char *>(script.c_str()), folder_.data(), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so a peer that exits before printing gives end-of-file
    // instead of a hang.
    close(fds[1]);
    std::string line;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    // A port of 0 marks failure, and SetUp asserts that the port is positive.
    port_ = line.empty() ? 0 : std::atoi(line.c_str());
  }
  ~TisPeer() {
    if (pid_ > 0) {
      // SIGTERM stops the peer and waitpid reaps it, so no child outlives the test.
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
  }
  int port() const { return port_; }

private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Runs submissions over an HTTP client to the loopback peer. The peer is given folder_, where the
// test writes reply.bin before each submission and later reads the peer's path.txt and
// request.bin.
class TisSubmitTest : public httptest::HttpClientTest {
protected:
  void SetUp() override {
    HttpClientTest::SetUp();
    StartClient("TisSubmitTest");
    // Forces the stream command to POST, which the path.txt check below expects.
    httptest::settings["DRAVIK.HTTP_STREAM_COMMAND"] = "POST";
    folder_ = Path("peer");
    std::filesystem::create_directories(folder_);
    peer_ = std::make_unique<TisPeer>(folder_);
    ASSERT_GT(peer_->port(), 0);
    http_ = hCreat_HTTP(ap_, ("http://127.0.0.1:" + std::to_string(peer_->port()) + "/").c_str(), "", "", "test", 1);
    ASSERT_NE(http_, nullptr);
    tis_ = hCreatHTTP_TIS(http_);
    ASSERT_NE(tis_, nullptr);
  }
  void TearDown() override {
    // TIS is destroyed before the HTTP client it was built on, and the peer stops last.
    if (tis_) Destr_TIS(tis_);
    if (http_) Destr_HTTP(http_);
    peer_.reset();
    StopClient();
    HttpClientTest::TearDown();
  }
  int16_t Submit(TASK *task, const std::string &reply) {
    // The reply file must be in place before the submission, because the peer answers with those
    // bytes.
    Spit(folder_ + "/reply.bin", reply);
    // On success, reply_ and replyStream_ hold whatever the reply brought. A test calls Release
    // before the next submission.
    return sSubmitTask_TIS(tis_, task, &reply_, &replyStream_);
  }
  // The parameters of every record, for failure messages.
  std::string Records() {
    // Lists every error record as its number followed by name=value parameters, separated by "; ".
    std::string out;
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i) {
      out += std::to_string(block->errors[i].number);
      for (int k = 0; k < block->errors[i].parmCount; ++k)
        out += std::string(" ") + block->errors[i].parmNames[k] + "=" + block->errors[i].parmValues[k];
      out += "; ";
    }
    return out;
  }
  void Release() {
    // Destroys whatever the last submission handed out and nulls both, so later checks for nullptr
    // see only the next submission.
    if (reply_) Destr_TASK(reply_);
    if (replyStream_) replyStream_->Destroy();
    reply_ = nullptr;
    replyStream_ = nullptr;
  }

  std::string folder_;
  std::unique_ptr<TisPeer> peer_;
  HTTP *http_ = nullptr;
  TIS *tis_ = nullptr;
  TASK *reply_ = nullptr;
  IBF *replyStream_ = nullptr;
};

TEST_F(TisSubmitTest, SubmissionsCarryTheTaskAndBringTheReply) {
  TASK *task = hMessage_TASK(ap_, 0, "Question", "Anybody there?");
  // Signature only: no reply task, no stream.
  ASSERT_EQ(Submit(task, Reply(folder_, "signature")), 0) << ::testing::PrintToString(Numbers());
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(replyStream_, nullptr);
  EXPECT_EQ(Slurp(folder_ + "/path.txt"), "POST /tis.dll?Quarlex_Task");
  const std::string request = Decoded(folder_, Slurp(folder_ + "/request.bin"));
  // The decoded request starts with the signature line, followed by the task record.
  EXPECT_EQ(request.substr(0, 10), "signature\n") << request;
  EXPECT_NE(request.find("TIS_OBJ 0xffcc1a00 0x3345abda 0 comp-crc=True"), std::string::npos) << request;
  // A message task comes back.
  ASSERT_EQ(Submit(task, Reply(folder_, "message")), 0) << Records();
  ASSERT_NE(reply_, nullptr);
  EXPECT_STREQ(static_cast<MESSAGETASK *>(reply_->data)->title, "Server");
  EXPECT_EQ(static_cast<MESSAGETASK *>(reply_->data)->severity, 2);
  EXPECT_EQ(replyStream_, nullptr);
  Release();
  // A bad CRC and a body cut short fail the submission with nothing handed out.
  ClearErr_AP(ap_);
  // A reply whose CRC does not match fails the read, leaving 29011 among the error numbers.
  EXPECT_EQ(Submit(task, Reply(folder_, "badcrc")), 1);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_NE(std::find(Numbers().begin(), Numbers().end(), 29011), Numbers().end());
  ClearErr_AP(ap_);
  EXPECT_EQ(Submit(task, Reply(folder_, "cut")), 1);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_EQ(replyStream_, nullptr);
  // Fifteen bytes: the server did not answer.
  ClearErr_AP(ap_);
  // A reply cut to 15 bytes, shorter than the signature, ends with 29007.
  EXPECT_EQ(Submit(task, Reply(folder_, "signature").substr(0, 15)), 1);
  EXPECT_EQ(Numbers().back(), 29007);
  Destr_TASK(task);
}

// Write callback for the streaming task: context is the string to send, written whole in one call.
int16_t WriteStreamed(void *context, IBF *file) {
  const std::string *data = static_cast<const std::string *>(context);
  return file->sWrite(data->data(), static_cast<int32_t>(data->size()));
}

TEST_F(TisSubmitTest, StreamedDataTravelsBothWays) {
  const std::string sent = Pattern(40000);
  // sent must outlive the submission, because the callback reads it while the request is written.
  TASK *task = hDAP_MetaProcess_TASK(ap_, hCreat_META(ap_), 1, const_cast<std::string *>(&sent), WriteStreamed, nullptr);
  ASSERT_NE(task, nullptr);
  // The store's serial form for the reply the server builds.
  META *meta = hCreat_META(ap_);
  IBF *file = IBF::ipCreate((folder_ + "/meta.bin").c_str(), kWriteNew_BF);
  ASSERT_EQ(sSerial_META(meta, file), 0);
  file->Destroy();
  Destr_META(meta);
  ASSERT_EQ(Submit(task, Reply(folder_, "dap-stream", folder_ + "/meta.bin")), 0)
      << ::testing::PrintToString(Numbers());
  const std::string request = Decoded(folder_, Slurp(folder_ + "/request.bin"));
  // The 40000 streamed bytes appear as 16384-, 16384- and 7232-byte chunks followed by the end
  // chunk.
  EXPECT_NE(request.find("raw=16384 inflated=16384 raw-crc=True"), std::string::npos) << request;
  EXPECT_NE(request.find("raw=7232 inflated=7232 raw-crc=True"), std::string::npos) << request;
  EXPECT_NE(request.find("TIS_CHUNK end"), std::string::npos) << request;
  ASSERT_NE(reply_, nullptr);
  EXPECT_STREQ(reply_->typeName, "DAPMetaProcess");
  EXPECT_EQ(fIsStreaming_TASK(reply_), 1);
  ASSERT_NE(replyStream_, nullptr);
  // The reply stream must deliver exactly the 20000 pattern bytes the peer sends back.
  EXPECT_EQ(Drain(replyStream_), Pattern(20000));
  Release();
  Destr_TASK(task);
}

TEST_F(TisSubmitTest, AReplyToASecuredTaskMustBeSealed) {
  const std::string base = Path("keys");
  ASSERT_EQ(std::system(("openssl genpkey -quiet -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + base +
                         ".pem' && openssl pkey -in '" + base + ".pem' -pubout -out '" + base + ".pub.pem'")
                            .c_str()),
            0);
  const std::string pub = Slurp(base + ".pub.pem"), priv = Slurp(base + ".pem");
  SetEnvelopeKeys_TIS(pub.data(), static_cast<int32_t>(pub.size()), priv.data(), static_cast<int32_t>(priv.size()));
  TASK *task = hMessage_TASK(ap_, 0, "Sealed", "question");
  ASSERT_EQ(sSecure_TASK(task, "k", 1), 0);
  ClearErr_AP(ap_);
  // An unsealed reply to a secured task is refused: 26000 is among the records and 29011 comes
  // last.
  EXPECT_EQ(Submit(task, Reply(folder_, "message")), 1);
  EXPECT_EQ(reply_, nullptr);
  EXPECT_NE(std::find(Numbers().begin(), Numbers().end(), 26000), Numbers().end());
  EXPECT_EQ(Numbers().back(), 29011);
  // Offset 10 is the length of "signature\n", so the sealed record is the first line after the
  // signature.
  EXPECT_EQ(Decoded(folder_, Slurp(folder_ + "/request.bin")).find("TIS_OBJ sealed"), 10u);
  // Sealed for us by the server: opened, and the reply carries its key.
  ClearErr_AP(ap_);
  // The server seals the reply with our public key, and the private key set above opens it.
  ASSERT_EQ(Submit(task, Reply(folder_, "sealed", base + ".pub.pem")), 0) << Records();
  ASSERT_NE(reply_, nullptr);
  EXPECT_STREQ(static_cast<MESSAGETASK *>(reply_->data)->text, "Reply from the peer");
  int32_t length = 0;
  const uint8_t *key = pGetSecureKey_TASK(reply_, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(key), static_cast<size_t>(length)), "reply-key");
  Release();
  Destr_TASK(task);
  SetEnvelopeKeys_TIS(nullptr, 0, nullptr, 0);
}

}  // namespace
