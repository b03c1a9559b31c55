// The Qt back end's library: loaded from the program's folder only when Qt
// is chosen, refused in every unsafe or wrong form, and a program whose
// library is missing or broken goes on without a display.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_qtmodule.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace port::ui;

std::string Maps() { return uitest::ReadFile("/proc/self/maps"); }

std::string ModuleFileName() { return fs::path(QtModulePath()).filename().string(); }

// Longer than any executable file's header.
const std::string kNoLibrary(200, 'x');

// A copy of a file with the given permission bits.
void CopyAs(const fs::path &from, const fs::path &to, fs::perms perms) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, perms);
}

void ExpectChildPasses(const uitest::ChildResult &child) {
  EXPECT_EQ(0, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(QtModule, ItsPathIsTheProgramsFolder) {
  const fs::path path = QtModulePath();
  EXPECT_EQ(fs::path(port::ModulePath()).parent_path(), path.parent_path());
  EXPECT_TRUE(fs::is_regular_file(path)) << path << ": the build puts the library beside the program";
}

TEST(QtModule, RefusesEveryFileItMustNotRun) {
  const fs::path real = QtModulePath();
  Dl_info zlib{};
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&zlibVersion), &zlib));  // another real library
  constexpr auto kPrivate = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
  struct Case {
    const char *what;
    std::function<void(const fs::path &file)> make;  // in a fresh folder
    const char *reason;                             // the end of the refusal's text
  } cases[] = {
      {"missing", [](const fs::path &) {}, "No such file or directory"},
      {"a link to the real library", [&](const fs::path &file) { fs::create_symlink(real, file); },
       "a symbolic link"},
      {"a folder", [](const fs::path &file) { fs::create_directory(file); }, "not a regular file"},
      {"writable by others", [&](const fs::path &file) { CopyAs(real, file, kPrivate | fs::perms::others_write); },
       "writable by others"},
      {"writable by the group", [&](const fs::path &file) { CopyAs(real, file, kPrivate | fs::perms::group_write); },
       "writable by others"},
      {"in a folder writable by others",
       [&](const fs::path &file) {
         CopyAs(real, file, kPrivate);
         fs::permissions(file.parent_path(), fs::perms::others_write, fs::perm_options::add);
       },
       "its folder is writable by others"},
      {"no library", [&](const fs::path &file) { std::ofstream(file) << kNoLibrary; }, "header"},
      {"a library without the entry", [&](const fs::path &file) { CopyAs(zlib.dli_fname, file, kPrivate); },
       "not the Qt back end's library"},
  };
  for (const Case &c : cases) {
    const fs::path file = fs::path(uitest::TempFolder()) / "libzovuiqt.so";
    c.make(file);
    std::string why;
    EXPECT_EQ(nullptr, OpenQtModule(file, &why)) << c.what;
    EXPECT_EQ(0u, why.rfind(file.string() + ": ", 0)) << c.what << ": " << why;
    EXPECT_TRUE(why.ends_with(c.reason)) << c.what << ": " << why;
  }
  // Owned by another user: only root can give a file away.
  const fs::path given = fs::path(uitest::TempFolder()) / "libzovuiqt.so";
  CopyAs(real, given, kPrivate);
  if (::chown(given.c_str(), 65534, 65534) == 0) {
    std::string why;
    EXPECT_EQ(nullptr, OpenQtModule(given, &why));
    EXPECT_TRUE(why.ends_with("owned by another user")) << why;
  }
  // Never a bare name, which the loader would search for.
  std::string why;
  EXPECT_EQ(nullptr, OpenQtModule(real.filename(), &why));
  EXPECT_TRUE(why.ends_with("not a full file name")) << why;
  // Nothing refused was run, and none of it brought the toolkit in.
  EXPECT_EQ(std::string::npos, Maps().find("libQt6")) << Maps();
}

TEST(QtModule, AHeadlessProgramMapsNoToolkit) {
  ExpectChildPasses(
      uitest::RunChild("QtModuleChild.DISABLED_Headless", {"ZOV_UI=headless", "ZOV_UI_SCRIPT=900 press 1"}, 120));
}

TEST(QtModule, AQtProgramLoadsTheLibraryBesideIt) {
  ExpectChildPasses(uitest::RunChild(
      "QtModuleChild.DISABLED_Qt", {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
      300));
}

// The program linked into a folder of its own, beside `library` (none when
// empty), started with Qt chosen: it says why Qt cannot be used and runs
// headless, as it does without a display.
TEST(QtModule, WithoutAUsableLibraryTheProgramGoesOnHeadless) {
  struct Case {
    const char *what;
    std::string library;  // the file's text, empty for none
    const char *reason;
  } cases[] = {
      {"missing", "", ": No such file or directory); the headless one takes its place\n"},
      {"broken", kNoLibrary, "header); the headless one takes its place\n"},
  };
  for (const Case &c : cases) {
    const fs::path folder = uitest::TempFolder();
    const fs::path program = folder / fs::path(port::ModulePath()).filename();
    std::error_code linked;
    fs::create_hard_link(port::ModulePath(), program, linked);
    if (linked) fs::copy_file(port::ModulePath(), program);
    if (!c.library.empty()) std::ofstream(folder / ModuleFileName()) << c.library;
    auto child = uitest::RunChild("QtModuleChild.DISABLED_FellBack",
                                  {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen", "ZOV_UI_SCRIPT=900 press 1"}, 120,
                                  {"/bin/sh", "-c", "shift; exec \"$0\" \"$@\"", program.string()});
    ExpectChildPasses(child);
    const std::string said = program.filename().string() + ": the Qt user interface cannot be used (" +
                             (folder / ModuleFileName()).string();
    EXPECT_NE(std::string::npos, child.output.find(said)) << c.what << "\n" << child.output;
    EXPECT_NE(std::string::npos, child.output.find(c.reason)) << c.what << "\n" << child.output;
  }
}

// ---------------------------------------------------------------- in the child

// Runs the test dialog (its script answers it) and returns the process's
// mappings while it was up.
std::string MapsDuringDialog() {
  std::string maps;
  uitest::TestDialog dialog;
  dialog.onInit = [&](uitest::TestDialog &) { maps = Maps(); };
  EXPECT_EQ(kIdOk, dialog.RunModal());
  return maps;
}

TEST(QtModuleChild, DISABLED_Headless) {
  ASSERT_EQ(BackendKind::Headless, CurrentBackend().Which());
  ASSERT_TRUE(fs::is_regular_file(QtModulePath()));  // there, and left alone
  const std::string maps = MapsDuringDialog();
  EXPECT_EQ(std::string::npos, maps.find("libQt6")) << maps;
  EXPECT_EQ(std::string::npos, maps.find(ModuleFileName())) << maps;
}

TEST(QtModuleChild, DISABLED_Qt) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  const std::string maps = Maps();
  EXPECT_NE(std::string::npos, maps.find(" " + QtModulePath() + "\n")) << maps;
  EXPECT_NE(std::string::npos, maps.find("libQt6Widgets")) << maps;
}

TEST(QtModuleChild, DISABLED_FellBack) {
  ASSERT_EQ(BackendKind::Headless, CurrentBackend().Which());
  const std::string maps = MapsDuringDialog();
  EXPECT_EQ(std::string::npos, maps.find("libQt6")) << maps;
}

}  // namespace
