/*
 * Drives lShellExecute_SYS in a sandbox whose PATH holds a recording opener script, with a
 * recording program beside it, so each launch leaves a record file naming what it got instead of
 * showing anything. SetUp builds the tools, docs and prog folders and points the ZOVTEST_
 * variables at the record files; TearDown puts PATH back and clears those variables. Each test
 * calls the function, then reads the record with Recorded, which waits for it and deletes it so
 * the next call starts with none. The opener's exit status comes from ZOVTEST_OPENER_EXIT, so a
 * case can make it fail.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "isolated_fixture.h"
#include "port/port_registry.h"
#include "sys/sys.h"

namespace {

namespace fs = std::filesystem;

// A recording desktop opener and a recording program stand on PATH and in
// the test's folder; nothing is ever shown.
class ShellTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    fs::create_directories(Path("tools"));
    fs::create_directories(Path("docs/sub"));
    fs::create_directories(Path("prog"));
    // The opener prints each argument on its own line, so a name with spaces stays one line, and
    // exits with ZOVTEST_OPENER_EXIT, or 0 when that is unset or empty.
    WriteScript(Path("tools/xdg-open"),
                "printf '%s\\n' \"$@\" > \"$ZOVTEST_OPENED.part\" && mv \"$ZOVTEST_OPENED.part\" \"$ZOVTEST_OPENED\"\n"
                "exit ${ZOVTEST_OPENER_EXIT:-0}\n");
    // Both recorders write aside and rename, so a reader never sees a
    // record half written.
    WriteScript(Path("prog/run"),
                "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$ZOVTEST_RAN.part\" && "
                "mv \"$ZOVTEST_RAN.part\" \"$ZOVTEST_RAN\"\n");
    WriteFile(Path("docs/doc.txt"), "text");
    WriteFile(Path("docs/-x.txt"), "text");
    // The upper-case extension shows the page rule in HtmlPagesNeedTheBrowserControl catches .HTML
    // as well as .htm.
    WriteFile(Path("docs/page.HTML"), "<p>");
    UseOpener(true);
    SetVar("ZOVTEST_OPENED", Path("opened").c_str());
    SetVar("ZOVTEST_RAN", Path("ran").c_str());
    SetVar("ZOVTEST_OPENER_EXIT", nullptr);
  }
  void TearDown() override {
    SetVar("PATH", savedPath_.c_str());
    for (const char *name : {"ZOVTEST_OPENED", "ZOVTEST_RAN", "ZOVTEST_OPENER_EXIT"}) SetVar(name, nullptr);
    IsolatedTest::TearDown();
  }

  static void WriteScript(const std::string &path, const std::string &body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    // owner_all gives the scripts the execute bit they need to be run directly.
    fs::permissions(path, fs::perms::owner_all);
  }
  // PATH with or without the recording opener.
  void UseOpener(bool present) {
    // The tools folder goes first, so its opener is the one found when present.
    SetVar("PATH", ((present ? Path("tools") + ":" : std::string()) + "/usr/bin:/bin").c_str());
  }
  // The lines a recorder wrote, once the file is there (up to 10 seconds).
  std::vector<std::string> Recorded(const std::string &file) {
    // Waiting matters when the launch does not wait for the opener or program to finish; removing
    // the record afterwards lets the next call's record be told apart from this one.
    for (int i = 0; i < 1000 && !Exists(Path(file)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(Path(file)));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(Path(file));
    return lines;
  }

  std::string savedPath_;
};

TEST_F(ShellTest, DocumentsAndFoldersGoToTheOpener) {
  struct Case {
    const char *verb, *file, *folder;
    // openerExit is what the opener script returns; code is what lShellExecute_SYS must return.
    int32_t openerExit;
    int32_t code;
    std::string opened;  // what the opener got; empty when it did not run
  } cases[] = {
      {"open", "docs/doc.txt", nullptr, 0, 0, "docs/doc.txt"},
      {nullptr, "doc.txt", "docs", 0, 0, "docs/doc.txt"},  // relative to the folder
      {"", "..\\doc.txt", "docs\\sub", 0, 0, "docs/doc.txt"},
      {"OPEN", "-x.txt", "docs", 0, 0, "docs/-x.txt"},  // a full name, never an option
      {"open", "docs", nullptr, 0, 0, "docs"},
      {"explore", "docs/sub", nullptr, 0, 0, "docs/sub"},
      {"explore", "docs/doc.txt", nullptr, 0, 12001, ""},
      {"print", "docs/doc.txt", nullptr, 0, 12001, ""},
      {"open", "docs/missing.txt", nullptr, 0, 12002, ""},
      {"open", "nowhere/missing.txt", nullptr, 0, 12003, ""},
      {"open", "", nullptr, 0, 12002, ""},
      {"open", "docs/doc.txt", nullptr, 3, 12001, "docs/doc.txt"},  // the opener knows no program
      {"open", "docs/doc.txt", nullptr, 2, 12002, "docs/doc.txt"},
  };
  for (const Case &c : cases) {
    // Set for every case, so a failing exit status never carries over to the next case.
    SetVar("ZOVTEST_OPENER_EXIT", std::to_string(c.openerExit).c_str());
    std::string label = std::string(c.verb ? c.verb : "(null)") + " " + c.file;
    // With the fifth argument 1 the call waits, so the opener's exit status can change the result:
    // 3 gives 12001 and 2 gives 12002 although the opener did run.
    EXPECT_EQ(lShellExecute_SYS(c.verb, c.file, "", c.folder, 1, 1), c.code) << label;
    if (c.opened.empty()) {
      // Checked at once, without waiting, because a case where the opener never runs must have
      // been refused before any launch.
      EXPECT_FALSE(Exists(Path("opened"))) << label;
    } else {
      // The opener gets an absolute path: doc.txt in docs and ..\doc.txt in docs\sub both come out
      // as Path("docs/doc.txt"), backslashes taken as separators.
      EXPECT_EQ(Recorded("opened"), std::vector<std::string>{Path(c.opened)}) << label;
    }
    // Clears a record left behind by a failed expectation so it cannot count for the next case.
    fs::remove(Path("opened"));
  }
}

TEST_F(ShellTest, UrlsGoToTheOpenerAsTheyAre) {
  // The whole text, space and query included, is passed on without being resolved against any
  // folder.
  EXPECT_EQ(lShellExecute_SYS("open", "https://example.invalid/a?b=c d", "", "", 1, 1), 0);
  EXPECT_EQ(Recorded("opened"), std::vector<std::string>{"https://example.invalid/a?b=c d"});
  // A URL takes no print verb either.
  EXPECT_EQ(lShellExecute_SYS("print", "mailto:someone@example.invalid", "", "", 1, 1), 12001);
}

TEST_F(ShellTest, WithoutAnOpenerNothingHasAProgram) {
  UseOpener(false);
  // Refused for both fifth-argument values: without an opener on PATH the call fails before
  // launching anything.
  EXPECT_EQ(lShellExecute_SYS("open", "docs/doc.txt", "", "", 1, 1), 12001);
  EXPECT_EQ(lShellExecute_SYS("open", "docs/doc.txt", "", "", 0, 1), 12001);
}

TEST_F(ShellTest, WithoutWaitingTheOpenerRunsOn) {
  // Returns 0 before the opener has necessarily finished, so Recorded has to wait for the record.
  EXPECT_EQ(lShellExecute_SYS("open", Path("docs/doc.txt").c_str(), "", "", 0, 1), 0);
  EXPECT_EQ(Recorded("opened"), std::vector<std::string>{Path("docs/doc.txt")});
}

TEST_F(ShellTest, HtmlPagesNeedTheBrowserControl) {
  const char *key = "Software\\Classes\\CLSID\\{8856F961-340A-11D0-A96B-00C04FD705A2}\\VersionIndependentProgID";
  // Until the registry value names the expected control, pages give 1, even a missing .htm, so
  // this check comes before the file's existence is tested.
  EXPECT_EQ(lShellExecute_SYS("open", "docs/page.HTML", "", "", 1, 1), 1);
  EXPECT_EQ(lShellExecute_SYS("open", "docs/missing.htm", "", "", 1, 1), 1);
  SetRegistryValue(kRegLocalMachine_SYS, key, "", port::kRegSz, "Other.Control");
  EXPECT_EQ(lShellExecute_SYS("open", "docs/page.HTML", "", "", 1, 1), 1);
  // The refused page never reached the opener.
  EXPECT_FALSE(Exists(Path("opened")));
  SetRegistryValue(kRegLocalMachine_SYS, key, "", port::kRegSz, "shell.explorer");
  EXPECT_EQ(lShellExecute_SYS("open", "docs/page.HTML", "", "", 1, 1), 0);
  EXPECT_EQ(Recorded("opened"), std::vector<std::string>{Path("docs/page.HTML")});
  // Once the control matches, a missing page gets the ordinary missing-file code.
  EXPECT_EQ(lShellExecute_SYS("open", "docs/missing.htm", "", "", 1, 1), 12002);
}

TEST_F(ShellTest, ProgramsRunWithTheirParameters) {
  struct Case {
    std::string file;
    const char *parameters, *folder;
    std::vector<std::string> ran;  // work folder, then the arguments
  } cases[] = {
      {"prog/run", "a \"b c\" d\\\"e", "", {root_, "a", "b c", "d\"e"}},
      {"run", "", "prog", {Path("prog")}},
      {Path("prog/run"), "'x y' $HOME;ls", "docs", {Path("docs"), "'x", "y'", "$HOME;ls"}},  // no shell
  };
  // Double quotes group words and a backslash keeps a double quote; an empty folder runs the
  // program in root_; a relative file name is looked up in the given folder, which is also the
  // working folder.
  for (const Case &c : cases) {
    EXPECT_EQ(lShellExecute_SYS("open", c.file.c_str(), c.parameters, c.folder, 1, 1), 0) << c.parameters;
    EXPECT_EQ(Recorded("ran"), c.ran) << c.parameters;
  }
  // Not waiting still runs the program with its parameters.
  EXPECT_EQ(lShellExecute_SYS("open", "prog/run", "later", "", 0, 1), 0);
  EXPECT_EQ(Recorded("ran"), (std::vector<std::string>{root_, "later"}));
  // A program takes no print verb, and the opener is not tried in its place.
  EXPECT_EQ(lShellExecute_SYS("print", "prog/run", "", "", 1, 1), 12001);
  EXPECT_FALSE(Exists(Path("opened")));
  // A document marked executable is still a document.
  fs::permissions(Path("docs/doc.txt"), fs::perms::owner_all);
  // The file goes to the opener and the parameter x is dropped: the record holds only the path.
  EXPECT_EQ(lShellExecute_SYS("open", "docs/doc.txt", "x", "", 1, 1), 0);
  EXPECT_EQ(Recorded("opened"), std::vector<std::string>{Path("docs/doc.txt")});
}

TEST_F(ShellTest, AFileIsRequired) {
  // A null file name is a fatal assertion, not an error code.
  EXPECT_EXIT(lShellExecute_SYS("open", nullptr, "", "", 0, 1), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
