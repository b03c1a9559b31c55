// The object types' images and activations, and their rows in the
// program's object-type table.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../class/meta/object_rows.h"
#include "../class/xdr/memory_bf.h"
#include "ap/ap_services.h"
#include "bf/bf.h"
#include "browser_fixture.h"
#include "docu/docu.h"
#include "gxp/gxp.h"
#include "ini/ini.h"
#include "ipj/ipj.h"
#include "meta/gpobj.h"
#include "objtypes.h"
#include "pply/pply.h"
#include "sbf/sbf.h"
#include "ui_test_support.h"

namespace {

using ObjectTypes = BrowserTest;

std::vector<std::string> Rows() {
  std::vector<std::string> rows;
  for (const StaticLinkEntry *row = pObjectTypeTable_GUI(); row->name; ++row) rows.push_back(row->name);
  return rows;
}

// What the registered image function of that name writes for the object,
// called as the store calls it: the table holds adapters of that one type,
// not the typed functions themselves.
std::string ImageText(const char *name, void *object) {
  void (*entry)() = pFindStaticFunc_SYS(nullptr, name);
  if (!entry) return "<none>";
  char text[64] = {};
  IMAGE_GUI image;
  image.text = text;
  image.textSize = sizeof text;
  auto call = reinterpret_cast<int16_t (*)(void *, void *)>(entry);
  return call(object, &image) == 0 ? text : "<failed>";
}

// Nothing in this program hands the browser's types to the table by name:
// the program's own start-up does (the library's registrar), before the
// fixture attaches the process as the setup program does.
TEST_F(ObjectTypes, TheProgramsStartUpPutsTheBrowsersTypesInTheRegisteredTable) {
  EXPECT_EQ(ImageText("@sGenImage_META@8", meta_), "metadata");
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@sActivate_PPLY@8"), nullptr);
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@sGenImage_IPJ@8"), nullptr);
  // Detached, the table is gone from the registry; attached again, back.
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  EXPECT_EQ(pFindStaticFunc_SYS(nullptr, "@sGenImage_META@8"), nullptr);
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  EXPECT_NE(pFindStaticFunc_SYS(nullptr, "@sGenImage_META@8"), nullptr);
  // Handing the types in again changes nothing.
  std::vector<std::string> before = Rows();
  AttachObjectTypes_CMETA();
  EXPECT_EQ(Rows(), before);
}

TEST_F(ObjectTypes, TheBuiltTypesRowsComeInTableOrderUnderTheirNames) {
  std::vector<std::string> rows = Rows();
  std::vector<std::string> types;
  for (const std::string &row : rows) {
    std::string type = row.substr(row.find('_') + 1);
    type = type.substr(0, type.find('@'));
    if (types.empty() || types.back() != type) types.push_back(type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IPJ", "DSEL", "DOCU", "ID", "META", "PPLY"}));
  const std::vector<std::string> expectIpj = {
      "@hCreatS_IPJ@4",   "@sSerial_IPJ@8",       "@Destr_IPJ@4",         "@sCopy_IPJ@8",
      "@hCreat_IPJ@4",    "@fTestHandle_IPJ@4",   "@sGenDisplayText_IPJ@12", "@sGenImage_IPJ@8",
      "@sActivate_IPJ@8"};
  ASSERT_GE(rows.size(), expectIpj.size());
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 9), expectIpj);
  const std::vector<std::string> expectPply = {
      "@hCreatS_PPLY@4",   "@sSerial_PPLY@8",       "@Destr_PPLY@4",         "@sCopy_PPLY@8",
      "@hCreat_PPLY@4",    "@fTestHandle_PPLY@4",   "@sGenDisplayText_PPLY@12", "@sGenImage_PPLY@8",
      "@sActivate_PPLY@8"};
  ASSERT_GE(rows.size(), expectPply.size());
  EXPECT_EQ(std::vector<std::string>(rows.end() - 9, rows.end()), expectPply);
  // A store has no display text, an identity no activation.
  struct {
    const char *name;
    bool resolves;
  } cases[] = {{"@sGenImage_META@8", true},       {"@sActivate_META@8", true},  {"@sGenImage_ID@8", true},
               {"@sActivate_ID@8", false},        {"@sGenDisplayText_META@12", false},
               {"@sGenImage_DOCU@8", true},       {"@sActivate_DOCU@8", true}};
  for (const auto &c : cases)
    EXPECT_EQ(pFindStaticFunc_SYS(nullptr, c.name) != nullptr, c.resolves) << c.name;
  EXPECT_EQ(ImageText("@sGenImage_META@8", meta_), "metadata");
}

TEST_F(ObjectTypes, ImagesCarryTheTypesIconAndATextCutToTheBuffer) {
  PPLY *polygons = hCreat_PPLY(ap_);
  ASSERT_NE(polygons, nullptr);
  struct {
    const char *type;
    int32_t size;
    const char *text;
    int32_t icon;
  } cases[] = {{"PPLY", 5, "poly", kIconPolygons_GUI},     {"PPLY", 64, "polygons", kIconPolygons_GUI},
               {"META", 64, "metadata", kIconMetadata_GUI}, {"META", 1, "", kIconMetadata_GUI},
               {"ID", 64, "user information", kIconIdentity_GUI}};
  for (const auto &c : cases) {
    char text[64];
    std::memset(text, '#', sizeof text);
    IMAGE_GUI image;
    image.text = text;
    image.textSize = c.size;
    int16_t status = 1;
    if (std::string(c.type) == "PPLY") status = sGenImage_PPLY(polygons, &image);
    if (std::string(c.type) == "META") status = sGenImage_META(meta_, &image);
    if (std::string(c.type) == "ID") status = sGenImage_ID(meta_, &image);  // any object will do
    EXPECT_EQ(status, 0) << c.type;
    EXPECT_STREQ(text, c.text) << c.type << " " << c.size;
    ASSERT_NE(image.icon, nullptr);
    EXPECT_EQ(image.icon->id, c.icon);
    EXPECT_EQ(image.icon->image.width, 16);
    EXPECT_EQ(image.icon->image.height, 16);
    EXPECT_EQ(image.bitmap, nullptr);
  }
  Destr_PPLY(polygons);
}

// The polygon set's nine rows and the coordinate system's image, called as
// the store calls them: through the one pointer type of each slot.
TEST_F(ObjectTypes, ThePolygonSetsRowsWorkAsTheStoreCallsThem) {
  const object_rows::Rows rows = object_rows::Of(pObjectTypeTable_GUI(), "PPLY");
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  PPLY *polygons = static_cast<PPLY *>(rows.create(ap_));
  ASSERT_NE(polygons, nullptr);
  object_rows::CheckLife(rows, ap_, file, polygons);
  file->Destroy();
  EXPECT_EQ(ImageText("@sGenImage_PPLY@8", polygons), "polygons");
  char text[64] = {}, direct[64] = {};
  EXPECT_EQ(rows.text(polygons, text, sizeof text), 0);
  EXPECT_EQ(sGenDisplayText_PPLY(polygons, direct, sizeof direct), 0);
  EXPECT_STREQ(text, direct);
  rows.destroy(polygons);
  IPJ *ipj = hCreat_IPJ(ap_);
  ASSERT_NE(ipj, nullptr);
  char expected[64] = {};
  IMAGE_GUI image;
  image.text = expected;
  image.textSize = sizeof expected;
  ASSERT_EQ(sGenImage_IPJ(ipj, &image), 0);
  EXPECT_EQ(ImageText("@sGenImage_IPJ@8", ipj), expected);
  Destr_IPJ(ipj);
}

TEST_F(ObjectTypes, ADocumentWithoutAThemeIconKeepsTheDocumentIconAndNamesItsType) {
  DOCU *document = hCreat_DOCU(ap_);
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(sSetType_DOCU(document, "Report"), 0);
  ASSERT_EQ(sSetFile_DOCU(document, Path("notes.txt").c_str()), 0);
  for (int round = 0; round < 2; ++round) {
    char text[64];
    IMAGE_GUI image;
    image.text = text;
    image.textSize = sizeof text;
    ASSERT_EQ(sGenImage_DOCU(document, &image), 0);
    EXPECT_STREQ(text, "Report document");
    ASSERT_NE(image.icon, nullptr);
    // Headless, and on Qt's offscreen platform (which has no icon theme and
    // no folders to look for one in), the program's document icon, kept.
    EXPECT_EQ(image.icon, hLoadIcon_GUI(kIconDocument_GUI));
    EXPECT_EQ(document->user, image.icon);
  }
  Destr_DOCU(document);
}

// With a desktop whose icon theme knows the file's type (on the Qt back end
// under an X server), a document shows the theme's small icon, made once.
TEST_F(ObjectTypes, ADocumentGetsTheThemesIconOfItsTypeUnderXvfb) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  if (!std::filesystem::exists("/usr/share/icons/Adwaita/index.theme")) GTEST_SKIP() << "no desktop icon theme";
  const std::string temp = uitest::TempFolder() + "/";
  auto child = uitest::RunChildUnderXvfb("ObjectTypes.DISABLED_ThemedDocumentIcon",
                                         {"GTEST_COLOR=no", "TEST_TMPDIR=" + temp, "XDG_CURRENT_DESKTOP=GNOME"}, 120);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
  std::filesystem::remove_all(temp);
}

TEST_F(ObjectTypes, DISABLED_ThemedDocumentIcon) {
  ASSERT_TRUE(guitest::UsingQt());
  DOCU *document = hCreat_DOCU(ap_);
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(sSetType_DOCU(document, "Report"), 0);
  ASSERT_EQ(sSetFile_DOCU(document, Path("notes.txt").c_str()), 0);
  const ICON_GUI *first = nullptr;
  for (int round = 0; round < 2; ++round) {
    char text[64];
    IMAGE_GUI image;
    image.text = text;
    image.textSize = sizeof text;
    ASSERT_EQ(sGenImage_DOCU(document, &image), 0);
    EXPECT_STREQ(text, "Report document");
    ASSERT_NE(image.icon, nullptr);
    EXPECT_NE(image.icon, hLoadIcon_GUI(kIconDocument_GUI));
    EXPECT_EQ(image.icon->id, 0);  // made at run time, not a resource
    ASSERT_EQ(image.icon->image.width, 16);
    ASSERT_EQ(image.icon->image.height, 16);
    int32_t drawn = 0;
    for (size_t i = 3; i < image.icon->image.bgra.size(); i += 4) drawn += image.icon->image.bgra[i] != 0;
    EXPECT_GT(drawn, 16) << "the icon has hardly any visible pixels";
    if (round == 0) first = image.icon;
    EXPECT_EQ(image.icon, first);  // kept with the document, not asked again
    EXPECT_EQ(document->user, image.icon);
  }
  Destr_DOCU(document);
}

// Opening a document asks whether to open or save it; saving asks where.
TEST_F(ObjectTypes, ADocumentIsSavedWhereTheUserSaysOrLeftAlone) {
  static std::u16string target;
  SetOpenSaveRunner_GUI([](OPENFILENAME_GUI *record, int16_t save) -> int16_t {
    if (!save || target.empty() || record->maxFile <= target.size()) return 1;
    std::copy(target.begin(), target.end(), record->file);
    record->file[target.size()] = 0;
    return 0;
  });
  WriteFile(Path("report.txt"), "the report");
  struct {
    const char *question;  // the answer to "open or save"
    const char *file;      // where the save prompt puts it; empty cancels it
    bool copied;
  } cases[] = {
      {"18975 press 2", "copy1.txt", false},       // the question cancelled
      {"18975 press 18127", "", false},            // the save prompt cancelled
      {"18975 press 18127", "copy2.txt", true},    // saved
  };
  for (const auto &c : cases) {
    DOCU *document = hCreat_DOCU(ap_);
    ASSERT_EQ(sSetFile_DOCU(document, Path("report.txt").c_str()), 0);
    target = *c.file ? port::ui::FromUtf8(Path(c.file)) : u"";
    guitest::MainWindowScope main;
    guitest::Answerer answers({c.question});
    ACTIVATE_GUI record;
    record.parent = main.Window();
    EXPECT_EQ(sActivate_DOCU(document, &record), 0) << c.question << " " << c.file;
    if (*c.file) {
      EXPECT_EQ(std::filesystem::exists(Path(c.file)), c.copied) << c.file;
    }
    if (c.copied) {
      EXPECT_EQ(uitest::ReadFile(Path(c.file)), "the report");
    }
    Destr_DOCU(document);
  }
  SetOpenSaveRunner_GUI(nullptr);
}

// ---------------------------------------------------------------- polygon activation

class PolygonActivation : public BrowserTest {
protected:
  void SetUp() override {
    BrowserTest::SetUp();
    storage_ = hCreat_SBF(ap_, Path("resources.stg").c_str(), 1, 0);
    ASSERT_NE(storage_, nullptr);
    ap_->resources[0] = storage_;
    polygons_ = hCreat_PPLY(ap_);
    ASSERT_NE(polygons_, nullptr);
  }
  void TearDown() override {
    ap_->resources[0] = nullptr;
    ap_->resources[1] = nullptr;
    if (polygons_) Destr_PPLY(polygons_);
    if (storage_) Destr_SBF(storage_);
    BrowserTest::TearDown();
  }
  // A compiled script that ends at once (or a damaged one).
  void WriteScript(bool damaged) {
    const std::string description =
        R"([{"out":")" + Path("activate_ply.gx") + R"(","sections":[)"
        R"({"kind":100,"text":"Activate"},{"kind":101,"text":"Polygons"},{"kind":102,"text":"1.0"},)"
        R"({"kind":200,"zero":8,"data":""},{"kind":201,"code":[[0,[],1]]},)"
        R"({"kind":202,"elements":[]},{"kind":204,"elements":[]},{"kind":300,"elements":[]},)"
        R"({"kind":302,"elements":[]}])" +
        std::string(damaged ? R"(,"truncate":20)" : "") + "}]";
    WriteFile(Path("gxasm.json"), description);
    const std::string command = std::string(ZOV_PYTHON3) + " " + ZOV_GXASM + " '" + Path("gxasm.json") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // The polygon count of the set in the storage's stream.
  int32_t StoredCount() {
    IBF *stream = hCreatStrm_SBF(storage_, "_activate_ply.pply", 0);
    if (!stream) return -1;
    PPLY *read = hCreatS_PPLY(stream);
    stream->Destroy();
    if (!read) return -1;
    int32_t count = read->count;
    Destr_PPLY(read);
    return count;
  }

  SBF *storage_ = nullptr;
  PPLY *polygons_ = nullptr;
};

TEST_F(PolygonActivation, WithoutTheScriptNothingHappens) {
  ACTIVATE_GUI record;
  EXPECT_EQ(sActivate_PPLY(polygons_, &record), 0);
  EXPECT_EQ(StoredCount(), -1);
  // The same through the table, as the store calls it.
  const object_rows::Rows rows = object_rows::Of(pObjectTypeTable_GUI(), "PPLY");
  ASSERT_NE(rows.activate, nullptr);
  EXPECT_EQ(rows.activate(polygons_, &record), 0);
  EXPECT_EQ(StoredCount(), -1);
  ClearErr_AP(ap_);
}

TEST_F(PolygonActivation, TheSetIsWrittenAndTheScriptRun) {
  WriteScript(false);
  ACTIVATE_GUI record;
  ClearErr_AP(ap_);
  EXPECT_EQ(sActivate_PPLY(polygons_, &record), 0);
  EXPECT_EQ(StoredCount(), 0);
  // A script that cannot be loaded fails the activation: it is really run.
  WriteScript(true);
  EXPECT_EQ(sActivate_PPLY(polygons_, &record), 1);
  EXPECT_GT(pGetTLS_AP(ap_)->errorCount, 0);
  ClearErr_AP(ap_);
}

// The host's project object runs the script when the context word asks
// for it; the set is in the stream by then.
TEST_F(PolygonActivation, AContextWordHandsTheRunToTheHostsProjectObject) {
  WriteScript(false);
  struct Host {
    static int16_t Run(void *context, const char *name, int32_t, void *, void *, int32_t flags, void *result) {
      auto *run = static_cast<std::pair<std::string *, int32_t *> *>(context);
      *run->first = name;
      *run->second = flags;
      *static_cast<int32_t *>(result) = 0;
      return 0;
    }
  };
  std::string name;
  int32_t flags = 0;
  std::pair<std::string *, int32_t *> context{&name, &flags};
  GPOBJ project{&context, 1, Host::Run, kTag_GPOBJ};
  ap_->resources[1] = &project;
  ACTIVATE_GUI record;
  record.context = 1;
  EXPECT_EQ(sActivate_PPLY(polygons_, &record), 0);
  EXPECT_NE(name.find("activate_ply.gx"), std::string::npos) << name;
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(StoredCount(), 0);
}

TEST_F(ObjectTypes, TheCoordinateSystemWizardIsNotThereHere) {
  // The wizard runs on the process's current runner; its bridge library is
  // not installed, so the call reports that it cannot find it.
  INI *ini = hCreat_INI(ap_);
  ASSERT_NE(ini, nullptr);
  GXP *runner = hCreat_GXP(ap_, ini);
  ASSERT_NE(runner, nullptr);
  ClearErr_AP(ap_);
  int32_t thing = 0;
  ACTIVATE_GUI record;
  record.editable = 1;
  EXPECT_EQ(sActivate_IPJ(reinterpret_cast<IPJ *>(&thing), &record), 1);
  APTLS *block = pGetTLS_AP(ap_);
  bool found = false;
  for (int32_t i = 0; i < block->errorCount; ++i) found = found || block->errors[i].number == 22600;
  EXPECT_TRUE(found);
  ClearErr_AP(ap_);
  Destr_GXP(runner);
  Destr_INI(ini);
}

}  // namespace
