// Data links in view groups: building a group's link from its 610 record,
// and writing a link back over it, checked on the group stream's bytes
// (records packed by hand, links by the independent stream writer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mview/objmview.h"
#include "objmview_fixture.h"
#include "sbf/sbf.h"

namespace {

const std::string kEight = "ABCDEFGH";

// Loading: the link of the open group's first 610 record fills the entry;
// without one, or with a payload that is no link, the entry stays empty.
TEST_F(ObjMviewTest, LoadFillsTheEntryFromTheFirstLinkRecord) {
  const std::vector<std::string> links = Links({"First", "Second"});
  struct Case {
    const char *what;
    std::string stream;
    int16_t status;
    const char *name;
  } cases[] = {
      {"records around", Short(301, kEight) + Long(610, links[0]) + Long(610, links[1]) + End(), 0, "First"},
      {"no 610", Short(301, kEight) + Long(306, "abc") + End(), 1, nullptr},
      {"no link", Long(610, "not a serial stream") + End(), 1, nullptr},
      {"cut stream", Short(301, kEight) + Long(306, "abc"), 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MapWithGroups(R"([{"name": "G"}])", {{"G", c.stream}});
    MVIEW *view = Open("V", 0);
    ASSERT_NE(view, nullptr) << LastMessage();
    ASSERT_EQ(sSetGroup_MVIEW(view, 0, 2), 0);
    MVIEW_CACHE entry{reinterpret_cast<void *>(1), 0, nullptr};
    EXPECT_EQ(sLoadDataLinkD(view, &entry), c.status) << LastMessage();
    if (c.name) {
      ASSERT_NE(entry.pObject, nullptr);
      EXPECT_EQ(entry.sKind, 1);
      EXPECT_EQ(entry.pfnDestroy, &DestroyDataLinkD);
      auto *link = static_cast<IDataLinkD *>(entry.pObject);
      EXPECT_STREQ(link->pcGetLinkName(), c.name);
      link->Destroy();
    } else {
      EXPECT_EQ(entry.pObject, nullptr);
      // The link reader records on its byte file's application object.
      EXPECT_TRUE(LastError() != 0 || sNumErrors_AP(shared_) > 0);
      ClearErr_AP(shared_);
    }
    ClearErr_AP(ap_);
    Destr_MVIEW(view);
    CloseMap();
  }
}

// Saving: the first 610 record takes the link's current form, every other
// record is copied in its own form (a long record of 8 bytes or less stays
// long, a second 610 stays as it was), in order; a shorter stream leaves
// the old bytes after its End.  A read-only view, a stream without a 610
// record and a link that cannot write itself leave the stream as it was;
// the temporary stream never stays.
TEST_F(ObjMviewTest, SaveReplacesTheLinkRecordOnly) {
  const std::vector<std::string> links = Links({"A much longer link name", "Short", "Other"});
  const std::string before = Short(301, kEight) + Long(306, "abc") + Long(307, kEight);
  const std::string after = Long(610, "second, kept") + Short(302, "12345678") + Long(500, std::string(40, 'x'));
  const std::string oldStream = before + Long(610, links[0]) + after + End();
  const std::string newStream = before + Long(610, links[1]) + after + End();
  const std::string noLink = before + Short(302, "12345678") + End();
  struct Case {
    const char *what;
    int16_t mode;  // view open mode
    std::string stream;
    bool dropSnapShot;
    int16_t status;
    std::string expected;
  } cases[] = {
      {"rewritten", 2, oldStream, false, 0, newStream + oldStream.substr(newStream.size())},
      {"read-only", 0, oldStream, false, 0, oldStream},
      {"no 610", 2, noLink, false, 1, noLink},
      {"no snapshot", 2, oldStream, true, 1, oldStream},
      {"damaged record", 2, before + Long(610, links[0]) + Long(306, "abc").substr(0, 8), false, 1,
       before + Long(610, links[0]) + Long(306, "abc").substr(0, 8)},
  };
  ASSERT_LT(newStream.size(), oldStream.size());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MapWithGroups(R"([{"name": "G"}, {"name": "H"}])", {{"G", c.stream}, {"H", Long(610, links[2]) + End()}});
    MVIEW *view = Open("V", c.mode);
    ASSERT_NE(view, nullptr) << LastMessage();
    IDataLinkD *link = LinkFrom(links[0]);
    ASSERT_NE(link, nullptr) << LastMessage();
    static_cast<DataLinkD *>(link)->SetLinkName("Short");
    if (c.dropSnapShot) static_cast<ViewTestLink *>(link)->DropSnapShot();
    // An open group is closed first.
    ASSERT_EQ(sSetGroup_MVIEW(view, 1, 2), 0);
    EXPECT_EQ(sSaveDataLinkD(view, "G", link), c.status) << LastMessage();
    EXPECT_EQ(view->hCurMOBJ, nullptr);
    EXPECT_EQ(view->lCurGroup, -1);
    link->Destroy();
    EXPECT_EQ(Hex(Unstamped(Get(view->hViewSBF, "G"))), Hex(Unstamped(c.expected)));
    EXPECT_EQ(sExistObj_SBF(view->hViewSBF, "_____Temp1"), 0);
    ClearErr_AP(ap_);
    Destr_MVIEW(view);
    CloseMap();
  }
}

}  // namespace
