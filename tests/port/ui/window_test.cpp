// Windows and controls: state, sorted lists, progress, geometry, activation,
// the main window and dialog units.
#include <gtest/gtest.h>

#include <thread>

#include "port/ui/ui_datactl.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_headless.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;
using uitest::Desc;

// Each test built on this fixture writes the headless back end's log to ui.log in the test temp
// folder; TearDown replaces that setting once the test ends, so no later test writes into the
// file.
class WindowTest : public testing::Test {
protected:
  void SetUp() override { SetHeadlessLog(uitest::TempFolder() + "/ui.log"); }
  void TearDown() override { SetHeadlessLog(""); }
};

TEST(DialogUnits, OneRuleForPlacesAndSizes) {
  // Pixels is left, top, right, bottom, and each of x, y, cx and cy is converted and rounded on
  // its own before adding. For example, x 7 gives 11 and cx 75 gives 112.5, rounded to 113, so
  // right is 11 + 113 = 124 rather than (7 + 75) * 6 / 4 = 123.
  struct Case {
    int16_t x, y, cx, cy, points;
    Rect pixels;
  } cases[] = {
      {0, 0, 305, 145, 8, {0, 0, 458, 236}},   // 305 * 6 / 4 = 457.5, 145 * 13 / 8 = 235.6
      {7, 7, 75, 130, 8, {11, 11, 124, 222}},  // 10.5 and 11.4 round to 11
      {88, 121, 50, 16, 8, {132, 197, 207, 223}},
      {4, 8, 4, 8, 16, {12, 26, 24, 52}},  // base units 12 by 26 at 16 points
  };
  // The case's x value is streamed after the check so that a failure names the row it came from.
  for (const Case &c : cases)
    EXPECT_EQ(c.pixels, DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, ReferenceBaseUnits(c.points))) << c.x;
}

TEST_F(WindowTest, ListsKeepSortedOrderAndSelection) {
  std::vector<WindowDesc> controls(2);
  controls[0].kind = Kind::ListBox;
  controls[0].id = 1;
  controls[1].kind = Kind::ComboBox;
  controls[1].id = 2;
  controls[1].flags = kFlagSorted;
  // The list box has no flags and keeps items in the order they were added; the combo box carries
  // kFlagSorted.
  Hwnd window = CreateWindow(Desc(), {}, controls);
  Hwnd list = DialogItem(window, 1), combo = DialogItem(window, 2);
  // The same four strings go into both controls. The sorted result puts beta before both spellings
  // of compliant and Standard last, and keeps compliant before Compliant in the order they were
  // added.
  for (const char16_t *item : {u"Standard", u"compliant", u"Compliant", u"beta"}) {
    AddItem(list, item);
    AddItem(combo, item);
  }
  std::vector<std::u16string> plain, sorted;
  // The combo box's count bounds both reads; this works only because both controls received the
  // same four items.
  for (int32_t i = 0; i < ItemCount(combo); ++i) {
    plain.push_back(ItemText(list, i));
    sorted.push_back(ItemText(combo, i));
  }
  EXPECT_EQ((std::vector<std::u16string>{u"Standard", u"compliant", u"Compliant", u"beta"}), plain);
  EXPECT_EQ((std::vector<std::u16string>{u"beta", u"compliant", u"Compliant", u"Standard"}), sorted);
  EXPECT_TRUE(SetSelection(combo, 1));
  // AddItem returns the new item's index. Alpha sorts first, so the expected index is 0, checked
  // here as 0 + 1.
  EXPECT_EQ(1, AddItem(combo, u"alpha") + 1);  // inserted before the selection
  // The selection was on compliant at index 1; inserting alpha ahead of it moves the selection to
  // index 2.
  EXPECT_EQ(2, GetSelection(combo));           // which moves with its item
  // There are five items, at indexes 0 to 4, so index 5 is refused. Index -1, on the next line, is
  // accepted.
  EXPECT_FALSE(SetSelection(combo, 5));
  EXPECT_TRUE(SetSelection(combo, -1));
  EXPECT_EQ(u"", ItemText(combo, 9));
  EXPECT_TRUE(ResetItems(list));
  EXPECT_EQ(0, ItemCount(list));
  // A window that is not a list control rejects AddItem with -1.
  EXPECT_EQ(-1, AddItem(window, u"not a list"));
  DestroyWindow(window);
}

// A person's move of a splitter's bar stays within the splitter, is kept as
// its panes' width and is told to the window that holds it.
TEST_F(WindowTest, ASplitterBarMovedByAPersonStaysWithinTheSplitter) {
  std::vector<WindowDesc> controls(3);
  controls[0].kind = Kind::Tree;
  controls[0].id = 1;
  controls[1].kind = Kind::Grid;
  controls[1].id = 2;
  controls[2].kind = Kind::Splitter;
  controls[2].id = 3;
  // The splitter is 300 pixels wide, from 10 to 310, and this bounds the pane width that moves may
  // keep.
  controls[2].rect = Rect{10, 10, 310, 110};
  Hwnd window = CreateWindow(Desc(), {}, controls);
  Hwnd splitter = DialogItem(window, 3);
  // A move fails on a splitter that has no panes yet, and on a window that is not a splitter.
  EXPECT_FALSE(MoveSplitter(splitter, 50));  // no panes yet
  EXPECT_FALSE(MoveSplitter(DialogItem(window, 1), 50));
  ASSERT_TRUE(SetSplitterPanes(splitter, DialogItem(window, 1), DialogItem(window, 2), 100));
  struct Case {
    int32_t moved, kept;
  } cases[] = {{150, 150}, {-5, 0}, {900, 300}, {300, 300}};
  for (const Case &c : cases) {
    ASSERT_TRUE(MoveSplitter(splitter, c.moved)) << c.moved;
    Hwnd left = 0, right = 0;
    int32_t width = -1;
    ASSERT_TRUE(GetSplitterPanes(splitter, &left, &right, &width));
    EXPECT_EQ(width, c.kept) << c.moved;
    EXPECT_EQ(left, DialogItem(window, 1));
    Message message;
    // Each move posts exactly one kMsgSplitterMoved to the holding window. Its wParam is the
    // splitter's id 3 and its lParam is the kept width. Peeking here removes that message before
    // the next case runs.
    ASSERT_TRUE(PeekMessage(&message)) << c.moved;
    EXPECT_EQ(message.window, window);
    EXPECT_EQ(message.message, kMsgSplitterMoved);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(message.lParam, c.kept);
  }
  DestroyWindow(window);
}

TEST_F(WindowTest, ProgressStaysInItsRange) {
  std::vector<WindowDesc> controls(1);
  controls[0].kind = Kind::Progress;
  controls[0].id = 5;
  Hwnd window = CreateWindow(Desc(), {}, controls);
  Hwnd bar = DialogItem(window, 5);
  EXPECT_TRUE(SetProgressRange(bar, 0, 1000));
  struct Case {
    int32_t set, got;
  } cases[] = {{500, 500}, {1000, 1000}, {1001, 1000}, {-3, 0}};
  for (const Case &c : cases) {
    SetProgressPos(bar, c.set);
    EXPECT_EQ(c.got, GetProgressPos(bar)) << c.set;
  }
  SetProgressPos(bar, 900);
  // Narrowing the range to 0 to 100 pulls the existing position of 900 down to 100.
  SetProgressRange(bar, 0, 100);
  EXPECT_EQ(100, GetProgressPos(bar));
  // A range whose minimum is above its maximum is refused. So is a progress call on a window that
  // is not a progress bar.
  EXPECT_FALSE(SetProgressRange(bar, 10, 5));
  EXPECT_FALSE(SetProgressPos(window, 1));
  DestroyWindow(window);
}

TEST_F(WindowTest, CentringKeepsTheSizeAndTruncatesTowardZero) {
  Hwnd window = CreateWindow(Desc(), {});
  MoveWindow(window, Rect{5, 5, 105, 55});
  // The 100 by 50 window centred in a 301 by 151 area gives offsets (301 - 100) / 2 = 100.5 and
  // (151 - 50) / 2 = 50.5, which truncate to 100 and 50.
  CenterWindow(window, Rect{0, 0, 301, 151});
  EXPECT_EQ((Rect{100, 50, 200, 100}), GetWindowRect(window));
  MoveWindow(window, Rect{0, 0, 400, 10});
  CenterWindow(window, Rect{300, 0, 601, 10});
  // Here the offset is 300 + (301 - 400) / 2 = 300 - 49.5. Truncation toward zero makes -49.5 into
  // -49, which gives 251.
  EXPECT_EQ((Rect{251, 0, 651, 10}), GetWindowRect(window));  // 250.5 becomes 251
  DestroyWindow(window);
}

TEST_F(WindowTest, KeepingInsideMovesAsLittleAsNeededAndKeepsTheTopLeftOfWhatIsTooLarge) {
  const Rect area{10, 20, 1010, 720};
  EXPECT_EQ((Rect{100, 100, 300, 200}), KeepInside(Rect{100, 100, 300, 200}, area));
  // The rectangle is shifted by 60 horizontally and 60 vertically, just enough to reach the area's
  // top-left corner, and it keeps its 200 by 100 size.
  EXPECT_EQ((Rect{10, 20, 210, 120}), KeepInside(Rect{-50, -40, 150, 60}, area));
  EXPECT_EQ((Rect{810, 620, 1010, 720}), KeepInside(Rect{900, 700, 1100, 800}, area));
  // At 1200 by 900 the rectangle is larger than the 1000 by 700 area in both directions. Its
  // top-left is therefore set to the area's, 10 and 20, and its size is kept.
  EXPECT_EQ((Rect{10, 20, 1210, 920}), KeepInside(Rect{-100, 500, 1100, 1400}, area));
}

// An owner flush with each corner of the screen, and a dialog, and a window
// centred like the progress window, both larger than the owner: each stays
// inside the screen.
TEST_F(WindowTest, DialogsAndCentredWindowsOfAnOwnerInAScreenCornerStayOnTheScreen) {
  const Rect screen = WorkArea(ScreenRect());
  ASSERT_EQ(ScreenRect(), screen);  // the headless back end has no panels
  for (int corner = 0; corner < 4; ++corner) {
    // Bit 0 of the corner number picks the right edge and bit 1 the bottom edge, so the 160 by 90
    // owner sits flush against each of the four corners in turn.
    const int32_t left = corner % 2 ? screen.right - 160 : screen.left;
    const int32_t top = corner / 2 ? screen.bottom - 90 : screen.top;
    Hwnd owner = CreateWindow(Desc(Kind::Window, u"owner"), {});
    MoveWindow(owner, Rect{left, top, left + 160, top + 90});
    ShowWindow(owner, Show::Show);
    uitest::TestDialog dialog;
    Rect placed;
    dialog.onInit = [&](uitest::TestDialog &d) {
      placed = GetWindowRect(d.Window());
      d.EndDialog(kIdOk);
    };
    EXPECT_EQ(kIdOk, dialog.RunModal(owner));
    EXPECT_GT(placed.Width(), 160) << corner;
    // A rectangle that KeepInside leaves unchanged already lies inside the screen.
    EXPECT_EQ(placed, KeepInside(placed, screen)) << corner << ": " << placed.left << "," << placed.top;
    Hwnd centred = CreateWindow(Desc(Kind::Dialog, u"centred"), {});
    MoveWindow(centred, Rect{0, 0, 400, 300});
    CenterWindow(centred, GetWindowRect(owner));
    Rect r = GetWindowRect(centred);
    // The 400 by 300 window, centred on a small owner in a corner, ends up flush with that same
    // corner of the screen.
    EXPECT_EQ((Rect{corner % 2 ? screen.right - 400 : screen.left, corner / 2 ? screen.bottom - 300 : screen.top,
                    corner % 2 ? screen.right : screen.left + 400, corner / 2 ? screen.bottom : screen.top + 300}),
              r) << corner;
    DestroyWindow(centred);
    DestroyWindow(owner);
  }
}

TEST_F(WindowTest, ShowingActivatesAndOwnedPopupsAreFound) {
  Hwnd main = CreateWindow(Desc(Kind::Window, u"main"), {});
  SetMainWindow(main);
  EXPECT_EQ(main, MainWindow());
  // Creating and registering the main window does not activate it; only showing it does.
  EXPECT_EQ(0u, ActiveWindow());
  ShowWindow(main, Show::Show);
  EXPECT_EQ(main, ActiveWindow());
  EXPECT_EQ(main, LastActivePopup(main));

  Hwnd quiet = CreateWindow(Desc(Kind::Window, u"quiet", main), {});
  // NoActivate makes the owned window visible but leaves the active window and the owner's last
  // active popup unchanged.
  ShowWindow(quiet, Show::NoActivate);
  EXPECT_TRUE(IsWindowVisible(quiet));
  EXPECT_EQ(main, ActiveWindow());
  EXPECT_EQ(main, LastActivePopup(main));

  Hwnd popup = CreateWindow(Desc(Kind::Window, u"popup", main), {});
  ShowWindow(popup, Show::Show);
  EXPECT_EQ(popup, ActiveWindow());
  EXPECT_EQ(popup, LastActivePopup(main));
  // This starts at 1 so that a 0 can only come from the other thread's own read.
  Hwnd seenFromOtherThread = 1;
  std::thread([&] { seenFromOtherThread = ActiveWindow(); }).join();
  EXPECT_EQ(0u, seenFromOtherThread);  // activation is per thread

  // Hiding the active popup hands activation back to its owner, and the owner becomes its own last
  // active popup again.
  ShowWindow(popup, Show::Hide);
  EXPECT_EQ(main, ActiveWindow());  // handed back to the owner
  EXPECT_EQ(main, LastActivePopup(main));
  ShowWindow(popup, Show::Show);
  DestroyWindow(main);  // takes its owned windows along
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_FALSE(IsWindow(quiet));
  EXPECT_EQ(0u, MainWindow());
  EXPECT_EQ(0u, ActiveWindow());
}

TEST_F(WindowTest, StateChangesAndOwnership) {
  Hwnd window = CreateWindow(Desc(Kind::Window, u"caption", 0, kFlagTopmost | kFlagDisabled), {});
  WindowState state;
  ASSERT_TRUE(GetWindowState(window, &state));
  EXPECT_TRUE(state.topmost);
  EXPECT_FALSE(state.enabled);
  EXPECT_FALSE(state.visible);
  EnableWindow(window, true);
  SetTopmost(window, false);
  SetWindowText(window, u"other");
  ASSERT_TRUE(GetWindowState(window, &state));
  EXPECT_TRUE(state.enabled);
  EXPECT_FALSE(state.topmost);
  EXPECT_EQ(u"other", GetWindowText(window));
  // The thread that created the window is the only one whose DestroyWindow succeeds. The second
  // thread's call returns false, yet its SetWindowText still takes effect.
  bool destroyedElsewhere = true;
  std::thread([&] {
    destroyedElsewhere = DestroyWindow(window);
    SetWindowText(window, u"from another thread");  // state may change from any thread
  }).join();
  EXPECT_FALSE(destroyedElsewhere);
  EXPECT_EQ(u"from another thread", GetWindowText(window));
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_FALSE(IsWindow(window));
  // Once the window is destroyed, any state change on it fails.
  EXPECT_FALSE(SetWindowText(window, u"gone"));
}

TEST_F(WindowTest, ModalDialogDisablesItsOwnerAndCentresOnIt) {
  Hwnd owner = CreateWindow(Desc(Kind::Window, u"owner"), {});
  MoveWindow(owner, Rect{100, 100, 700, 500});
  ShowWindow(owner, Show::Show);
  uitest::TestDialog dialog;
  bool ownerEnabledDuring = true;
  Hwnd popupDuring = 0;
  Rect placed;
  dialog.onInit = [&](uitest::TestDialog &d) {
    placed = GetWindowRect(d.Window());
    // The 1 ms timer lets onTimer check the owner while the modal loop is running, and it ends the
    // dialog from there.
    SetTimer(d.Window(), 1, 1);
  };
  dialog.onTimer = [&](uitest::TestDialog &d, uintptr_t) {
    KillTimer(d.Window(), 1);
    ownerEnabledDuring = IsWindowEnabled(owner);
    popupDuring = LastActivePopup(owner);
    d.EndDialog(kIdCancel);
  };
  SetHeadlessScript("900 wait 100");
  EXPECT_EQ(kIdCancel, dialog.RunModal(owner));
  EXPECT_FALSE(ownerEnabledDuring);
  // While the dialog runs, the owner is disabled and its last active popup is some other window.
  // Both return to normal once RunModal returns.
  EXPECT_NE(owner, popupDuring);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(owner, LastActivePopup(owner));
  // The expected size is 200 by 150 dialog units at 8 points, centred on the 600 by 400 owner at
  // 100,100, with integer division.
  Rect size = DialogUnitsToPixels(0, 0, 200, 150, ReferenceBaseUnits(8));
  EXPECT_EQ(100 + (600 - size.Width()) / 2, placed.left);
  EXPECT_EQ(100 + (400 - size.Height()) / 2, placed.top);
  DestroyWindow(owner);
}

}  // namespace

namespace {

TEST_F(WindowTest, PicturesOnlyOnBitmapsAndIcons) {
  std::vector<WindowDesc> controls(2);
  controls[0].kind = Kind::Bitmap;
  controls[0].id = 1004;
  controls[1].kind = Kind::Static;
  controls[1].id = 1003;
  Hwnd window = CreateWindow(Desc(), {}, controls);
  // The image is 2 by 1 pixels, using 4 bytes per pixel, which is eight bytes in all.
  auto picture = std::make_shared<Image>();
  picture->width = 2;
  picture->height = 1;
  picture->bgra = {0, 0, 255, 255, 255, 0, 0, 255};
  EXPECT_TRUE(SetImage(DialogItem(window, 1004), picture));
  // Only the Bitmap control takes a picture; the Static control refuses it.
  EXPECT_FALSE(SetImage(DialogItem(window, 1003), picture));
  WindowState state;
  ASSERT_TRUE(GetWindowState(DialogItem(window, 1004), &state));
  // The window state holds the same shared image that was passed in, not a copy.
  EXPECT_EQ(picture, state.image);
  // Setting a null image on a Bitmap control succeeds.
  EXPECT_TRUE(SetImage(DialogItem(window, 1004), nullptr));
  DestroyWindow(window);
}

}  // namespace
