// The download phase of the install run against a real HTTP server on
// loopback: installers fetched, checked against their digests and run, a
// missing file, a server that is not there, local copies under the current
// folder, the names downloaded files are saved under, and reference
// configurations fetched through the download dialog, checked, cancelled
// and read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>

#include "ap/ap.h"
#include "configuration.h"
#include "downloads.h"
#include "http_peer.h"
#include "real_servers.h"
#include "port/ui/ui_queue.h"
#include "run_test_support.h"
#include "setrovin_app.h"
#include "setrovin_dlg.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

// The dialog texts that every configuration in this fixture carries; the %s in
// failed_exec_command_continue takes the component's description, so a failed "Fonts" gives the
// question "Installing Fonts failed. Continue?" that the tests look for.
constexpr char kTexts[] =
    "dialog_caption=\"Demo Setup\" install_caption=\"Go\" cancel_caption=\"Stop\" "
    "status_installed=\"- installed\" status_notinstalled=\"- missing\" "
    "failed_exec_command_continue=\"Installing %s failed. Continue?\" installation_completed=\"\" ";

TEST(DownloadFileName, FromTheEntryOrTheUrlAndNeverOutsideTheFolder) {
  const struct {
    const char16_t *url, *name, *expected;
  } cases[] = {
      {u"http://h/pkg/web.sh", u"", u"web.sh"},
      {u"http://h/pkg/web.sh", u"setup.sh", u"setup.sh"},
      {u"web.sh", u"", u"web.sh"},                // no separator: the whole URL
      {u"http://h/pkg\\web.sh", u"", u"web.sh"},  // a backslash separates too
      {u"http://h/pkg/", u"", u""},               // nothing after the last slash
      {u"http://h/pkg/..", u"", u""},
      {u"http://h/?f=a/.", u"", u""},
      {u"http://h/a", u"..", u""},
      {u"http://h/a", u"../up.sh", u""},
      {u"http://h/a", u"/etc/passwd", u""},
      {u"http://h/a", u"sub\\b.sh", u""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(setup::Utf16ToUtf8(std::u16string(c.url) + u" | " + c.name));
    // The folder "/d" and the two empty fields do not change the expected name; only the URL and
    // the entry's name do.
    EXPECT_EQ(DownloadFileName({c.url, u"/d", c.name, u"", u""}), c.expected);
  }
}

// Brings up the library attachments and a shared application around each test, so the setup dialog
// can run and download as the program does.
class Download : public run_test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // Both spellings are cleared, so a proxy set in the caller's environment does not come between
    // the program and the loopback servers.
    environment_.Set("http_proxy", nullptr);
    environment_.Set("HTTP_PROXY", nullptr);
    // Attached as the program attaches itself, threads included.
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 1);
    sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
    sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
    SetThreadCallbacks_SYS(ThreadAttachCallback, ThreadDetachCallback);
    // The application's name is the caption of the download error boxes checked in the first test.
    ap_ = hCreateSharedAP("Setup Download Test", "1");
    ASSERT_NE(ap_, nullptr);
    SetSharedApplication(ap_);
    // The folder the loopback peer serves files from.
    root_ = folder_ / "root";
    std::filesystem::create_directories(root_);
  }
  // The steps run in the reverse order of SetUp: the application is dropped before it is released,
  // and the GUI is detached before SYS, with threads before the process.
  void TearDown() override {
    SetSharedApplication(nullptr);
    if (ap_ != nullptr) {
      ClearErr_AP(ap_);
      ReleaseSharedAP(ap_);
    }
    SetThreadCallbacks_SYS(nullptr, nullptr);
    sProcessAttach_GUI(nullptr, kDetachThread_SYS, 0);
    sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 1);
    sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 1);
    RunTest::TearDown();
  }
  // The script is set before the dialog is built, so its input is already queued when the modal
  // loop starts.
  void RunDialog(const std::string &script) {
    port::ui::SetHeadlessScript(script);
    CSetrovinDlg dialog;
    dialog.RunModal();
  }
  // A component whose command runs the file that its one download entry
  // saves in the download folder.
  std::string WebComponent(const std::string &description, const std::string &url, const std::string &more = "",
                           const std::string &sha256 = "") {
    // Every component built here saves to the same web.sh, and the XML-escaped quotes keep the
    // path whole for sh. Tests therefore check that this one path is gone after a refused or
    // failed download.
    const std::string saved = (temp_ / "quarlex_temp").string();
    return "<component type=\"cmd\" command=\"sh &quot;" + saved + "/web.sh&quot;\" description=\"" + description +
           "\" " + more + "><downloaddialog><downloads><download sourceurl=\"" + url + "\" destinationpath=\"" +
           saved + "\" destinationfilename=\"web.sh\" sha256=\"" + sha256 +
           "\"/></downloads></downloaddialog></component>";
  }
  // Each run appends its name as one line to the "runs" file in the test folder, so a component
  // that runs twice leaves two lines.
  std::string Script(const std::string &name) const {
    return "echo " + name + " >> '" + (folder_ / "runs").string() + "'\n";
  }

  AP *ap_ = nullptr;
  std::filesystem::path root_;
};

TEST_F(Download, TheInstallerIsFetchedRunAndItsFolderDeleted) {
  // The peer takes a path's first segment as its mode ("pkg": plain files)
  // and serves the rest from its root.
  component_test::WriteScript(root_ / "runtime.sh", Script("fetched"));
  Peer peer(folder_.string(), root_.string(), false);
  ASSERT_GT(peer.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  WriteConfiguration(kTexts, WebComponent("Runtime", base + "/pkg/runtime.sh") +
                                 WebComponent("Fonts", base + "/pkg/missing.sh"));
  // The boxes are answered in the order they appear: OK to the 404 message for Fonts, Yes to the
  // question that follows it, then the main dialog is closed.
  RunDialog("102 press 1000; box ok; box yes; 102 press 2");
  EXPECT_EQ(Runs(), std::vector<std::string>{"fetched"});
  // The 404 is shown, then the question; nothing of the missing file stays.
  EXPECT_TRUE(LoggedStartingWith("box \"Setup Download Test\" \""));
  EXPECT_TRUE(Logged(Box("Installing Fonts failed. Continue?", "0x4", "Yes (script)")));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "quarlex_temp" / "web.sh"));
  // The peer keeps each request's head. The rfind(..., 0) == 0 checks are prefix tests, and they
  // show that exactly one GET went out per component, in component order.
  const std::vector<std::string> heads = peer.Heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].rfind("GET /pkg/runtime.sh ", 0), 0u) << heads[0];
  EXPECT_EQ(heads[1].rfind("GET /pkg/missing.sh ", 0), 0u) << heads[1];
}

// component_dir starts with a slash but is looked up under the current folder, which is why the
// test moves into folder_ and moves back after the dialog.
TEST_F(Download, ALocalCopyUnderTheCurrentFolderReplacesTheInstaller) {
  component_test::WriteScript(folder_ / "local" / "web.sh", Script("local"));
  FakeMsiexec(0);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  // Nothing listens on port 1: a download would fail with a question.
  const std::string url = "http://127.0.0.1:1/web.sh";
  WriteConfiguration(kTexts, WebComponent("Web", url, "component_dir=\"/local/web.sh\"") +
                                 WebComponent("Absent", url, "component_dir=\"/local/none.sh\"") +
                                 "<component type=\"msi\" package=\"/nonexistent.msi\" description=\"Pkg\" "
                                 "component_dir=\"/local/web.sh\"/>");
  // "box ok" dismisses Absent's failed download and "box no" answers its question, which stops the
  // run before the msi component.
  RunDialog("102 press 1000; box ok; box no; 102 press 2");
  std::filesystem::current_path(previous);
  EXPECT_EQ(Runs(), std::vector<std::string>{"local"});  // run as the bare local path
  // The absent local copy falls back to its download, which fails.
  EXPECT_TRUE(Logged(Box("Installing Absent failed. Continue?", "0x4", "No (script)")));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "msiexec.args"));  // No: the package is left alone
}

// The fake msiexec stores the package it is given. Equal contents show that the local copy, not
// the nonexistent package, was handed over.
TEST_F(Download, ALocalPackageIsHandedToTheInstaller) {
  component_test::WriteScript(folder_ / "local" / "pkg.msi", "package bytes");
  FakeMsiexec(0);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  WriteConfiguration(kTexts, "<component type=\"msi\" package=\"/nonexistent.msi\" description=\"Pkg\" "
                             "component_dir=\"/local/pkg.msi\"/>");
  RunDialog("102 press 1000; box ok; 102 press 2");
  std::filesystem::current_path(previous);
  EXPECT_EQ(component_test::ReadText(folder_ / "msiexec.package"),
            component_test::ReadText(folder_ / "local" / "pkg.msi"));
}

TEST_F(Download, ADigestThatMatchesRunsTheInstallerOneThatDoesNotIsRefusedAndDeleted) {
  component_test::WriteScript(root_ / "runtime.sh", Script("fetched"));
  component_test::WriteScript(root_ / "tampered.sh", Script("tampered"));
  // The digest of runtime.sh's own bytes; its length is checked so a tool failure cannot pass as a
  // digest.
  const std::string good = realserver::Sha256((root_ / "runtime.sh").string());
  ASSERT_EQ(good.size(), 64u);
  std::string upper = good;  // the attribute's digits may be in either case
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Peer peer(folder_.string(), root_.string(), false);
  ASSERT_GT(peer.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  // Runtime carries its own digest in upper case, which must still match. Tampered carries
  // runtime.sh's digest, so its file is refused. Down points at port 1, where nothing listens.
  WriteConfiguration(kTexts, WebComponent("Runtime", base + "/pkg/runtime.sh", "", upper) +
                                 WebComponent("Tampered", base + "/pkg/tampered.sh", "", good) +
                                 WebComponent("Down", "http://127.0.0.1:1/web.sh"));
  // The boxes come in this order: OK to Tampered's digest message, Yes to go on, OK to Down's
  // failed download, then No.
  RunDialog("102 press 1000; box ok; box yes; box ok; box no; 102 press 2");
  EXPECT_EQ(Runs(), std::vector<std::string>{"fetched"});
  EXPECT_TRUE(LoggedStartingWith("box \"test_setup\" \"The file downloaded from " + base +
                                 "/pkg/tampered.sh does not have the SHA-256 digest"));
  EXPECT_TRUE(Logged(Box("Installing Tampered failed. Continue?", "0x4", "Yes (script)")));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "quarlex_temp" / "web.sh"));  // deleted, not run
  // A server that is not there fails that component like any failed download.
  EXPECT_TRUE(Logged(Box("Installing Down failed. Continue?", "0x4", "No (script)")));
}

// The same against a real web server: the component is fetched from apache2
// on the loopback, checked against its digest and run.
TEST_F(Download, AComponentFromARealWebServerIsFetchedCheckedAndRun) {
  // Missing names the server programs that are absent; an empty result means both are there.
  const std::string missing = realserver::Missing({realserver::kApache, realserver::kHtpasswd});
  if (!missing.empty()) GTEST_SKIP() << "needs a real web server: " << missing;
  realserver::ServerRoot servers(folder_.string());
  ASSERT_TRUE(servers.ok());
  const std::string docs = servers.Path("docs/");
  component_test::WriteScript(std::filesystem::path(docs) / "runtime.sh", Script("from apache"));
  // Set to 0644 so the server can read the file it serves.
  chmod((docs + "/runtime.sh").c_str(), 0644);
  const std::string digest = realserver::Sha256(docs + "/runtime.sh");
  ASSERT_EQ(digest.size(), 64u);
  realserver::Apache apache(servers.Path("apache/"), docs);
  ASSERT_TRUE(apache.running()) << apache.error();
  WriteConfiguration(kTexts, WebComponent("Runtime", apache.Url("files/runtime.sh"), "", digest));
  // Only the install and close presses are queued, because a matching download raises no box.
  RunDialog("102 press 1000; 102 press 2");
  EXPECT_EQ(Runs(), std::vector<std::string>{"from apache"}) << component_test::ReadText(log_);
}

TEST_F(Download, ReferenceConfigurationsThroughTheDownloadDialog) {
  const std::string real = "<configurations><configuration lcid=\"\" type=\"install\" dialog_caption=\"Fetched\">"
                           "<components/></configuration></configurations>";
  // The file is stored as UTF-16 bytes, and the digest is taken over those bytes, as the
  // configfile check compares them.
  setup_test::WriteBytes(root_ / "real.xml", setup_test::Utf16Bytes(setup::Utf8ToUtf16(real)));
  const std::string digest = realserver::Sha256((root_ / "real.xml").string());
  const std::string other(64, '0');
  Peer peer(folder_.string(), root_.string(), false);
  ASSERT_GT(peer.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  const std::string saved = (folder_ / "got").string();
  // The real download dialog replaces the one the fixture installs, so dialog 132 is actually
  // shown and logged.
  CurrentSetupServices().runDownloadDialog = DefaultSetupServices().runDownloadDialog;
  const struct {
    const char *name, *url;
    std::string entryDigest, fileDigest;
    const char *script;
    bool read, kept;
    const char *logged;
  } cases[] = {
      {"fetched and read", "/pkg/real.xml", digest, digest, "132 wait 20000", true, true, "end dialog 132 1"},
      {"no digests", "/pkg/real.xml", "", "", "132 wait 20000", true, true, "end dialog 132 1"},
      {"not found", "/pkg/absent.xml", "", "", "132 wait 20000; box ok", false, false, "end dialog 132 2"},
      {"server down", "", "", "", "132 wait 20000; box ok", false, false, "end dialog 132 2"},
      {"download digest differs", "/pkg/real.xml", other, "", "132 wait 20000; box ok", false, false,
       "end dialog 132 2"},
      {"configuration digest differs", "/pkg/real.xml", "", other, "132 wait 20000; box ok", false, false,
       "end dialog 132 1"},
      // The peer sends a header, then nothing: only the user's Cancel ends it.
      {"cancelled while waiting", "/hang/real.xml", "", "", "132 wait 500; 132 press 1010", false, false,
       "end dialog 132 2"},
      // Nothing scripted: the headless front end cancels the idle dialog.
      {"left to itself", "/hang/real.xml", "", "", "", false, false, "cancel dialog 132 (no scripted action)"},
  };
  // Each case starts from an empty log and no saved folder, so "kept" and the logged lines belong
  // to that case alone. In "configuration digest differs" the download itself succeeds (end 1),
  // yet the file is neither read nor kept.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(saved);
    std::filesystem::remove(log_);
    port::ui::SetHeadlessLog(log_.string());
    // An empty case URL stands for a server that is not there: port 1 on the loopback.
    const std::string url = *c.url ? base + c.url : "http://127.0.0.1:1/real.xml";
    const std::string reference =  // the folder "got" is made by the download
        "<configurations><configuration lcid=\"\" type=\"reference\"><downloaddialog dialog_caption=\"Getting\">"
        "<downloads><download sourceurl=\"" + url + "\" destinationpath=\"" + saved +
        "\" destinationfilename=\"c.xml\" sha256=\"" + c.entryDigest + "\"/></downloads></downloaddialog>"
        "<configfile filename=\"" + saved + "/c.xml\" sha256=\"" + c.fileDigest +
        "\"/></configuration></configurations>";
    setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(setup::Utf8ToUtf16(reference)));
    port::ui::SetHeadlessScript(c.script);
    InstallConfiguration configuration;
    bool read = false;
    // Any exception from the parse counts as the configuration not being read.
    try {
      ParseConfigurationFile(setup_test::U16(folder_ / "configuration.xml"), configuration);
      read = true;
    } catch (...) {
    }
    EXPECT_EQ(read, c.read);
    if (c.read) {
      EXPECT_EQ(configuration.dialogCaption, u"Fetched");
    }
    EXPECT_EQ(std::filesystem::exists(saved + "/c.xml"), c.kept);
    EXPECT_TRUE(Logged("text dialog 132 \"Getting\""));
    EXPECT_TRUE(Logged(c.logged));
  }
  // A value of 4 hex digits, where SHA-256 needs 64, is refused with a thrown std::u16string.
  EXPECT_THROW(ReadDigestAttribute(u"12ab"), std::u16string);
}

// A reference configuration fetched at start-up becomes the main dialog's own: its caption and its
// component list.
TEST_F(Download, TheMainDialogShowsTheConfigurationThatItsReferenceFetched) {
  // The component entries take their status suffix from kTexts' status_notinstalled, which gives
  // the entry "Missing - missing" checked below.
  const std::string real = "<configurations><configuration lcid=\"\" type=\"install\" dialog_caption=\"Fetched\" " +
                           std::string(kTexts) + "><components>" + Component("Missing", "true", "missing") +
                           "</components></configuration></configurations>";
  setup_test::WriteBytes(root_ / "real.xml", setup_test::Utf16Bytes(setup::Utf8ToUtf16(real)));
  Peer peer(folder_.string(), root_.string(), false);
  ASSERT_GT(peer.port(), 0);
  const std::string saved = (folder_ / "got").string();
  const std::string reference =
      "<configurations><configuration lcid=\"\" type=\"reference\"><downloaddialog><downloads><download "
      "sourceurl=\"http://127.0.0.1:" + std::to_string(peer.port()) + "/pkg/real.xml\" destinationpath=\"" +
      saved + "\" destinationfilename=\"c.xml\" sha256=\"" + realserver::Sha256((root_ / "real.xml").string()) +
      "\"/></downloads></downloaddialog><configfile filename=\"" + saved +
      "/c.xml\"/></configuration></configurations>";
  setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(setup::Utf8ToUtf16(reference)));
  CurrentSetupServices().runDownloadDialog = DefaultSetupServices().runDownloadDialog;
  // The wait lets download dialog 132 finish before the main dialog 102 is closed.
  RunDialog("132 wait 20000; 102 press 2");
  // The download dialog ends with success before the main dialog shows the fetched caption and its
  // first list entry.
  EXPECT_TRUE(InOrder({"end dialog 132 1", "text dialog 102 \"Fetched\"", "add 102/1001 0 \"Missing - missing\""}));
}

}  // namespace
