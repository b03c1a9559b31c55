// The self-painting progress bar: its messages, what a paint draws, and the
// bar line as the console writes it, read back through a pipe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "textprogressctrl.h"

namespace {

// A client rectangle of the given width and 14 high; the bar width is the width scaled by position
// over the range, truncated: 201 at 50 of 100 is 100.5, so 100.
CTextProgressCtrl Sized(int32_t width) {
  CTextProgressCtrl bar;
  bar.SetClient({0, 0, width, 14});
  return bar;
}

TEST(TextProgress, BarWidthRedrawsAndRange) {
  CTextProgressCtrl bar = Sized(201);
  // Setting a position returns the previous one: 0 the first time, 50 the second.
  EXPECT_EQ(bar.Handle(kPbmSetPos, 50, 0), 0);
  EXPECT_EQ(bar.BarWidth(), 100);
  int32_t redraws = bar.Redraws();
  EXPECT_EQ(bar.Handle(kPbmSetPos, 50, 0), 50);
  EXPECT_EQ(bar.Redraws(), redraws);  // same width: no redraw
  // Beyond the maximum: not clamped, wider than the control.
  bar.Handle(kPbmSetPos, 150, 0);
  // 201 times 150 over 100 is 301.5, truncated to 301.
  EXPECT_EQ(bar.BarWidth(), 301);
  EXPECT_EQ(bar.Handle(kPbmGetPos, 0, 0), 150);
  // Step, delta, 16-bit and 32-bit ranges.
  bar.Handle(kPbmSetPos, 10, 0);
  // Setting the step returns the old step, 1; stepping adds 5 (10 to 15) and the delta adds -3,
  // giving 12.
  EXPECT_EQ(bar.Handle(kPbmSetStep, 5, 0), 1);
  bar.Handle(kPbmStepIt, 0, 0);
  bar.Handle(kPbmDeltaPos, static_cast<uintptr_t>(-3), 0);
  EXPECT_EQ(bar.Handle(kPbmGetPos, 0, 0), 12);
  // The 16-bit range packs the high end in the upper word and the low end in the lower word: low
  // 20, high 200.
  bar.Handle(kPbmSetRange, 0, (200 << 16) | 20);
  PBRANGE_GUI range{};
  // A non-zero wParam asks for the low end, zero for the high end; a non-null lParam also receives
  // both ends.
  EXPECT_EQ(bar.Handle(kPbmGetRange, 1, reinterpret_cast<intptr_t>(&range)), 20);
  EXPECT_EQ(bar.Handle(kPbmGetRange, 0, 0), 200);
  EXPECT_EQ(range.low, 20);
  EXPECT_EQ(range.high, 200);
  // The 32-bit range reads wParam as a signed low end, so -100 comes back.
  bar.Handle(kPbmSetRange32, static_cast<uintptr_t>(-100), 100000);
  EXPECT_EQ(bar.Handle(kPbmGetRange, 1, 0), -100);
  // Without a window or a client rectangle there is nothing to set.
  CTextProgressCtrl unbound;
  // With no client rectangle a message returns -1.
  EXPECT_EQ(unbound.Handle(kPbmSetPos, 5, 0), -1);
  bool handled = true;
  // An unknown message is reported through the handled flag, not through the return value.
  unbound.Handle(0x1234, 0, 0, &handled);
  EXPECT_FALSE(handled);
}

TEST(TextProgress, ColoursAndTextOverBothParts) {
  CTextProgressCtrl bar = Sized(100);
  // Each set returns the previous colour: the default first, then the 0x0000FF set just before.
  EXPECT_EQ(static_cast<uint32_t>(bar.Handle(kPbmSetBarColour, 0, 0x0000FF)), kDefaultColour_GUI);
  EXPECT_EQ(static_cast<uint32_t>(bar.Handle(kPbmSetBarColour, 0, static_cast<intptr_t>(kDefaultColour_GUI))), 0x0000FFu);
  std::u16string text = u"Half";
  bar.Handle(kPbmSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
  bar.Handle(kPbmSetPos, 50, 0);
  PaintResult_GUI painted = bar.Paint();
  ASSERT_TRUE(painted.painted);
  EXPECT_EQ(painted.bar.rect.right, 50);
  EXPECT_EQ(painted.remainder.rect.left, 50);
  // Default colours: the text takes the other part's colour.
  EXPECT_EQ(painted.bar.fill, kHighlightColour_GUI);
  EXPECT_EQ(painted.textOverBar, kButtonFaceColour_GUI);
  EXPECT_EQ(painted.textOverRemainder, kHighlightColour_GUI);
  // An explicit text colour replaces both contrasting defaults.
  bar.Handle(kPbmSetTextColour, 0, 0x123456);
  painted = bar.Paint();
  EXPECT_EQ(painted.textOverBar, 0x123456u);
  EXPECT_EQ(painted.textOverRemainder, 0x123456u);
  // Get text: at most the caller's count.
  char16_t buffer[3];
  // The count of 3 holds two characters and the terminator.
  EXPECT_EQ(bar.Handle(kPbmGetText, 3, reinterpret_cast<intptr_t>(buffer)), 3);
  EXPECT_EQ(std::u16string(buffer), u"Ha");
  // A vertical bar grows from the bottom and draws no text.
  CTextProgressCtrl vertical = Sized(20);
  // Height 14 at half the range fills 7 from the bottom, so the bar's top is 14 - 7 = 7.
  vertical.SetStyle(kPbsVertical_GUI);
  vertical.Handle(kPbmSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
  vertical.Handle(kPbmSetPos, 50, 0);
  painted = vertical.Paint();
  EXPECT_EQ(painted.bar.rect.top, 7);
  EXPECT_TRUE(painted.text.empty());
}

// When low equals high there is no range to scale by: painting draws nothing and clears the
// pending paint, and the text bar is only blanks.
TEST(TextProgress, EmptyRangeDrawsNothingAndLeavesNoPaintPending) {
  CTextProgressCtrl bar = Sized(100);
  bar.Handle(kPbmSetRange32, 10, 10);
  bar.Handle(kPbmSetPos, 10, 0);
  bar.Handle(kPbmPaint, 0, 0);
  EXPECT_FALSE(bar.PendingPaint());
  EXPECT_FALSE(bar.Paint().painted);
  EXPECT_EQ(bar.PaintText(4), "[    ]");
}

TEST(TextProgress, TheBarLineThroughAPipe) {
  struct Case {
    int32_t position;
    const char16_t *text;
    bool done;
    const char *line;
  } cases[] = {
      {0, u"", false, "\rDownload [..........]"},
      {50, u"", false, "\rDownload [#####.....]"},
      {50, u"50%", false, "\rDownload [###50%....]"},
      {100, u"", true, "\rDownload [##########]\n"},
      {100, u"a text longer than the bar", true, "\rDownload [a text lon]\n"},
  };
  // With 10 cells, 50 fills 5 with "#"; "50%" is centred from cell 3 over the fill; done adds a
  // newline; longer text is cut to 10 characters.
  for (const Case &c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE *out = ::fdopen(ends[1], "w");
    ASSERT_NE(out, nullptr);
    CTextProgressCtrl bar = Sized(100);
    std::u16string text = c.text;
    bar.Handle(kPbmSetText, 0, reinterpret_cast<intptr_t>(text.c_str()));
    bar.Handle(kPbmSetPos, static_cast<uintptr_t>(c.position), 0);
    EXPECT_TRUE(WriteTextBar_GUI(out, "Download", bar, 10, c.done));
    // Closing flushes and closes the write end, so the read loop meets end of file instead of
    // blocking.
    std::fclose(out);
    std::string read;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0) read.append(chunk, static_cast<size_t>(n));
    ::close(ends[0]);
    EXPECT_EQ(read, c.line) << c.position;
  }
}

}  // namespace
