// Named storages of the application object: storage paths, the table of
// registered storages and its keys, and byte files opened by storage path.
#include <gtest/gtest.h>

#include "ap/ap.h"
#include "sbf_fixture.h"

namespace {

using NamedStorageTest = StorageTest;

// Paths of the form zov_<key>:<inner> are in a storage, with the prefix matched in any case. A
// path not starting with it, one without a colon after the key, and one with an empty key are not.
// The table shows a single leading backslash dropped before data.grd but kept before views\\view1.
TEST_F(NamedStorageTest, StoragePaths) {
  struct Case {
    const char *path;
    int16_t storage;
    const char *key;
    const char *inner;
  } cases[] = {
      {"zov_K:\\data.grd", 1, "K", "data.grd"},
      {"ZOV_K:data.grd", 1, "K", "data.grd"},
      {"zov_K:\\views\\view1", 1, "K", "\\views\\view1"},
      {"zov_map1:a.b(c)", 1, "map1", "a.b(c)"},
      {"C:\\zov_K\\data.grd", 0, nullptr, nullptr},
      {"zov_data.grd", 0, nullptr, nullptr},
      {"zov:x", 0, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(bIsInStorage_AP(ap_, c.path), c.storage) << c.path;
    if (!c.storage) continue;
    char key[1040], inner[1040];
    ParseStorageName_AP(ap_, c.path, key, sizeof key, inner, sizeof inner);
    EXPECT_STREQ(key, c.key) << c.path;
    EXPECT_STREQ(inner, c.inner) << c.path;
  }
  struct Build {
    const char *key;
    const char *inner;
    const char *path;
  } builds[] = {
      {"K", "data.grd", "zov_K:\\data.grd"},
      {"K", "views\\view1", "zov_K:views\\view1"},
      {"K", "C:\\x\\y.z", "zov_K:\\x\\y.z"},
  };
  // Building prefixes zov_<key>: and drops a drive from the inner name, so C:\\x\\y.z becomes
  // zov_K:\\x\\y.z.
  for (const Build &b : builds) {
    char out[1040];
    MakeStorageName_AP(ap_, b.key, b.inner, out, sizeof out);
    EXPECT_STREQ(out, b.path);
  }
  // An 8-byte buffer takes the first 7 characters of the built name and its terminator.
  char small[8];
  MakeStorageName_AP(ap_, "K", "a long inner name", small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
  char k[8], i[8];
  // Parsing a path that is not in a storage ends the process with code 1.
  EXPECT_EXIT((ReportsHere(), ParseStorageName_AP(ap_, "C:\\a", k, 8, i, 8)), testing::ExitedWithCode(1), "");
}

TEST_F(NamedStorageTest, RegistrationKeysAndOpeningByPath) {
  SBF *a = hCreat_SBF(ap_, Path("a.stg").c_str(), 1, 0);
  SBF *b = hCreat_SBF(ap_, Path("b.stg").c_str(), 1, 0);
  SBF *c = hCreat_SBF(ap_, Path("c.stg").c_str(), 1, 0);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(sAddStorage_AP(ap_, "XXX0", a), 0);
  ASSERT_EQ(sAddStorage_AP(ap_, "XXX1", b), 0);
  char key[16];
  // With XXX0 and XXX1 taken, the made key is the next free one, XXX2, and the storage's name
  // becomes that key's path root.
  ASSERT_EQ(sCreateStorage_AP(ap_, c, key, sizeof key), 0);
  EXPECT_STREQ(key, "XXX2");
  EXPECT_STREQ(szName_SBF(c), "zov_XXX2:");
  EXPECT_EQ(hGetStorage_AP(ap_, "xxx2"), c);
  EXPECT_EQ(hGetStorage_AP(ap_, "XXX3"), nullptr);
  // A key in another letter case is the same key.
  EXPECT_EQ(sAddStorage_AP(ap_, "xxx1", c), 1);
  // The refused add leaves one record, 20022, and keeps the first registration of XXX1 in place.
  EXPECT_EQ(Numbers(), std::vector<int>{20022});
  EXPECT_EQ(Message(0), " Unable to add storage \"xxx1\" because the storage already exists.");
  ClearErr_AP(ap_);
  EXPECT_EQ(hGetStorage_AP(ap_, "XXX1"), b);

  // Streams of a registered storage open by path, through ipCreate too.
  IBF *file = IBF::ipCreate("zov_XXX1:\\inner.dat", kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->sWrite("inside", 6), 0);
  EXPECT_STREQ(file->pcName(), "zov_XXX1:\\inner.dat");
  file->Destroy();
  // Key and prefix match in any case, and a trailing parenthesised qualifier is ignored; an
  // unregistered key answers 0 without a record.
  EXPECT_EQ(bExistFileInStorage_AP(ap_, "ZOV_xxx1:inner.dat(qual)"), 1);
  EXPECT_EQ(bExistFileInStorage_AP(ap_, "zov_XXX1:other.dat"), 0);
  EXPECT_EQ(bExistFileInStorage_AP(ap_, "zov_nokey:inner.dat"), 0);
  EXPECT_EQ(Errors(), 0);
  file = IBF::ipCreateFile("zov_XXX1:inner.dat", kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), "inside");
  file->Destroy();

  DelStorage_AP(ap_, b);
  EXPECT_EQ(hGetStorage_AP(ap_, "XXX1"), nullptr);
  // Once removed, the path no longer resolves, and the failed open adds no record.
  EXPECT_EQ(IBF::ipCreate("zov_XXX1:inner.dat", kReadOnly_BF), nullptr);
  EXPECT_EQ(Errors(), 0);
  // The lowest free key, XXX1, is handed out again.
  ASSERT_EQ(sCreateStorage_AP(ap_, b, key, sizeof key), 0);
  EXPECT_STREQ(key, "XXX1");
  DelStorage_AP(ap_, a);
  DelStorage_AP(ap_, b);
  DelStorage_AP(ap_, c);
  // Removing a storage that is no longer registered is fatal.
  EXPECT_EXIT((ReportsHere(), DelStorage_AP(ap_, c)), testing::ExitedWithCode(1), "");
  Destr_SBF(a);
  Destr_SBF(b);
  Destr_SBF(c);
  EXPECT_EQ(OleListing(Path("b.stg"))[1], "inner.dat|6|696e73696465");
}

TEST_F(NamedStorageTest, FullTable) {
  SBF *sbf = hCreat_SBF(ap_, Path("full.stg").c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  // The same storage may be registered under 1024 keys; the table takes no more.
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(sAddStorage_AP(ap_, (std::string("k") += std::to_string(i)).c_str(), sbf), 0) << i;
  EXPECT_EQ(sAddStorage_AP(ap_, "one more", sbf), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{20023});
  EXPECT_EQ(Parm(0, 0), "one more");
  EXPECT_EQ(Parm(0, 1), "1024");
  ClearErr_AP(ap_);
  char key[16];
  // A full table is reported from sAddStorage_AP even when the key is being made.
  EXPECT_EQ(sCreateStorage_AP(ap_, sbf, key, sizeof key), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{20023});
  EXPECT_EQ(Function(0), "sAddStorage_AP");
  ClearErr_AP(ap_);
  for (int i = 0; i < 1024; ++i) DelStorage_AP(ap_, sbf);
  // All of XXX0 .. XXX999 taken.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sAddStorage_AP(ap_, ("XXX" + std::to_string(i)).c_str(), sbf), 0);
  // Only XXX0 to XXX999 are tried as made keys. With those 1000 taken the call fails although 24
  // slots remain, and it reports from sCreateStorage_AP under the name new storage.
  EXPECT_EQ(sCreateStorage_AP(ap_, sbf, key, sizeof key), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{20023});
  EXPECT_EQ(Function(0), "sCreateStorage_AP");
  EXPECT_EQ(Parm(0, 0), "new storage");
  EXPECT_EQ(Message(0),
            " Unable to add storage \"new storage\" because there are no more slots available."
            " The maximum number of storage slots is 1024.");
  ClearErr_AP(ap_);
  for (int i = 0; i < 1000; ++i) DelStorage_AP(ap_, sbf);
  Destr_SBF(sbf);
}

// A compound file kept in a stream of another, registered storage.
TEST_F(NamedStorageTest, StorageInsideAStorage) {
  SBF *outer = hCreat_SBF(ap_, Path("outer.stg").c_str(), 1, 0);
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(sAddStorage_AP(ap_, "OUT", outer), 0);
  // An empty stream is written first; hCreat_OLESBF then builds a compound file in it through the
  // zov_OUT path.
  Put(outer, "nested.stg", "");
  SBF *inner = hCreat_OLESBF(ap_, "zov_OUT:nested.stg", 1, 0);
  ASSERT_NE(inner, nullptr) << Errors();
  Put(inner, "deep", "bottom");
  Destr_SBF(inner);
  // Reopened read-only, the inner file still holds what was written before it was destroyed.
  inner = hCreat_OLESBF(ap_, "zov_OUT:nested.stg", 0, 0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(Get(inner, "deep"), "bottom");
  Destr_SBF(inner);
  DelStorage_AP(ap_, outer);
  Destr_SBF(outer);
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
