// The Metadata Tool dialog as a person uses it, headless and on Qt: a
// driver thread gives the input (through Qt's widgets when Qt is the back
// end) while the test's thread runs the dialog, and waits for what each
// input must bring about before the next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bf/bf.h"
#include "browser_fixture.h"
#include "gs/gs_string.h"
#include "meta/meta.h"
#include "packed_dib.h"
#include "port/ui/ui_datactl.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_headless.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "propview.h"
#include "ui_test_support.h"

using namespace port::ui;

namespace {

constexpr int32_t kToolTemplate = 18858;
constexpr int32_t kXmlButton = 18134;
constexpr int32_t kHelpId_CMETA = 17594;

// Waits for a condition that the dialog's thread brings about, for at most
// ten seconds; false when it did not come.
bool WaitFor(const std::function<bool()> &condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class MetadataTool : public BrowserTest {
protected:
  void SetUp() override {
    BrowserTest::SetUp();
    survey_ = Class("Survey", Root());
    name_ = Attribute("Name", survey_, T(kPdString));
    Set(survey_, name_, "North block");
    lines_ = Table("Lines", survey_);
    number_ = Attribute("Number", lines_, T(kPdI4));
    int32_t most = 100;
    ASSERT_EQ(sSetMaxValidation_META(meta_, number_, &most, 4), 0);
    Set(Item("L1", lines_), number_, "7");
    Item("L2", lines_);
    // Headless, the dialog serves input until the driver ends it.
    if (!guitest::UsingQt()) SetHeadlessScript("18858 wait 60000\n18858 wait 60000\n");
    base_ = CreateWindow(uitest::Desc(), WindowProc());
    DestroyWindow(base_);
  }
  void TearDown() override {
    if (driver_.joinable()) driver_.join();
    if (!guitest::UsingQt()) SetHeadlessScript("");
    BrowserTest::TearDown();
  }

  // The n-th (from 1) Metadata Tool dialog made since the test began, once
  // it is shown with its grid published.
  Hwnd Tool(int n = 1) {
    Hwnd found = 0;
    WaitFor([&] {
      int seen = 0;
      for (Hwnd h = base_ + 1; h < base_ + 4000; ++h) {
        WindowState s;
        if (!GetWindowState(h, &s) || s.kind != Kind::Dialog || s.id != kToolTemplate || !s.visible) continue;
        if (++seen == n && GetGridData(DialogItem(h, kGridId_CMETA))) {
          found = h;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  static Hwnd Grid(Hwnd tool) { return DialogItem(tool, kGridId_CMETA); }
  static Hwnd Tree(Hwnd tool) { return DialogItem(tool, kTreeId_CMETA); }
  static std::string Text(Hwnd tool, int32_t row, int32_t column) {
    auto data = GetGridData(Grid(tool));
    if (!data || row >= data->rows || column >= data->columns) return "<none>";
    return ToUtf8(data->At(row, column).text);
  }
  static bool Edit(Hwnd tool, int32_t row, int32_t column, const std::u16string &text) {
    return guitest::UsingQt() ? QtGridEdit(Grid(tool), row, column, text) : EditGridCell(Grid(tool), row, column, text);
  }
  static bool DoubleClick(Hwnd tool, int32_t row, int32_t column) {
    return guitest::UsingQt() ? QtGridDoubleClick(Grid(tool), row, column)
                              : DoubleClickGridCell(Grid(tool), row, column);
  }
  // Selects the tree node of that name and waits for the grid to show it.
  static bool SelectNode(Hwnd tool, const std::u16string &name, const std::string &corner) {
    auto tree = GetTreeData(Tree(tool));
    if (!tree) return false;
    for (size_t i = 0; i < tree->nodes.size(); ++i) {
      if (tree->nodes[i].text != name) continue;
      bool clicked = guitest::UsingQt() ? QtTreeSelect(Tree(tool), static_cast<int32_t>(i))
                                        : ClickTreeNode(Tree(tool), static_cast<int32_t>(i));
      return clicked && WaitFor([&] { return Text(tool, 0, 0) == corner && ToolkitShows(tool); });
    }
    return false;
  }
  // On Qt the grid's widget takes the published table on the toolkit's
  // thread, after it is published: an edit is given only once the widget
  // shows the same headers, as a person would see them before typing.
  static bool ToolkitShows(Hwnd tool) {
    if (!guitest::UsingQt()) return true;
    auto data = GetGridData(Grid(tool));
    if (!data) return false;
    for (int32_t c = 1; c < data->columns; ++c)
      if (QtGridQuery(Grid(tool), 0, c, 0) != data->At(0, c).text) return false;
    for (int32_t r = 1; r < data->rows; ++r)
      if (QtGridQuery(Grid(tool), r, 0, 0) != data->At(r, 0).text) return false;
    return true;
  }
  // The row of the grid whose name column holds name.
  static int32_t RowOf(Hwnd tool, const std::string &name) {
    auto data = GetGridData(Grid(tool));
    for (int32_t r = 1; data && r < data->rows; ++r)
      if (ToUtf8(data->At(r, 0).text) == name) return r;
    return -1;
  }
  // Runs the tool on the store with the driver giving the input.
  int16_t Run(uint16_t editable, uint16_t *cancelled, std::function<void()> drive) {
    guitest::MainWindowScope main;
    driver_ = std::thread([this, drive] {
      drive();
      done_ = true;
      // A failed step leaves its dialogs open: they are closed so that the
      // test ends.
      if (::testing::Test::HasFailure())
        for (Hwnd h = base_ + 1; h < base_ + 4000; ++h) {
          WindowState s;
          if (GetWindowState(h, &s) && s.kind == Kind::Dialog) PostMessage(h, kMsgClose, 0, 0);
        }
    });
    int16_t status = C_META_Tool(meta_, -1, main.Window(), 0, editable, cancelled, 0);
    driver_.join();
    EXPECT_TRUE(done_.load());
    return status;
  }
  std::string Value(int32_t object, int32_t attribute) {
    int32_t data = hFindData_META(meta_, object, attribute);
    if (data == -1) return "<none>";
    char text[256];
    return sProduceString_META(meta_, data, text, sizeof text) == 0 ? text : "<bad>";
  }

  int32_t survey_ = -1, name_ = -1, lines_ = -1, number_ = -1;
  Hwnd base_ = 0;
  std::thread driver_;
  std::atomic<bool> done_{false};
};

TEST_F(MetadataTool, HeadersCarryTitlesTypeIconsAndTips) {
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    // The store's first class with values is the root, shown as a table.
    EXPECT_EQ(Text(tool, 0, 0), "Attribute");
    EXPECT_EQ(Text(tool, 0, 1), "Value");
    EXPECT_EQ(Text(tool, 1, 0), "Name");
    EXPECT_EQ(Text(tool, 1, 1), "North block");
    auto data = GetGridData(Grid(tool));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->At(1, 0).kind, CellKind::IconHeader);
    EXPECT_EQ(data->At(1, 0).tooltip, u"String");
    if (guitest::UsingQt()) {
      EXPECT_EQ(QtGridQuery(Grid(tool), 0, 1, 0), u"Value");
      EXPECT_EQ(QtGridQuery(Grid(tool), 1, 0, 0), u"Name");
      EXPECT_EQ(QtGridQuery(Grid(tool), 1, 0, 1), u"16x16");
      EXPECT_EQ(QtGridQuery(Grid(tool), 1, 0, 3), u"String");
      EXPECT_EQ(QtGridQuery(Grid(tool), 1, 1, 0), u"North block");
    }
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    EXPECT_EQ(Text(tool, 0, 1), "Number");
    EXPECT_EQ(GetGridData(Grid(tool))->At(0, 1).tooltip, u"Int");
    if (guitest::UsingQt()) {
      EXPECT_EQ(QtGridQuery(Grid(tool), 0, 1, 3), u"Int");
    }
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
}

TEST_F(MetadataTool, TypedValuesAreValidatedAndAnEmptyCellGetsItsValue) {
  uint16_t cancelled = 0;
  int32_t l2 = hFindItem_META(meta_, "L2", lines_);
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    int32_t row = RowOf(tool, "L2");
    ASSERT_GT(row, 0);
    EXPECT_EQ(Text(tool, row, 1), "");
    // Above the maximum: refused, nothing stored.
    EXPECT_FALSE(Edit(tool, row, 1, u"500"));
    EXPECT_EQ(Text(tool, row, 1), "");
    EXPECT_TRUE(Edit(tool, row, 1, u"42"));
    // The grid shows what was stored once the owner publishes it again.
    EXPECT_TRUE(WaitFor([&] { return Text(tool, row, 1) == "42"; })) << Text(tool, row, 1);
    EXPECT_EQ(GetGridData(Grid(tool))->At(row, 1).kind, CellKind::Edit);  // a number has no image
    // The name column is not edited.
    EXPECT_FALSE(Edit(tool, row, 0, u"renamed"));
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(Value(l2, number_), "42");
}

TEST_F(MetadataTool, CancelAndCloseKeepTheCallersStore) {
  int32_t l1 = hFindItem_META(meta_, "L1", lines_);
  for (bool close : {false, true}) {
    uint16_t cancelled = 0;
    done_ = false;
    EXPECT_EQ(Run(1, &cancelled, [&] {
      Hwnd tool = Tool();
      ASSERT_NE(tool, 0u);
      ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
      int32_t row = RowOf(tool, "L1");
      ASSERT_TRUE(Edit(tool, row, 1, u"9"));
      EXPECT_TRUE(WaitFor([&] { return Text(tool, row, 1) == "9"; })) << Text(tool, row, 1);
      if (close)
        PostMessage(tool, kMsgClose, 0, 0);
      else
        PressButton(tool, kIdCancel);
    }), 0) << close;
    EXPECT_EQ(cancelled, 1) << close;
    EXPECT_EQ(Value(l1, number_), "7") << close;
    base_ = CreateWindow(uitest::Desc(), WindowProc());
    DestroyWindow(base_);
    if (!guitest::UsingQt()) SetHeadlessScript("18858 wait 60000\n");
  }
}

TEST_F(MetadataTool, AReadOnlyToolDisablesCancelAndTakesNoEdits) {
  uint16_t cancelled = 0;
  int32_t l1 = hFindItem_META(meta_, "L1", lines_);
  EXPECT_EQ(Run(0, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    EXPECT_FALSE(IsWindowEnabled(DialogItem(tool, kIdCancel)));
    EXPECT_TRUE(IsWindowEnabled(DialogItem(tool, kIdOk)));
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    EXPECT_FALSE(Edit(tool, RowOf(tool, "L1"), 1, u"9"));
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(Value(l1, number_), "7");
}

TEST_F(MetadataTool, ADoubleClickOnAStoreValueOpensANestedTool) {
  QUARLEX_SCHEMA core{};
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  int32_t nested = Attribute("Nested", lines_, core.Meta);
  META *inner = hCreat_META(ap_);
  int32_t innerClass = hCreateClass_META(inner, "Inner", inner->tokens[kPdBase]);
  ASSERT_EQ(sSetString_META(inner, innerClass, hCreateAttribute_META(inner, "Depth", innerClass, inner->tokens[kPdI4]),
                            "3"),
            0);
  int32_t l1 = hFindItem_META(meta_, "L1", lines_);
  ASSERT_EQ(sSetObject_META(meta_, l1, nested, inner), 0);
  Destr_META(inner);
  if (!guitest::UsingQt()) SetHeadlessScript("18858 wait 60000\n18858 wait 60000\n");
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    int32_t row = RowOf(tool, "L1");
    auto data = GetGridData(Grid(tool));
    int32_t column = ToUtf8(data->At(0, 1).text) == "Nested" ? 1 : 2;
    EXPECT_EQ(data->At(row, column).kind, CellKind::Icon);
    EXPECT_EQ(data->At(row, column).tooltip, u"metadata");
    if (guitest::UsingQt()) {
      EXPECT_EQ(QtGridQuery(Grid(tool), row, column, 1), u"16x16");
    }
    // An image cell opens no editor.
    EXPECT_FALSE(Edit(tool, row, column, u"text"));
    ASSERT_TRUE(DoubleClick(tool, row, column));
    Hwnd inner = Tool(2);
    ASSERT_NE(inner, 0u);
    EXPECT_EQ(Text(inner, 1, 0), "Depth");
    EXPECT_EQ(Text(inner, 1, 1), "3");
    PressButton(inner, kIdCancel);
    WaitFor([&] { return !IsWindow(inner); });
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
}

TEST_F(MetadataTool, TheBrowserAndTheButtonsKeepTheirOffsetsWhenTheToolIsResized) {
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    for (int32_t grow : {0, 240}) {
      Rect at = GetWindowRect(tool);
      if (grow) MoveWindow(tool, Rect{at.left, at.top, at.right + grow, at.bottom + grow / 2});
      Rect window = GetWindowRect(tool);
      int32_t w = window.Width(), h = window.Height();
      Hwnd splitter = DialogItem(tool, kSplitterId_CMETA);
      ASSERT_TRUE(WaitFor([&] { return GetWindowRect(splitter) == (Rect{5, 5, w - 5, h - 25}); }))
          << grow << " splitter " << GetWindowRect(splitter).right << "x" << GetWindowRect(splitter).bottom << " tool "
          << GetWindowRect(tool).Width() << "x" << GetWindowRect(tool).Height() << " want " << w << "x" << h;
      // The buttons are laid out one after another: wait for the whole row.
      ASSERT_TRUE(WaitFor([&] {
        for (int32_t id : {kIdOk, kXmlButton, kIdCancel, kHelpId_CMETA})
          if (GetWindowRect(DialogItem(tool, id)).bottom != h - 5) return false;
        return true;
      })) << grow;
      int32_t left = 5;
      for (int32_t id : {kIdOk, kXmlButton, kIdCancel, kHelpId_CMETA}) {
        Rect button = GetWindowRect(DialogItem(tool, id));
        EXPECT_EQ(button.left, left) << id;
        EXPECT_EQ(button.top, h - 20) << id;
        EXPECT_EQ(button.bottom, h - 5) << id;
        left = button.right + 5;
      }
    }
    PressButton(tool, kIdOk);
  }), 0);
}

TEST_F(MetadataTool, XmlExportWritesAnXmlFileThatXmllintAccepts) {
  static std::u16string chosen;
  chosen = FromUtf8(Path("export.txt"));
  SetOpenSaveRunner_GUI([](OPENFILENAME_GUI *record, int16_t save) -> int16_t {
    if (!save || record->maxFile <= chosen.size()) return 1;
    std::copy(chosen.begin(), chosen.end(), record->file);
    record->file[chosen.size()] = 0;
    return 0;
  });
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    PressButton(tool, kXmlButton);
    WaitFor([&] { return std::filesystem::exists(Path("export.xml")); });
    PressButton(tool, kIdOk);
  }), 0);
  SetOpenSaveRunner_GUI(nullptr);
  ASSERT_TRUE(std::filesystem::exists(Path("export.xml")));
  EXPECT_FALSE(std::filesystem::exists(Path("export.txt")));
  std::string command = std::string(ZOV_XMLLINT) + " --noout '" + Path("export.xml") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_NE(uitest::ReadFile(Path("export.xml")).find("North block"), std::string::npos);
}

}  // namespace

namespace {

// A look at the real thing: the tool on a sample store under an X server,
// photographed once it is on the screen, kept among the test artefacts.
TEST_F(MetadataTool, TheToolOnASampleStoreUnderXvfb) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string picture = uitest::ArtefactFolder() + "/metadata_tool_xvfb.png";
  std::remove(picture.c_str());
  const std::string temp = uitest::TempFolder() + "/";
  auto child = uitest::RunChildUnderXvfb("MetadataTool.DISABLED_ShownAndPhotographed",
                                         {"GTEST_COLOR=no", "TEST_TMPDIR=" + temp, "ZOV_GUI_PICTURE=" + picture}, 120);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(uitest::ReadFile(picture).substr(0, 4), std::string("\x89PNG")) << picture;
  std::filesystem::remove_all(temp);
}

TEST_F(MetadataTool, DISABLED_ShownAndPhotographed) {
  const char *picture = std::getenv("ZOV_GUI_PICTURE");
  ASSERT_TRUE(picture);
  ASSERT_TRUE(guitest::UsingQt());
  int32_t station = Attribute("Station", lines_, T(kPdString));
  Set(hFindItem_META(meta_, "L1", lines_), station, "Base camp");
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    // On the screen before the picture is taken (the grab draws the
    // widgets as they are then).
    EXPECT_TRUE(WaitFor([&] { return QtIsExposed(tool); }));
    EXPECT_TRUE(QtGrab(tool, picture));
    PressButton(tool, kIdOk);
  }), 0);
}

}  // namespace

namespace {

// Headless, the answer script types into the grid and double-clicks it as
// a person would.
TEST_F(MetadataTool, TheHeadlessScriptEditsTheGrid) {
  if (guitest::UsingQt()) GTEST_SKIP() << "the script is the headless back end's";
  guitest::MainWindowScope main;
  std::string log = uitest::TempFolder() + "/tool.log";
  SetHeadlessLog(log);
  SetHeadlessScript("18858 edit 17548 1 1 South block\n18858 edit 17548 1 0 renamed\n18858 dblclick 17548 1 1\n"
                    "18858 press 1\n");
  uint16_t cancelled = 0;
  EXPECT_EQ(C_META_Tool(meta_, -1, main.Window(), 0, 1, &cancelled, 0), 0);
  SetHeadlessLog("");
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(Value(survey_, name_), "South block");
  std::string text = uitest::ReadFile(log);
  EXPECT_NE(text.find("edit 18858/17548 1 1 \"South block\" stored"), std::string::npos) << text;
  EXPECT_NE(text.find("edit 18858/17548 1 0 \"renamed\" refused"), std::string::npos) << text;
  EXPECT_NE(text.find("dblclick 18858/17548 1 1"), std::string::npos) << text;
  EXPECT_NE(text.find("cell 18858/17548 1 1 \"South block\""), std::string::npos) << text;
  EXPECT_NE(text.find("tree 18858/18681 2 nodes, selected 0 \"Survey\""), std::string::npos) << text;
  std::filesystem::remove_all(std::filesystem::path(log).parent_path());
}

}  // namespace

namespace {

// A large table comes in steps: its first rows at once, the rest while the
// dialog waits for input, and every row in the end.
TEST_F(MetadataTool, ALargeTableIsPublishedInStepsUntilWhole) {
  int32_t wide = Table("Many", survey_);
  int32_t value = Attribute("Value", wide, T(kPdI4));
  constexpr int32_t kItems = 3 * kGridBlockRows + 10;
  for (int32_t i = 0; i < kItems; ++i) Set(Item(("M" + std::to_string(i)).c_str(), wide), value, std::to_string(i).c_str());
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(SelectNode(tool, u"Many", "Item"));
    ASSERT_TRUE(WaitFor([&] {
      auto data = GetGridData(Grid(tool));
      return data && data->rows == kItems + 1 && data->filledRows == data->rows;
    }));
    auto data = GetGridData(Grid(tool));
    std::set<std::string> names;
    for (int32_t r = 1; r < data->rows; ++r) names.insert(ToUtf8(data->At(r, 0).text));
    EXPECT_EQ(names.size(), static_cast<size_t>(kItems));
    EXPECT_EQ(names.count("M0") + names.count("M" + std::to_string(kItems - 1)), 2u);
    PressButton(tool, kIdOk);
  }), 0);
}

}  // namespace

namespace {

// A stand-in for the picture type, whose module the program does not have
// yet: the seven functions a picture class gives the store, its image a
// packed bitmap with a mask.
constexpr uint32_t kPictureTag = 0x43495046;
constexpr size_t kPictureWords = 16;
struct FakePicture {
  uint32_t tag = kPictureTag;
};
std::vector<uint8_t> g_pictureBits, g_pictureMask;

void *PictureFromStream(IBF *file) {
  auto picture = std::make_unique<FakePicture>();
  uint32_t record[kPictureWords];
  if (file->sRead(record, sizeof record) != 0 || record[0] != kPictureTag) return nullptr;
  return picture.release();
}
// Written as a record of its own, as large as a value stored apart from
// its node.
int16_t WritePicture(void *picture, IBF *file) {
  uint32_t record[kPictureWords] = {static_cast<FakePicture *>(picture)->tag};
  return file->sWrite(record, sizeof record);
}
void DestroyPicture(void *picture) { delete static_cast<FakePicture *>(picture); }
int16_t CopyPicture(void *destination, void *source) {
  *static_cast<FakePicture *>(destination) = *static_cast<FakePicture *>(source);
  return 0;
}
void *CreatePicture(AP *) { return new FakePicture; }
int16_t IsPicture(const void *picture) {
  return picture && static_cast<const FakePicture *>(picture)->tag == kPictureTag ? 1 : 0;
}
int16_t PictureImage(void *, void *record) {
  auto *image = static_cast<IMAGE_GUI *>(record);
  image->bitmap = g_pictureBits.data();
  image->mask = g_pictureMask.data();
  if (image->text && image->textSize > 0) strcpy_GS(image->text, "survey photo", image->textSize);
  return 0;
}

const StaticLinkEntry kPictureFunctions[] = {
    {"@hCreatS_PIC@4", SlotEntry_META<kObjCreateS>(&PictureFromStream)}, {"@sSerial_PIC@8", SlotEntry_META<kObjSerial>(&WritePicture)},
    {"@Destr_PIC@4", SlotEntry_META<kObjDestroy>(&DestroyPicture)},      {"@sCopy_PIC@8", SlotEntry_META<kObjCopy>(&CopyPicture)},
    {"@hCreat_PIC@4", SlotEntry_META<kObjCreate>(&CreatePicture)},      {"@fTestHandle_PIC@4", SlotEntry_META<kObjTest>(&IsPicture)},
    {"@sGenImage_PIC@8", SlotEntry_META<kObjImage>(&PictureImage)},    {nullptr, nullptr},
};

// Pixels of a picture, as blue-green-red-alpha.
uint32_t Pixel(const Image &image, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
  uint32_t value;
  std::memcpy(&value, &image.bgra[(static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4], 4);
  return value;
}
constexpr uint32_t kOpaqueRed = 0xFFFF0000;  // alpha, red, green, blue from the top byte

// A 150 x 12 red picture whose mask is white in its 10 left columns only:
// the cell shows at most 128 x 64 of it, red where the mask is white and
// the cell's background elsewhere; it opens no editor.
TEST_F(MetadataTool, APictureCellShowsItsBitmapThroughItsMask) {
  g_pictureBits = PackedDib(150, 12, [](int32_t, int32_t) { return 0xFF0000u; });
  g_pictureMask = PackedDib(150, 12, [](int32_t x, int32_t) { return x < 10 ? 0xFFFFFFu : 0u; });
  ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, kPictureFunctions), 0);
  QUARLEX_SCHEMA core{};
  ASSERT_EQ(sQuarlex_SCHEMA(meta_, &core), 0);
  int32_t photo = Attribute("Photo", lines_, core.PIC);
  FakePicture picture;
  ASSERT_EQ(sSetObject_META(meta_, hFindItem_META(meta_, "L1", lines_), photo, &picture), 0);
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(SelectNode(tool, u"Lines", "Item"));
    int32_t row = RowOf(tool, "L1");
    auto data = GetGridData(Grid(tool));
    int32_t column = -1;
    for (int32_t c = 1; c < data->columns; ++c)
      if (ToUtf8(data->At(0, c).text) == "Photo") column = c;
    ASSERT_GT(column, 0);
    const GridCellData &cell = data->At(row, column);
    EXPECT_EQ(cell.kind, CellKind::Bitmap);
    EXPECT_EQ(cell.tooltip, u"survey photo");
    ASSERT_NE(cell.bitmap, nullptr);
    EXPECT_EQ(cell.bitmap->width, 128);
    EXPECT_EQ(cell.bitmap->height, 12);
    EXPECT_EQ(Pixel(*cell.bitmap, 2, 5), kOpaqueRed);
    EXPECT_EQ(Pixel(*cell.bitmap, 20, 5) >> 24, 0u);  // masked: transparent
    EXPECT_FALSE(Edit(tool, row, column, u"text"));
    if (guitest::UsingQt()) {
      EXPECT_EQ(QtGridQuery(Grid(tool), row, column, 1), u"128x12");
      Image painted;
      ASSERT_TRUE(QtGridCellPicture(Grid(tool), row, column, &painted));
      ASSERT_GE(painted.width, 3 + 20 + 1);
      ASSERT_GE(painted.height, 12);
      int32_t down = (painted.height - 12) / 2;
      // The image 3 pixels in, centred down; the background around it and
      // through its masked part.
      EXPECT_EQ(Pixel(painted, 3, down + 5), kOpaqueRed);
      EXPECT_EQ(Pixel(painted, 3 + 9, down + 5), kOpaqueRed);
      EXPECT_EQ(Pixel(painted, 3 + 2, down), kOpaqueRed);
      EXPECT_EQ(Pixel(painted, 3 + 2, down + 11), kOpaqueRed);
      const uint32_t background = Pixel(painted, 1, down + 5);
      EXPECT_NE(background, kOpaqueRed);
      EXPECT_EQ(Pixel(painted, 3 + 20, down + 5), background);
      EXPECT_EQ(Pixel(painted, 3 + 10, down + 5), background);
      if (down > 0) {
        EXPECT_EQ(Pixel(painted, 3 + 2, down - 1), background);
      }
    }
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
  UnRegisterStaticModule_SYS(nullptr, kPictureFunctions);
}

std::mutex g_helpLock;
std::vector<std::string> g_helpShown;
void RecordHelp(const std::u16string &reference) {
  std::lock_guard hold(g_helpLock);
  g_helpShown.push_back(ToUtf8(reference));
}
bool ReadHelpFile(const char *key, char *value, int32_t size) {
  if (std::string(key) != "Help Settings/Help File") return false;
  strcpy_GS(value, "/opt/help/quarlex.chm", size);
  return true;
}
size_t HelpShownCount() {
  std::lock_guard hold(g_helpLock);
  return g_helpShown.size();
}
constexpr char kBrowserTopic[] = "/opt/help/quarlex.chm::/zovhelp/idtopics/id_meta_browser_topic.htm";

class MetadataToolHelp : public MetadataTool {
protected:
  void SetUp() override {
    MetadataTool::SetUp();
    SetHelpViewer_GUI(RecordHelp);
    SetSettingReader_GUI(ReadHelpFile);
    std::lock_guard hold(g_helpLock);
    g_helpShown.clear();
  }
  void TearDown() override {
    SetSettingReader_GUI(nullptr);
    SetHelpViewer_GUI(nullptr);
    MetadataTool::TearDown();
  }
};

// F1, pressed where the grid has the keyboard, shows the tool's topic as
// the Help button does; the tool stays open.
TEST_F(MetadataToolHelp, FOneAndTheHelpButtonShowTheBrowsersTopic) {
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    ASSERT_TRUE(guitest::UsingQt() ? QtHelpKey(Grid(tool)) : PressHelp(tool));
    ASSERT_TRUE(WaitFor([] { return HelpShownCount() == 1; }));
    ASSERT_TRUE(PressButton(tool, kHelpId_CMETA));
    ASSERT_TRUE(WaitFor([] { return HelpShownCount() == 2; }));
    EXPECT_TRUE(IsWindowVisible(tool));
    PressButton(tool, kIdOk);
  }), 0);
  EXPECT_EQ(cancelled, 0);
  std::lock_guard hold(g_helpLock);
  EXPECT_EQ(g_helpShown, (std::vector<std::string>{kBrowserTopic, kBrowserTopic}));
}

// Headless, the answer script presses F1 and the log says so.
TEST_F(MetadataToolHelp, TheHeadlessScriptPressesFOne) {
  if (guitest::UsingQt()) GTEST_SKIP() << "the script is the headless back end's";
  guitest::MainWindowScope main;
  std::string log = uitest::TempFolder() + "/help.log";
  SetHeadlessLog(log);
  SetHeadlessScript("18858 help\n18858 press 1\n");
  uint16_t cancelled = 0;
  EXPECT_EQ(C_META_Tool(meta_, -1, main.Window(), 0, 1, &cancelled, 0), 0);
  SetHeadlessLog("");
  EXPECT_EQ(cancelled, 0);
  EXPECT_NE(uitest::ReadFile(log).find("help dialog 18858"), std::string::npos) << uitest::ReadFile(log);
  EXPECT_EQ(HelpShownCount(), 1u);
  std::filesystem::remove_all(std::filesystem::path(log).parent_path());
}

// The grid's columns together fill its pane (the last column takes what is
// left, less one pixel).
int32_t GridWidth(Hwnd tool) {
  auto data = GetGridData(DialogItem(tool, kGridId_CMETA));
  int32_t sum = 0;
  if (data)
    for (int32_t width : data->columnWidths) sum += width;
  return sum;
}
int32_t TreeWidth(Hwnd tool) {
  Hwnd left = 0, right = 0;
  int32_t width = -1;
  GetSplitterPanes(DialogItem(tool, kSplitterId_CMETA), &left, &right, &width);
  return width;
}

// A size the person gives the tool's window becomes the tool's, and the
// browser and the buttons follow it.
TEST_F(MetadataTool, TheToolFollowsASizeThePersonGivesIt) {
  if (!guitest::UsingQt()) GTEST_SKIP() << "a person resizes a window of the toolkit";
  uint16_t cancelled = 0;
  EXPECT_EQ(Run(1, &cancelled, [&] {
    Hwnd tool = Tool();
    ASSERT_NE(tool, 0u);
    Rect before = GetWindowRect(tool);
    const int32_t w = before.Width() + 120, h = before.Height() + 60;
    ASSERT_TRUE(QtResize(tool, w, h));
    Hwnd splitter = DialogItem(tool, kSplitterId_CMETA);
    ASSERT_TRUE(WaitFor([&] { return GetWindowRect(tool).Width() == w && GetWindowRect(tool).Height() == h; }))
        << GetWindowRect(tool).Width() << "x" << GetWindowRect(tool).Height();
    EXPECT_TRUE(WaitFor([&] { return GetWindowRect(splitter) == (Rect{5, 5, w - 5, h - 25}); }));
    PressButton(tool, kIdOk);
  }), 0);
}

// The tree gets a third of the splitter when the tool opens; where the
// person puts the bar, it stays when the tool is resized, and the grid
// follows; the next tool opens at a third again.
TEST_F(MetadataTool, TheSplitterStaysWhereThePersonPutsIt) {
  for (int open = 0; open < 2; ++open) {
    uint16_t cancelled = 0;
    done_ = false;
    EXPECT_EQ(Run(1, &cancelled, [&] {
      Hwnd tool = Tool();
      ASSERT_NE(tool, 0u);
      Hwnd splitter = DialogItem(tool, kSplitterId_CMETA);
      int32_t width = GetWindowRect(splitter).Width();
      ASSERT_GT(width, 300);
      EXPECT_EQ(TreeWidth(tool), width / 3) << open;
      if (open == 1) {
        PressButton(tool, kIdOk);
        return;
      }
      constexpr int32_t kMoved = 150;
      ASSERT_TRUE(guitest::UsingQt() ? QtSplitterDrag(splitter, kMoved) : MoveSplitter(splitter, kMoved));
      ASSERT_TRUE(WaitFor([&] { return TreeWidth(tool) == kMoved && GridWidth(tool) == width - kMoved - 1; }))
          << TreeWidth(tool) << " " << GridWidth(tool);
      Rect at = GetWindowRect(tool);
      MoveWindow(tool, Rect{at.left, at.top, at.right + 200, at.bottom + 100});
      ASSERT_TRUE(WaitFor([&] { return GetWindowRect(splitter).Width() == width + 200; }));
      ASSERT_TRUE(WaitFor([&] { return GridWidth(tool) == width + 200 - kMoved - 1; })) << GridWidth(tool);
      EXPECT_EQ(TreeWidth(tool), kMoved);
      PressButton(tool, kIdOk);
    }), 0) << open;
    base_ = CreateWindow(uitest::Desc(), WindowProc());
    DestroyWindow(base_);
    if (!guitest::UsingQt()) SetHeadlessScript("18858 wait 60000\n");
  }
}

}  // namespace
