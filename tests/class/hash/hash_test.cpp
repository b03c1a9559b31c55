/*
 * Tests the hash table of every key kind against independent references: a Python model for bucket
 * counts and iteration order, std::unordered_map and plain maps for random creates, finds and
 * deletes, and fixed values for the string hash. HashTest keeps each table made through Make and
 * destroys it at teardown, and its helpers Add and Order check the create flag and read keys in
 * iteration order. Further tests cover growth points, deleting during iteration, allocation hooks
 * that refuse, copying keys into a pointer vector, concurrent readers, the trace frame of a new
 * thread's first look-up, and fatal broken preconditions run in child processes.
 */
#include "hash/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "container_fixture.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

class HashTest : public ContainerTest {
protected:
  // Tables are destroyed before the base fixture tears down, whose pool reports any block still
  // held, so a table left alive would show as a leak.
  void TearDown() override {
    for (HASH *table : tables_) Destr_HASH(table);
    ContainerTest::TearDown();
  }
  HASH *Make(int32_t kind) {
    // No hook context, allocator or releaser, so the table serves its entries itself.
    HASH *table = hCreat_HASH(ap_, kind, nullptr, nullptr, nullptr);
    EXPECT_NE(table, nullptr);
    tables_.push_back(table);
    return table;
  }
  // expectNew of -1 skips the flag check; 0 or 1 demands an existing or a new entry. isNew starts
  // at -1, so a create that never sets the flag fails any check.
  static HASHENTRY *Add(HASH *table, const void *key, int16_t expectNew = -1) {
    int16_t isNew = -1;
    HASHENTRY *e = hCreateEntry_HASH(table, key, &isNew);
    EXPECT_NE(e, nullptr);
    if (expectNew >= 0) {
      EXPECT_EQ(isNew, expectNew);
    }
    return e;
  }
  // Keys are read as C text, so this helper only suits the text kinds.
  static std::vector<std::string> Order(HASH *table) {
    std::vector<std::string> keys;
    HASHITER *it = hCreatIterator_HASH(table);
    while (HASHENTRY *e = hIteratorNext_HASH(it)) keys.emplace_back(static_cast<const char *>(pGetKey_HASH(e)));
    DestrIterator_HASH(it);
    return keys;
  }
  std::vector<HASH *> tables_;
};

// Keys, deletions and dumps replayed on the table and on the Python model:
// the bucket count and the iteration order must agree at every dump,
// around each growth point and after deletions.
TEST_F(HashTest, GrowthAndOrderMatchAnIndependentModel) {
  const std::string model = TestFile("hash/hash_model.py");
  // An empty text means the model file could not be read.
  ASSERT_FALSE(model.empty());
  std::mt19937 random(1234);
  // Dump points sit one before, at and one after the counts 12, 48, 192, 768 and 3072, so that
  // every growth step is observed from both sides.
  const std::set<int> dumps = {1, 11, 12, 13, 47, 48, 49, 191, 192, 767, 768, 3071, 3072, 5000};
  for (int kind : {kString_HASH, kIString_HASH}) {
    SCOPED_TRACE(kind);
    HASH *table = Make(kind);
    // The script's first line gives the model the kind: "1" for the case-insensitive table, "0"
    // otherwise.
    std::vector<std::string> script = {kind == kIString_HASH ? "1" : "0"};
    std::vector<std::string> ours, keys;
    auto dump = [&] {
      // "?" makes the model print a line for comparison with ours, which holds the bucket count
      // and then the keys in iteration order, separated by blanks.
      script.push_back("?");
      std::string line = std::to_string(lBuckets_HASH(table));
      for (const std::string &k : Order(table)) line += " " + k;
      ours.push_back(line);
    };
    for (int i = 1; i <= 5000; ++i) {
      std::string key;
      int length = 1 + static_cast<int>(random() % 12);
      // Characters run from 0x22 through '~', so no key holds the blank that separates the words
      // of a dump line.
      for (int c = 0; c < length; ++c) key += static_cast<char>('!' + 1 + random() % 93);  // no blank, no '-'
      // Every seventh key of the case-insensitive table is an earlier key with its letter case
      // swapped, so the create meets the existing entry; the script still sends it to the model.
      if (kind == kIString_HASH && i % 7 == 0 && !keys.empty()) {
        key = keys[random() % keys.size()];
        for (char &c : key) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
      }
      // A leading '+', '-' or a bare "?" would read as a model command, so such keys get a "k" in
      // front.
      if (key[0] == '+' || key[0] == '-' || key == "?") key = "k" + key;
      Add(table, key.c_str());
      keys.push_back(key);
      script.push_back("+" + key);
      if (dumps.count(i)) dump();
    }
    // A picked key may have been deleted already; the find then gives null and nothing is deleted,
    // but the model is sent the same attempt.
    for (int i = 0; i < 1500; ++i) {
      const std::string &key = keys[random() % keys.size()];
      if (HASHENTRY *e = hFindEntry_HASH(table, key.c_str())) DeleteEntry_HASH(e);
      script.push_back("-" + key);
    }
    dump();
    // Each dump line of ours must equal the model's line at the same position.
    EXPECT_EQ(Python(model, script), ours);
  }
}

// Each growth happens when the entry count reaches three times the bucket count: 4 buckets hold 11
// entries and the 12th makes 16, then 48 = 3 * 16 makes 64, and 192 = 3 * 64 makes 256. After
// every entry is deleted the count is still 256.
TEST_F(HashTest, GrowsAtTheTwelfthAndFortyEighthEntryAndNeverShrinks) {
  HASH *table = Make(kPointer_HASH);
  std::vector<int> items(200);
  struct Step {
    int entries, buckets;
  } steps[] = {{11, 4}, {12, 16}, {47, 16}, {48, 64}, {191, 64}, {192, 256}};
  int made = 0;
  for (const Step &step : steps) {
    while (made < step.entries) Add(table, &items[made++], 1);
    EXPECT_EQ(lBuckets_HASH(table), step.buckets) << step.entries;
    // After each growth every entry made so far must still be found, so none was lost when the
    // entries moved.
    for (int i = 0; i < made; ++i) ASSERT_NE(hFindEntry_HASH(table, &items[i]), nullptr) << i;
  }
  for (int i = 0; i < made; ++i) DeleteEntry_HASH(hFindEntry_HASH(table, &items[i]));
  EXPECT_EQ(lEntries_HASH(table), 0);
  EXPECT_EQ(lBuckets_HASH(table), 256);
}

TEST_F(HashTest, KeysOfEveryKind) {
  // Present keys return their entry untouched.
  HASH *text = Make(kString_HASH);
  HASHENTRY *e = Add(text, "alpha", 1);
  EXPECT_EQ(pGetValue_HASH(e), nullptr);
  // A value using the full width of a pointer must survive the repeated create of the same key.
  SetValue_HASH(e, reinterpret_cast<void *>(uintptr_t{0xABCDEF0123456789}));
  EXPECT_EQ(Add(text, "alpha", 0), e);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pGetValue_HASH(e)), uintptr_t{0xABCDEF0123456789});
  // The plain text kind compares case-sensitively.
  EXPECT_EQ(hFindEntry_HASH(text, "ALPHA"), nullptr);
  EXPECT_EQ(hGetTable_HASH(e), text);
  // The empty text is a key like any other.
  HASHENTRY *empty = Add(text, "", 1);
  EXPECT_EQ(hFindEntry_HASH(text, ""), empty);
  EXPECT_EQ(lEntries_HASH(text), 2);

  // Case-insensitive: one entry, in the case of its first creation; only
  // ASCII letters fold.
  HASH *folded = Make(kIString_HASH);
  HASHENTRY *k = Add(folded, "Key", 1);
  EXPECT_EQ(Add(folded, "KEY", 0), k);
  EXPECT_EQ(Add(folded, "key", 0), k);
  EXPECT_STREQ(static_cast<const char *>(pGetKey_HASH(k)), "Key");
  // These are UTF-8 bytes of 0x80 and above, which are compared exactly. '[' and '{' below differ
  // by 0x20 just as two letter cases do, yet they are not folded.
  HASHENTRY *upper = Add(folded, "\xC3\x84", 1);  // A with diaeresis
  EXPECT_NE(Add(folded, "\xC3\xA4", 1), upper);   // a with diaeresis: another key
  EXPECT_NE(Add(folded, "[", 1), Add(folded, "{", 1));

  // Pointer kinds keep the caller's text.
  std::string owned = "Shared";
  HASH *pointers = Make(kIStringPtr_HASH);
  HASHENTRY *p = Add(pointers, owned.c_str(), 1);
  // The entry holds the caller's pointer itself, so the text must outlive the entry.
  EXPECT_EQ(pGetKey_HASH(p), owned.c_str());
  EXPECT_EQ(hFindEntry_HASH(pointers, "SHARED"), p);

  // Counted data: length is part of the key.
  HASH *data = Make(kDataPtr_HASH);
  const char bytes[] = {'a', 'b', 0};
  int16_t isNew = 0;
  HASHENTRY *two = pDataPtrCreateHASH(data, 2, bytes, &isNew);
  EXPECT_EQ(isNew, 1);
  // The same bytes counted as 2 and as 3 give two keys. The find below passes another buffer with
  // the same two bytes, so keys are compared by content, while the stored key is the caller's own
  // buffer.
  HASHENTRY *three = pDataPtrCreateHASH(data, 3, bytes, &isNew);
  EXPECT_EQ(isNew, 1);
  EXPECT_NE(two, three);
  EXPECT_EQ(pDataPtrFindHASH(data, 2, "ab"), two);
  EXPECT_EQ(pGetKey_HASH(three), bytes);
}

// The hash is h * 9 plus each byte taken as signed: "ab" is 97 * 9 + 98 = 971 and "abc" is 971 * 9
// + 99 = 8838; "\xC3" is -61, which wraps to 4294967235, and "\xFF\xFF" is -1 * 9 - 1 = -10,
// giving 4294967286.
TEST_F(HashTest, StringHashTakesBytesAsSigned) {
  struct Case {
    const char *text;
    uint32_t hash;
  } cases[] = {{"", 0},
               {"\xC3", 4294967235u},
               {"a", 97},
               {"ab", 97 * 9 + 98},
               {"\xFF\xFF", 4294967286u},
               {"abc", 8838},
               {"abcd", 79642},
               {"abcde", 716879},
               {"key:123456789", 445370904},
               {"\x80\xFF\xC3\xA4tail\xE2\x82\xAC", 1277998032}};
  for (const Case &c : cases) EXPECT_EQ(HashStringHASH(c.text), c.hash) << c.text;
}

TEST_F(HashTest, IteratorSurvivesDeletingTheEntryItReturned) {
  HASH *table = Make(kString_HASH);
  EXPECT_EQ(Order(table).size(), 0u);
  for (int i = 0; i < 100; ++i) Add(table, (std::string("k") += std::to_string(i)).c_str());
  HASHITER *it = hCreatIterator_HASH(table);
  std::multiset<std::string> seen;
  while (HASHENTRY *e = hIteratorNext_HASH(it)) {
    seen.insert(static_cast<const char *>(pGetKey_HASH(e)));
    // The size is odd after the 1st, 3rd, 5th ... entry, so 50 of the 100 returned entries are
    // deleted. Each key must still be returned once, and the iterator must stay at its end.
    if (seen.size() % 2) DeleteEntry_HASH(e);
  }
  EXPECT_EQ(hIteratorNext_HASH(it), nullptr);
  DestrIterator_HASH(it);
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 100u);
  EXPECT_EQ(lEntries_HASH(table), 50);
}

TEST_F(HashTest, RandomOperationsAgreeWithStdUnorderedMap) {
  std::mt19937 random(99);
  for (int kind : {kString_HASH, kIString_HASH}) {
    HASH *table = Make(kind);
    std::unordered_map<std::string, uintptr_t> model;
    auto norm = [&](std::string key) {
      if (kind == kIString_HASH)
        for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return key;
    };
    for (int step = 0; step < 40000; ++step) {
      // Keys "w" and "W" with the same number are one key in the case-insensitive table; norm
      // lowercases them the same way for the map.
      std::string key = std::string("w") += std::to_string(random() % 3000);
      if (random() % 2) key[0] = 'W';
      // Half the steps create, three in ten find and two in ten delete.
      int op = static_cast<int>(random() % 10);
      if (op < 5) {
        int16_t isNew = 0;
        HASHENTRY *e = hCreateEntry_HASH(table, key.c_str(), &isNew);
        auto [at, inserted] = model.try_emplace(norm(key), 0);
        ASSERT_EQ(isNew, inserted ? 1 : 0) << key;
        // A new entry's value must be null (the map's 0); an existing one must hold the value the
        // last create set.
        ASSERT_EQ(reinterpret_cast<uintptr_t>(pGetValue_HASH(e)), at->second);
        at->second = static_cast<uintptr_t>(step) << 20;
        SetValue_HASH(e, reinterpret_cast<void *>(at->second));
      } else if (op < 8) {
        HASHENTRY *e = hFindEntry_HASH(table, key.c_str());
        auto at = model.find(norm(key));
        ASSERT_EQ(e != nullptr, at != model.end()) << key;
        if (e) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(pGetValue_HASH(e)), at->second);
        }
      } else {
        HASHENTRY *e = hFindEntry_HASH(table, key.c_str());
        ASSERT_EQ(e != nullptr, model.erase(norm(key)) == 1) << key;
        if (e) DeleteEntry_HASH(e);
      }
      ASSERT_EQ(lEntries_HASH(table), static_cast<int32_t>(model.size()));
    }
    std::unordered_map<std::string, uintptr_t> walked;
    for (const std::string &key : Order(table)) walked[norm(key)] = reinterpret_cast<uintptr_t>(pGetValue_HASH(hFindEntry_HASH(table, key.c_str())));
    EXPECT_EQ(walked, model);
  }
}

// Pointer keys, many of them alike in their low 32 bits (so equal in
// hash and bucket), and counted-data keys crowded into few buckets, made,
// found and deleted at random: deletes take entries from every place of
// long chains, and every find, count and walk must agree with a plain map.
TEST_F(HashTest, ChainsWithEqualHashesAgreeWithStdUnorderedMap) {
  std::mt19937 random(2024);
  struct Case {
    int32_t kind;
    int keys;
  } cases[] = {{kPointer_HASH, 600}, {kDataPtr_HASH, 600}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    HASH *table = Make(c.kind);
    // Pointer keys: 30 low halves under 20 high halves.  Data keys: texts
    // of 1-3 bytes of four letters and the zero byte, repeated many times
    // over, so that equal bytes of different lengths ("a" and "a\0") are
    // among them.
    std::vector<uintptr_t> pointers;
    std::vector<std::string> texts;
    for (int i = 0; i < c.keys; ++i) {
      // On 64-bit pointers, i % 20 gives 20 high halves and i / 20 (0 to 29) gives 30 low halves,
      // so the 600 keys are distinct but 20 of them share each low half.
      pointers.push_back((uintptr_t{1} + i % 20) << 32 | (0x1000u + 16u * (i / 20)));
      std::string text;
      // A byte is zero when i / (j + 1) % 5 is 0, else 'b' to 'e'; for example i = 5 gives three
      // bytes: zero, 'c', 'b'.
      for (int j = 0, n = 1 + i % 3; j < n; ++j) text += static_cast<char>(i / (j + 1) % 5 == 0 ? 0 : 'a' + i / (j + 1) % 5);
      texts.push_back(text);
    }
    auto create = [&](int i, int16_t *isNew) {
      return c.kind == kPointer_HASH ? hCreateEntry_HASH(table, reinterpret_cast<const void *>(pointers[i]), isNew)
                                     : pDataPtrCreateHASH(table, static_cast<int32_t>(texts[i].size()), texts[i].data(), isNew);
    };
    auto find = [&](int i) {
      return c.kind == kPointer_HASH ? hFindEntry_HASH(table, reinterpret_cast<const void *>(pointers[i]))
                                     : pDataPtrFindHASH(table, static_cast<int32_t>(texts[i].size()), texts[i].data());
    };
    auto same = [&](int i, int j) { return c.kind == kPointer_HASH ? pointers[i] == pointers[j] : texts[i] == texts[j]; };
    std::unordered_map<int, HASHENTRY *> model;  // by the first index of each distinct key
    std::vector<int> first(c.keys);
    for (int i = 0; i < c.keys; ++i)
      for (first[i] = 0; !same(i, first[i]);) ++first[i];
    for (int step = 0; step < 20000; ++step) {
      int i = first[random() % c.keys];
      int op = static_cast<int>(random() % 3);
      auto at = model.find(i);
      if (op == 0) {
        int16_t isNew = -1;
        HASHENTRY *e = create(i, &isNew);
        ASSERT_NE(e, nullptr);
        // The create flag must match whether the model already holds the key, and an existing key
        // must give back the same entry.
        ASSERT_EQ(isNew, at == model.end() ? 1 : 0) << i;
        if (at == model.end()) {
          model.emplace(i, e);
        } else {
          ASSERT_EQ(e, at->second);
        }
      } else if (op == 1) {
        ASSERT_EQ(find(i), at == model.end() ? nullptr : at->second) << i;
      } else if (at != model.end()) {
        ASSERT_EQ(find(i), at->second);
        DeleteEntry_HASH(at->second);
        model.erase(at);
        ASSERT_EQ(find(i), nullptr) << i;
      }
      ASSERT_EQ(lEntries_HASH(table), static_cast<int32_t>(model.size()));
    }
    // Collecting the walk in a multiset makes an entry returned twice or never fail the
    // comparison.
    std::multiset<HASHENTRY *> walked;
    HASHITER *it = hCreatIterator_HASH(table);
    while (HASHENTRY *e = hIteratorNext_HASH(it)) walked.insert(e);
    DestrIterator_HASH(it);
    std::multiset<HASHENTRY *> expected;
    for (const auto &[i, e] : model) expected.insert(e);
    EXPECT_EQ(walked, expected);
  }
}

// Default entries of every size, from the empty key to keys longer than a
// slab takes, made, deleted and made again in random order: every entry
// keeps its own key and value (an entry handed out twice, or one of the
// wrong size, would overwrite a neighbour), and the table's destruction
// gives every block back (the fixture's pool reports any left).
TEST_F(HashTest, DefaultEntriesOfEverySizeKeepTheirKeysThroughReuse) {
  std::mt19937 random(7);
  for (int kind : {kString_HASH, kIString_HASH}) {
    SCOPED_TRACE(kind);
    HASH *table = Make(kind);
    std::unordered_map<std::string, HASHENTRY *> model;
    // The low bit is set so that no value is null; a wrong value means another entry's write
    // reached this one.
    auto value = [](const std::string &key) { return reinterpret_cast<void *>(std::hash<std::string>()(key) | 1); };
    // The first entry of the table the largest one a slab takes (a text key
    // of 215 bytes makes 256), then two more of that size.
    for (char c : {'x', 'y', 'z'}) {
      const std::string key(215, c);
      HASHENTRY *e = Add(table, key.c_str(), 1);
      SetValue_HASH(e, value(key));
      model.emplace(key, e);
    }
    for (int step = 0; step < 30000; ++step) {
      size_t length = random() % 8 == 0 ? random() % 700 : random() % 260;
      std::string key = std::to_string(random() % 500) + ":";
      // The key is its number and ':' padded to the chosen length with a letter chosen by that
      // length; for example 42 with length 10 gives "42:kkkkkkk", while lengths below the prefix's
      // size leave the prefix as it is.
      key.resize(std::max(length, key.size()), static_cast<char>('a' + length % 26));
      auto at = model.find(key);
      // Each step toggles the key: an absent key is made with its value, a present one is checked
      // and deleted.
      if (at == model.end()) {
        HASHENTRY *e = Add(table, key.c_str(), 1);
        ASSERT_NE(e, nullptr);
        SetValue_HASH(e, value(key));
        model.emplace(key, e);
      } else {
        ASSERT_EQ(hFindEntry_HASH(table, key.c_str()), at->second);
        DeleteEntry_HASH(at->second);
        model.erase(at);
      }
    }
    ASSERT_EQ(lEntries_HASH(table), static_cast<int32_t>(model.size()));
    for (const auto &[key, e] : model) {
      ASSERT_EQ(hFindEntry_HASH(table, key.c_str()), e);
      ASSERT_STREQ(static_cast<const char *>(pGetKey_HASH(e)), key.c_str());
      ASSERT_EQ(pGetValue_HASH(e), value(key));
    }
  }
}

// The allocation hook grants allowed blocks and then returns null; with 2, the first two calls get
// memory and the third gets none.
struct Refusing {
  int allowed;
  static void *Allocate(void *context, int32_t size) {
    auto *self = static_cast<Refusing *>(context);
    return self->allowed-- > 0 ? std::malloc(size) : nullptr;
  }
  static void Release(void *, void *entry) { std::free(entry); }
};

TEST_F(HashTest, HooksServeTheEntriesAndARefusalGivesNull) {
  Refusing hooks{2};
  // The table is made here rather than through Make, so the test destroys it itself at its end.
  HASH *table = hCreat_HASH(ap_, kString_HASH, &hooks, Refusing::Allocate, Refusing::Release);
  ASSERT_NE(table, nullptr);
  Add(table, "one", 1);
  Add(table, "two", 1);
  int16_t isNew = 0;
  // The refused entry gives null while the flag still reports a new key, and the count stays at 2.
  EXPECT_EQ(hCreateEntry_HASH(table, "three", &isNew), nullptr);
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(lEntries_HASH(table), 2);
  Destr_HASH(table);  // frees through the hook: a leak would show under ASan
}

TEST_F(HashTest, KeysIntoAVectorOfPointers) {
  HASH *table = Make(kIString_HASH);
  // Elements are the size of a pointer; 4-byte elements are fatal, as the death test shows.
  VV *keys = hCreat_VV(ap_, -static_cast<int16_t>(sizeof(void *)), 3);
  ASSERT_NE(keys, nullptr);
  // An empty table fills the vector with no keys.
  ASSERT_EQ(sGetKeys_HASH(table, keys), 0);
  EXPECT_EQ(Len_VV(keys), 0);
  std::set<std::string> made;
  for (int i = 0; i < 1500; ++i) {
    // Multiples of 7919 give 1500 distinct keys.
    std::string key = "Key" + std::to_string(i * 7919);
    Add(table, key.c_str());
    made.insert(key);
  }
  ASSERT_EQ(sGetKeys_HASH(table, keys), 0);
  ASSERT_EQ(Len_VV(keys), 1500);
  std::set<std::string> got;
  for (int32_t i = 0; i < Len_VV(keys); ++i) {
    const char *key = nullptr;
    ASSERT_EQ(GetE_VV(keys, i, &key), 0);
    EXPECT_EQ(hFindEntry_HASH(table, key) != nullptr, true);
    got.insert(key);
  }
  EXPECT_EQ(got, made);
  Destr_VV(keys);
}

// A table shared between threads that only read it: finds and iterators
// from several threads at once (the count of open iterators is the only
// field they change).
TEST_F(HashTest, ReadersShareATable) {
  HASH *table = Make(kString_HASH);
  for (int i = 0; i < 500; ++i) Add(table, std::to_string(i).c_str());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Each thread attaches to the platform before its first table call and detaches after its
      // last.
      AttachPlatformThread();
      for (int round = 0; round < 50; ++round) {
        HASHITER *it = hCreatIterator_HASH(table);
        int n = 0;
        while (hIteratorNext_HASH(it)) ++n;
        DestrIterator_HASH(it);
        // Round r looks up the key "r", which exists for every round from 0 to 49.
        if (n != 500 || !hFindEntry_HASH(table, std::to_string(round).c_str())) ++failures;
      }
      DetachPlatformThread();
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A thread whose first framed call is a look-up gets its trace stack there,
// for the pointer kind and the text kinds alike, and the look-up's frame is
// closed again when it returns.
TEST_F(HashTest, LookUpIsTheFirstFrameOfANewThread) {
  int item = 0;
  HASH *pointers = Make(kPointer_HASH);
  HASHENTRY *pointerEntry = Add(pointers, &item, 1);
  HASH *texts = Make(kIString_HASH);
  HASHENTRY *textEntry = Add(texts, "Key", 1);
  struct Case {
    HASH *table;
    const void *key;
    HASHENTRY *expected;
  } cases[] = {{pointers, &item, pointerEntry}, {texts, "KEY", textEntry}};
  for (const Case &c : cases) {
    HASHENTRY *found = nullptr;
    int32_t depth = -1;
    std::thread([&] {
      found = hFindEntry_HASH(c.table, c.key);
      TraceStack *stack = pPeekStackTLS_SYS();
      // -2 marks a thread without a trace stack, apart from the expected 0 and the initial -1.
      depth = stack ? stack->depth : -2;
      // Detaching releases the thread's state before the thread ends.
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    }).join();
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(depth, 0);
  }
}

using HashDeathTest = HashTest;

TEST_F(HashDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"key kind 6", [](AP *ap) { hCreat_HASH(ap, 6, nullptr, nullptr, nullptr); }},
      {"null key",
       [](AP *ap) {
         int16_t isNew;
         hCreateEntry_HASH(hCreat_HASH(ap, 0, nullptr, nullptr, nullptr), nullptr, &isNew);
       }},
      {"null key to a pointer look-up",
       [](AP *ap) { hFindEntry_HASH(hCreat_HASH(ap, kPointer_HASH, nullptr, nullptr, nullptr), nullptr); }},
      {"null table", [](AP *) { hFindEntry_HASH(nullptr, "x"); }},
      {"counted data through the text entry",
       [](AP *ap) { hFindEntry_HASH(hCreat_HASH(ap, kDataPtr_HASH, nullptr, nullptr, nullptr), "x"); }},
      {"destroyed with an open iterator",
       [](AP *ap) {
         HASH *t = hCreat_HASH(ap, 0, nullptr, nullptr, nullptr);
         hCreatIterator_HASH(t);
         Destr_HASH(t);
       }},
      {"case-insensitive key of 4096 bytes",
       [](AP *ap) {
         std::string key(4096, 'a');
         hFindEntry_HASH(hCreat_HASH(ap, kIString_HASH, nullptr, nullptr, nullptr), key.c_str());
       }},
      {"keys into 4-byte elements",
       [](AP *ap) {
         VV *v = hCreat_VV(ap, -4, 0);
         sGetKeys_HASH(hCreat_HASH(ap, 0, nullptr, nullptr, nullptr), v);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each action runs in a child process and must end it with exit code 1; the tables made there
    // are never destroyed.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

TEST_F(HashDeathTest, CaseInsensitiveKeyJustBelowTheLimitIsAccepted) {
  HASH *table = Make(kIString_HASH);
  // 4095 bytes are accepted while 4096 are fatal, and the upper-case key of the same length must
  // find the entry.
  std::string key(4095, 'a');
  Add(table, key.c_str(), 1);
  EXPECT_NE(hFindEntry_HASH(table, std::string(4095, 'A').c_str()), nullptr);
}

}  // namespace
