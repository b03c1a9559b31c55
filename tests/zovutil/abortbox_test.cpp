// The abnormal-exit report in the authorization mode: the line that tells
// where the report went is shown in the host's box "Quarlex System" instead
// of going to standard error.  Under Xvfb the box of the Qt front end is
// photographed and the picture kept in ZOV_ARTEFACT_DIR (no pixels are
// compared).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "gui_test_support.h"
#include "ui_test_support.h"
#include "zovutil.h"

namespace {

// The set-up program's start: platform and GUI helpers attached, the
// authorization mode on when asked.  No application object: its watcher
// threads may be parked by the report while they hold the registry, which
// the report then waits for.
void StartLikeTheSetupProgram(bool authorization) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
  sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 1);
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
  if (authorization) SetAuthorizationMode_AP();
}

// Headless, the box is logged on standard error and takes its default
// button; with Qt the answerer closes it (and logs it the same way).
void FailWhileAnswered(bool authorization, const std::string &picture = "") {
  StartLikeTheSetupProgram(authorization);
  std::optional<guitest::Answerer> answers;
  if (guitest::UsingQt()) answers.emplace(std::vector<std::string>{"box ok"}, picture);
  FatalError_SYS(0, "The installer database is damaged.");
}

using AbortBox = PlatformTest;

TEST_F(AbortBox, TheReportsPlaceGoesToTheBoxOnlyInTheAuthorizationMode) {
  // Without the mode the line goes to standard error, after what went wrong.
  EXPECT_EXIT(FailWhileAnswered(false), testing::ExitedWithCode(1),
              "The installer database is damaged.\n\nABNORMAL PROGRAM EXIT! Generated [^\n]*\\.log\n");
  EXPECT_EXIT(FailWhileAnswered(true), testing::ExitedWithCode(1),
              "ui: box \"Quarlex System\" \"\\\\nABNORMAL PROGRAM EXIT! Generated [^\"]*\\.log\\\\n\" style 0x10 -> OK");
}

TEST_F(AbortBox, TheBoxOfTheQtFrontEndUnderXvfb) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string picture = uitest::ArtefactFolder() + "/gui_abort_box_xvfb.png";
  std::remove(picture.c_str());
  const std::string temp = uitest::TempFolder() + "/";
  auto child = uitest::RunChildUnderXvfb("AbortBoxChild.DISABLED_FatalErrorInTheSetupProgram",
                                         {"GTEST_COLOR=no", "TEST_TMPDIR=" + temp, "ZOV_GUI_PICTURE=" + picture}, 300);
  EXPECT_EQ(child.exitCode, 1) << child.output;
  EXPECT_NE(child.output.find("ui: box \"Quarlex System\" \"\\nABNORMAL PROGRAM EXIT! Generated "), std::string::npos)
      << child.output;
  EXPECT_EQ(uitest::ReadFile(picture).substr(0, 4), std::string("\x89PNG")) << picture;
  std::filesystem::remove_all(temp);
}

TEST(AbortBoxChild, DISABLED_FatalErrorInTheSetupProgram) {
  const char *picture = std::getenv("ZOV_GUI_PICTURE");
  ASSERT_TRUE(picture);
  ASSERT_TRUE(guitest::UsingQt());
  FailWhileAnswered(true, picture);
}

}  // namespace
