// Change sessions of a store: the session table, the change list and who is
// told of a closed change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "meta/meta.h"
#include "meta/smeta.h"
#include "meta_fixture.h"
#include "ap/ap.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

// What one session's callback was told, in call order.
struct Heard {
  // The tests share one log across sessions, so the order of calls between sessions shows up in a
  // single list.
  std::vector<std::string> *log;
  const char *name;
};

// Each call appends one line such as "a slot 0: 100/200 101/201", listing the changes in the order
// they arrived.
int16_t Listen(SMETA *session, void *context, int32_t count, const SMETA_CHANGE *changes) {
  auto *heard = static_cast<Heard *>(context);
  std::string line = std::string(heard->name) + " slot " + std::to_string(session->slot) + ":";
  for (int32_t i = 0; i < count; ++i)
    line += " " + std::to_string(changes[i].object) + "/" + std::to_string(changes[i].attribute);
  heard->log->push_back(line);
  return 1;  // ignored
}

using MetaSessionTest = MetaStoreTest;

// Each new session takes the lowest free table entry and starts with room for 10 changes and no
// callback.
TEST_F(MetaSessionTest, SixteenSessionsPerStoreAndFreedEntriesAreReused) {
  std::vector<SMETA *> sessions;
  for (int i = 0; i < kSmetaPerStore; ++i) {
    SMETA *s = hCreat_SMETA(meta_);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->slot, i);
    EXPECT_EQ(s->capacity, 10);
    EXPECT_EQ(s->callback, nullptr);
    EXPECT_EQ(s->context, nullptr);
    EXPECT_EQ(hGethMETA_SMETA(s), meta_);
    sessions.push_back(s);
  }
  // A seventeenth session is refused with a null, and this test expects no error record.
  EXPECT_EQ(hCreat_SMETA(meta_), nullptr);
  EXPECT_EQ(LastError(), 0);  // a full table leaves no record
  // Destroying a session clears its entry, and the next session created takes entry 5 again.
  Destr_SMETA(sessions[5]);
  EXPECT_EQ(meta_->sessions[5], nullptr);
  SMETA *again = hCreat_SMETA(meta_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, 5);
  EXPECT_EQ(meta_->sessions[5], again);
  sessions[5] = again;
  // Another store has a table of its own.
  META *other = hCreat_META(ap_);
  SMETA *elsewhere = hCreat_SMETA(other);
  ASSERT_NE(elsewhere, nullptr);
  EXPECT_EQ(elsewhere->slot, 0);
  Destr_SMETA(elsewhere);
  Destr_META(other);
  for (SMETA *s : sessions) Destr_SMETA(s);
}

// Only sessions other than the closing one, and only those with a callback, are told, in slot
// order.
TEST_F(MetaSessionTest, ClosingTellsEveryOtherSessionWithACallbackInTableOrder) {
  std::vector<std::string> log;
  Heard a{&log, "a"}, c{&log, "c"}, d{&log, "d"};
  SMETA *sa = hCreat_SMETA(meta_), *sb = hCreat_SMETA(meta_), *sc = hCreat_SMETA(meta_), *sd = hCreat_SMETA(meta_);
  SetCallback_SMETA(sa, Listen, &a);  // sb has none
  SetCallback_SMETA(sc, Listen, &c);
  SetCallback_SMETA(sd, Listen, &d);
  // Table order, not creation order: a new a takes the freed entry 0.
  Destr_SMETA(sa);
  sa = hCreat_SMETA(meta_);
  SetCallback_SMETA(sa, Listen, &a);

  // Nothing recorded: nobody is told.
  ASSERT_EQ(sOpenChange_SMETA(sc), 0);
  EXPECT_EQ(meta_->changeOpen, 1);
  ASSERT_EQ(sCloseChange_SMETA(sc), 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(meta_->changeOpen, 0);

  // Eleven records: the list grows once to 20, all eleven arrive in order,
  // and never at the closing session's own callback.
  ASSERT_EQ(sOpenChange_SMETA(sc), 0);
  std::string expected;
  for (int32_t i = 0; i < 11; ++i) {
    ASSERT_EQ(sAddChangeSMETA(sc, 100 + i, 200 + i), 0);
    expected += " " + std::to_string(100 + i) + "/" + std::to_string(200 + i);
  }
  // Eleven records exceed the starting room of 10, so the list has grown to 20.
  EXPECT_EQ(sc->capacity, 20);
  EXPECT_EQ(sc->count, 11);
  ASSERT_EQ(sCloseChange_SMETA(sc), 0);
  // b has no callback and c is the closer, so only a (slot 0) and d (slot 3) hear the eleven
  // changes.
  EXPECT_EQ(log, (std::vector<std::string>{"a slot 0:" + expected, "d slot 3:" + expected}));
  EXPECT_EQ(sc->count, 0);
  EXPECT_EQ(sc->capacity, 20);  // the room stays
  EXPECT_EQ(sc->open, 0);

  // The next change starts empty.
  log.clear();
  ASSERT_EQ(sOpenChange_SMETA(sb), 0);
  ASSERT_EQ(sAddChangeSMETA(sb, 7, 8), 0);
  ASSERT_EQ(sCloseChange_SMETA(sb), 0);
  // Closing reset c's list, so b's change carries only 7/8, and a, c and d are told.
  EXPECT_EQ(log, (std::vector<std::string>{"a slot 0: 7/8", "c slot 2: 7/8", "d slot 3: 7/8"}));
  for (SMETA *s : {sa, sb, sc, sd}) Destr_SMETA(s);
}

// The object setter records only what the store took.  Object values bind
// their functions through the process's application object and the
// program's object-type rows, so this store is made on that object.
class MetaSessionObjectTest : public MetaSessionTest {
protected:
  // The General User Interface (GUI) object-type table is registered before the fixture's store is
  // replaced by one made on the shared application object.
  void SetUp() override {
    MetaSessionTest::SetUp();
    shared_ = hCreatRef_AP(this, "MetaSessionObjectTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    Destr_META(meta_);
    meta_ = hCreat_META(shared_);
    ASSERT_NE(meta_, nullptr);
  }
  // Teardown runs the setup in reverse: the store is destroyed before the table is unregistered
  // and the reference is dropped.
  void TearDown() override {
    Destr_META(meta_);
    meta_ = nullptr;
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    MetaSessionTest::TearDown();
  }
  // Returns the last error number recorded on the shared object's thread block, or 0 when none is
  // recorded.
  int16_t SharedError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  AP *shared_ = nullptr;
};

TEST_F(MetaSessionObjectTest, SetObjectRecordsAcceptedValuesOnly) {
  int32_t cls = hCreateClass_META(meta_, "Survey", T(kPdBase));
  int32_t type = hCreateType_META(meta_, "Store", cls, T(kPdObject));
  // With object class text "META", the attribute's values are stores.
  ASSERT_EQ(sSetDataTextMETA(meta_, type, T(kPdObjectClass), "META"), 0);
  int32_t attribute = hCreateAttribute_META(meta_, "Inner", cls, type);
  META *inner = hCreat_META(shared_);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(hCreateClass_META(inner, "Nested", inner->tokens[kPdBase]), -1);

  std::vector<std::string> log;
  Heard heard{&log, "viewer"};
  SMETA *editor = hCreat_SMETA(meta_), *viewer = hCreat_SMETA(meta_);
  SetCallback_SMETA(viewer, Listen, &heard);
  ASSERT_EQ(sOpenChange_SMETA(editor), 0);
  int not_a_store = 0;
  // A pointer to a plain int is refused with error 29917, and no change is recorded.
  EXPECT_EQ(sSetObject_SMETA(editor, cls, attribute, &not_a_store), 1);
  EXPECT_EQ(SharedError(), 29917);
  EXPECT_EQ(editor->count, 0);
  ASSERT_EQ(sSetObject_SMETA(editor, cls, attribute, inner), 0);
  EXPECT_EQ(editor->count, 1);
  ASSERT_EQ(sCloseChange_SMETA(editor), 0);
  // The viewer in slot 1 hears the single change; the editor, which closed the change, does not.
  EXPECT_EQ(log, (std::vector<std::string>{"viewer slot 1: " + std::to_string(cls) + "/" + std::to_string(attribute)}));
  // The stored value reads back as a store that holds the "Nested" class.
  META *stored = static_cast<META *>(hAccessObject_META(meta_, cls, attribute));
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(hFindClass_META(stored, "Nested", stored->tokens[kPdBase]), -1);
  Destr_SMETA(editor);
  Destr_SMETA(viewer);
  Destr_META(inner);
}

using MetaSessionDeathTest = MetaSessionTest;

// Each case breaks the required order of calls, and the process must exit with code 1; EXPECT_EXIT
// runs each case in a child process, so the damage in it does not reach the fixture's store.
TEST_F(MetaSessionDeathTest, BrokenCallingOrderIsFatal) {
  struct Case {
    const char *name;
    void (*action)(META *);
  } cases[] = {
      {"opening twice",
       [](META *m) {
         SMETA *s = hCreat_SMETA(m);
         sOpenChange_SMETA(s);
         sOpenChange_SMETA(s);
       }},
      {"opening while another session has a change open",
       [](META *m) {
         SMETA *s = hCreat_SMETA(m), *t = hCreat_SMETA(m);
         sOpenChange_SMETA(s);
         // Only one change may be open per store, even across sessions.
         sOpenChange_SMETA(t);
       }},
      {"adding while closed", [](META *m) { sAddChangeSMETA(hCreat_SMETA(m), 1, 2); }},
      {"closing while closed", [](META *m) { sCloseChange_SMETA(hCreat_SMETA(m)); }},
      {"destroying while open",
       [](META *m) {
         SMETA *s = hCreat_SMETA(m);
         sOpenChange_SMETA(s);
         Destr_SMETA(s);
       }},
      {"a session the table does not hold",
       [](META *m) {
         SMETA *s = hCreat_SMETA(m);
         // With its table entry cleared, the session is one the store no longer holds.
         m->sessions[s->slot] = nullptr;
         Destr_SMETA(s);
       }},
      {"no session", [](META *) { sOpenChange_SMETA(nullptr); }},
      {"destroying the store before its session", [](META *m) {
         // The session is left alive, so the store is destroyed while it still has one.
         hCreat_SMETA(m);
         Destr_META(m);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(meta_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
