// The helpers' library life, thread blocks, conversion buffers, thread
// conversions and the mutex wrapper.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform_fixture.h"
#include "xiua/xiua.h"

namespace {

using XiuaThreadTest = PlatformTest;

int32_t Status() { return *xiua_CurrentStatus(); }

TEST_F(XiuaThreadTest, StatusWordLivesInTheThreadBlock) {
  XIUA_THREAD *block = xiux_getCurrentThread();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(xiua_CurrentStatus(), &block->status);
  EXPECT_EQ(block->utf16.capacity, 256);
  EXPECT_EQ(block->utf8.capacity, 256);
  EXPECT_EQ(block->utf16.kept, nullptr);
  EXPECT_EQ(xiua_Init(), kOk_XIUA);  // again: nothing changes
  EXPECT_EQ(xiux_getCurrentThread(), block);
}

TEST_F(XiuaThreadTest, EachThreadHasItsOwnStatusAndBlock) {
  char16_t out[4];
  xiua_UTF8toUTF16(out, 4, "\x80", -1);
  ASSERT_EQ(Status(), kIllegalSequence_XIUA);
  XIUA_THREAD *mine = xiux_getCurrentThread();
  XIUA_THREAD *theirs = nullptr;
  int32_t theirStatus = -1;
  std::thread other([&] {
    theirs = xiux_getCurrentThread();
    theirStatus = Status();
    xiua_TermThread();
  });
  other.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(theirStatus, kOk_XIUA);
  EXPECT_EQ(Status(), kIllegalSequence_XIUA);
}

TEST_F(XiuaThreadTest, LargeBufferGivesWayToTheKeptSmallOne) {
  XIUA_THREAD *block = xiux_getCurrentThread();
  void *small = block->utf16.current;
  // 5000 bytes need 2 x 5000 + 4 = 10004 bytes of UTF-16 buffer: 10240.
  std::string big(5000, 'x');
  int32_t length = 0;
  char16_t *text = xiua_UTF8toUTF16Thread(big.c_str(), -1, &length);
  EXPECT_EQ(length, 5000);
  EXPECT_EQ(text[4999], u'x');
  EXPECT_EQ(text[5000], 0);
  EXPECT_EQ(block->utf16.capacity, 10240);
  EXPECT_EQ(block->utf16.kept, small);
  EXPECT_EQ(block->utf16.keptCapacity, 256);

  // A request that fits 256 bytes (126 bytes of UTF-8) brings the small one back.
  text = xiua_UTF8toUTF16Thread(std::string(126, 'y').c_str(), -1, &length);
  EXPECT_EQ(length, 126);
  EXPECT_EQ(block->utf16.current, small);
  EXPECT_EQ(text, small);
  EXPECT_EQ(block->utf16.capacity, 256);
  EXPECT_EQ(block->utf16.kept, nullptr);
}

TEST_F(XiuaThreadTest, BuffersGrowInStepsOf256) {
  XIUA_THREAD *block = xiux_getCurrentThread();
  struct Step {
    int32_t units;     // UTF-16 units converted to UTF-8: need 4 x units + 4
    int32_t capacity;  // capacity afterwards
    bool keeps;        // a smaller buffer is set aside
  };
  const Step steps[] = {{63, 256, false},  {64, 512, false},    {100, 512, false},
                        {128, 768, false}, {2100, 8448, true},  {3000, 12032, true}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.units);
    std::u16string text(static_cast<size_t>(s.units), u'a');
    int32_t length = 0;
    xiua_UTF16toUTF8Thread(text.c_str(), -1, &length);
    EXPECT_EQ(length, s.units);
    EXPECT_EQ(block->utf8.capacity, s.capacity);
    EXPECT_EQ(block->utf8.kept != nullptr, s.keeps);
  }
  // The buffer set aside first (768 bytes) is the one kept.
  EXPECT_EQ(block->utf8.keptCapacity, 768);
}

TEST_F(XiuaThreadTest, ThreadConversionsFromTheAnsiCodePage) {
  int32_t length = -1;
  char16_t *wide = xiua_ACPtoUTF16Thread("Z\xFCrich \x80", -1, &length);
  EXPECT_EQ(std::u16string(wide), u"Z\u00fcrich \u20ac");
  EXPECT_EQ(length, 8);
  char *text = xiua_UTF16toUTF8Thread(wide, length, &length);
  EXPECT_EQ(std::string(text), "Z\xC3\xBCrich \xE2\x82\xAC");
  EXPECT_EQ(length, 11);
}

TEST_F(XiuaThreadTest, CountedFieldKeepsItsZeros) {
  // A 10-byte field holding Zürich in Windows-1252 and padded with zeros.
  const char field[10] = {'Z', '\xFC', 'r', 'i', 'c', 'h', 0, 0, 0, 0};
  int32_t units = 0;
  char16_t *wide = xiua_ACPtoUTF16Thread(field, 10, &units);
  EXPECT_EQ(units, 10);
  int32_t bytes = 0;
  char *text = xiua_UTF16toUTF8Thread(wide, units, &bytes);
  EXPECT_EQ(bytes, 11);
  EXPECT_EQ(std::string(text, 11), std::string("Z\xC3\xBCrich\0\0\0\0", 11));
}

TEST_F(XiuaThreadTest, ThreadConversionsFromOtherCodePages) {
  struct Case {
    uint32_t codePage;
    const char *source;
    std::u16string expected;
  };
  const Case cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {65001, "\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u20ac\U0001F600"},
      {932, "\x93\xfa\x96\x7b", u"\u65e5\u672c"},
      {437, "\x82\xDB", u"\u00e9\u2588"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.codePage);
    int32_t length = -1;
    char16_t *wide = xiua_CPtoUTF16Thread(c.source, -1, c.codePage, &length);
    EXPECT_EQ(std::u16string(wide), c.expected);
    EXPECT_EQ(length, static_cast<int32_t>(c.expected.size()));
  }
}

TEST_F(XiuaThreadTest, FailedThreadConversionsGiveTheEmptyText) {
  int32_t length = -1;
  // An unknown code page, and an empty counted source, are refused.
  EXPECT_EQ(std::u16string(xiua_CPtoUTF16Thread("abc", -1, 4242, &length)), u"");
  EXPECT_EQ(length, 0);
  length = -1;
  EXPECT_EQ(std::u16string(xiua_ACPtoUTF16Thread("abc", 0, &length)), u"");
  EXPECT_EQ(length, 0);

  length = -1;
  EXPECT_EQ(std::u16string(xiua_UTF8toUTF16Thread("ab\xC3", -1, &length)), u"");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Status(), kIllegalSequence_XIUA);

  // The UTF-16 length counts units, a surrogate pair as two.
  char16_t *wide = xiua_UTF8toUTF16Thread("a\xF0\x9F\x98\x80", -1, &length);
  EXPECT_EQ(Status(), kOk_XIUA);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::u16string(wide), u"a\U0001F600");
}

TEST_F(XiuaThreadTest, OversizedRequestReportsOutOfMemoryAndKeepsTheBuffer) {
  XIUA_THREAD *block = xiux_getCurrentThread();
  void *before = block->utf8.current;
  // Four bytes a unit for a billion units is beyond what a buffer may hold;
  // the source is never read because the buffer cannot grow first.
  static const char16_t one[] = u"x";
  int32_t length = -1;
  char *text = xiua_UTF16toUTF8Thread(one, 1000000000, &length);
  EXPECT_EQ(Status(), kNoMemory_XIUA);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(block->utf8.current, before);
}

// ---------------------------------------------------------------- thread detach
std::atomic<int32_t> g_statusAfterDetach{-1};

void DetachThenLook() {
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  // A new block starts with a clear status word: the old one is gone.
  g_statusAfterDetach = *xiua_CurrentStatus();
  xiua_TermThread();
}

void SpoilStatus(void *) {
  char16_t out[4];
  xiua_UTF8toUTF16(out, 4, "\xFF", -1);
  std::string big(20000, 'q');
  xiua_UTF8toUTF16Thread(big.c_str(), -1, nullptr);  // a large buffer and a kept one
}

TEST_F(XiuaThreadTest, ThreadDetachFreesTheThreadBlock) {
  SetThreadCallbacks_SYS(nullptr, DetachThenLook);
  int32_t id = 0;
  HTHREAD_SYS handle = nullptr;
  ASSERT_EQ(sCreateThread_SYS(0, nullptr, SpoilStatus, &id, &handle), 0);
  ASSERT_EQ(sWaitThread_SYS(handle, 10000), 0);
  CloseThread_SYS(handle);
  EXPECT_EQ(g_statusAfterDetach.load(), kOk_XIUA);
}

TEST(XiuaLifecycle, TermEndsTheLibraryAndInitStartsItAgain) {
  ASSERT_EQ(xiua_Init(), kOk_XIUA);
  *xiua_CurrentStatus() = kTooSmall_XIUA;
  xiua_Term();
  ASSERT_EQ(xiua_Init(), kOk_XIUA);
  EXPECT_EQ(*xiua_CurrentStatus(), kOk_XIUA);
  xiua_TermThread();
  xiua_TermThread();  // twice does no harm
  xiua_Term();
}

// A thread that used the library before another thread ended it and
// started it again gets a new block, with its own zeroed status word, not
// the one it had.
TEST(XiuaLifecycle, ThreadsGetNewBlocksAfterTheLibraryIsStartedAgain) {
  ASSERT_EQ(xiua_Init(), kOk_XIUA);
  std::promise<XIUA_THREAD *> before;
  std::promise<void> restarted;
  std::promise<std::pair<XIUA_THREAD *, int32_t>> after;
  std::thread other([&] {
    char16_t out[4];
    xiua_UTF8toUTF16(out, 4, "abcdef", -1);  // leaves status 15
    before.set_value(xiux_getCurrentThread());
    restarted.get_future().wait();
    const int32_t status = Status();
    after.set_value({xiux_getCurrentThread(), status});
    xiua_TermThread();
  });
  XIUA_THREAD *old = before.get_future().get();
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->status, kTooSmall_XIUA);
  xiua_Term();
  ASSERT_EQ(xiua_Init(), kOk_XIUA);
  restarted.set_value();
  const auto [block, status] = after.get_future().get();
  other.join();
  EXPECT_NE(block, nullptr);
  EXPECT_NE(block, old);
  EXPECT_EQ(status, kOk_XIUA);
  // The old block belonged to the ended library: nobody frees it but us.
  for (XIUA_BUFFER *buffer : {&old->utf16, &old->utf8}) {
    std::free(buffer->current);
    std::free(buffer->kept);
  }
  std::free(old);
}

// ---------------------------------------------------------------- mutex wrapper
TEST_F(XiuaThreadTest, UnlockOfTheGlobalMutexBeforeAnyLockDoesNothing) {
  xmtx_term(nullptr);
  xmtx_unlock(nullptr);
  XMTX handle = nullptr;
  xmtx_unlock(&handle);
  EXPECT_EQ(handle, nullptr);
}

TEST_F(XiuaThreadTest, HandleIsMadeOnFirstUseAndFreedByTerm) {
  XMTX handle = nullptr;
  xmtx_init(&handle);
  XMTX made = handle;
  ASSERT_NE(made, nullptr);
  xmtx_init(&handle);
  EXPECT_EQ(handle, made);
  xmtx_lock(&handle);
  xmtx_lock(&handle);  // recursive
  xmtx_unlock(&handle);
  xmtx_unlock(&handle);
  xmtx_term(&handle);
  EXPECT_EQ(handle, nullptr);
  xmtx_term(&handle);

  XMTX lazy = nullptr;
  xmtx_lock(&lazy);
  EXPECT_NE(lazy, nullptr);
  xmtx_unlock(&lazy);
  xmtx_term(&lazy);
}

TEST_F(XiuaThreadTest, MutexExcludesOtherThreads) {
  for (XMTX *handle : {static_cast<XMTX *>(nullptr), static_cast<XMTX *>(new XMTX(nullptr))}) {
    xmtx_init(handle);
    int64_t counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 20000; ++i) {
          xmtx_lock(handle);
          int64_t seen = counter;
          counter = seen + 1;
          xmtx_unlock(handle);
        }
      });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(counter, 80000);
    xmtx_term(handle);
    delete handle;
  }
}

}  // namespace
