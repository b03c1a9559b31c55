/*
 * Tests the port layer's file helpers against a fresh folder from the isolated fixture, whose
 * root_, Path, WriteFile and SetVar helpers every test relies on. Covered here are wildcard
 * matching, full path names, share modes between open files, exclusive creation next to symbolic
 * links, the private temporary folder, and environment lookup that ignores case, including lookup
 * while another thread changes the environment.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "isolated_fixture.h"
#include "port/port_env.h"
#include "port/port_file.h"
#include "port/port_fileops.h"

namespace {

namespace fs = std::filesystem;

using PortFileTest = IsolatedTest;

// For example, "3f2_7.11a4_2c_zovtmp" fails "*.1a4_*_zovtmp*.*" because its only dot is followed
// by "11a4", not "1a4_", and "abc" matches "*." because a trailing dot matches a name with no
// extension.
TEST_F(PortFileTest, PatternsMatchAsTheWindowsSearchDoes) {
  struct Case {
    const char *name, *pattern;
    bool want;
  } cases[] = {
      {"3f2_7.1a4_2c_zovtmp.tmp", "*.1a4_*_zovtmp*.*", true},
      {"3f2_7.1a4_2c_zovtmp", "*.1a4_*_zovtmp*.*", true},  // the final ".*" also matches no extension
      {"3f2_7.1a5_2c_zovtmp", "*.1a4_*_zovtmp*.*", false},
      {"3f2_7.11a4_2c_zovtmp", "*.1a4_*_zovtmp*.*", false},
      {"3F2_7.1A4_2C_ZOVTMP.X", "*.1a4_*_zovtmp*.*", true},  // without regard to case
      {"noext", "*.*", true},
      {"a.b.c", "*.*", true},
      {"report.tmp", "*.tmp", true},
      {"report.tmpx", "*.tmp", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "*.", true},
      {"", "*", true},
      {".", "*", true},
  };
  for (const Case &c : cases) EXPECT_EQ(port::MatchFilePattern(c.name, c.pattern), c.want) << c.name << " ~ " << c.pattern;
}

// ".." removes the part before it, and at the root it stays at the root ("/x/../../y" gives "/y").
// Doubled separators collapse, a trailing separator is kept, a drive name with no separator
// ("C:rel") is refused, and relative names are expected under root_.
TEST_F(PortFileTest, FullPathNames) {
  struct Case {
    std::string name, want;
    bool ok;
  } cases[] = {
      {"C:\\a\\..\\b\\", "C:\\b\\", true},
      {"C:/a/./b", "C:\\a\\b", true},
      {"C:\\", "C:\\", true},
      {"C:rel", "", false},
      {"/x/../../y", "/y", true},
      {"//x//y/", "/x/y/", true},
      {"rel\\a", root_ + "/rel/a", true},
      {".", root_, true},
      {"", "", false},
  };
  // full is checked only on success, because a failed call promises nothing about what it holds.
  for (const Case &c : cases) {
    std::string full;
    EXPECT_EQ(port::FullPathName(c.name, &full), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(full, c.want) << c.name;
    }
  }
}

TEST_F(PortFileTest, ShareModesHoldBetweenOpenFiles) {
  WriteFile(Path("f"), "data");
  using port::Disposition;
  int reader = port::OpenShared(Path("f"), false, port::kShareRead, Disposition::OpenExisting);
  ASSERT_GE(reader, 0);
  int second = port::OpenShared(Path("f"), false, port::kShareRead, Disposition::OpenExisting);
  EXPECT_GE(second, 0);  // readers that share reading
  // Refused because the two readers share only reading, while this open both writes and asks for
  // write sharing.
  EXPECT_LT(port::OpenShared(Path("f"), true, port::kShareRead | port::kShareWrite, Disposition::OpenExisting), 0);
  // Refused because this reader shares nothing, while readers that are already open read.
  EXPECT_LT(port::OpenShared(Path("f"), false, port::kShareNone, Disposition::OpenExisting), 0);
  port::Close(reader);
  port::Close(second);
  // This can succeed only after both readers are closed; otherwise it would be refused by their
  // read-only sharing.
  int writer = port::OpenShared(Path("f"), true, port::kShareNone, Disposition::OpenExisting);
  ASSERT_GE(writer, 0);
  EXPECT_LT(port::OpenShared(Path("f"), false, port::kShareRead | port::kShareWrite, Disposition::OpenExisting), 0);
  port::Close(writer);
  EXPECT_LT(port::OpenShared(Path("missing"), false, port::kShareRead, Disposition::OpenExisting), 0);
  fs::create_directories(Path("d"));
  // A folder is refused even though it exists.
  EXPECT_LT(port::OpenShared(Path("d"), false, port::kShareRead, Disposition::OpenExisting), 0);
}

// The test builds 16 opens (4 accesses × 4 sharings) and tries all 256 ordered pairs on one file.
TEST_F(PortFileTest, ShareModesOfEveryPairFollowTheSharingRule) {
  // A second open file is refused exactly when one of the two asks for an
  // access the other does not share: every access (none, read, write, both)
  // and every sharing of the first against every one of the second.
  WriteFile(Path("s"), "data");
  struct Open {
    bool read, write;
    uint32_t share;
  };
  std::vector<Open> all;
  // Bit 0 of access means read and bit 1 means write, so access 3 asks for both.
  for (int access = 0; access < 4; ++access)
    for (uint32_t share : {uint32_t{port::kShareNone}, uint32_t{port::kShareRead}, uint32_t{port::kShareWrite},
                           uint32_t{port::kShareRead | port::kShareWrite}})
      all.push_back({(access & 1) != 0, (access & 2) != 0, share});
  // Suppose the holder shares only reading and the asker writes: this gives true. An asker with no
  // access is never denied by this side alone.
  auto denies = [](const Open &holder, const Open &asker) {
    return (asker.read && !(holder.share & port::kShareRead)) || (asker.write && !(holder.share & port::kShareWrite));
  };
  const std::string path = Path("s");
  for (const Open &a : all) {
    for (const Open &b : all) {
      SCOPED_TRACE(testing::Message() << "first " << a.read << a.write << " shares " << a.share << ", second "
                                      << b.read << b.write << " shares " << b.share);
      // Both descriptors are opened plainly, so only the share calls below decide whether the pair
      // is refused.
      int first = port::Ops().open(path.c_str(), O_RDWR, 0);
      int second = port::Ops().open(path.c_str(), O_RDWR, 0);
      ASSERT_GE(first, 0);
      ASSERT_GE(second, 0);
      ASSERT_EQ(port::Ops().share(first, a.read, a.write, a.share), 0);
      // Refusal is symmetric: it applies when either side asks for what the other does not share.
      const bool refused = denies(a, b) || denies(b, a);
      EXPECT_EQ(port::Ops().share(second, b.read, b.write, b.share), refused ? -EBUSY : 0);
      port::Close(second);
      port::Close(first);
    }
  }
}

TEST_F(PortFileTest, ExclusiveCreationNeverFollowsLinks) {
  EXPECT_EQ(port::CreateExclusive(Path("a")), port::CreateResult::Created);
  EXPECT_EQ(port::CreateExclusive(Path("a")), port::CreateResult::Exists);
  fs::create_symlink(Path("target"), Path("link"));
  // The link points at a file that does not exist; the call reports Exists and must not create the
  // target through the link.
  EXPECT_EQ(port::CreateExclusive(Path("link")), port::CreateResult::Exists);
  EXPECT_FALSE(Exists(Path("target")));
  EXPECT_EQ(port::CreateExclusive(Path("no/dir/a")), port::CreateResult::Failed);
  EXPECT_FALSE(port::WriteNewFile(Path("link"), "x", 1));
  EXPECT_EQ(port::OpenAppend(Path("link")), nullptr);
  EXPECT_FALSE(Exists(Path("target")));
}

// The trailing slash in this argument and its absence in the later calls must both resolve to the
// same folder, directly inside root_.
TEST_F(PortFileTest, PrivateTemporaryFolder) {
  std::string folder = port::PrivateTempFolder(root_ + "/");
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(fs::path(folder).parent_path().string(), root_);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  fs::permissions(folder, fs::perms::all);
  // A second call returns the existing folder and tightens its mode again, back to owner-only
  // access.
  EXPECT_EQ(port::PrivateTempFolder(root_), folder);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);  // opened up: closed again
  fs::remove(folder);
  fs::create_directories(Path("elsewhere"));
  // The folder's own name is replaced by a link to another folder.
  fs::create_directory_symlink(Path("elsewhere"), folder);
  EXPECT_EQ(port::PrivateTempFolder(root_), "");  // a link in its place is refused
}

TEST_F(PortFileTest, EnvironmentNamesIgnoreCase) {
  SetVar("ZovPort_Var", "mixed");
  SetVar("ZOVPORT_EXACT", "upper");
  SetVar("zovport_exact", "lower");
  std::string value;
  EXPECT_TRUE(port::GetEnvironment("ZOVPORT_VAR", &value));
  EXPECT_EQ(value, "mixed");
  EXPECT_TRUE(port::GetEnvironment("zovport_exact", &value));
  // Both spellings are set, and the exact-case one is preferred over the case-insensitive match.
  EXPECT_EQ(value, "lower");  // an exact match first
  EXPECT_FALSE(port::GetEnvironment("ZOVPORT_NONE", &value));
  // A name containing '=' is never found.
  EXPECT_FALSE(port::GetEnvironment("A=B", &value));
  for (const char *name : {"ZovPort_Var", "ZOVPORT_EXACT", "zovport_exact"}) SetVar(name, nullptr);
}

// A reader thread (as a watcher reads the registry's folder) while the
// environment grows and shrinks: every change replaces the variable array,
// and a read outside the lock walked a freed array (caught by the address
// sanitizer).  The reader always sees the variable set before it started.
TEST_F(PortFileTest, EnvironmentReadWhileAnotherThreadChangesIt) {
  SetVar("ZOVPORT_STEADY", "kept");
  std::atomic<bool> stop{false}, started{false};
  std::atomic<int> misses{0};
  std::thread reader([&] {
    std::string value;
    started = true;
    while (!stop) {
      // The exact lookup needs the original case, and the second lookup needs the case-insensitive
      // match; a failure of either counts as a miss.
      if (!port::GetEnvironmentExact("ZOVPORT_STEADY", &value) || value != "kept") ++misses;
      if (!port::GetEnvironment("zovport_steady", &value)) ++misses;
    }
  });
  while (!started) std::this_thread::yield();
  // 2000 rounds cycle through 40 names, and every third round removes the name it just set. For
  // example, round 0 sets and removes CHURN_0, while round 40 sets CHURN_0 again and keeps it
  // because 40 % 3 is 1.
  for (int round = 0; round < 2000; ++round) {
    const std::string name = "ZOVPORT_CHURN_" + std::to_string(round % 40);
    EXPECT_TRUE(port::SetEnvironment(name.c_str(), "x"));
    if (round % 3 == 0) {
      EXPECT_TRUE(port::SetEnvironment(name.c_str(), nullptr));
    }
  }
  stop = true;
  reader.join();
  EXPECT_EQ(misses, 0);
  // Some names are still set after the loop, so all 40 are cleared to leave the environment as it
  // was.
  for (int i = 0; i < 40; ++i) port::SetEnvironment(("ZOVPORT_CHURN_" + std::to_string(i)).c_str(), nullptr);
  SetVar("ZOVPORT_STEADY", nullptr);
}

}  // namespace
