// The file-form prompt: the record it fills, its initial folder, the
// ";"-separated answer of a multiple selection, the help button, and the
// dialog itself driven as a person would.
#include <gtest/gtest.h>

#include <filesystem>

#include "gs/gs.h"
#include "gui_test_support.h"
#include "port/ui/ui_text.h"
#include "zovutil.h"

namespace {

using guitest::GuiTest;
using port::ui::FromUtf8;
using port::ui::ToUtf8;

// What the dialog would have been given and what it answers.
struct Seen {
  // Copies of what the dialog was given, taken while the record is still alive. The filter keeps
  // its inner zeros and its final pair of zeros.
  std::u16string filter, file, defExt, initialDir, title;
  uint32_t flags = 0, structSize = 0;
  GUIWND owner = 0;
} g_seen;
// A multiple selection comes as the folder, a zero, each name followed by a zero, and one more
// zero. A single answer is the full name followed by two zeros.
std::u16string g_answer;  // zeros inside allowed
// These are copied into the record only when g_status is 0, which stands for success. Any other
// value returns without touching the file buffer, as the cancel test relies on.
uint32_t g_filterIndex = 1;
int16_t g_status = 0;
// When set, the fake calls the record's hook with the help notification before it answers.
bool g_pressHelp = false;

// Stands in for the open/save dialog through SetOpenSaveRunner_GUI: it records the record's
// fields, may press help, and then answers as the dialog would.
int16_t FakeDialog(OPENFILENAME_GUI *record, int16_t) {
  // The filter is a list of zero-terminated strings ended by an empty one. The scan stops at the
  // first pair of zeros, and end + 2 copies both of them, so "*.*\0\0" is kept whole.
  const char16_t *end = record->filter;
  while (end[0] || end[1]) ++end;
  g_seen.filter.assign(record->filter, end + 2);
  g_seen.file = record->file;
  // A null defExt or initialDir is stored as empty, so the tests compare these fields with u"".
  g_seen.defExt = record->defExt ? record->defExt : u"";
  g_seen.initialDir = record->initialDir ? record->initialDir : u"";
  g_seen.title = record->title;
  g_seen.flags = record->flags;
  g_seen.structSize = record->structSize;
  g_seen.owner = record->owner;
  if (g_pressHelp) {
    OFNOTIFY_GUI notify{kCdnHelp_GUI, record};
    // The hook must return 1 for the help notification.
    EXPECT_EQ(record->hook(0, kMsgNotify_GUI, 0, reinterpret_cast<intptr_t>(&notify)), 1);
  }
  if (g_status == 0) {
    // At most maxFile units are copied. A longer answer has its last two copied units set to zero,
    // so the buffer still ends in the double zero. With size 8, "/data/a-" is copied and becomes
    // "/data/" followed by two zeros.
    size_t n = std::min<size_t>(g_answer.size(), record->maxFile);  // as the dialog bounds it
    std::copy_n(g_answer.begin(), n, record->file);
    if (n < g_answer.size()) record->file[n - 1] = record->file[n - 2] = 0;
    record->filterIndex = g_filterIndex;
  }
  return g_status;
}

// HelpFile answers only the help-file key, with a fixed path; every other key reports no setting.
std::vector<std::string> g_opened;
void Viewer(const std::u16string &reference) { g_opened.push_back(ToUtf8(reference)); }
bool HelpFile(const char *key, char *value, int32_t size) {
  if (std::string(key) != "Help Settings/Help File") return false;
  std::snprintf(value, static_cast<size_t>(size), "%s", "/opt/q/quarlex.chm");
  return true;
}

class FilePrompt : public GuiTest {
protected:
  // SetUp resets every global the fake uses, so no test sees another test's answer, status or
  // opened references. TearDown removes the three hooks.
  void SetUp() override {
    GuiTest::SetUp();
    SetOpenSaveRunner_GUI(FakeDialog);
    SetHelpViewer_GUI(Viewer);
    SetSettingReader_GUI(HelpFile);
    g_seen = Seen();
    g_answer = u"/data/a.grd";
    // The zeros are appended one by one, because assigning a u"" literal would stop at its first
    // zero.
    g_answer += u'\0';
    g_answer += u'\0';
    g_filterIndex = 1;
    g_status = 0;
    g_pressHelp = false;
    g_opened.clear();
  }
  void TearDown() override {
    SetSettingReader_GUI(nullptr);
    SetHelpViewer_GUI(nullptr);
    SetOpenSaveRunner_GUI(nullptr);
    GuiTest::TearDown();
  }
  // Prompt fixes the title as "Choose" and the owner as 0x10001, and the first test reads both
  // back from the record.
  int16_t Prompt(const std::string &forms, const char *initial, char *result, int32_t size, int16_t multiple,
                 int16_t *chosen = nullptr, std::string topic = "") {
    return sGeneralFileFormExt_GUI(ap_, "Choose", forms.c_str(), initial, result, size, 0, topic, chosen, multiple,
                                   0x10001);
  }
};

// The 0x01 form byte gives only "All Files" and no default extension, while 0x2b puts XML first
// with the extension "xml". Each filter needs an explicit length because of its inner zeros: 15
// characters of caption, a zero, "*.*", a zero and a final zero make 21.
TEST_F(FilePrompt, TheFormListMakesTheFilterAndTheDefaultExtension) {
  struct Case {
    std::string forms;
    int16_t multiple;
    std::u16string filter, defExt;
    uint32_t flags;
  } cases[] = {
      {"\x01", 0, std::u16string(u"All Files (*.*)\0*.*\0\0", 21), u"", 0x0089403C},
      {"\x2b\x01", 1, std::u16string(u"XML Files (*.xml)\0*.xml\0All Files (*.*)\0*.*\0\0", 45), u"xml", 0x0089423C},
  };
  for (const Case &c : cases) {
    char result[256] = "";
    EXPECT_EQ(Prompt(c.forms, "", result, sizeof result, c.multiple), 0);
    EXPECT_EQ(g_seen.filter, c.filter);
    EXPECT_EQ(g_seen.defExt, c.defExt);
    EXPECT_EQ(g_seen.flags, c.flags);
    EXPECT_EQ(g_seen.structSize, 88u);
    EXPECT_EQ(g_seen.owner, 0x10001u);
    EXPECT_EQ(g_seen.title, u"Choose");
  }
}

// A full name is returned as it is. A folder-and-names list becomes the folder, a backslash and
// the names joined by ";". chosen becomes the filter index less one, so 1 gives 0 and 2 gives 1.
TEST_F(FilePrompt, AnswersBecomeTheResult) {
  using namespace std::string_literals;
  struct Case {
    std::u16string answer;
    int16_t multiple;
    int32_t size;
    uint32_t filterIndex;
    const char *result;
    int16_t chosen;
  } cases[] = {
      {u"/data/a.grd\0\0"s, 0, 256, 1, "/data/a.grd", 0},
      {u"/data/a.grd\0\0"s, 1, 256, 2, "/data/a.grd", 1},
      {u"/data\0a.grd\0b.grd\0\0"s, 1, 256, 1, "/data\\a.grd;b.grd", 0},
      {u"/data\0a.grd\0b.grd\0c.grd\0\0"s, 1, 256, 1, "/data\\a.grd;b.grd;c.grd", 0},
      // Cut at the buffer of 8, which keeps its two final zeros.
      {u"/data/a-long-name.grd\0\0"s, 0, 8, 1, "/data/", 0},
  };
  for (const Case &c : cases) {
    g_answer = c.answer;
    g_filterIndex = c.filterIndex;
    // The buffer is filled with 'x', so each match also proves that the result ends with a zero
    // inside size.
    std::vector<char> result(static_cast<size_t>(c.size), 'x');
    // -9 shows that chosen is written whenever the prompt succeeds.
    int16_t chosen = -9;
    EXPECT_EQ(Prompt("\x02\x03", "", result.data(), c.size, c.multiple, &chosen), 0);
    EXPECT_STREQ(result.data(), c.result);
    EXPECT_EQ(chosen, c.chosen) << c.result;
  }
}

TEST_F(FilePrompt, CancelLeavesTheResultAlone) {
  g_status = 1;
  char result[16] = "keep";
  EXPECT_EQ(Prompt("\x01", "", result, sizeof result, 0), 1);
  EXPECT_STREQ(result, "keep");
}

TEST_F(FilePrompt, TheInitialFolder) {
  std::filesystem::create_directories(Path("maps"));
  char work[1040];
  ASSERT_EQ(sGetWorkDir_SYS(work, sizeof work), 0);
  char result[256];
  // A folder named by the initial text opens with an empty name.
  EXPECT_EQ(Prompt("\x01", Path("maps").c_str(), result, sizeof result, 0), 0);
  EXPECT_EQ(ToUtf8(g_seen.initialDir), Path("maps"));
  EXPECT_EQ(g_seen.file, u"");
  // Any other text is the name, in the work folder; ";" separates names
  // of a multiple selection.
  EXPECT_EQ(Prompt("\x01", "a.grd;b.grd", result, sizeof result, 1), 0);
  EXPECT_EQ(ToUtf8(g_seen.initialDir), work);
  // With a multiple selection, each ";" reaches the dialog as a space; without one, the text
  // passes unchanged.
  EXPECT_EQ(g_seen.file, u"a.grd b.grd");
  EXPECT_EQ(Prompt("\x01", "a.grd;b.grd", result, sizeof result, 0), 0);
  EXPECT_EQ(g_seen.file, u"a.grd;b.grd");
  // Compiled scripts open in the installation's "gx" folder.
  SetVar("QUARLEX", root_.c_str());
  EXPECT_EQ(Prompt("\x05", Path("maps").c_str(), result, sizeof result, 0), 0);
  char expected[1040];
  std::snprintf(expected, sizeof expected, "%s", root_.c_str());
  filecat_GS(expected, "gx", sizeof expected);
  EXPECT_EQ(ToUtf8(g_seen.initialDir), expected);
  EXPECT_EQ(ToUtf8(g_seen.file), Path("maps"));
}

// With no topic of its own, the prompt's help shows the browse-dialog page inside the configured
// help file; a given topic replaces that page.
TEST_F(FilePrompt, TheHelpButtonShowsTheTopicOrTheBrowseTopic) {
  g_pressHelp = true;
  char result[256];
  Prompt("\x01", "", result, sizeof result, 0);
  Prompt("\x01", "", result, sizeof result, 0, nullptr, "zovhelp/own.htm");
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0], "/opt/q/quarlex.chm::/zovhelp/tuvon_dravik_maps_help_topics/context_help/browse_dialog.htm");
  EXPECT_EQ(g_opened[1], "/opt/q/quarlex.chm::/zovhelp/own.htm");
  // Other messages and notifications are not the hook's.
  OFNOTIFY_GUI other{-602, nullptr};
  EXPECT_EQ(HelpFileHook(0, kMsgNotify_GUI, 0, reinterpret_cast<intptr_t>(&other)), 0);
  EXPECT_EQ(HelpFileHook(0, 0x111, 0, 0), 0);
  EXPECT_EQ(g_opened.size(), 2u);
}

// Death tests run without an application object: its watcher threads could
// be parked by the fatal report while they hold what the report needs.  The
// object is never reached: the arguments are checked first.
using FilePromptArguments = PlatformTest;

// Each call breaks one argument: an empty form list, a size of 0, a 2 after the size, and an owner
// of 0. The application pointer points at an int and is never dereferenced.
TEST_F(FilePromptArguments, MissingArgumentsAreFatal) {
  char result[8];
  int anything = 0;
  AP *ap = reinterpret_cast<AP *>(&anything);
  EXPECT_EXIT(sGeneralFileFormExt_GUI(ap, "t", "", "", result, 8, 0, "", nullptr, 0, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGeneralFileFormExt_GUI(ap, "t", "\x01", "", result, 0, 0, "", nullptr, 0, 1),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGeneralFileFormExt_GUI(ap, "t", "\x01", "", result, 8, 2, "", nullptr, 0, 1),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sGeneralFileFormExt_GUI(ap, "t", "\x01", "", result, 8, 0, "", nullptr, 0, 0),
              testing::ExitedWithCode(1), "");
}

// The real dialog, answered through the back end as a person would.
TEST_F(GuiTest, TheFileDialogGivesSeveralNamesAsOneList) {
  guitest::MainWindowScope main;
  std::filesystem::create_directories(Path("data"));
  {
    // Two names are set, one quoted because it holds a space; the second filter entry is selected,
    // and chosen then reads 1.
    guitest::Answerer answers({"1536 set 1152 \"a b.grd\" c", "1536 select 1136 1", "1536 press 1"});
    char result[1040] = "";
    int16_t chosen = -1;
    EXPECT_EQ(sGeneralFileFormExt_GUI(ap_, "Open grids", "\x02\x01", Path("data").c_str(), result, sizeof result, 0,
                                      "", &chosen, 1, main.Window()),
              0);
    EXPECT_EQ(std::string(result), Path("data") + "\\a b.grd;c.grd");
    EXPECT_EQ(chosen, 1);
  }
  {
    // A bare name under the 0x2b form comes back with ".xml" and a forward slash.
    guitest::Answerer answers({"1536 set 1152 one", "1536 press 1"});
    char result[1040] = "";
    EXPECT_EQ(sGeneralFileForm_GUI(ap_, "Open", "\x2b", Path("data").c_str(), result, sizeof result, 0, "", nullptr,
                                   main.Window()),
              0);
    EXPECT_EQ(std::string(result), Path("data") + "/one.xml");
  }
  {
    // This press cancels: the prompt returns 1 and leaves the result untouched.
    guitest::Answerer answers({"1536 press 2"});
    char result[16] = "keep";
    EXPECT_EQ(sGeneralFileForm_GUI(ap_, "Open", "\x01", "", result, sizeof result, 1, "", nullptr, main.Window()), 1);
    EXPECT_STREQ(result, "keep");
  }
}

}  // namespace
