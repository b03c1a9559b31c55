// The call-back table the library hands the platform, the communication
// time-out, the authorisation answer and the object-type table's records.
#include <gtest/gtest.h>

#include "ap/ap_id.h"
#include "gui_test_support.h"
#include "id/id.h"
#include "port/ui/ui_msgbox.h"
#include "zovutil.h"

namespace {

using GuiCallbacks = PlatformTest;

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

TEST_F(GuiCallbacks, ProcessAttachHandsTheTableToThePlatform) {
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  GUIFUNCTIONS_SYS table{};
  EXPECT_EQ(sGetGUIFunctions_SYS(nullptr, &table), 0);
  EXPECT_EQ(table.version, 1u);
  EXPECT_EQ(table.setCommTimeout, Entry(&SetCommTimeout_GUI));
  EXPECT_EQ(table.authorizeCom, Entry(&bAuthorizeCom_GUI));
  EXPECT_EQ(table.reserved, nullptr);
  EXPECT_EQ(table.displayMessage, Entry(&DisplayMessage_GUI));
  EXPECT_EQ(table.displayMessageChoice, Entry(&iDisplayMessage_GUI));
  EXPECT_EQ(table.requestAuthentication, Entry(&sRequestAuthentication_GUI));
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
}

// Outside the authorization mode every server is allowed.
TEST_F(GuiCallbacks, EveryServerIsAllowed) {
  for (const char *url : {"http://www.example.org/", "", "ftp://10.0.0.1:21/x"})
    EXPECT_EQ(bAuthorizeCom_GUI(nullptr, url, "Download"), 1) << url;
  EXPECT_EQ(bAuthorizeCom_GUI(nullptr, nullptr, nullptr), 1);
}

TEST_F(GuiCallbacks, TheTimeOutTakesPositiveValuesElseItsDefault) {
  const int32_t before = lGetCommTimeout_GUI();
  struct Case {
    int32_t set, after;
  } cases[] = {{5000, 5000}, {1, 1}, {0, 30000}, {-7, 30000}, {2147483647, 2147483647}};
  int32_t previous = before;
  for (const Case &c : cases) {
    EXPECT_EQ(SetCommTimeout_GUI(c.set), previous) << c.set;
    EXPECT_EQ(lGetCommTimeout_GUI(), c.after) << c.set;
    previous = c.after;
  }
  SetCommTimeout_GUI(before);
}

void F() {}

TEST_F(GuiCallbacks, TypeRecordsAreDecoratedInOrderAndSkipWhatATypeLacks) {
  // The nine object types of the finished program, each with dummy functions
  // where it has one.
  auto all = [](const char *type) { return ObjectTypeFunctions_GUI{type, F, F, F, F, F, F, F, F, F}; };
  ObjectTypeFunctions_GUI types[] = {all("IPJ"), all("ITR"), all("DSEL"), all("DOCU"), all("ID"),
                                     all("META"), all("PPLY"), all("PIC"), all("PRINTER")};
  types[2].sGenDisplayText = types[2].sGenImage = types[2].sActivate = nullptr;  // DSEL
  types[4].sActivate = nullptr;                                                   // ID
  types[5].sGenDisplayText = nullptr;                                             // META
  std::string names[100];
  StaticLinkEntry table[100];
  BuildObjectTypeTable_GUI(types, 9, names, table, 100);
  int32_t rows = 0;
  while (table[rows].name) ++rows;
  EXPECT_EQ(rows, 76);
  EXPECT_EQ(table[rows].function, nullptr);
  EXPECT_STREQ(table[0].name, "@hCreatS_IPJ@4");
  EXPECT_STREQ(table[1].name, "@sSerial_IPJ@8");
  EXPECT_STREQ(table[6].name, "@sGenDisplayText_IPJ@12");
  EXPECT_STREQ(table[75].name, "@sActivate_PRINTER@8");
  // DSEL ends with its handle test; the next type starts at once.
  EXPECT_STREQ(table[18 + 5].name, "@fTestHandle_DSEL@4");
  EXPECT_STREQ(table[18 + 6].name, "@hCreatS_DOCU@4");
  for (int32_t i = 0; i < rows; ++i) {
    EXPECT_STRNE(table[i].name, "@sActivate_ID@8");
    EXPECT_STRNE(table[i].name, "@sGenDisplayText_META@12");
  }
}

TEST_F(GuiCallbacks, ATableWithNoTypesIsItsEndRowAlone) {
  std::string names[1];
  StaticLinkEntry table[1] = {{"x", F}};
  BuildObjectTypeTable_GUI(nullptr, 0, names, table, 1);
  EXPECT_EQ(table[0].name, nullptr);
  EXPECT_EQ(table[0].function, nullptr);
}

}  // namespace

namespace {

// The process-wide authorization mode for a scope.
class AuthorizationModeScope {
public:
  explicit AuthorizationModeScope(int16_t mode) {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    saved_ = words[0];
    words[0] = mode;
    UnlockProcessSlot_SYS(204);
  }
  ~AuthorizationModeScope() {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    words[0] = saved_;
    UnlockProcessSlot_SYS(204);
  }

private:
  int16_t saved_ = 0;
};

// In the authorization mode the answer follows the user identity: denied
// servers are refused, "Verify" servers are put to the user (no when
// nobody says yes), and servers the identity does not know go on.
using guitest::GuiTest;

TEST_F(GuiTest, TheAuthorizationAnswerFollowsTheIdentitysLevel) {
  AuthorizationModeScope mode(1);
  ID *live = hGethID_AP(ap_);
  ASSERT_NE(live, nullptr);
  ASSERT_EQ(sSetUserAuth_ID(live, "deny.example", 1), 0);
  ASSERT_EQ(sSetUserAuth_ID(live, "verify.example", 2), 0);
  ASSERT_EQ(sSetUserAuth_ID(live, "trust.example", 3), 0);
  {
    guitest::Answerer answers({});
    EXPECT_EQ(bAuthorizeCom_GUI(ap_, "http://unknown.example/setup.msi", "Download"), 1);
    EXPECT_EQ(bAuthorizeCom_GUI(ap_, "http://trust.example/x", "Download"), 1);
    EXPECT_EQ(bAuthorizeCom_GUI(ap_, "http://deny.example/x", "Download"), 0);
    EXPECT_TRUE(answers.Boxes().empty());
    EXPECT_EQ(bAuthorizeCom_GUI(ap_, "http://verify.example/x", "Download"), 0);
    const auto boxes = answers.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Internet Authorization");
    EXPECT_EQ(boxes[0].text, "Allow communication with http://verify.example/x to Download?");
    EXPECT_EQ(boxes[0].style & port::ui::kBoxButtonsMask, port::ui::kBoxYesNo);
  }
  guitest::Answerer yes({"box yes"});
  EXPECT_EQ(bAuthorizeCom_GUI(ap_, "http://verify.example/x", "Download"), 1);
}

}  // namespace
