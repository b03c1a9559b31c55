// The internet options dialog on the headless back end: the five settings
// shown in its controls, stored and written by OK, left alone by Cancel, and
// a settings file that cannot be written, which keeps the dialog open.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "ap/ap.h"
#include "optionsdlg.h"
#include "program.h"
#include "run_test_support.h"
#include "setrovin_app.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

// The five keys in the order a Values array holds them. Stored and Store use the same index for
// both arrays, so this order and the order of every Values literal below must match.
constexpr std::array<const char *, 5> kKeys = {"DRAVIK.HTTP_STREAM_COMMAND", "DRAVIK.USE_PROXY",
                                                "DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "DRAVIK.PROXY_ADDRESS",
                                                "DRAVIK.PROXY_PORT"};
using Values = std::array<std::string, 5>;

// Each test gets the process and GUI attachments, a user folder under the test folder, and a
// shared AP that is handed to every dialog Run makes. TearDown undoes these steps in the reverse
// order.
class OptionsDialog : public run_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 1);
    sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
    sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
    // The QUARLEX2 override is saved so that TearDown can restore it. When there was no override,
    // it is saved as an empty string.
    const char *previous = pcGetEnvOverride_SYS("QUARLEX2");
    savedUser_ = previous != nullptr ? previous : "";
    std::filesystem::create_directories(folder_ / "user");
    UseUserFolder(folder_ / "user");
    ap_ = hCreateSharedAP("Setup Options Test", "1");
    ASSERT_NE(ap_, nullptr);
    SetSharedApplication(ap_);
  }
  void TearDown() override {
    // The shared application is cleared before the AP it points to is released.
    SetSharedApplication(nullptr);
    if (ap_ != nullptr) {
      DestrSettings_AP(ap_);
      ClearErr_AP(ap_);
      ReleaseSharedAP(ap_);
    }
    // This restores the saved override, because UseUserFolder and the unwritable-folder test have
    // changed it.
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, savedUser_.c_str());
    sProcessAttach_GUI(nullptr, kDetachThread_SYS, 0);
    sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 1);
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 1);
    RunTest::TearDown();
  }
  void UseUserFolder(const std::filesystem::path &folder) {
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, folder.c_str());
  }
  std::filesystem::path SettingsFile() const { return folder_ / "user" / "ini" / "zovsettings.meta"; }
  // The values as a restarted program sees them: the store is read again
  // from its file.
  Values Stored() {
    // Dropping the settings held in memory makes sGetParm_AP read them again, so the values come
    // from the file that OK wrote rather than from memory.
    DestrSettings_AP(ap_);
    Values values;
    for (size_t i = 0; i < kKeys.size(); ++i) {
      char value[1040] = "";
      sGetParm_AP(ap_, kKeys[i], value, sizeof value);
      values[i] = value;
    }
    return values;
  }
  // A settings file that holds the values that are not empty, and nothing
  // else of these five.
  void Store(const Values &values) {
    // Settings from an earlier case are dropped, and the old file is removed. After that, a key
    // whose value is empty is absent from the new file instead of keeping an older value.
    DestrSettings_AP(ap_);
    std::filesystem::remove(SettingsFile());
    for (size_t i = 0; i < kKeys.size(); ++i) {
      if (!values[i].empty()) {
        ASSERT_EQ(sSetParm_AP(ap_, kKeys[i], values[i].c_str()), 0);
      }
    }
    // An ASSERT in this void helper only returns from Store, not from the test, so the test
    // continues even when the flush fails.
    ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  }
  // Each run starts with an empty log and its own script. InOrder and Logged then see only the
  // lines of this run.
  intptr_t Run(const std::string &script) {
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
    port::ui::SetHeadlessScript(script);
    CDG_Options dialog;
    dialog.m_pAP = ap_;
    return dialog.RunModal();
  }

  AP *ap_ = nullptr;
  std::string savedUser_;
};

TEST_F(OptionsDialog, ShownThenStoredByOk) {
  const struct {
    const char *name;
    Values before;
    const char *script;
    std::vector<std::string> shown;
    Values after;
  } cases[] = {
      {"lower-case post, the system's proxy",
       {"post", "No", "Yes", "proxy.example", "3128"},
       "",
       {"select 10025/10008 1 \"Standard\"", "select 10025/10022 2 \"Windows\"",
        "text 10025/10020 \"proxy.example\"", "text 10025/10021 \"3128\""},
       {"POST", "Yes", "Yes", "proxy.example", "3128"}},
      {"nothing stored", {"", "", "", "", ""}, "",
       {"select 10025/10008 0 \"Compliant\"", "select 10025/10022 0 \"No\""},
       {"GET", "No", "No", "", ""}},
      {"a proxy given by number, then changed",
       {"GET", "1", "No", "old.host", "80"},
       "10025 select 10008 1; 10025 select 10022 0; 10025 set 10020 new.host; 10025 set 10021 8080; "
       "10025 press 1",
       {"select 10025/10022 1 \"Yes\"", "text 10025/10020 \"old.host\""},
       {"POST", "No", "No", "new.host", "8080"}},
  };
  // For each case, the file is rewritten, the dialog runs, and the shown lines and stored values
  // are checked. For example, "post" with "No" and "Yes" is expected to show entries 1 "Standard"
  // and 2 "Windows". OK then writes "POST", "Yes", "Yes".
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.before);
    EXPECT_EQ(Run(c.script), port::ui::kIdOk);
    EXPECT_TRUE(InOrder(c.shown));
    EXPECT_EQ(Stored(), c.after);
  }
}

TEST_F(OptionsDialog, CancelLeavesTheSettingsFileAlone) {
  Store({"GET", "Yes", "No", "kept.host", "81"});
  const std::string before = component_test::ReadText(SettingsFile());
  ASSERT_FALSE(before.empty());
  // The script edits two controls and then presses 2, so the edits are made before the dialog ends
  // with kIdCancel.
  EXPECT_EQ(Run("10025 select 10008 1; 10025 set 10020 changed; 10025 press 2"), port::ui::kIdCancel);
  EXPECT_EQ(component_test::ReadText(SettingsFile()), before);
  EXPECT_EQ(Stored(), (Values{"GET", "Yes", "No", "kept.host", "81"}));
}

TEST_F(OptionsDialog, ASettingsFileThatCannotBeWrittenIsShownAndTheDialogStaysOpen) {
  // The user folder is a plain file: no settings folder can be made in it.
  component_test::WriteScript(folder_ / "not-a-folder", "");
  UseUserFolder(folder_ / "not-a-folder");
  // The settings are dropped so that they are looked up again under the new user folder, which
  // cannot hold them.
  DestrSettings_AP(ap_);
  // Pressing 1 fails to write the file. The box is answered, and the dialog is still open to wait
  // and then be cancelled with 2.
  EXPECT_EQ(Run("10025 set 10020 typed.host; 10025 press 1; box ok; 10025 wait 50; 10025 press 2"),
            port::ui::kIdCancel);
  EXPECT_TRUE(InOrder({"press 10025/1", "wait dialog 10025 50", "press 10025/2", "end dialog 10025 2"}));
  EXPECT_TRUE(LoggedStartingWith("box "));
  EXPECT_FALSE(Logged("end dialog 10025 1"));
}

}  // namespace
