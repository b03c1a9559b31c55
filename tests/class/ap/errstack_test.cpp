#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ap_fixture.h"
#include "gs/gs.h"
#include "port_testing.h"

namespace {

using ErrorStackTest = BareAPTest;

TEST_F(ErrorStackTest, KeepsTheFirstTenRecords) {
  for (int16_t n = 1; n <= 11; ++n) RegistErr_AP(ap_, static_cast<int16_t>(20000 + n), "sFail");
  EXPECT_EQ(sNumErrors_AP(ap_), 10);
  EXPECT_EQ(CheckTopErr_AP(ap_), 20001);
  EXPECT_EQ(CheckErr_AP(ap_), 20010);
  EXPECT_EQ(RegistErr_AP(ap_, 0, "sFail"), 0);
  ClearErr_AP(ap_);
  EXPECT_EQ(RegistErr_AP(ap_, -5, "sFail"), 0);
  EXPECT_EQ(RegistErr_AP(ap_, 0, "sFail"), 0);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_EQ(CheckErr_AP(ap_), 0);
  EXPECT_EQ(CheckErr_AP(nullptr), 0);
}

TEST_F(ErrorStackTest, ParametersOfTheNewestRecord) {
  EXPECT_EQ(SetParmS_AP(ap_, "%1", "x"), 1);  // empty stack
  RegistErr_AP(ap_, 20033, "sAddHandle_AP");
  EXPECT_EQ(SetParmS_AP(ap_, "%1", "first"), 0);
  EXPECT_EQ(SetParmS_AP(ap_, "%1", "second"), 0);
  const APERRREC &record = Block()->errors[0];
  EXPECT_EQ(record.parmCount, 1);
  EXPECT_STREQ(record.parmValues[0], "second");
  EXPECT_STREQ(record.function, "sAddHandle_AP");
  for (int i = 2; i <= 10; ++i) EXPECT_EQ(SetParmS_AP(ap_, (std::string("%") += std::to_string(i)).c_str(), "v"), 0);
  EXPECT_EQ(SetParmS_AP(ap_, "%11", "v"), 1);
  EXPECT_EQ(SetParmS_AP(ap_, "%3", "again"), 0);  // an existing name still takes a value

  SetParmL_AP(ap_, "%5", -2147483647);
  EXPECT_STREQ(record.parmValues[4], "*");
  SetParmI_AP(ap_, "%6", -12);
  EXPECT_STREQ(record.parmValues[5], "-12");
  SetParmI_AP(ap_, "%6", -32767);
  EXPECT_STREQ(record.parmValues[5], "*");
  SetParmL_AP(ap_, "%5", 2147483647);
  EXPECT_STREQ(record.parmValues[4], "2147483647");
  const struct {
    double value;
    const char *text;
  } reals[] = {{2.5, "2.5"}, {1.0 / 3.0, "0.333333333333"}, {-1.0e32, "*"},
               {1.0e20, "1.00000000000e+020"}, {-7.0e-8, "-0.00000007"},
               {-7.0e-12, "-7.00000000000e-012"}};
  for (const auto &r : reals) {
    EXPECT_EQ(SetParmR_AP(ap_, "%7", r.value), 0);
    EXPECT_STREQ(record.parmValues[6], r.text) << r.value;
  }
  SetParmX_AP(ap_, "%1", -9000000000LL);
  EXPECT_STREQ(record.parmValues[0], "-9000000000");
  SetParmE_AP(ap_, "%2", 0);
  EXPECT_STREQ(record.parmValues[1], "N/A");
  SetParmE_AP(ap_, "%4", 2);
  EXPECT_STREQ(record.parmValues[3], "No such file or directory");
}

// Whole-number parameters read as the value formatter writes them plainly.
TEST_F(ErrorStackTest, WholeNumberParametersMatchTheValueFormatter) {
  RegistErr_AP(ap_, 20033, "sAddHandle_AP");
  const APERRREC &record = Block()->errors[0];
  char expected[81];
  for (int32_t value : {0, 1, -1, 9, 10, -10, 99999, 123456, -2147483646, -2147483647, 2147483647,
                        static_cast<int32_t>(-2147483647 - 1)}) {
    SetParmL_AP(ap_, "%1", value);
    sFormatStr_GS(expected, sizeof expected, &value, kLong_GS, kFormatPlain_GS, 0);
    EXPECT_STREQ(record.parmValues[0], expected) << value;
  }
  for (int16_t value : {int16_t{0}, int16_t{-5}, int16_t{32767}, int16_t{-32766}, int16_t{-32767}, int16_t{-32768}}) {
    SetParmI_AP(ap_, "%2", value);
    sFormatStr_GS(expected, sizeof expected, &value, kShort_GS, kFormatPlain_GS, 0);
    EXPECT_STREQ(record.parmValues[1], expected) << value;
  }
}

// Whatever way records leave the stack, the records from the count on hold
// no function and no parameters, so a record registered later starts empty.
TEST_F(ErrorStackTest, RecordsThatLeaveHoldNothing) {
  const struct {
    const char *name;
    int16_t (*clear)(AP *);
  } ways[] = {{"all", ClearErr_AP}, {"top", ClearTopErr_AP}, {"bottom", ClearBotErr_AP}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.name);
    ClearErr_AP(ap_);
    for (int16_t n = 1; n <= kMaxErrors_AP; ++n) {
      RegistErr_AP(ap_, n, "f");
      for (int p = 1; p <= kMaxErrorParms_AP; ++p) SetParmS_AP(ap_, ("%" + std::to_string(p)).c_str(), "v");
    }
    way.clear(ap_);
    const APTLS *block = Block();
    for (int i = block->errorCount; i < kMaxErrors_AP; ++i) {
      const APERRREC &record = block->errors[i];
      EXPECT_EQ(record.function, nullptr) << i;
      EXPECT_EQ(record.parmCount, 0) << i;
      for (int p = 0; p < kMaxErrorParms_AP; ++p) {
        EXPECT_EQ(record.parmNames[p], nullptr) << i << " " << p;
        EXPECT_EQ(record.parmValues[p], nullptr) << i << " " << p;
      }
    }
  }
  ClearErr_AP(ap_);
}

// A parameter set a second time under a name that is equal byte for byte
// takes the new value; any other name is a new parameter.  Names of every
// length around the 16 bytes they are compared in, including ones that end
// right before an unreadable page, and names alike up to their last byte.
TEST_F(ErrorStackTest, ParameterNamesCompareWholeAndBytewise) {
  size_t pageSize = 0;
  char *page = port::GuardedPageForTest(&pageSize);
  ASSERT_NE(page, nullptr);
  const std::string l15(15, 'n'), l16(16, 'n'), l40(40, 'n');
  const struct {
    std::string first, second;
    bool same;
  } cases[] = {
      {"%1", "%1", true},          {"%1", "%10", false},        {"%10", "%1", false},
      {"", "", true},              {"", "%1", false},           {"%1", "%2", false},
      {"%a", "%A", false},         {l15, l15, true},            {l15, l15.substr(0, 14) + "m", false},
      {l15, l16, false},           {l16, l15, false},           {l16, l16, true},
      {l40, l40, true},            {l40, l40.substr(0, 39) + "m", false},
      {l40, l15, false},           {"Ã©", "Ã©", true},
  };
  for (const auto &c : cases) {
    for (size_t gap : {0, 1, 15, 16, 100}) {
      SCOPED_TRACE(c.first + " / " + c.second + " gap " + std::to_string(gap));
      // The second name ends gap bytes before the end of the page.
      char *second = page + pageSize - gap - c.second.size() - 1;
      std::memcpy(second, c.second.c_str(), c.second.size() + 1);
      RegistErr_AP(ap_, 20048, "f");
      ASSERT_EQ(SetParmS_AP(ap_, c.first.c_str(), "one"), 0);
      ASSERT_EQ(SetParmS_AP(ap_, second, "two"), 0);
      const APERRREC &record = Block()->errors[0];
      EXPECT_EQ(record.parmCount, c.same ? 1 : 2);
      EXPECT_STREQ(record.parmValues[0], c.same ? "two" : "one");
      ClearErr_AP(ap_);
    }
  }
  port::FreeGuardedPageForTest(page);
}

TEST_F(ErrorStackTest, TextsThatDoNotFitThePoolBecomeTheFallback) {
  RegistErr_AP(ap_, 10000, "sRead");
  std::string huge(200000, 'a');
  SetParmS_AP(ap_, "%1", huge.c_str());
  EXPECT_STREQ(Block()->errors[0].parmValues[0], "Out of Error Stack");
  std::string fits(1000, 'b');
  SetParmS_AP(ap_, "%2", fits.c_str());
  EXPECT_EQ(Block()->errors[0].parmValues[1], fits);
}

// Texts of every length around the 16 bytes that a short text is moved in,
// ending at every place near the end of a page after which nothing can be
// read: each is kept whole, takes its length and terminator from the pool
// and no more, and the next text follows it.
TEST_F(ErrorStackTest, TextsAreKeptWholeWhereverTheyEnd) {
  size_t pageSize = 0;
  char *page = port::GuardedPageForTest(&pageSize);
  ASSERT_NE(page, nullptr);
  for (size_t length : {0, 1, 7, 14, 15, 16, 17, 31, 32, 300}) {
    for (size_t gap : {0, 1, 2, 15, 16, 17, 40}) {
      // The text ends gap bytes before the end of the page.
      char *text = page + pageSize - gap - length - 1;
      for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i + gap) % 26);
      text[length] = '\0';
      const std::string expected(text, length);
      RegistErr_AP(ap_, 20048, text);
      SetParmS_AP(ap_, "%1", text);
      SetParmS_AP(ap_, "%2", "after");
      const APTLS *block = Block();
      const APERRREC &record = block->errors[0];
      EXPECT_EQ(record.function, expected) << length << " " << gap;
      EXPECT_EQ(record.parmValues[0], expected) << length << " " << gap;
      EXPECT_STREQ(record.parmValues[1], "after");
      // function, "%1", its value, "%2", "after": one after the other.
      EXPECT_EQ(record.parmNames[0], record.function + length + 1);
      EXPECT_EQ(record.parmValues[0], record.parmNames[0] + 3);
      EXPECT_EQ(block->poolFree, block->poolSize - static_cast<int32_t>(2 * (length + 1) + 3 + 3 + 6));
      // The text as a parameter's name, its value right after it.
      SetParmS_AP(ap_, text, "v");
      EXPECT_EQ(record.parmNames[2], expected) << length << " " << gap;
      EXPECT_STREQ(record.parmValues[2], "v");
      EXPECT_EQ(record.parmValues[2], record.parmNames[2] + length + 1);
      ClearErr_AP(ap_);
    }
  }
  port::FreeGuardedPageForTest(page);
}

// A pool with less room than a text and its terminator keeps the fallback
// text, whatever the text's length, and a text that fits the room exactly
// goes in.
TEST_F(ErrorStackTest, TextsAtTheEndOfThePool) {
  RegistErr_AP(ap_, 10000, "sRead");
  SetParmS_AP(ap_, "%1", "first");  // later texts only replace the value
  APTLS *block = Block();
  for (int32_t room : {1, 2, 8, 15, 16, 17, 40}) {
    for (int32_t length : {0, 1, 14, 15, 16, 39}) {
      char *const next = block->poolNext;
      const int32_t free = block->poolFree;
      block->poolFree = room;  // as if only room bytes were left
      const std::string text(static_cast<size_t>(length), 'x');
      SetParmS_AP(ap_, "%1", text.c_str());
      const bool fits = length + 1 <= room;
      if (fits) {
        EXPECT_EQ(Block()->errors[0].parmValues[0], text) << room << " " << length;
        EXPECT_EQ(block->poolFree, room - length - 1) << room << " " << length;
      } else {
        EXPECT_STREQ(Block()->errors[0].parmValues[0], "Out of Error Stack") << room << " " << length;
        EXPECT_EQ(block->poolFree, room) << room << " " << length;
      }
      block->poolNext = next;
      block->poolFree = free;
    }
  }
  ClearErr_AP(ap_);
}

// A new parameter's name and value go into a pool with little room one
// after the other: each that fits with its terminator is copied, each that
// does not becomes the fallback text and leaves the room as it was.
TEST_F(ErrorStackTest, NewParametersAtTheEndOfThePool) {
  RegistErr_AP(ap_, 10000, "sRead");
  APTLS *block = Block();
  for (int32_t room : {1, 3, 5, 16, 17, 18, 31, 32, 33, 40}) {
    for (auto [nameLength, valueLength] : {std::pair{2, 0}, {2, 14}, {14, 15}, {15, 15}, {16, 1}, {1, 16}}) {
      char *const next = block->poolNext;
      const int32_t free = block->poolFree;
      block->poolFree = room;  // as if only room bytes were left
      const std::string name(static_cast<size_t>(nameLength), 'n'), value(static_cast<size_t>(valueLength), 'v');
      EXPECT_EQ(SetParmS_AP(ap_, name.c_str(), value.c_str()), 0);
      const APERRREC &record = block->errors[0];
      int32_t left = room;
      const bool nameFits = nameLength + 1 <= left;
      if (nameFits) left -= nameLength + 1;
      const bool valueFits = valueLength + 1 <= left;
      if (valueFits) left -= valueLength + 1;
      const std::string where = std::to_string(room) + " " + std::to_string(nameLength) + "/" + std::to_string(valueLength);
      EXPECT_EQ(record.parmNames[0], nameFits ? name : "Out of Error Stack") << where;
      EXPECT_EQ(record.parmValues[0], valueFits ? value : "Out of Error Stack") << where;
      if (nameFits) {
        EXPECT_EQ(record.parmNames[0], next) << where;
      }
      if (valueFits) {
        EXPECT_EQ(record.parmValues[0], next + (nameFits ? nameLength + 1 : 0)) << where;
      }
      EXPECT_EQ(block->poolFree, left) << where;
      EXPECT_EQ(block->poolNext, next + (room - left)) << where;
      // The parameter goes again, for the next case.
      block->errors[0].parmNames[0] = block->errors[0].parmValues[0] = nullptr;
      block->errors[0].parmCount = 0;
      block->poolNext = next;
      block->poolFree = free;
    }
  }
  ClearErr_AP(ap_);
}

TEST_F(ErrorStackTest, ClearingFromEitherEnd) {
  struct Case {
    int records;
    int16_t (*clear)(AP *);
    int16_t keepTo;  // for sClearErrTo_AP, else -1
    std::vector<int16_t> left;
  } cases[] = {
      {3, ClearTopErr_AP, -1, {1, 2}},
      {3, ClearBotErr_AP, -1, {2, 3}},
      {1, ClearBotErr_AP, -1, {}},
      {5, nullptr, 2, {1, 2}},
      {3, nullptr, 5, {1, 2, 3}},
  };
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    for (int16_t n = 1; n <= c.records; ++n) RegistErr_AP(ap_, n, "f");
    if (c.clear) c.clear(ap_);
    else sClearErrTo_AP(ap_, c.keepTo);
    std::vector<int16_t> left;
    for (int i = 0; i < Block()->errorCount; ++i) left.push_back(Block()->errors[i].number);
    EXPECT_EQ(left, c.left) << c.records << " " << c.keepTo;
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(Block()->poolFree, kErrorPoolSize_AP);
}

TEST_F(ErrorStackTest, WorkerRecordsMoveToTheCallingThread) {
  APTLS *worker = nullptr;
  std::thread([&] {
    StartThreadTLS_SYS();
    worker = pGetTLS_AP(ap_);
    RegistErr_AP(ap_, 11000, "sLoopBody");
    SetParmS_AP(ap_, "%1", "row 7");
    RegistErr_AP(ap_, 12000, "sReadRow");
    // The block stays for the caller to read; the rest of the thread's
    // records end with it.
    SetTLS_SYS(ap_->tls, nullptr);
    EndThreadTLS_SYS();
  }).join();
  RegistErr_AP(ap_, 20000, "sRun");
  MultiThreadCopyErrorsAP(ap_, worker, "T");
  ASSERT_EQ(sNumErrors_AP(ap_), 3);
  EXPECT_STREQ(Block()->errors[1].function, "sLoopBody{T}");
  EXPECT_STREQ(Block()->errors[1].parmValues[0], "row 7");
  EXPECT_STREQ(Block()->errors[2].function, "sReadRow{T}");
  EXPECT_EQ(worker->errorCount, 0);
  DestrErrStack_AP(worker, nullptr);
}

TEST_F(ErrorStackTest, DroppedMovedRecordKeepsItsParametersToItself) {
  APTLS *source = static_cast<APTLS *>(hCreatErrStack_AP(nullptr));
  RegistUserErrDirect_AP(ap_, 11000, -1, "sWorker", source);
  SetParmSDirect_AP(ap_, "%1", "worker value", source);
  for (int16_t n = 1; n <= 10; ++n) RegistErr_AP(ap_, n, "f");
  MultiThreadCopyErrorsAP(ap_, source, "T");
  EXPECT_EQ(Block()->errors[9].parmCount, 0);
  DestrErrStack_AP(source, nullptr);
}

// A thread finds its own block of each object it uses in turn, none once
// its slots have ended, and a new, empty one once they start again.
TEST_F(ErrorStackTest, EachThreadFindsTheBlockOfItsSlot) {
  AP *other = NewBareAP();
  APTLS *mine = Block();
  std::thread([&] {
    StartThreadTLS_SYS();
    APTLS *first = pGetTLS_AP(ap_);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, mine);
    for (int round = 0; round < 2; ++round) {
      RegistErr_AP(ap_, 20001, "f");
      RegistErr_AP(other, 20002, "g");
      SetParmS_AP(ap_, "%1", "mine");
      EXPECT_EQ(CheckErr_AP(ap_), 20001);
      EXPECT_EQ(CheckErr_AP(other), 20002);
      EXPECT_EQ(pGetTLS_AP(ap_)->errors[0].parmCount, 1);
      EXPECT_EQ(pGetTLS_AP(other)->errors[0].parmCount, 0);
    }
    EXPECT_EQ(sNumErrors_AP(ap_), 2);
    EndThreadTLS_SYS();
    EXPECT_EQ(pGetTLS_AP(ap_), nullptr);
    EXPECT_EQ(pGetTLS_AP(other), nullptr);
    StartThreadTLS_SYS();
    ASSERT_NE(pGetTLS_AP(ap_), nullptr);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    EXPECT_EQ(sNumErrors_AP(other), 0);
    EndThreadTLS_SYS();
  }).join();
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  DeleteBareAP(other);
}

// An object made where a destroyed one stood is not mistaken for it by a
// thread that used the destroyed one: the thread has no block of the new
// object until its slots start for it.
TEST_F(ErrorStackTest, AnObjectAtTheAddressOfADestroyedOneHasItsOwnBlocks) {
  alignas(AP) static unsigned char storage[sizeof(AP)];
  auto make = [] {
    AP *ap = new (storage) AP{};
    ap->tag = kTag_AP;
    ap->tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
    ap->errorLock = hCreat_SYNC();
    return ap;
  };
  AP *first = make();
  APTLS *makersBlock = pGetTLS_AP(first);
  std::promise<void> used, remade;
  std::thread worker([&] {
    StartThreadTLS_SYS();
    APTLS *old = pGetTLS_AP(first);
    RegistErr_AP(first, 20001, "f");
    used.set_value();
    remade.get_future().wait();
    EXPECT_EQ(pGetTLS_AP(first), nullptr);
    DestrErrStack_AP(old, nullptr);
    EndThreadTLS_SYS();
  });
  used.get_future().wait();
  // The slot ends on a thread that holds no block of it, so no block is
  // destroyed with it; the maker's block is freed by hand afterwards.
  std::thread([&] { DestrTLS_SYS(first->tls); }).join();
  Destr_SYNC(first->errorLock);
  first->~AP();
  AP *second = make();
  ASSERT_EQ(second, first);
  remade.set_value();
  worker.join();
  DestrErrStack_AP(makersBlock, nullptr);
  DestrTLS_SYS(second->tls);
  Destr_SYNC(second->errorLock);
  second->~AP();
}

TEST_F(ErrorStackTest, BadArgumentsAreFatal) {
  EXPECT_EXIT(RegistUserErr_AP(ap_, 1, 10, "f"), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(RegistErr_AP(ap_, 1, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(SetParmS_AP(ap_, "%1", nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  AP wrong{};
  EXPECT_EXIT(ClearErr_AP(&wrong), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
