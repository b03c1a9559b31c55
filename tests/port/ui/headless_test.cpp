// The headless back end: log lines, scripted answers and defaults, and the
// test dialog run modally on a logic thread.
#include <gtest/gtest.h>

#include <thread>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_headless.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_pagesetup.h"
#include "port/ui/ui_queue.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;

// Each test needs the headless back end and writes to a log file of its own. TearDown clears the
// script and the log so that nothing reaches the next test.
class HeadlessTest : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(BackendKind::Headless, CurrentBackend().Which());
    log_ = uitest::TempFolder() + "/ui.log";
    SetHeadlessLog(log_);
  }
  void TearDown() override {
    SetHeadlessScript("");
    SetHeadlessLog("");
  }
  // The log's lines, without the "ui: " prefix.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    std::string text = uitest::ReadFile(log_);
    // Only lines ending in a newline are taken, and the four-character "ui: " prefix is cut. For
    // example, "ui: run dialog 900\n" becomes "run dialog 900".
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start + 4, end - start - 4));
    return lines;
  }
  // True when `expected` appear in the log in this order.
  bool InOrder(const std::vector<std::string> &expected) {
    auto lines = Lines();
    auto at = lines.begin();
    for (const std::string &line : expected) {
      at = std::find(at, lines.end(), line);
      if (at == lines.end()) {
        ADD_FAILURE() << "missing or out of order: " << line << "\nlog:\n" << uitest::ReadFile(log_);
        return false;
      }
    }
    return true;
  }
  std::string log_;
};

TEST_F(HeadlessTest, TestDialogRunsModallyOnALogicThreadFromTheScript) {
  // Entries are split at newlines and at ';'. Each dialog entry starts with its template id: 1010
  // is Apply, whose handler raises the box that "box no" answers, and press 1 is OK.
  SetHeadlessScript("900 set 1003 hello world\n900 select 1002 1; 900 press 1010\nbox no\n900 press 1");
  intptr_t result = 0;
  int32_t answer = 0;
  uint32_t logicThread = 0;
  uitest::TestDialog dialog;
  dialog.onApply = [&](uitest::TestDialog &d) {
    SetProgressPos(d.Item(uitest::kBar), 500);
    answer = MessageBox(d.Window(), u"Proceed?", u"", kBoxYesNo | kBoxIconQuestion);
  };
  // RunModal on its own thread shows that Apply's handler runs on the thread that called it.
  std::thread logic([&] {
    logicThread = port::CurrentThreadId();
    result = dialog.RunModal();
  });
  logic.join();
  EXPECT_EQ(kIdOk, result);
  EXPECT_EQ(kIdNo, answer);
  EXPECT_EQ(1, dialog.applyCount);
  EXPECT_EQ(logicThread, dialog.applyThread);
  EXPECT_EQ(u"hello world", dialog.editAtOk);
  EXPECT_EQ(1, dialog.comboAtOk);
  InOrder({"create dialog 900 \"Test dialog\"", "add 900/1001 0 \"First component\"",
           "add 900/1002 0 \"Standard\"", "add 900/1002 0 \"Compliant\"", "select 900/1002 0 \"Compliant\"",
           "show dialog 900", "run dialog 900", "text 900/1003 \"hello world\"", "select 900/1002 1 \"Standard\"",
           "press 900/1010", "progress 900/1004 500",
           "box \"test_ui\" \"Proceed?\" style 0x24 -> No (script)", "press 900/1", "end dialog 900 1",
           "destroy dialog 900"});
}

// With no script, Enter is pressed, which triggers the default button, OK; the log marks that no
// scripted action was found.
TEST_F(HeadlessTest, WithoutAScriptTheDefaultButtonEndsTheDialog) {
  uitest::TestDialog dialog;
  EXPECT_EQ(kIdOk, dialog.RunModal());
  EXPECT_EQ(0, dialog.applyCount);
  InOrder({"run dialog 900", "enter dialog 900 (no scripted action)", "end dialog 900 1"});
}

// With OK disabled, Enter does nothing, so the dialog is cancelled and RunModal returns kIdCancel,
// logged as 2.
TEST_F(HeadlessTest, ADialogThatStaysOpenIsCancelled) {
  uitest::TestDialog dialog;
  dialog.onInit = [](uitest::TestDialog &d) { EnableWindow(d.Item(kIdOk), false); };
  EXPECT_EQ(kIdCancel, dialog.RunModal());
  InOrder({"disable 900/1", "enter dialog 900 (no scripted action)", "cancel dialog 900 (no scripted action)",
           "end dialog 900 2"});
}

// The inner template is renumbered 901, so only entries starting with 901 reach it. The box has no
// "box" entry and takes kBoxDefault2's No.
TEST_F(HeadlessTest, EntriesAreTakenOnlyByTheQuestionTheyName) {
  // The outer dialog opens an inner one (template 901) from Apply; the inner
  // one takes its own entries, the box in between takes its default.
  SetHeadlessScript("900 press 1010\n901 set 1003 inner\n901 escape\n900 enter");
  intptr_t innerResult = 0;
  int32_t boxAnswer = 0;
  uitest::TestDialog outer;
  outer.onApply = [&](uitest::TestDialog &d) {
    boxAnswer = MessageBox(d.Window(), u"Unscripted", u"Caption", kBoxYesNo | kBoxDefault2);
    DialogTemplate inner = uitest::TestTemplate();
    inner.id = 901;
    innerResult = Dialog(inner).RunModal(d.Window());
  };
  EXPECT_EQ(kIdOk, outer.RunModal());
  EXPECT_EQ(kIdNo, boxAnswer);  // the second button is the default
  EXPECT_EQ(kIdCancel, innerResult);
  InOrder({"press 900/1010", "box \"Caption\" \"Unscripted\" style 0x104 -> No (default)", "run dialog 901",
           "text 901/1003 \"inner\"", "escape dialog 901", "end dialog 901 2", "enter dialog 900",
           "end dialog 900 1"});
}

// Each case replaces the script. The log line ends in "(script)" or "(default)". A scripted button
// the box does not have, such as yes on an OK box, falls back to the default.
TEST_F(HeadlessTest, BoxesTakeScriptedButtonsOfTheirOwnOrTheirDefault) {
  struct Case {
    uint32_t style;
    const char *script;
    int32_t result;
    const char *how;
  } cases[] = {
      {kBoxOk, "", kIdOk, "default"},
      {kBoxYesNo | kBoxIconQuestion, "", kIdYes, "default"},
      {kBoxYesNo | kBoxDefault2, "", kIdNo, "default"},
      {kBoxYesNo, "box no", kIdNo, "script"},
      {kBoxOk | kBoxIconError, "box yes", kIdOk, "default: the script's button is not in the box"},
      {kBoxOkCancel, "box cancel", kIdCancel, "script"},
      {kBoxYesNoCancel | kBoxDefault3, "", kIdCancel, "default"},
      {kBoxAbortRetryIgnore | kBoxIconWarning, "box retry", kIdRetry, "script"},
  };
  for (const Case &c : cases) {
    SetHeadlessScript(c.script);
    EXPECT_EQ(c.result, MessageBox(0, u"text", u"caption", c.style)) << c.style;
    EXPECT_NE(std::string::npos, uitest::ReadFile(log_).find(std::string("(") + c.how + ")\n")) << c.style;
  }
}

// The edit carries kFlagPassword: its scripted text is logged as "(hidden)", yet the dialog still
// receives the real value.
TEST_F(HeadlessTest, PasswordsNeverReachTheLog) {
  DialogTemplate t;
  t.id = 18855;
  t.caption = u"Authentication";
  t.cx = 100;
  t.cy = 40;
  t.controls = {uitest::Control(Kind::Edit, 17940, u"", 5, 5, 90, 14, kFlagPassword),
                uitest::Control(Kind::Button, kIdOk, u"OK", 5, 22, 40, 14, kFlagDefault)};
  struct Prompt : Dialog {
    using Dialog::Dialog;
    std::u16string password;
    // Reads the edit while the dialog is still up, before EndDialog closes it.
    void OnOK() override {
      password = GetWindowText(Item(17940));
      EndDialog(kIdOk);
    }
  } prompt(t);
  SetHeadlessScript("18855 set 17940 s3cret-Value");
  EXPECT_EQ(kIdOk, prompt.RunModal());
  EXPECT_EQ(u"s3cret-Value", prompt.password);
  InOrder({"text 18855/17940 (hidden)"});
  EXPECT_EQ(std::string::npos, uitest::ReadFile(log_).find("s3cret"));
}

// PostQuitMessage(-1) in onInit ends the modal run with -1. The quit stays queued for the outer
// loop, where GetMessage returns false with wParam -1.
TEST_F(HeadlessTest, QuitEndsTheModalRunAndReachesTheOuterLoop) {
  uitest::TestDialog dialog;
  dialog.onInit = [](uitest::TestDialog &) { PostQuitMessage(-1); };
  EXPECT_EQ(-1, dialog.RunModal());
  Message message;
  EXPECT_FALSE(GetMessage(&message));
  EXPECT_EQ(static_cast<uintptr_t>(-1), message.wParam);
  InOrder({"end dialog 900 -1"});
}

// Line numbers count from 1 and include comment and blank lines. Those two kinds are skipped
// silently, and the final "box no" still answers the box.
TEST_F(HeadlessTest, ScriptLinesNotUnderstoodAreLoggedAndSkipped) {
  SetHeadlessScript("box maybe\n900 press\n900 frobnicate 3\n# a comment\n\nbox no");
  EXPECT_EQ(kIdNo, MessageBox(0, u"q", u"c", kBoxYesNo));
  InOrder({"script: not understood: line 1: box maybe", "script: not understood: line 2: 900 press",
           "script: not understood: line 3: 900 frobnicate 3"});
}

}  // namespace

namespace {

class HelpDialog final : public port::ui::Dialog {
public:
  using Dialog::Dialog;
  int helps = 0;

protected:
  // Counts each F1. Returning true reports the help as given, so the dialog stays open.
  bool OnHelpInfo() override {
    ++helps;
    return true;
  }
};

// "help" is F1: the dialog is asked for help and stays open.
TEST_F(HeadlessTest, TheScriptsHelpEntryPressesFOne) {
  // "900 help now" has an extra word and is logged as not understood, so only one help reaches the
  // dialog.
  SetHeadlessScript("900 help\n900 help now\n900 press 1");
  HelpDialog dialog(uitest::TestTemplate());
  EXPECT_EQ(kIdOk, dialog.RunModal());
  EXPECT_EQ(1, dialog.helps);
  InOrder({"script: not understood: line 2: 900 help now", "run dialog 900", "help dialog 900", "press 900/1",
           "end dialog 900 1"});
  // A dialog that gives no help ignores F1.
  uitest::TestDialog plain;
  // TestDialog gives no help, so F1 is ignored and the press of button 1 still ends the run with
  // OK.
  SetHeadlessScript("900 help\n900 press 1");
  EXPECT_EQ(kIdOk, plain.RunModal());
}

// The page set-up dialog: printers and papers listed by name, the choice
// shown selected; the script's choices come back on OK, and a run that is
// cancelled (by Cancel, or headless with nobody to answer, or OK without a
// printer, which keeps the dialog open until it is cancelled) leaves the
// choice as it was.
TEST_F(HeadlessTest, PageSetupDialogReturnsTheScriptedChoice) {
  // Sizes are in hundredths of a millimetre: the log shows 21000 by 29700 as "210 x 297 mm".
  const PageSetupPaper a4{"iso_a4_210x297mm", 21000, 29700}, letter{"na_letter_8.5x11in", 21590, 27940};
  const struct {
    const char *script;
    int32_t result;
    const char *printer;
    const PageSetupPaper *paper;
    bool landscape;
  } cases[] = {
      {"", kIdCancel, "zeta", &a4, false},
      {"1546 select 1136 0; 1546 select 1137 1; 1546 select 1138 1; 1546 press 1", kIdOk, "alpha", &letter, true},
      {"1546 select 1138 1; 1546 press 1", kIdOk, "zeta", &a4, true},
      {"1546 select 1136 0; 1546 select 1138 1; 1546 press 2", kIdCancel, "zeta", &a4, false},
      {"1546 select 1136 -1; 1546 press 1", kIdCancel, "zeta", &a4, false},
  };
  // Each case starts from the same fresh choice, and a cancelled run must leave it unchanged.
  // Selecting printer -1 leaves no printer, so OK keeps the dialog open until it is cancelled.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    SetHeadlessScript(c.script);
    PageSetupChoice choice;
    choice.printers = {"zeta", "alpha"};
    choice.papers = {letter, a4};
    choice.printer = "zeta";
    choice.paper = a4;
    EXPECT_EQ(c.result, PageSetupBox(0, &choice));
    EXPECT_EQ(choice.printer, c.printer);
    EXPECT_EQ(choice.paper.name, c.paper->name);
    EXPECT_EQ(choice.paper.width, c.paper->width);
    EXPECT_EQ(choice.paper.length, c.paper->length);
    EXPECT_EQ(choice.landscape, c.landscape);
    EXPECT_EQ(choice.printers.size(), 2u);
  }
  // Printers are listed by name, so alpha is at index 0 and the current zeta is selected at index
  // 1. A4 is paper 0, although choice.papers gives it second.
  EXPECT_TRUE(InOrder({"create dialog 1546 \"Page Setup\"", "add 1546/1136 0 \"alpha\"",
                       "select 1546/1136 1 \"zeta\"", "select 1546/1137 0 \"iso_a4_210x297mm (210 x 297 mm)\"",
                       "select 1546/1138 0 \"Portrait\"", "end dialog 1546 2"}));
}

}  // namespace
