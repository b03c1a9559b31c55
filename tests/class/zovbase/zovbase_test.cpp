/*
 * Tests the application-object lifetime rules of ZovBase through a small Widget subclass. A Widget
 * made without an application must end up with one that is also the global application, and
 * deleting it as the last reference clears the global. A Widget given an application uses it and
 * leaves it alive when destroyed. A Widget that is never destroyed makes the process exit with an
 * "Object Leak" report that names the trace frame active when it was made.
 */
#include <gtest/gtest.h>

#include <string>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "report_reader.h"
#include "zovbase/zovbase.h"

namespace {

class Widget : public ZovBase {
public:
  Widget() : ZovBase("Widget") {}
  explicit Widget(AP *ap) : ZovBase(ap, "Widget") {}
  AP *Application() const { return ap_; }
};

Widget *MakeWidget() {
  TRACE_FRAME();
  return new Widget;
}

using ZovBaseTest = IsolatedTest;

TEST_F(ZovBaseTest, ObjectWithoutApplicationKeepsTheSharedObjectAlive) {
  // The isolated fixture starts with no global application, so any application seen afterwards was
  // created by the Widget.
  EXPECT_EQ(hGetGlobAP(), nullptr);
  Widget *widget;
  {
    TraceFrame outer("ReadSurvey", "survey.cpp", 41, nullptr);
    widget = MakeWidget();
  }
  AP *ap = widget->Application();
  ASSERT_NE(ap, nullptr);
  EXPECT_EQ(hGetGlobAP(), ap);
  char name[32];
  GetName_AP(ap, name, sizeof name, 0);
  EXPECT_STREQ(name, "QUARLEX");
  delete widget;  // the last reference: the application object goes
  EXPECT_EQ(hGetGlobAP(), nullptr);
}

TEST_F(ZovBaseTest, ObjectWithApplicationNeverDestroysIt) {
  AP *ap = hCreateSharedAP("Setup", "1");
  {
    Widget widget(ap);
    EXPECT_EQ(widget.Application(), ap);
  }
  EXPECT_EQ(hGetGlobAP(), ap);
  ReleaseSharedAP(ap);
}

TEST_F(ZovBaseTest, ReferenceRecordsTheCallersFrame) {
  std::filesystem::create_directories(Path("user"));
  // The leak only shows at process exit, so it runs in a child process; the override points the
  // child's user folder at Path("user") under root_, where the leak report is written.
  EXPECT_EXIT(
      {
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        AP *ap = hCreateSharedAP("Setup", "1");
        TraceFrame outer("ReadSurvey", "survey.cpp", 41, nullptr);
        new Widget(ap);  // never destroyed
        ReleaseSharedAP(ap);
      },
      testing::ExitedWithCode(1), "Object Leak");
  std::string report;
  // If several .log files exist, the last one iterated is read.
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().extension() == ".log") report = entry.path().string();
  std::vector<std::string> records = ReadReport(report);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[2], "{Widget}\tsurvey.cpp \tLine: 41\n");
}

}  // namespace
