// The console back end, driven through a pseudo-terminal: the test dialog
// runs modally on the child's logic thread, as a text form on the terminal.
#include <gtest/gtest.h>

#include "port/ui/ui_backend.h"
#include "port/ui/ui_msgbox.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;

// The child runs under a pseudo-terminal. Expect waits for text and Type answers, so this walks
// the form: edit item 3, pick combo entry 2, try an invalid 9, press Apply (4), answer its box,
// then Enter for OK.
TEST(ConsoleBackend, TestDialogAsATextFormOnATerminal) {
  // GTEST_COLOR=no keeps colour escapes out of the "[  PASSED  ]" line that is matched at the end.
  uitest::TerminalChild child("ConsoleChild.DISABLED_TestDialog", {"ZOV_UI=console", "GTEST_COLOR=no"});
  // Numbers: 1 the list, 2 the combo box, 3 the edit, 4 Apply, 5 OK, 6 Cancel.
  ASSERT_TRUE(child.Expect("[ Test dialog ]")) << child.Output();
  ASSERT_TRUE(child.Expect("1) Components:")) << child.Output();
  ASSERT_TRUE(child.Expect("2) Style: Compliant")) << child.Output();
  ASSERT_TRUE(child.Expect("5) OK (default)")) << child.Output();
  ASSERT_TRUE(child.Expect("Number, Enter for the default button, x to cancel: ")) << child.Output();
  child.Type("3\n");
  ASSERT_TRUE(child.Expect("New text: ")) << child.Output();
  child.Type("hello\n");
  ASSERT_TRUE(child.Expect("3) Name: hello")) << child.Output();
  child.Type("2\n");
  ASSERT_TRUE(child.Expect("2) Standard")) << child.Output();
  ASSERT_TRUE(child.Expect("Choice: ")) << child.Output();
  child.Type("2\n");
  ASSERT_TRUE(child.Expect("2) Style: Standard")) << child.Output();
  // Only six items are numbered, so 9 is rejected and the form is offered again.
  child.Type("9\n");
  ASSERT_TRUE(child.Expect("Not a choice.")) << child.Output();
  child.Type("4\n");  // Apply asks a question
  ASSERT_TRUE(child.Expect("Proceed?")) << child.Output();
  ASSERT_TRUE(child.Expect("[Y]es / [N]o (Enter: Yes)? ")) << child.Output();
  child.Type("n\n");
  // Apply set the bar to 500, which shows as 50%, with 10 of the 20 cells filled.
  ASSERT_TRUE(child.Expect("[##########----------] 50%")) << child.Output();
  ASSERT_TRUE(child.Expect("x to cancel: ")) << child.Output();
  child.Type("\n");  // Enter: OK
  ASSERT_TRUE(child.Expect("[  PASSED  ] 1 test")) << child.Output();
  EXPECT_EQ(0, child.Wait(60)) << child.Output();
}

TEST(ConsoleChild, DISABLED_TestDialog) {
  ASSERT_EQ(BackendKind::Console, CurrentBackend().Which());
  uitest::TestDialog dialog;
  int32_t answer = 0;
  // Runs on the child's logic thread when Apply is pressed; the terminal's "n" makes the answer
  // kIdNo.
  dialog.onApply = [&](uitest::TestDialog &d) {
    answer = MessageBox(d.Window(), u"Proceed?", u"Question", kBoxYesNo | kBoxIconQuestion);
    SetProgressPos(d.Item(uitest::kBar), 500);
  };
  EXPECT_EQ(kIdOk, dialog.RunModal());
  EXPECT_EQ(kIdNo, answer);
  EXPECT_EQ(u"hello", dialog.editAtOk);
  // Index 1 is "Standard", the entry picked as choice 2 on the terminal.
  EXPECT_EQ(1, dialog.comboAtOk);
  EXPECT_EQ(1, dialog.applyCount);
}

}  // namespace
