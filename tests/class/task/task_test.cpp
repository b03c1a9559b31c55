// Tasks: the envelope's stream form and reader, the binding of creators
// through the task link table only, filter tables and secure keys; the
// message, group and metadata-process kinds.
#include <cstring>
#include <string>

#include "meta/meta.h"
#include "sr/sr.h"
#include "task/task.h"
#include "task_dap/task_dap.h"
#include "task_fixture.h"

namespace {

// Offsets inside a framed task stream: stream and block headers, then the
// 24-byte object header and the texts.
constexpr size_t kObjectHeader = 64;

// Adapters with the void-pointer signatures that hCreat_TASK takes for its data callbacks; each
// casts the data back to MESSAGETASK.
void DestroyMessage(void *data) { Destr_MESSAGETASK(static_cast<MESSAGETASK *>(data)); }
int16_t SerialMessage(void *data, IBF *file) { return sSerial_MESSAGETASK(static_cast<MESSAGETASK *>(data), file); }

// Adds helpers that build message tasks under any creator reference and turn them into framed byte
// streams, so the tests can damage or replay the bytes.
class TaskObjectTest : public TaskTest {
protected:
  // A message task that names the given creator reference.
  TASK *Message(const std::string &creator, const char *title = "Title", const char *text = "Text",
                int32_t severity = 0) {
    MESSAGETASK *message = hCreat_MESSAGETASK(ap_, severity, title, text);
    // The creator reference is stored as given, so tests can write tasks whose creator reference
    // is malformed or names something other than a task creator, and then watch the reader refuse
    // them.
    return hCreat_TASK(ap_, kMessageTypeName_TASK, creator.c_str(), kMessageRunner_TASK, message, DestroyMessage,
                       SerialMessage, nullptr);
  }
  std::string TaskBytes(TASK *task) {
    return Bytes([&](IBF *file) { return sSerial_TASK(task, file); });
  }
  // Builds, writes and destroys the task in one step and keeps only the bytes; every reading test
  // below starts from such a string.
  std::string MessageBytes(const std::string &creator, const char *title = "Title", const char *text = "Text",
                           int32_t severity = 0) {
    TASK *task = Message(creator, title, text, severity);
    std::string bytes = TaskBytes(task);
    Destr_TASK(task);
    return bytes;
  }
};

TEST_F(TaskObjectTest, AMessageTaskIsWrittenAndRebuiltByItsCreator) {
  TASK *task = hMessage_TASK(ap_, 2, "Server", "Maintenance at noon");
  ASSERT_NE(task, nullptr);
  const std::string bytes = TaskBytes(task);
  // The stream opens with the same stream-header marker that Unstamped looks for.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\x00\xF0\x0F", 4));
  // The object header follows the 64 bytes of stream and block headers, and opens with its marker
  // word and then the task tag.
  EXPECT_EQ(static_cast<uint32_t>(Word(bytes, kObjectHeader)), 0xFFCC1A00u);
  EXPECT_EQ(static_cast<uint32_t>(Word(bytes, kObjectHeader + 4)), kTag_TASK);
  EXPECT_EQ(Word(bytes, kObjectHeader + 12), 12);  // "TaskMessage" and its zero
  Destr_TASK(task);
  // A reader written apart from this code must decode the same fields. This checks the format
  // itself, not only that writer and reader agree.
  EXPECT_EQ(Independent(bytes), std::string("TASK 0xffcc1a00 0x3941abde 0 TaskMessage ") + kMessageCreator_TASK + " " +
                                    kMessageRunner_TASK + "\nTaskMessage 0xffcc1a00 0x544d5347 0 2 Server|Maintenance at noon\n");

  // Starts at -1 so that a read that left the position unset would not pass for a read that
  // stopped at 0.
  int64_t position = -1;
  TASK *read = Read(bytes, hCreatS_TASK, &position);
  ASSERT_NE(read, nullptr) << ::testing::PrintToString(Errors());
  // The reader consumes exactly the whole stream, no more and no less.
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
  EXPECT_STREQ(read->typeName, "TaskMessage");
  EXPECT_STREQ(read->creator, kMessageCreator_TASK);
  EXPECT_STREQ(read->runner, kMessageRunner_TASK);
  auto *message = static_cast<MESSAGETASK *>(read->data);
  EXPECT_EQ(message->severity, 2);
  EXPECT_STREQ(message->title, "Server");
  EXPECT_STREQ(message->text, "Maintenance at noon");
  EXPECT_EQ(fIsStreaming_TASK(read), 0);
  // The handle it was read through is kept and used by the next write.
  SR *kept = read->stream;
  ASSERT_NE(kept, nullptr);
  // Unstamped zeroes the word at offset 8 of each stream and block header, so two writes made at
  // different times can be compared byte for byte.
  EXPECT_EQ(Unstamped(TaskBytes(read)), Unstamped(bytes));
  EXPECT_EQ(read->stream, kept);
  Destr_TASK(read);
}

// Creator references split at their first colon; the function part binds
// in the static registry whatever the library part says.
TEST_F(TaskObjectTest, CreatorReferencesSplitAtTheirFirstColon) {
  // 24 bytes long, so the padded reference below gets 1039 - 24 - 1 = 1014 'L's, then the colon at
  // index 1014, then the function name at 1015..1038. That is exactly 1039 bytes, and "TAIL"
  // starts at index 1039, just past the cut.
  const std::string function = "@hCreateS_Message_TASK@4";
  // The reference is cut to 1039 bytes before it is split: a tail past the
  // cut does not reach the function name.
  const std::string padded = std::string(1039 - function.size() - 1, 'L') + ":" + function + "TAIL";
  // Splitting happens at the first colon: ":more" stays in the function part, so that name is not
  // found (28900). A reference with no colon gets 28901. A registered function that is not the
  // message task's creator is refused with 28900 as well.
  struct Case {
    std::string reference;
    int16_t error;  // 0: read back
  } cases[] = {
      {":" + function, 0},
      {"any.dll:" + function, 0},
      {padded, 0},
      {"zovtask.dll:", 28900},
      {"zovtask.dll:" + function + ":more", 28900},
      {"zovtask.dll;" + function, 28901},
      {"zovtask.dll:@hCreatS_META@4", 28900},  // registered, but no task creator
      {"zovtask.dll:@hCreateS_Group_TASK@4", 28900},
  };
  for (const Case &c : cases) {
    // Clearing the error stack on each pass makes LastError report this case only.
    ClearErr_AP(ap_);
    const std::string bytes = MessageBytes(c.reference);
    int64_t position = -1;
    TASK *task = Read(bytes, hCreatS_TASK, &position);
    if (c.error == 0) {
      ASSERT_NE(task, nullptr) << c.reference.substr(0, 40);
      EXPECT_STREQ(static_cast<MESSAGETASK *>(task->data)->title, "Title");
      EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
      Destr_TASK(task);
    } else {
      EXPECT_EQ(task, nullptr) << c.reference;
      EXPECT_EQ(LastError(), c.error) << c.reference;
      // On refusal the file is back at position 0, where the read began.
      EXPECT_EQ(position, 0) << c.reference;
    }
  }
  // Parm reads the newest 28900 record, which comes from the last case. %1 is the type name and %2
  // the whole reference.
  EXPECT_EQ(Parm(28900, "%1"), "TaskMessage");
  EXPECT_EQ(Parm(28900, "%2"), "zovtask.dll:@hCreateS_Group_TASK@4");
}

TEST_F(TaskObjectTest, AnUnframedTaskIsReadFromItsObjectHeader) {
  const std::string framed = MessageBytes(kMessageCreator_TASK);
  // Dropping the 64 header bytes leaves the stream starting at the object header. The read still
  // succeeds, but keeps no stream handle, unlike the framed read above.
  const std::string unframed = framed.substr(kObjectHeader);
  int64_t position = -1;
  TASK *task = Read(unframed, hCreatS_TASK, &position);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->stream, nullptr);
  EXPECT_EQ(position, static_cast<int64_t>(unframed.size()));
  Destr_TASK(task);
}

// A damaged object header or text is refused with 26000 "TASK Object" and
// the file is back where the read began.
TEST_F(TaskObjectTest, DamagedHeadersAndTextsAreRefused) {
  // Each case overwrites one 4-byte word of a good stream. Words +12, +16 and +20 are the three
  // text lengths. A type name length of 11 leaves out the zero after "TaskMessage".
  const std::string good = MessageBytes(kMessageCreator_TASK);
  struct Case {
    const char *what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"marker", kObjectHeader, 0x12345678},
      {"tag", kObjectHeader + 4, 0x3941ABDF},
      {"version 1", kObjectHeader + 8, 1},
      {"empty type name", kObjectHeader + 12, 0},
      {"negative length", kObjectHeader + 16, -5},
      {"length beyond the data", kObjectHeader + 20, 1 << 20},
      {"huge length", kObjectHeader + 20, 0x7FFFFFFF},
      {"type name without its zero", kObjectHeader + 12, 11},
  };
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    std::string bytes = good;
    SetWord(&bytes, c.offset, c.value);
    int64_t position = -1;
    EXPECT_EQ(Read(bytes, hCreatS_TASK, &position), nullptr) << c.what;
    EXPECT_EQ(LastError(), 26000) << c.what;
    EXPECT_EQ(LastParm("%1"), "TASK Object") << c.what;
    // Even for a lengths-only failure the file is rewound to where the read began.
    EXPECT_EQ(position, 0) << c.what;
  }
  // Cut short anywhere: refused, never read past the end.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    ClearErr_AP(ap_);
    // Cuts are taken every 7 bytes. Only the refusal is checked; the error number may differ with
    // where the cut falls.
    EXPECT_EQ(Read(good.substr(0, cut), hCreatS_TASK), nullptr) << cut;
  }
}

// Counts its calls in the context, marks the call handled, and returns the int in the argument as
// status. So an argument of 1 surfaces as status 1.
int16_t CountingHandler(void *, void *context, void *argument, int32_t *handled) {
  ++*static_cast<int *>(context);
  *handled = 1;
  return static_cast<int16_t>(*static_cast<int *>(argument));
}
// Adds 100 per call, so a run of this handler shows at once in the call count.
int16_t OtherHandler(void *, void *context, void *, int32_t *handled) {
  *static_cast<int *>(context) += 100;
  *handled = 1;
  return 0;
}

TEST_F(TaskObjectTest, FilterTablesRunTheFirstMatchingRow) {
  TASK *task = hMessage_TASK(ap_, 0, "t", "x");
  // The uppercased runner name matches in the table below, which shows that names are compared
  // without regard to case.
  std::string upper = kMessageRunner_TASK;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The terminating row comes first, so the row after it is never reached: no call, and handled is
  // 0.
  const TASKFILTER empty[] = {{nullptr, nullptr}, {kMessageRunner_TASK, CountingHandler}};
  // Row 2 matches and runs once. Row 3 also matches, exactly, but the calls count of 1 shows it is
  // never run: only the first matching row runs.
  const TASKFILTER twice[] = {{"DAP:MetaProcess", OtherHandler},
                              {upper.c_str(), CountingHandler},
                              {kMessageRunner_TASK, OtherHandler},
                              {nullptr, nullptr}};
  const TASKFILTER none[] = {{"DAP:MetaProcess", OtherHandler}, {nullptr, nullptr}};
  struct Case {
    const TASKFILTER *table;
    int argument;
    int16_t status;
    int32_t handled;
    int calls;
  } cases[] = {
      {empty, 0, 0, 0, 0},
      {twice, 0, 0, 1, 1},
      {twice, 1, 1, 1, 1},
      {none, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    int calls = 0, argument = c.argument;
    // Starts at 7 so the test sees handled set to 0 when no row matched.
    int32_t handled = 7;
    EXPECT_EQ(sFilterExec_TASK(c.table, &calls, task, &argument, &handled), c.status);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(calls, c.calls);
  }
  Destr_TASK(task);
}

TEST_F(TaskObjectTest, SecureKeysAreTheTasksOwnCopies) {
  TASK *task = hMessage_TASK(ap_, 0, "t", "x");
  int32_t length = 99;
  EXPECT_EQ(pGetSecureKey_TASK(task, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(fIsSecure_TASK(task), 0);
  // No stream function: nothing is written.
  EXPECT_EQ(Bytes([&](IBF *file) { return sStream_TASK(task, file); }), "");
  // A zero-length key still marks the task secure, and a later get returns a non-null pointer with
  // length 0.
  const char empty = 0;
  ASSERT_EQ(sSecure_TASK(task, &empty, 0), 0);
  EXPECT_EQ(fIsSecure_TASK(task), 1);
  length = 99;
  EXPECT_NE(pGetSecureKey_TASK(task, &length), nullptr);
  EXPECT_EQ(length, 0);
  char key[] = "0123456789abcdef";
  ASSERT_EQ(sSecure_TASK(task, key, 16), 0);
  // The caller's buffer is changed after the call, yet the key read back is unchanged, since the
  // task keeps its own copy.
  key[0] = 'X';
  const uint8_t *copy = pGetSecureKey_TASK(task, &length);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(copy), 16), "0123456789abcdef");
  // Repeated gets return the same stored copy.
  EXPECT_EQ(pGetSecureKey_TASK(task, &length), copy);
  Destr_TASK(task);
}

TEST_F(TaskObjectTest, TheLinkTableIsRegisteredFromAttachToDetach) {
  // The test program has attached: the creators are found.
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@hCreateS_Message_TASK@4"), nullptr);
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@hCreateS_DAP_MetaProcess_TASK@4"), nullptr);
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@hCreateS_Group_TASK@4"), nullptr);
  // What detach does removes them; what attach does brings them back.
  UnregisterTaskModules_SYS();
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@hCreateS_Message_TASK@4"), nullptr);
  ClearErr_AP(ap_);
  const std::string bytes = MessageBytes(kMessageCreator_TASK);
  EXPECT_EQ(Read(bytes, hCreatS_TASK), nullptr);
  EXPECT_EQ(LastError(), 28900);
  RegisterTaskModules_SYS();
  // After registering again, the lookup yields the address of hCreateS_Message_TASK itself.
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@hCreateS_Message_TASK@4"), reinterpret_cast<void (*)()>(&hCreateS_Message_TASK));
  TASK *task = Read(bytes, hCreatS_TASK);
  ASSERT_NE(task, nullptr);
  Destr_TASK(task);
}

// ---------------------------------------------------------------- message kind

struct Shown {
  // What the replaced display hook last received, plus how many times it was called.
  std::string text, title;
  int32_t style = -1;
  int count = 0;
};
Shown g_shown;
// Installed as displayMessageChoice; it records its arguments instead of showing anything and
// returns 1.
int32_t RecordMessage(AP *, const char *text, const char *title, int32_t style) {
  g_shown.text = text;
  g_shown.title = title;
  g_shown.style = style;
  ++g_shown.count;
  return 1;
}

class MessageTaskTest : public TaskObjectTest {
protected:
  // Saves the GUI function table first, so that TearDown can put it back after the hook is
  // swapped.
  void SetUp() override {
    TaskObjectTest::SetUp();
    sGetGUIFunctions_SYS(ap_, &saved_);
    GUIFUNCTIONS_SYS table = saved_;
    table.displayMessageChoice = reinterpret_cast<void (*)()>(&RecordMessage);
    SetGUIFunctions_SYS(&table);
    g_shown = Shown{};
  }
  void TearDown() override {
    SetGUIFunctions_SYS(&saved_);
    // A test below sets serverMessages to 0; this sets it to 1 before the fixture tears down.
    pGetTLS_AP(ap_)->serverMessages = 1;
    TaskObjectTest::TearDown();
  }
  GUIFUNCTIONS_SYS saved_{};
};

TEST_F(MessageTaskTest, SeverityChoosesTheMessageBoxStyle) {
  const struct {
    int32_t severity, style;
  } cases[] = {{0, 0x40}, {1, 0x30}, {2, 0x30}, {3, 0x40}, {-1, 0x40}};
  for (const auto &c : cases) {
    TASK *task = Read(MessageBytes(kMessageCreator_TASK, "Title", "Text", c.severity), hCreatS_TASK);
    ASSERT_NE(task, nullptr);
    // Starts as the task itself, so the test sees the run set the reply to nullptr.
    TASK *reply = task;
    EXPECT_EQ(sRun_Message_TASK(static_cast<MESSAGETASK *>(task->data), &reply), 0);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(g_shown.style, c.style) << c.severity;
    EXPECT_EQ(g_shown.text, "Text");
    EXPECT_EQ(g_shown.title, "Title");
    Destr_TASK(task);
  }
}

TEST_F(MessageTaskTest, WithoutServerMessagesTheMessageStaysOnTheErrorStack) {
  // With server messages off, the display hook is never called. Instead the message is pushed as
  // one 28902 record whose text holds "title:text".
  pGetTLS_AP(ap_)->serverMessages = 0;
  MESSAGETASK *message = hCreat_MESSAGETASK(ap_, 1, "Server", "Going down");
  TASK *reply = nullptr;
  ClearErr_AP(ap_);
  EXPECT_EQ(sRun_Message_TASK(message, &reply), 0);
  EXPECT_EQ(g_shown.count, 0);
  EXPECT_EQ(Errors(), std::vector<int16_t>{28902});
  EXPECT_NE(LastMessage().find("Server:Going down"), std::string::npos) << LastMessage();
  Destr_MESSAGETASK(message);
}

TEST_F(MessageTaskTest, MessageRecordTextsAreCheckedBeforeUse) {
  const std::string good = Bytes([&](IBF *file) {
    // An empty title is written with length 1, its zero alone, which is the smallest valid title
    // length.
    MESSAGETASK *message = hCreat_MESSAGETASK(ap_, 0, "", "Body");
    int16_t status = sSerial_MESSAGETASK(message, file);
    Destr_MESSAGETASK(message);
    return status;
  });
  // Title length 1: an empty title.
  MESSAGETASK *message = Read(good, hCreatS_MESSAGETASK);
  ASSERT_NE(message, nullptr);
  EXPECT_STREQ(message->title, "");
  EXPECT_STREQ(message->text, "Body");
  Destr_MESSAGETASK(message);
  const struct {
    const char *what;
    size_t offset;
    int32_t value;
  } cases[] = {
      {"title length 0", 64 + 16, 0},
      {"title length -1", 64 + 16, -1},
      {"text beyond the data", 64 + 20, 4096},
      {"text without its zero", 64 + 20, 4},
      {"version 1", 64 + 8, 1},
  };
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    std::string bytes = good;
    SetWord(&bytes, c.offset, c.value);
    int64_t position = -1;
    EXPECT_EQ(Read(bytes, hCreatS_MESSAGETASK, &position), nullptr) << c.what;
    EXPECT_EQ(LastError(), 26000) << c.what;
    EXPECT_EQ(LastParm("%1"), "TaskMessage") << c.what;
    EXPECT_EQ(position, 0);
  }
}

// ---------------------------------------------------------------- group kind

class GroupTaskTest : public TaskObjectTest {
protected:
  // A group record of the given member streams (count word as given).
  std::string Group(int32_t count, const std::vector<std::string> &members) {
    std::string body(16, '\0');
    SetWord(&body, 0, static_cast<int32_t>(0xFFCC1A00u));
    SetWord(&body, 4, static_cast<int32_t>(kTag_GROUPTASK));
    SetWord(&body, 8, 0);
    SetWord(&body, 12, count);
    for (const std::string &m : members) body += m;
    return body;  // unframed
  }
};

TEST_F(GroupTaskTest, AGroupIsReadWholeOrNotAtAll) {
  const std::string good = MessageBytes(kMessageCreator_TASK, "one");
  // Its creator reference names a function that is not registered, so this member cannot be bound.
  const std::string bad = MessageBytes("zovtask.dll:@hNoSuchCreator@4", "two");
  GROUPTASK *group = Read(Group(3, {good, good, good}), hCreatS_GROUPTASK);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->count, 3);
  EXPECT_STREQ(static_cast<MESSAGETASK *>(group->tasks[2]->data)->title, "one");
  Destr_GROUPTASK(group);
  // The second member can't be bound: the first is destroyed with the rest
  // of the read (the pool's leak check at the end sees it), and the file
  // is back where the group began.
  int64_t position = -1;
  ClearErr_AP(ap_);
  // A failure at the second member fails the whole group. The file is rewound, and 28900 is among
  // the stacked records rather than necessarily the last one.
  EXPECT_EQ(Read(Group(3, {good, bad, good}), hCreatS_GROUPTASK, &position), nullptr);
  EXPECT_EQ(position, 0);
  EXPECT_TRUE(HasError(28900));
}

TEST_F(GroupTaskTest, GroupCountsAreCheckedBeforeUse) {
  const std::string good = MessageBytes(kMessageCreator_TASK);
  // Zero, negative and too-large counts are refused as damaged. A count of 2 with only one member
  // runs out of data instead.
  for (int32_t count : {0, -1, INT32_MIN, 2, kMostGroupTasks + 1, INT32_MAX}) {
    ClearErr_AP(ap_);
    int64_t position = -1;
    EXPECT_EQ(Read(Group(count, {good}), hCreatS_GROUPTASK, &position), nullptr) << count;
    EXPECT_EQ(position, 0) << count;
    // The count-2 case fails while reading the missing member, so its error number is not checked.
    if (count != 2) {
      EXPECT_EQ(LastError(), 26000) << count;
      EXPECT_EQ(LastParm("%1"), "TaskGroup") << count;
    }
  }
}

// ---------------------------------------------------------------- metadata-process kind

int g_contextsDestroyed = 0;
void DestroyContext(void *) { ++g_contextsDestroyed; }
// Writes the context text without its terminating zero, so the streamed output is exactly
// "streamed".
int16_t WriteStream(void *context, IBF *file) {
  return file->sWrite(static_cast<const char *>(context), static_cast<int32_t>(std::strlen(static_cast<const char *>(context))));
}

TEST_F(TaskObjectTest, MetadataProcessTasksCarryTheirStoreAndStreamingFlag) {
  META *meta = hCreat_META(ap_);
  ASSERT_NE(meta, nullptr);
  g_contextsDestroyed = 0;
  char context[] = "streamed";
  TASK *task = hDAP_MetaProcess_TASK(ap_, meta, 1, context, WriteStream, DestroyContext);
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(fIsStreaming_TASK(task), 1);
  EXPECT_STREQ(task->runner, "DAP:MetaProcess");
  const std::string streaming = TaskBytes(task);
  // sStream_TASK produces exactly what the task's own stream function writes.
  const std::string out = Bytes([&](IBF *file) { return sStream_TASK(task, file); });
  EXPECT_EQ(out, "streamed");
  Destr_TASK(task);
  // Destroying the task calls the context's destroy function once.
  EXPECT_EQ(g_contextsDestroyed, 1);

  TASK *plain = hDAP_MetaProcess_TASK(ap_, hCreat_META(ap_), 1, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(fIsStreaming_TASK(plain), 0);
  const std::string still = TaskBytes(plain);
  Destr_TASK(plain);

  // The kind record's third word: where the texts end, the record starts.
  auto third = [&](const std::string &bytes) {
    // Texts end after the 64 header bytes, the 24-byte object header and the three text lengths.
    // The kind record has its own 64 header bytes, then its marker and tag, so the flag word sits
    // 8 bytes further on.
    const size_t texts = kObjectHeader + 24 + static_cast<size_t>(Word(bytes, kObjectHeader + 12) +
                                                                  Word(bytes, kObjectHeader + 16) +
                                                                  Word(bytes, kObjectHeader + 20));
    return texts + 64 + 8;
  };
  EXPECT_EQ(Word(streaming, third(streaming)), 1);
  EXPECT_NE(Independent(streaming).find("\nDAPMetaProcess 0xffcc1a00 0xfa134a45 1 META\n"), std::string::npos)
      << Independent(streaming);
  EXPECT_EQ(Word(still, third(still)), 0);
  // Only the low 16 bits of that word decide; the record is read whatever
  // the word holds.
  const struct {
    int32_t word;
    int16_t streams;
  } cases[] = {{0, 0}, {1, 1}, {0x10000, 0}, {0x7FFF0002, 1}, {-1, 1}, {static_cast<int32_t>(0xFFFF0000u), 0}};
  for (const auto &c : cases) {
    std::string bytes = streaming;
    SetWord(&bytes, third(bytes), c.word);
    TASK *read = Read(bytes, hCreatS_TASK);
    ASSERT_NE(read, nullptr) << c.word;
    EXPECT_EQ(fIsStreaming_TASK(read), c.streams) << c.word;
    auto *object = static_cast<DAP_MetaProcess_TASK *>(read->data);
    // A task that was read holds a META built by the read, which it owns.
    EXPECT_EQ(object->ownsMeta, 1);
    // Written again it has no stream function of its own: 0.
    const std::string again = TaskBytes(read);
    // The read task has no stream function, so writing it again puts 0 in the flag word.
    EXPECT_EQ(Word(again, third(again)), 0);
    Destr_TASK(read);
  }
  // Still 1: none of the read tasks called DestroyContext, so only the task built at the start
  // did.
  EXPECT_EQ(g_contextsDestroyed, 1);
}

}  // namespace
