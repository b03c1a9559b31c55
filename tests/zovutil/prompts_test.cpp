// The prompts: credentials on the terminal (from a pipe, and from a
// pseudo-terminal without echo) and in their dialog, the open-or-save
// question, and the parent window of the library's dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "gui_test_support.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_queue.h"
#include "ui_test_support.h"
#include "zovutil.h"

namespace {

using guitest::Answerer;
using guitest::GuiTest;
using namespace port::ui;

// Standard input replaced by a pipe that holds `text`, for the test's span.
class StdinFromPipe {
public:
  // saved_ keeps the old descriptor 0 for the destructor. The whole text is written before
  // anything reads it, so it must fit in the pipe's buffer. Closing the write end makes reads end
  // after the text, which is how cases without a final line end reach end of input.
  explicit StdinFromPipe(const std::string &text) {
    saved_ = ::dup(0);
    int ends[2];
    if (::pipe(ends) != 0) return;
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    ::dup2(ends[0], 0);
    ::close(ends[0]);
  }
  // Puts back the saved standard input; if pipe() failed, descriptor 0 was never replaced and this
  // only drops the copy.
  ~StdinFromPipe() {
    ::dup2(saved_, 0);
    ::close(saved_);
  }

private:
  int saved_ = -1;
};

// The first line gives the name and the next the password. "\r\n" and "\n" end a line, and after a
// lone "\r" the rest of the line is dropped ("a\rb" gives "a"). Missing lines give empty strings.
// A 6-byte name buffer keeps 5 characters plus the terminator, and the cut-off rest is not read as
// the password.
TEST_F(GuiTest, ConsoleCredentialsComeFromTwoLinesWithoutTheirLineEnds) {
  struct Case {
    const char *input;
    int32_t userSize, passwordSize;
    const char *user, *password;
  } cases[] = {
      {"alice\r\nsecret\r\n", 1040, 1040, "alice", "secret"},
      {"bob\nhunter2\n", 1040, 1040, "bob", "hunter2"},
      {"a\rb\nx\ry\n", 1040, 1040, "a", "x"},
      {"carol\nlast", 1040, 1040, "carol", "last"},  // no line end at the end of input
      {"only\n", 1040, 1040, "only", ""},
      {"", 1040, 1040, "", ""},
      // A name longer than its buffer is cut; its rest does not become the password.
      {"averylongname\npw\n", 6, 1040, "avery", "pw"},
      {"dave\nlongpassword\n", 1040, 5, "dave", "long"},
  };
  for (const Case &c : cases) {
    StdinFromPipe input(c.input);
    // The buffers are prefilled with 'u' and 'p', so each expected string matches only if the call
    // wrote its own terminator.
    std::vector<char> user(static_cast<size_t>(c.userSize), 'u'), password(static_cast<size_t>(c.passwordSize), 'p');
    EXPECT_EQ(sRequestAuthentication_GUI(ap_, "Server", "www.example.org", "Members", user.data(), c.userSize,
                                         password.data(), c.passwordSize),
              0);
    EXPECT_STREQ(user.data(), c.user) << c.input;
    EXPECT_STREQ(password.data(), c.password) << c.input;
  }
}

// Runs the disabled ConsoleChild test as a child on a pseudo-terminal. The typed name appears in
// its output and the typed password never does, and the child's single test must pass.
TEST_F(GuiTest, ConsoleCredentialsFromATerminalDoNotEchoThePassword) {
  std::string temp = uitest::TempFolder() + "/";
  {
    uitest::TerminalChild child("ConsoleChild.DISABLED_Credentials", {"ZOV_UI=headless", "GTEST_COLOR=no", "TEST_TMPDIR=" + temp});
    ASSERT_TRUE(child.Expect("Please enter Authentication for Realm [corp] Object [proxy.example:8080].")) << child.Output();
    ASSERT_TRUE(child.Expect("User Name:")) << child.Output();
    child.Type("alice\n");
    ASSERT_TRUE(child.Expect("alice")) << child.Output();  // the name is echoed
    ASSERT_TRUE(child.Expect("Password:")) << child.Output();
    child.Type("s3cret-pw\n");
    EXPECT_EQ(child.Wait(60), 0) << child.Output();
    EXPECT_EQ(child.Output().find("s3cret-pw"), std::string::npos) << child.Output();
    EXPECT_NE(child.Output().find("[  PASSED  ] 1 test"), std::string::npos) << child.Output();
  }
  // Removed only after child has gone out of scope at the end of the block.
  std::filesystem::remove_all(temp);
}

using ConsoleChild = GuiTest;

// Disabled so that it runs only as the child of the test above, which types these answers.
TEST_F(ConsoleChild, DISABLED_Credentials) {
  char user[1040], password[1040];
  ASSERT_EQ(sRequestAuthentication_GUI(ap_, "Proxy", "proxy.example:8080", "corp", user, sizeof user, password,
                                       sizeof password),
            0);
  EXPECT_STREQ(user, "alice");
  EXPECT_STREQ(password, "s3cret-pw");
}

// The entries set the user-name field 18718 and the password field 17940 and then press 1; the
// call returns 0 with both copied. Pressing 2 returns 1 and leaves both buffers as given. The
// answer log must not hold the password.
TEST_F(GuiTest, TheCredentialsDialogGivesWhatWasTypedOrNothingOnCancel) {
  guitest::MainWindowScope main;
  {
    Answerer answers({"18855 set 18718 alice", "18855 set 17940 pw-secret", "18855 press 1"});
    char user[1040] = "keep", password[1040] = "keep";
    EXPECT_EQ(sRequestAuthentication_GUI(ap_, "Proxy", "10.0.0.1:3128", "corp", user, sizeof user, password,
                                         sizeof password),
              0);
    EXPECT_STREQ(user, "alice");
    EXPECT_STREQ(password, "pw-secret");
    std::string log = answers.Log();
    if (!guitest::UsingQt()) {
      EXPECT_NE(log.find("text 18855/18709 \"Proxy\""), std::string::npos) << log;
      EXPECT_NE(log.find("text 18855/17914 \"10.0.0.1:3128\""), std::string::npos) << log;
      EXPECT_NE(log.find("text 18855/18084 \"corp\""), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("pw-secret"), std::string::npos) << log;
  }
  {
    Answerer answers({"18855 set 18718 bob", "18855 press 2"});
    char user[16] = "keep", password[16] = "keep";
    EXPECT_EQ(sRequestAuthentication_GUI(ap_, "Server", "www.example.org", "r", user, sizeof user, password,
                                         sizeof password),
              1);
    EXPECT_STREQ(user, "keep");
    EXPECT_STREQ(password, "keep");
  }
}

// The buttons give 0, 1 and 2; closing the window with Escape gives 2, as pressing 2 does.
TEST_F(GuiTest, TheOpenOrSaveQuestionGivesTheChoice) {
  guitest::MainWindowScope main;
  struct Case {
    const char *entry;
    int32_t choice;
  } cases[] = {
      {"18975 press 17924", 0},
      {"18975 press 18127", 1},
      {"18975 press 2", 2},
      {"18975 escape", 2},  // closing the window
  };
  for (const Case &c : cases) {
    Answerer answers({c.entry});
    EXPECT_EQ(sOpenSaveDownloadFile_GUI("setup.msi", main.Window()), c.choice) << c.entry;
    if (!guitest::UsingQt()) {
      EXPECT_NE(answers.Log().find("text 18975/17454 \"setup.msi\""), std::string::npos);
    }
  }
}

// A modal dialog that records the library's parent window while it runs.
class ParentProbe final : public Dialog {
public:
  // Id 777 is the one the Answerer entry "777 wait 2000" in the test below names.
  ParentProbe() : Dialog(DialogTemplate{777, u"Probe", 100, 40, u"MS Shell Dlg", 8, 0, {}}) {}
  GUIWND seen = 0;

protected:
  // The 20 ms timer lets the parent be read only once the dialog is running modally.
  bool OnInitDialog() override {
    SetTimer(Window(), 1, 20);
    return true;
  }
  intptr_t OnMessage(const Message &message) override {
    if (message.message == kMsgTimer) {
      KillTimer(Window(), 1);
      // Read inside the modal loop with a null application pointer.
      seen = pGetDialogParent_GUI(nullptr);
      EndDialog(kIdOk);
    }
    return 0;
  }
};

// With no main window the parent is 0, and with one it is that window. While a modal dialog runs
// over it, the parent read is neither 0 nor the main window.
TEST_F(GuiTest, TheParentIsTheMainWindowOrItsOpenDialog) {
  EXPECT_EQ(pGetDialogParent_GUI(ap_), 0u);  // no main window on this thread
  guitest::MainWindowScope main;
  EXPECT_EQ(pGetDialogParent_GUI(ap_), main.Window());
  Answerer answers({"777 wait 2000"});
  ParentProbe probe;
  probe.RunModal(main.Window());
  EXPECT_NE(probe.seen, 0u);
  EXPECT_NE(probe.seen, main.Window());
}

TEST_F(GuiTest, AnotherThreadHasNoMainWindowUntilItIsGivenOne) {
  guitest::MainWindowScope main;
  // before starts at 1, so a 0 afterwards must have come from the call.
  GUIWND before = 1, given = 0;
  int32_t answer = -1;
  // The thread is attached to the platform before its calls and detached after them. Until it is
  // given the main window, its dialog parent is 0 and the message box returns 0 at once.
  std::thread other([&] {
    AttachPlatformThread();
    before = pGetDialogParent_GUI(ap_);
    answer = iDisplayMessage_GUI(ap_, "Proceed?", "Question", 0x24);  // 0 at once
    SetThreadMainWindow_GUI(main.Window());
    given = pGetThreadMainWindow_GUI();
    DetachPlatformThread();
  });
  other.join();
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(given, main.Window());
}

}  // namespace
