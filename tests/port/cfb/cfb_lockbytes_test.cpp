// Lock bytes over files and memory, and element records that survive a
// round trip.
#include <gtest/gtest.h>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Each file open gives its status, and a non-null object exactly when that status is S_OK.
TEST(CfbLockBytes, FileOpensAnswerTheirStatuses) {
  TempFolder dir;
  const std::string there = (dir.path / "there").string(), missing = (dir.path / "missing").string();
  tooltest::WriteText(there, "abc");
  struct Case {
    std::string name;
    bool write, create;
    HRESULT want;
  } cases[] = {
      {missing, false, false, STG_E_FILENOTFOUND},
      {there, false, true, STG_E_FILEALREADYEXISTS},
      {dir.path.string(), false, false, STG_E_FILENOTFOUND},  // a folder
      {there, false, false, S_OK},
  };
  for (const Case &c : cases) {
    // No case wants S_FALSE, so starting hr there shows each call really set it.
    HRESULT hr = S_FALSE;
    auto bytes = OpenFileLockBytes(c.name, c.write, c.create, &hr);
    EXPECT_EQ(hr, c.want) << c.name;
    EXPECT_EQ(bytes != nullptr, c.want == S_OK) << c.name;
  }
  HRESULT hr;
  auto bytes = OpenFileLockBytes(there, false, false, &hr);
  // Opened without write access, so writes and size changes are refused.
  EXPECT_EQ(bytes->WriteAt(0, "x", 1, nullptr), STG_E_ACCESSDENIED);
  EXPECT_EQ(bytes->SetSize(0), STG_E_ACCESSDENIED);
  char buf[8];
  // Starting got at 9 shows ReadAt sets it; the file holds "abc", so eight bytes from offset 2
  // give just one.
  uint32_t got = 9;
  EXPECT_EQ(bytes->ReadAt(2, buf, 8, &got), S_OK);  // across the end
  EXPECT_EQ(got, 1u);
  // Reading wholly past the end is not an error: it gives S_OK and zero bytes.
  EXPECT_EQ(bytes->ReadAt(10, buf, 8, &got), S_OK);  // past the end
  EXPECT_EQ(got, 0u);
  StatStg st;
  ASSERT_EQ(bytes->Stat(&st, kStatFlagNoName), S_OK);
  EXPECT_EQ(st.size, 3u);
  EXPECT_EQ(st.type, kStgTyLockBytes);
}

TEST(CfbLockBytes, ClassesAndStateBitsRoundTrip) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  Guid clsid{};
  // Byte i is i * 17 + 1 (1, 18, 35, …), so every byte differs and a swapped or dropped byte would
  // show.
  for (size_t i = 0; i < clsid.size(); ++i) clsid[i] = static_cast<uint8_t>(i * 17 + 1);
  {
    std::shared_ptr<Storage> root, sub;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmCreate, &root), S_OK);
    ASSERT_EQ(root->SetClass(clsid), S_OK);
    ASSERT_EQ(root->CreateStorage(u"sub", kStgmReadWrite, &sub), S_OK);
    // Only the bits under the mask 0xFF00 change: 0xF0F0 & 0xFF00 gives 0xF000.
    ASSERT_EQ(sub->SetStateBits(0xF0F0, 0xFF00), S_OK);
  }
  std::shared_ptr<Storage> root, sub;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmRead, &root), S_OK);
  StatStg st;
  ASSERT_EQ(root->Stat(&st), S_OK);
  EXPECT_EQ(st.clsid, clsid);
  ASSERT_EQ(root->OpenStorage(u"SUB", kStgmRead, &sub), S_OK);
  ASSERT_EQ(sub->Stat(&st), S_OK);
  EXPECT_EQ(st.stateBits, 0xF000u);
  EXPECT_EQ(st.type, kStgTyStorage);
}

}  // namespace
