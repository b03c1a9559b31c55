// The Windows version table, from injected version records, and the restart
// request.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "component_test_support.h"
#include "port/port_osversion.h"
#include "port/port_process.h"
#include "port_testing.h"
#include "windows_version.h"

namespace {

// No test of this program may restart the machine: from before the first
// test on, a restart request is refused unless a test records it.
const bool kRestartRefused = [] {
  // The hook answers false, so any restart request from a test that installs no hook of its own is
  // refused. The lambda runs during static initialization, before main and so before the first
  // test.
  port::SetRestartHook([] { return false; });
  return true;
}();

// The key whose presence turns NT 4 with service pack 6 from id 35 into id 40. The fake registry
// holds it only for rows marked hotfix.
constexpr char16_t kHotfixKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

class WindowsVersion : public testing::Test {
 protected:
  // Each test injects a version record. Clearing it after every test keeps a later test, the host
  // test among them, from seeing a stale record.
  void TearDown() override { port::SetOsVersionForTesting(std::nullopt); }
};

// Only platform, version numbers and service-pack fields are set. Every other field keeps
// OsVersion's default, so a test changes extendedAvailable itself when it needs to.
port::OsVersion Record(uint32_t platform, uint32_t major, uint32_t minor, const char *servicePack = "",
                       uint16_t servicePackMajor = 0) {
  port::OsVersion v;
  v.platform = platform;
  v.major = major;
  v.minor = minor;
  v.servicePack = servicePack;
  v.servicePackMajor = servicePackMajor;
  return v;
}

// The rows show the rules. On 9x 4.0 the service-pack text matters only when its second character
// is an upper-case "B" or "C": " C" gives 10, but "C" and " b" give 5. On NT 4 "Service Pack 6"
// matches in any case, but "Service Pack 6a" does not. Windows 2000 and XP go by servicePackMajor
// and stay at their last named pack, so pack 9 reads as Sp4 (65) and pack 3 as Sp2 (85).
TEST_F(WindowsVersion, EveryRowOfTheTable) {
  using port::kPlatformNT;
  using port::kPlatformWin32s;
  using port::kPlatformWindows9x;
  const struct {
    port::OsVersion version;
    bool hotfix;
    int32_t id;
    const char16_t *name;
  } cases[] = {
      {Record(kPlatformWin32s, 3, 10), false, 0, u"Not Valid Operating System"},
      {Record(kPlatformWindows9x, 4, 5), false, 0, u"Not Valid Operating System"},
      {Record(kPlatformWindows9x, 3, 95), false, 0, u"Not Valid Operating System"},
      {Record(kPlatformNT, 3, 51), false, 0, u"Not Valid Operating System"},
      {Record(7, 10, 0), false, 0, u"Not Valid Operating System"},  // a platform we do not know
      {Record(kPlatformWindows9x, 4, 0), false, 5, u"Windows 95"},
      {Record(kPlatformWindows9x, 4, 0, " A"), false, 5, u"Windows 95"},
      {Record(kPlatformWindows9x, 4, 0, "C"), false, 5, u"Windows 95"},  // "C" is the first character
      {Record(kPlatformWindows9x, 4, 0, " C"), false, 10, u"Windows 95 osr2"},
      {Record(kPlatformWindows9x, 4, 0, " B"), false, 10, u"Windows 95 osr2"},
      {Record(kPlatformWindows9x, 4, 0, " b"), false, 5, u"Windows 95"},  // case counts
      {Record(kPlatformWindows9x, 4, 10), false, 15, u"Windows 98"},
      {Record(kPlatformWindows9x, 4, 10, " B"), false, 15, u"Windows 98"},
      {Record(kPlatformWindows9x, 4, 10, " A"), false, 20, u"Windows 98 Second Edition"},
      {Record(kPlatformWindows9x, 4, 90), false, 25, u"Windows ME"},
      {Record(kPlatformWindows9x, 4, 91), false, 100, u"Unknown Windows version"},
      {Record(kPlatformWindows9x, 5, 0), false, 100, u"Unknown Windows version"},
      {Record(kPlatformNT, 4, 0), false, 30, u"Windows NT 4"},
      {Record(kPlatformNT, 4, 0, "Service Pack 5"), true, 30, u"Windows NT 4"},
      {Record(kPlatformNT, 4, 0, "Service Pack 6a"), true, 30, u"Windows NT 4"},
      {Record(kPlatformNT, 4, 0, "Service Pack 6"), false, 35, u"Windows NT 4 Sp6"},
      {Record(kPlatformNT, 4, 0, "service pack 6"), false, 35, u"Windows NT 4 Sp6"},
      {Record(kPlatformNT, 4, 0, "SERVICE PACK 6"), true, 40, u"Windows NT 4 Sp6a"},
      {Record(kPlatformNT, 4, 0, "Service Pack 6"), true, 40, u"Windows NT 4 Sp6a"},
      {Record(kPlatformNT, 5, 0, "", 0), false, 45, u"Windows 2000"},
      {Record(kPlatformNT, 5, 0, "Service Pack 1", 1), false, 50, u"Windows 2000 Sp1"},
      {Record(kPlatformNT, 5, 0, "Service Pack 2", 2), false, 55, u"Windows 2000 Sp2"},
      {Record(kPlatformNT, 5, 0, "Service Pack 3", 3), false, 60, u"Windows 2000 Sp3"},
      {Record(kPlatformNT, 5, 0, "Service Pack 4", 4), false, 65, u"Windows 2000 Sp4"},
      {Record(kPlatformNT, 5, 0, "Service Pack 9", 9), false, 65, u"Windows 2000 Sp4"},
      {Record(kPlatformNT, 5, 1, "", 0), false, 75, u"Windows XP"},
      {Record(kPlatformNT, 5, 1, "Service Pack 1", 1), false, 80, u"Windows XP Sp1"},
      {Record(kPlatformNT, 5, 1, "Service Pack 2", 2), false, 85, u"Windows XP Sp2"},
      {Record(kPlatformNT, 5, 1, "Service Pack 3", 3), false, 85, u"Windows XP Sp2"},
      {Record(kPlatformNT, 5, 2), false, 90, u"Windows Server 2003"},
      {Record(kPlatformNT, 5, 2, "Service Pack 2", 2), false, 90, u"Windows Server 2003"},
      {Record(kPlatformNT, 5, 3), false, 100, u"Unknown Windows version"},
      {Record(kPlatformNT, 6, 0), false, 100, u"Unknown Windows version"},
      {Record(kPlatformNT, 10, 0), false, 100, u"Unknown Windows version"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.version.platform << " " << c.version.major << "."
                                    << c.version.minor << " \"" << c.version.servicePack << "\" sp "
                                    << c.version.servicePackMajor << (c.hotfix ? " hotfix" : ""));
    // A fresh registry for each row, so a hotfix key added for one row never reaches the next.
    component_test::FakeRegistry registry;
    if (c.hotfix) registry.AddKey(kHotfixKey);
    port::SetOsVersionForTesting(c.version);
    EXPECT_EQ(GetOSId(), c.id);
    EXPECT_EQ(GetOSName(), c.name);
    // Exactly ids 80, 85, 90 and 100 count as supported: XP Sp1 and Sp2, Server 2003, and unknown
    // versions. Every older system is refused.
    EXPECT_EQ(IsOSSupported(), c.id == 80 || c.id == 85 || c.id == 90 || c.id == 100);
    // No key may be left open: every key the version check opens, it closes again.
    EXPECT_EQ(registry.openKeys(), 0);
    // The hotfix key is asked for on NT 4 service pack 6 only.
    const bool asked = !registry.opened().empty();
    EXPECT_EQ(asked, c.id == 35 || c.id == 40);
    if (asked) {
      EXPECT_EQ(registry.opened().front(), kHotfixKey);
    }
  }
}

TEST_F(WindowsVersion, SupportedOnlyFromXpServicePackOne) {
  int32_t supported = 0;
  for (int32_t id = -5; id <= 105; ++id) {
    const std::u16string name = OSNameOf(id);
    // Named ids are the multiples of 5 from 0 to 100, except 70 and 95. Any other id, negative or
    // above 100, maps to "Error".
    const bool known = id >= 0 && id <= 100 && id % 5 == 0 && id != 70 && id != 95;
    EXPECT_EQ(name == u"Error", !known) << id;
    if (known && (id == 80 || id == 85 || id == 90 || id == 100)) ++supported;
  }
  EXPECT_EQ(supported, 4);
  // Windows 2000 and XP without a service pack are refused.
  port::SetOsVersionForTesting(Record(port::kPlatformNT, 5, 1, "", 0));
  EXPECT_FALSE(IsOSSupported());
  port::SetOsVersionForTesting(Record(port::kPlatformNT, 5, 0, "Service Pack 4", 4));
  EXPECT_FALSE(IsOSSupported());
}

TEST_F(WindowsVersion, QueryFailures) {
  // Without the extended record the plain one decides, and it carries no
  // service-pack numbers.
  port::OsVersion xp = Record(port::kPlatformNT, 5, 1, "Service Pack 2", 2);
  // Without the extended record, XP with pack 2 reads as plain XP (75), since the pack number
  // comes only from the extended record.
  xp.extendedAvailable = false;
  port::SetOsVersionForTesting(xp);
  EXPECT_EQ(GetOSId(), 75);
  // The 9x case still becomes Second Edition (20): the " A" text is still read when only the plain
  // record is available.
  port::OsVersion me = Record(port::kPlatformWindows9x, 4, 10, " A");
  me.extendedAvailable = false;
  port::SetOsVersionForTesting(me);
  EXPECT_EQ(GetOSId(), 20);
  // Neither record: not a valid system.
  port::SetOsVersionForTesting(Record(port::kPlatformNT, 10, 0), true);
  EXPECT_EQ(GetOSId(), 0);
  EXPECT_EQ(GetOSName(), u"Not Valid Operating System");
  EXPECT_FALSE(IsOSSupported());
}

TEST_F(WindowsVersion, TheHostIsANewerSystemAndSupported) {
  // With no injected record the real host answers. The test expects a system newer than the table,
  // id 100, which counts as supported.
  port::SetOsVersionForTesting(std::nullopt);
  EXPECT_EQ(GetOSId(), 100);
  EXPECT_EQ(GetOSName(), u"Unknown Windows version");
  EXPECT_TRUE(IsOSSupported());
}

// RebootSystem calls the hook once per request. It ignores the returned false, and it catches an
// exception thrown from the hook.
TEST(Reboot, AsksThroughTheRestartHookAndIgnoresItsAnswer) {
  int asked = 0;
  port::SetRestartHook([&asked] {
    ++asked;
    return false;
  });
  RebootSystem();
  EXPECT_EQ(asked, 1);
  port::SetRestartHook([&asked]() -> bool {
    ++asked;
    throw 1;
  });
  RebootSystem();  // the exception stays inside
  EXPECT_EQ(asked, 2);
  // Puts back the refusing hook, so later tests keep the guarantee that kRestartRefused set up.
  port::SetRestartHook([] { return false; });
}

}  // namespace
