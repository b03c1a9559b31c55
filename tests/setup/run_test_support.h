// Helpers of the tests of the main dialog, the install run and the run of
// the installer database: a private folder with its own temp and package
// folders, configurations and installers (small shell scripts) written by
// the test, a fake Windows Installer, a restart hook that only counts, and
// the headless back end's log of windows, texts and message boxes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "binary_resources.h"
#include "component_test_support.h"
#include "port/port_process.h"
#include "port/ui/ui_headless.h"
#include "program.h"
#include "setup_test_support.h"

namespace run_test {

// The caption of every box: this program's file name.
constexpr char kBoxCaption[] = "test_setup";

inline std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// The log's lines, without the "ui: " prefix.
inline std::vector<std::string> LogLines(const std::filesystem::path &log) {
  std::vector<std::string> lines;
  const std::string text = component_test::ReadText(log);
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (line.rfind("ui: ", 0) == 0) line.erase(0, 4);
    lines.push_back(line);
  }
  return lines;
}

class RunTest : public setup_test::SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    temp_ = folder_ / "temp";
    std::filesystem::create_directories(temp_);
    const std::u16string temp = setup_test::U16(temp_) + u"/";
    CurrentSetupServices().tempFolder = [temp] { return temp; };
    packages_ = folder_ / "packages";
    environment_.Set("VEVUZID", packages_.c_str());
    environment_.Set("TMP", nullptr);
    environment_.Set("TEMP", nullptr);
    environment_.Set("QUARLEX_MSIEXEC", (folder_ / "msiexec").c_str());
    log_ = folder_ / "ui.log";
    port::ui::SetHeadlessLog(log_.string());
    port::ui::SetHeadlessScript("");
    port::SetRestartHook([this] {
      ++restarts_;
      return true;
    });
    ProgramBinaryResources().clear();
    SetProgramArguments(u"");
  }
  void TearDown() override {
    port::SetRestartHook([] { return false; });
    port::ui::SetHeadlessScript("");
    port::ui::SetHeadlessLog("");
    ProgramBinaryResources().clear();
    SetProgramArguments(u"");
    SetupTest::TearDown();
  }

  // configuration.xml beside the program: one install configuration with the
  // given attributes and components.
  void WriteConfiguration(const std::string &attributes, const std::string &components) {
    const std::string xml = "<configurations><configuration lcid=\"\" type=\"install\" " + attributes +
                            "><components>" + components + "</components></configuration></configurations>";
    setup_test::WriteBytes(folder_ / "configuration.xml", setup_test::Utf16Bytes(setup::Utf8ToUtf16(xml)));
  }
  // An installer: a shell script that appends its name to the file "runs",
  // then runs the body.  Returns the component's command line.
  std::string Installer(const std::string &name, const std::string &body) {
    const auto script = folder_ / "installers" / (name + ".sh");
    component_test::WriteScript(script, "echo " + name + " >> '" + (folder_ / "runs").string() + "'\n" + body);
    return "sh &quot;" + script.string() + "&quot;";
  }
  // A component of type "cmd"; with a marker, its installed check is the
  // marker file.
  std::string Component(const std::string &description, const std::string &command, const std::string &marker,
                        const std::string &more = "") {
    std::string xml = "<component type=\"cmd\" command=\"" + command + "\" description=\"" + description + "\" " +
                      more + ">";
    if (!marker.empty())
      xml += "<installedcheck type=\"check_file\" filename=\"" + Marker(marker) +
             "\" fileversion=\"\" comparison=\"version\"/>";
    return xml + "</component>";
  }
  std::string Marker(const std::string &name) const { return (folder_ / (name + ".installed")).string(); }
  std::string MakeMarker(const std::string &name) const { return "touch '" + Marker(name) + "'\n"; }
  std::vector<std::string> Runs() const {
    std::vector<std::string> runs;
    std::istringstream in(component_test::ReadText(folder_ / "runs"));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }

  // The fake Windows Installer (QUARLEX_MSIEXEC): writes its arguments one a
  // line to "msiexec.args", copies the package to "msiexec.package" and
  // ends with the exit status.
  void FakeMsiexec(int exitStatus) {
    component_test::WriteScript(folder_ / "msiexec",
                                "printf '%s\\n' \"$@\" > '" + (folder_ / "msiexec.args").string() + "'\n" +
                                    "cp \"$2\" '" + (folder_ / "msiexec.package").string() + "'\n" +
                                    "exit " + std::to_string(exitStatus) + "\n");
  }
  std::vector<std::string> MsiexecArguments() const {
    std::vector<std::string> lines;
    std::istringstream in(component_test::ReadText(folder_ / "msiexec.args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool MsiexecRan() const { return std::filesystem::exists(folder_ / "msiexec.args"); }
  // Files left in the package folder.
  size_t PackagesLeft() const {
    if (!std::filesystem::exists(packages_)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(packages_),
                                             std::filesystem::directory_iterator()));
  }

  std::vector<std::string> Log() const { return LogLines(log_); }
  bool Logged(const std::string &line) const {
    const auto lines = Log();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool LoggedStartingWith(const std::string &prefix) const {
    for (const std::string &line : Log())
      if (line.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // True when the lines appear in the log in this order (others between).
  bool InOrder(const std::vector<std::string> &expected) const {
    const auto lines = Log();
    auto at = lines.begin();
    for (const std::string &line : expected) {
      at = std::find(at, lines.end(), line);
      if (at == lines.end()) {
        ADD_FAILURE() << "missing or out of order: " << line << "\nlog:\n" << component_test::ReadText(log_);
        return false;
      }
      ++at;
    }
    return true;
  }
  static std::string Box(const std::string &text, const char *style, const char *answer) {
    return std::string("box ") + Quoted(kBoxCaption) + " " + Quoted(text) + " style " + style + " -> " + answer;
  }

  std::filesystem::path temp_, packages_, log_;
  component_test::Environment environment_;
  int restarts_ = 0;
};

}  // namespace run_test
