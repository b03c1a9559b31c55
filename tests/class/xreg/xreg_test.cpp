/*
 * Exercises the XREG key-value registry against expected texts and, in one test, against a
 * std::map model fed the same random sets and unsets. Keys are folded to one case unless the
 * registry is made with kCaseSensitive_XREG, and the first spelling stored is the one kept. Values
 * keep a raw form and a plain form with one pair of outer quotes removed, and they can be read
 * back as numbers. The fixture destroys every registry made through Make in TearDown, so the tests
 * never destroy their own.
 */
#include "xreg/xreg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <string>

#include "../hash/container_fixture.h"
#include "gs/gs.h"

namespace {

class KeyValueRegistryTest : public ContainerTest {
protected:
  void TearDown() override {
    // Registries made inside the death test's child processes never reach this list.
    for (XREG *reg : made_) Destr_XREG(reg);
    ContainerTest::TearDown();
  }
  XREG *Make(int32_t options = 0) {
    XREG *reg = hCreat_XREG(ap_, options);
    EXPECT_NE(reg, nullptr);
    made_.push_back(reg);
    return reg;
  }
  static std::string Get(XREG *reg, const char *key, int32_t flags = 0) {
    // A null text, which an absent key gives, becomes "<absent>" so it can be told apart from an
    // empty value.
    const char *text = szGetEx_XREG(reg, key, flags);
    return text ? text : "<absent>";
  }
  std::vector<XREG *> made_;
};

TEST_F(KeyValueRegistryTest, KeysFoldCaseUnlessCaseSensitive) {
  XREG *folded = Make();
  XREG *exact = Make(kCaseSensitive_XREG);
  for (XREG *reg : {folded, exact}) ASSERT_EQ(sSet_XREG(reg, "Colour", "red"), 0);
  EXPECT_EQ(Get(folded, "COLOUR"), "red");
  EXPECT_EQ(Get(exact, "COLOUR"), "<absent>");
  EXPECT_EQ(Get(exact, "Colour"), "red");
  // Setting through another spelling replaces the value but keeps the first spelling as the key,
  // and the size stays 1.
  ASSERT_EQ(sSet_XREG(folded, "COLOUR", "blue"), 0);
  EXPECT_EQ(lSize_XREG(folded), 1);
  EXPECT_STREQ(szGetKey_XREG(hFind_XREG(folded, "colour")), "Colour");
}

// A null text, the long dummy GS_S4DM and the double dummy GS_R8DM each remove the entry just as
// sUnset_XREG does. The cases alternate between k and K, which folding makes one key. The other
// entry shows that only the named key goes.
TEST_F(KeyValueRegistryTest, RemovingFacesOfAKey) {
  XREG *reg = Make();
  struct Case {
    const char *name;
    int16_t (*remove)(XREG *);
  } cases[] = {
      {"null text", [](XREG *r) { return sSet_XREG(r, "k", nullptr); }},
      {"long dummy", [](XREG *r) { return sSetlong_XREG(r, "K", GS_S4DM); }},
      {"double dummy", [](XREG *r) { return sSetdouble_XREG(r, "k", GS_R8DM); }},
      {"unset", [](XREG *r) { return sUnset_XREG(r, "K"); }},
  };
  ASSERT_EQ(sSet_XREG(reg, "other", "x"), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sSet_XREG(reg, "k", "v"), 0);
    EXPECT_EQ(lSize_XREG(reg), 2);
    EXPECT_EQ(c.remove(reg), 0);
    EXPECT_EQ(lSize_XREG(reg), 1);
    EXPECT_EQ(c.remove(reg), 0);  // absent: no error
    EXPECT_EQ(lSize_XREG(reg), 1);
  }
}

// The plain form drops one pair of quotes only when the value has at least two characters and
// starts and ends with a quote. A lone quote and a value with only a leading quote stay as set,
// quotes around a, quote, b keep the inner one, and two quotes alone give the empty text.
// kRaw_XREG returns the text exactly as set.
TEST_F(KeyValueRegistryTest, QuotedValuesKeepARawAndAPlainForm) {
  XREG *reg = Make();
  struct Case {
    const char *value, *plain;
  } cases[] = {{"\"abc\"", "abc"}, {"\"", "\""},       {"\"a\"b\"", "a\"b"}, {"\"\"", ""},
               {"abc", "abc"},     {"\"abc", "\"abc"}, {"", ""},             {"\"x y z\"", "x y z"}};
  // One key through every case: buffers are reused, made separate and
  // shared again as the quotes come and go.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(sSet_XREG(reg, "q", c.value), 0);
    EXPECT_EQ(Get(reg, "q"), c.plain);
    EXPECT_EQ(Get(reg, "q", kRaw_XREG), c.value);
    // Each value also goes under a new key, so entries with and without quotes sit side by side in
    // the same table.
    ASSERT_EQ(sSet_XREG(reg, std::string("fresh").append(c.value).c_str(), c.value), 0);
  }
  char text[] = "\"inner\"";
  // UnquoteXREG strips the pair in place, in the caller's buffer.
  UnquoteXREG(text);
  EXPECT_STREQ(text, "inner");
}

// The getters return 0 on success, 1 when the text is no number, and 2 when the key is absent or
// its value is empty. For 2 the output is set to the dummy, GS_S4DM or GS_R8DM.
TEST_F(KeyValueRegistryTest, NumberFaces) {
  XREG *reg = Make();
  ASSERT_EQ(sSetlong_XREG(reg, "n", 42), 0);
  EXPECT_EQ(Get(reg, "n"), "42");
  int32_t number = 0;
  EXPECT_EQ(sGetlong_XREG(reg, "n", &number), 0);
  EXPECT_EQ(number, 42);
  ASSERT_EQ(sSet_XREG(reg, "word", "abc"), 0);
  ASSERT_EQ(sSet_XREG(reg, "empty", ""), 0);
  struct Case {
    const char *key;
    int16_t status;
  } cases[] = {{"word", 1}, {"absent", 2}, {"empty", 2}};
  for (const Case &c : cases) {
    number = 0;
    EXPECT_EQ(sGetlong_XREG(reg, c.key, &number), c.status) << c.key;
    if (c.status == 2) {
      EXPECT_EQ(number, GS_S4DM);
    }
    double real = 0;
    EXPECT_EQ(sGetdouble_XREG(reg, c.key, &real), c.status) << c.key;
    if (c.status == 2) {
      EXPECT_EQ(real, GS_R8DM);
    }
  }
  // A double set and then read back must compare exactly equal, so its text must carry enough
  // digits even for 0.1 and 1/3.
  for (double value : {0.1, -2.5e-7, 123456789.125, 1.0 / 3.0}) {
    ASSERT_EQ(sSetdouble_XREG(reg, "d", value), 0);
    double back = 0;
    EXPECT_EQ(sGetdouble_XREG(reg, "d", &back), 0);
    EXPECT_EQ(back, value) << Get(reg, "d");
  }
  char buffer[4];
  EXPECT_EQ(sSet_XREG(reg, "long", "abcdef"), 0);
  // With 4 bytes the text is cut to three characters and a terminator, and the call still returns
  // 0. An absent key gives the empty text.
  EXPECT_EQ(sGetEx_XREG(reg, "long", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(sGetEx_XREG(reg, "absent", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(KeyValueRegistryTest, CopyCarriesEveryEntryAtFullLength) {
  XREG *source = Make();
  XREG *destination = Make();
  std::string big(5000, 'v'), key(2000, 'K');
  // The last character differs from the rest, so a copy cut short would fail the comparison. The
  // 2000-byte key checks long keys as well.
  big[4999] = 'e';
  ASSERT_EQ(sSet_XREG(source, "Big", big.c_str()), 0);
  ASSERT_EQ(sSet_XREG(source, key.c_str(), "\"q\""), 0);
  ASSERT_EQ(sSet_XREG(source, "MiXed", "1"), 0);
  ASSERT_EQ(sSet_XREG(destination, "stale", "gone"), 0);
  // The copy replaces the destination's contents: stale entries go, keys keep their spelling and
  // values keep their raw form.
  ASSERT_EQ(sCopy_XREG(destination, source), 0);
  EXPECT_EQ(lSize_XREG(destination), 3);
  EXPECT_EQ(Get(destination, "big"), big);
  EXPECT_EQ(Get(destination, key.c_str(), kRaw_XREG), "\"q\"");
  EXPECT_EQ(Get(destination, key.c_str()), "q");
  EXPECT_STREQ(szGetKey_XREG(hFind_XREG(destination, "mixed")), "MiXed");
  EXPECT_EQ(Get(destination, "stale"), "<absent>");
  // Copying a registry onto itself leaves its three entries as they were.
  EXPECT_EQ(sCopy_XREG(source, source), 0);
  EXPECT_EQ(lSize_XREG(source), 3);
  // An empty source empties the destination.
  ASSERT_EQ(sCopy_XREG(destination, Make()), 0);
  EXPECT_EQ(lSize_XREG(destination), 0);
}

TEST_F(KeyValueRegistryTest, ForeachMayDeleteTheEntryItWasGiven) {
  XREG *reg = Make();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(sSet_XREG(reg, (std::string("k") += std::to_string(i)).c_str(), "v"), 0);
  std::map<std::string, int> visits;
  auto visit = [](HASHENTRY *entry, void *user) -> int16_t {
    auto &seen = *static_cast<std::map<std::string, int> *>(user);
    ++seen[szGetKey_XREG(entry)];
    // Every third new key seen deletes the entry just passed in, so 300 keys lose 100 and 200
    // remain. The visit counts show that no entry is skipped or seen twice.
    if (seen.size() % 3 == 0) DeleteEntry_XREG(entry);
    return 0;
  };
  ASSERT_EQ(sForeach_XREG(reg, visit, &visits), 0);
  EXPECT_EQ(visits.size(), 300u);
  for (const auto &[key, count] : visits) EXPECT_EQ(count, 1) << key;
  EXPECT_EQ(lSize_XREG(reg), 200);
  int calls = 0;
  // A nonzero return ends the walk and becomes sForeach_XREG's result: the fifth call returns 1.
  auto stop = [](HASHENTRY *, void *user) -> int16_t { return ++*static_cast<int *>(user) == 5; };
  EXPECT_EQ(sForeach_XREG(reg, stop, &calls), 1);
  EXPECT_EQ(calls, 5);
  ASSERT_EQ(sClear_XREG(reg), 0);
  EXPECT_EQ(lSize_XREG(reg), 0);
}

TEST_F(KeyValueRegistryTest, RandomSetsAndUnsetsAgreeWithAModel) {
  XREG *reg = Make();
  std::map<std::string, std::pair<std::string, std::string>> model;  // folded key -> key, value
  // A fixed seed makes every run replay the same steps.
  std::mt19937 random(5);
  for (int step = 0; step < 20000; ++step) {
    std::string key = "Key" + std::to_string(random() % 700);
    // About half the keys start with a lower-case k, so the same folded key arrives in two
    // spellings.
    if (random() % 2) key[0] = 'k';
    std::string folded = key;
    for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (random() % 4 == 0) {
      ASSERT_EQ(sUnset_XREG(reg, key.c_str()), 0);
      model.erase(folded);
    } else {
      // Lengths run from 0 to 39, so empty values are set too and must stay as entries, unlike a
      // null text.
      std::string value(random() % 40, static_cast<char>('a' + step % 26));
      if (random() % 3 == 0) value = "\"" + value + "\"";
      ASSERT_EQ(sSet_XREG(reg, key.c_str(), value.c_str()), 0);
      // try_emplace leaves the stored spelling alone when the folded key already exists, which
      // matches the registry keeping its first spelling; only the value is updated.
      auto [at, inserted] = model.try_emplace(folded, key, value);
      if (!inserted) at->second.second = value;
    }
  }
  ASSERT_EQ(lSize_XREG(reg), static_cast<int32_t>(model.size()));
  for (const auto &[folded, entry] : model) {
    // The lookup uses the folded key and finds the entry whatever spelling it was stored under.
    HASHENTRY *e = hFind_XREG(reg, folded.c_str());
    ASSERT_NE(e, nullptr) << folded;
    EXPECT_EQ(szGetKey_XREG(e), entry.first);
    EXPECT_EQ(szGetValueEx_XREG(e, kRaw_XREG), entry.second);
  }
}

using KeyValueRegistryDeathTest = KeyValueRegistryTest;

// Each action runs in a child process and must end it with code 1. A 4096-byte key is fatal,
// though the 2000-byte key in the copy test is accepted.
TEST_F(KeyValueRegistryDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"copy between registries of different options",
       [](AP *ap) { sCopy_XREG(hCreat_XREG(ap, 0), hCreat_XREG(ap, 1)); }},
      {"buffer size 0",
       [](AP *ap) {
         char b[1];
         sGetEx_XREG(hCreat_XREG(ap, 0), "k", b, 0, 0);
       }},
      {"null key", [](AP *ap) { sSet_XREG(hCreat_XREG(ap, 0), nullptr, "v"); }},
      {"key of 4096 bytes", [](AP *ap) { sSet_XREG(hCreat_XREG(ap, 0), std::string(4096, 'k').c_str(), "v"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
