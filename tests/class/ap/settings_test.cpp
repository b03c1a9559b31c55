// The parameter store and the settings schema of the application object.
#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "cache/cache.h"
#include "file_call_recorder.h"
#include "http/http.h"
#include "meta/meta.h"
#include "gs/gs.h"
#include "pool_fixture.h"
#include "port/port_fileops.h"
#include "port_testing.h"
#include "port/port_env.h"
#include "port/port_registry.h"
#include "../meta/meta_readback.h"

namespace {

// Every case has a user folder of its own, where the settings file lives.
class SettingsTest : public PoolAPTest {
protected:
  void SetUp() override {
    PoolAPTest::SetUp();
    std::string pattern = testing::TempDir() + "zovsettings-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    user_ = pattern;
    const char *saved = pcGetEnvOverride_SYS("QUARLEX2");
    savedUser_ = saved ? saved : "";
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, user_.c_str());
  }
  void TearDown() override {
    DestrSettings_AP(ap_);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, savedUser_.c_str());
    std::filesystem::remove_all(user_);
    PoolAPTest::TearDown();
  }
  std::string File() const { return user_ + "/ini/zovsettings.meta"; }
  static std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string &path, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static bool Exists(const std::string &path) { return std::filesystem::exists(path); }
  // Numbers of the calling thread's error records, oldest first.
  std::vector<int16_t> Errors() {
    std::vector<int16_t> numbers;
    for (int16_t i = 0; i < Block()->errorCount; ++i) numbers.push_back(Block()->errors[i].number);
    return numbers;
  }
  std::string Get(const char *key, int16_t expected = 0) {
    char value[1040] = "junk";
    EXPECT_EQ(sGetParm_AP(ap_, key, value, sizeof value), expected) << key;
    return value;
  }
  int32_t Slot(const char *cls, const char *attribute) {
    int32_t slot = lSettingsSlot_AP(cls, attribute);
    EXPECT_NE(slot, -1) << cls << "/" << (attribute ? attribute : "");
    return slot;
  }
  // The proxy port a settings store in bytes holds; "unreadable" when the
  // bytes do not read completely.
  std::string PortIn(const std::string &bytes) {
    if (auto known = portsRead_.find(bytes); known != portsRead_.end()) return known->second;
    const std::string copy = user_ + "/copy.meta";
    Write(copy, bytes);
    META *meta = hLoadFile_META(ap_, copy.c_str());
    std::filesystem::remove(copy);
    ClearErr_AP(ap_);
    if (!meta) return "unreadable";
    int32_t cls = meta->tokens[kPdBase];
    for (const char *name : {"Quarlex", "Core", "APPSETTINGS", "Internet Settings"})
      cls = cls == -1 ? -1 : hFindClass_META(meta, name, cls);
    const int32_t attribute = cls == -1 ? -1 : hFindAttribute_META(meta, "Proxy Port", cls);
    const int32_t data = attribute == -1 ? -1 : hFindData_META(meta, cls, attribute);
    const char *text = data == -1 ? nullptr : static_cast<const char *>(pGetData_META(meta, data));
    const std::string port = text ? text : "none";
    const bool whole = sCheckNodesMETA(meta) == 0;
    Destr_META(meta);
    return portsRead_[bytes] = whole ? port : "unreadable";
  }
  std::map<std::string, std::string> portsRead_;  // by the bytes read
  std::string user_, savedUser_;
  int32_t Legacy() { return GetSettingsSCHEMA_AP(ap_).tokens[Slot("Legacy Settings", nullptr)]; }
};

TEST_F(SettingsTest, SchemaBuiltTwiceGivesTheSameTokensAndNothingNew) {
  META *meta = hGethSettingsMETA_AP(ap_);
  APPSETTINGS_SCHEMA first;
  ASSERT_EQ(sAPPSETTINGS_SCHEMA(meta, &first), 0);
  for (int32_t token : first.tokens) EXPECT_NE(token, -1);
  const int32_t nodes = meta->nodeCount - meta->freeCount;
  APPSETTINGS_SCHEMA second;
  ASSERT_EQ(sAPPSETTINGS_SCHEMA(meta, &second), 0);
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(meta->nodeCount - meta->freeCount, nodes);
  // A fresh store built the same way gives the same tokens too.
  META *other = hCreat_META(ap_);
  ASSERT_NE(other, nullptr);
  APPSETTINGS_SCHEMA third;
  ASSERT_EQ(sAPPSETTINGS_SCHEMA(other, &third), 0);
  EXPECT_EQ(std::memcmp(&first, &third, sizeof first), 0);
  Destr_META(other);
}

TEST_F(SettingsTest, SchemaShapesTypesAndMarks) {
  META *meta = hGethSettingsMETA_AP(ap_);
  const APPSETTINGS_SCHEMA s = GetSettingsSCHEMA_AP(ap_);
  auto attribute = [&](const char *cls, const char *name) { return s.tokens[Slot(cls, name)]; };
  EXPECT_EQ(hQueryAttributeType_META(meta, attribute("Internet Settings", "Use Proxy Flag")), meta->tokens[kPdBool]);
  EXPECT_EQ(hQueryAttributeType_META(meta, attribute("Unit Settings", "Unit Factor")), meta->tokens[kPdR8]);
  EXPECT_EQ(hGetClass_META(meta, s.tokens[Slot("AutoCAD Font Settings", nullptr)]),
            s.tokens[Slot("Font Settings", nullptr)]);
  EXPECT_EQ(hGetClass_META(meta, s.tokens[Slot("Most Recently Used Projects List", nullptr)]),
            s.tokens[Slot("Most Recently Used Settings", nullptr)]);
  struct Row {
    const char *cls, *name;
    int16_t editable, visible;
  } const rows[] = {{"APPSETTINGS", "Settings Version", 0, 0},
                    {"APPSETTINGS", "Default Editor", 1, 1},
                    {"APPSETTINGS", "Current Working Directory", 0, 1},
                    {"Legacy Settings", "Legacy Attribute Call Stack", 0, 0}};
  for (const Row &r : rows) {
    EXPECT_EQ(bEditableAttribute_META(meta, attribute(r.cls, r.name)) != 0, r.editable != 0) << r.name;
    EXPECT_EQ(bVisibleAttribute_META(meta, attribute(r.cls, r.name)) != 0, r.visible != 0) << r.name;
  }
  // A store that lost one attribute gets only that one back.
  ASSERT_EQ(sDeleteAttribute_META(meta, attribute("Internet Settings", "Proxy Exclusion List")), 0);
  const int32_t nodes = meta->nodeCount - meta->freeCount;
  APPSETTINGS_SCHEMA again;
  ASSERT_EQ(sAPPSETTINGS_SCHEMA(meta, &again), 0);
  EXPECT_EQ(meta->nodeCount - meta->freeCount, nodes + 1);
}

TEST_F(SettingsTest, ValuesRoundTripAsText) {
  struct Row {
    const char *key, *written, *read;
  } const rows[] = {
      {"DRAVIK.PROXY_ADDRESS", "proxy.example:8080", "proxy.example:8080"},
      {"dravik.proxy_port", "3128", "3128"},  // lower case reaches the same attribute
      {"DRAVIK.USE_PROXY", "TRUE", "Yes"},
      {"DRAVIK.USE_PROXY", "yEs", "Yes"},
      {"DRAVIK.USE_PROXY", "on", "Yes"},
      {"DRAVIK.USE_PROXY", "1", "Yes"},
      {"DRAVIK.USE_PROXY", "2", "No"},
      {"DRAVIK.USE_PROXY", "", "No"},
      {"DRAVIK.USE_PROXY", "No", "No"},
      {"DRAVIK.ERROR_LEVEL", "12", "12"},
      {"DRAVIK.CACHE_SIZE_MEGS", "64", "64"},
      {"DRAVIK.SBFFORMAT", "SBF", "SBF"},
      {"AUTOCAD.FONT_TI", "italict.shx", "italict.shx"},
      {"LOCAL_DATUM.WGS 84", "WGS 84", "WGS 84"},
  };
  for (const Row &r : rows) {
    ASSERT_EQ(sSetParm_AP(ap_, r.key, r.written), 0) << r.key;
    EXPECT_EQ(Get(r.key), r.read) << r.key << " = " << r.written;
  }
  EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "3128");
  // Listed keys never set read as empty; nothing new was made for them.
  EXPECT_EQ(Get("DRAVIK.HINTS"), "");
  EXPECT_EQ(hIterateClassChild_META(hGethSettingsMETA_AP(ap_), -1, Legacy()) != -1, true);  // the call-stack attribute
}

TEST_F(SettingsTest, UnlistedKeysBecomeLegacyAttributesWithTheirFirstCallStack) {
  META *meta = hGethSettingsMETA_AP(ap_);
  EXPECT_EQ(Get("dravik.use_http_1_1"), "");
  const int32_t attribute = hFindAttribute_META(meta, "DRAVIK.USE_HTTP_1_1", Legacy());
  ASSERT_NE(attribute, -1);
  const int32_t stackAttribute = GetSettingsSCHEMA_AP(ap_).tokens[Slot("Legacy Settings", "Legacy Attribute Call Stack")];
  EXPECT_NE(hFindData_META(meta, attribute, stackAttribute), -1);
  ASSERT_EQ(sSetParm_AP(ap_, "Dravik.Use_Http_1_1", "yes"), 0);
  EXPECT_EQ(Get("DRAVIK.USE_HTTP_1_1"), "yes");  // a String: no flag conversion
  // Keys are cut to 255 bytes before lookup.
  const std::string longKey = "X." + std::string(298, 'K');
  ASSERT_EQ(sSetParm_AP(ap_, longKey.c_str(), "v"), 0);
  EXPECT_EQ(Get(longKey.substr(0, 255).c_str()), "v");
  EXPECT_NE(hFindAttribute_META(meta, longKey.substr(0, 255).c_str(), Legacy()), -1);
}

TEST_F(SettingsTest, NullValueDeletesTheAttributeAndTheKeyFallsBack) {
  META *meta = hGethSettingsMETA_AP(ap_);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", "localhost"), 0);
  const int32_t internet = GetSettingsSCHEMA_AP(ap_).tokens[Slot("Internet Settings", nullptr)];
  ASSERT_NE(hFindAttribute_META(meta, "Proxy Exclusion List", internet), -1);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", nullptr), 0);
  EXPECT_EQ(hFindAttribute_META(meta, "Proxy Exclusion List", internet), -1);
  EXPECT_EQ(Get("DRAVIK.PROXY_EXCLUSION_LIST"), "");
  EXPECT_NE(hFindAttribute_META(meta, "DRAVIK.PROXY_EXCLUSION_LIST", Legacy()), -1);
  // The cached tokens no longer name the freed node: defaults skip it.
  EXPECT_EQ(GetSettingsSCHEMA_AP(ap_).tokens[Slot("Internet Settings", "Proxy Exclusion List")], -1);
  SetupDefaultSettingsAP(ap_);
  EXPECT_EQ(sCheckNodesMETA(meta), 0);
}

TEST_F(SettingsTest, DatItemsAbsentFromTheSchemaFallBackToLegacy) {
  ASSERT_EQ(sSetParm_AP(ap_, "DAT_GRD.BROWSE_IN", "grd"), 0);
  EXPECT_EQ(Get("DAT_GRD.BROWSE_IN"), "grd");
  EXPECT_NE(hFindAttribute_META(hGethSettingsMETA_AP(ap_), "DAT_GRD.BROWSE_IN", Legacy()), -1);
  // Once the item exists, the listed row applies.
  META *meta = hGethSettingsMETA_AP(ap_);
  const APPSETTINGS_SCHEMA s = GetSettingsSCHEMA_AP(ap_);
  const int32_t item = hCreateItem_META(meta, "DAT_ERM", s.tokens[Slot("DAT Settings", nullptr)]);
  ASSERT_NE(item, -1);
  ASSERT_EQ(sSetParm_AP(ap_, "DAT_ERM.BROWSE_OUT", "erm"), 0);
  EXPECT_NE(hFindData_META(meta, item, s.tokens[Slot("DAT Settings", "Browse Out")]), -1);
  EXPECT_EQ(hFindAttribute_META(meta, "DAT_ERM.BROWSE_OUT", Legacy()), -1);
}

TEST_F(SettingsTest, LongValuesAndSmallBuffersAreCut) {
  const std::string value(2000, 'v');
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_EDITOR", value.c_str()), 0);
  EXPECT_EQ(Get("DRAVIK.DEFAULT_EDITOR"), std::string(1039, 'v'));
  char small[8];
  ASSERT_EQ(sGetParm_AP(ap_, "DRAVIK.DEFAULT_EDITOR", small, sizeof small), 0);
  EXPECT_STREQ(small, "vvvvvvv");
  // A number attribute refuses text that is no number and keeps its value.
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PRINTER_RAM", "16"), 0);
  EXPECT_EQ(sSetParm_AP(ap_, "DRAVIK.PRINTER_RAM", "lots"), 1);
  EXPECT_EQ(Get("DRAVIK.PRINTER_RAM"), "16");
}

TEST_F(SettingsTest, DefaultsAddEmptyProxyValuesOnce) {
  SetupDefaultSettingsAP(ap_);
  EXPECT_EQ(Get("DRAVIK.PROXY_EXCLUSION_LIST"), "");
  EXPECT_EQ(Get("DRAVIK.USE_WINDOWS_PROXY_SETTINGS"), "");
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", "a;b"), 0);
  SetupDefaultSettingsAP(ap_);
  EXPECT_EQ(Get("DRAVIK.PROXY_EXCLUSION_LIST"), "a;b");
}

// A second application object, as a new run of the program makes one.
struct OtherAP {
  OtherAP() {
    ap = NewBareAP();
    ap->mp = hCreat_MP(ap);
  }
  ~OtherAP() {
    DestrSettings_AP(ap);
    Destr_MP(ap->mp);
    DeleteBareAP(ap);
  }
  std::string Get(const char *key) {
    char value[1040] = "junk";
    EXPECT_EQ(sGetParm_AP(ap, key, value, sizeof value), 0) << key;
    return value;
  }
  AP *ap;
};

TEST_F(SettingsTest, FlushWritesTheFileThatTheNextApplicationObjectReads) {
  EXPECT_EQ(sFlushSettingsMETA_AP(ap_), 0);  // no store yet: nothing written
  EXPECT_FALSE(Exists(File()));
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.HINTS", "yes"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "my.own_key", "kept"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  ASSERT_TRUE(Exists(File()));
  EXPECT_FALSE(Exists(File() + ".temp"));
  EXPECT_FALSE(Exists(File() + ".old"));
  const std::string first = Read(File());

  // A second flush keeps the previous file as ".old".
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  EXPECT_EQ(Read(File() + ".old"), first);
  EXPECT_FALSE(Exists(File() + ".temp"));
  EXPECT_EQ(Errors(), std::vector<int16_t>{});

  OtherAP other;
  EXPECT_EQ(other.Get("dravik.proxy_port"), "8080");
  EXPECT_EQ(other.Get("DRAVIK.HINTS"), "Yes");
  EXPECT_EQ(other.Get("MY.OWN_KEY"), "kept");
  EXPECT_EQ(other.Get("DRAVIK.USE_PROXY"), "");
}

// A listed key's names are resolved once and reused while the store's names
// stay as they are.  Whatever changes the store between two reads, through
// the parameter calls or straight in the store, the second read answers
// what a first read would.  Each case starts from a new store holding
// "3128" under the key, read once.
TEST_F(SettingsTest, ReadsSeeEveryChangeMadeSinceTheLastRead) {
  constexpr const char *kInternet = "CLASS:/Quarlex/Core/APPSETTINGS/Internet Settings";
  constexpr const char *kPort = "ATTRIB:/Quarlex/Core/APPSETTINGS/Internet Settings/Proxy Port";
  constexpr const char *kListed = "DRAVIK.PROXY_PORT", *kUnlisted = "MY.OWN_KEY";
  std::string key;
  // Where the key's value lives, found by name now.
  auto object = [&] {
    META *meta = hGethSettingsMETA_AP(ap_);
    return key == kListed ? hResolveUMN_META(meta, -1, META_NONE, kInternet, 0) : Legacy();
  };
  auto attribute = [&] {
    META *meta = hGethSettingsMETA_AP(ap_);
    return key == kListed ? hResolveUMN_META(meta, -1, META_NONE, kPort, 0)
                          : hFindAttribute_META(meta, key.c_str(), Legacy());
  };
  auto set = [&](const char *value) { ASSERT_EQ(sSetParm_AP(ap_, key.c_str(), value), 0); };
  auto write = [&](const char *value) {
    ASSERT_EQ(sSetDataTextMETA(hGethSettingsMETA_AP(ap_), object(), attribute(), value), 0);
  };
  auto remove = [&] { ASSERT_EQ(sDeleteAttribute_META(hGethSettingsMETA_AP(ap_), attribute()), 0); };
  auto rename = [&](const char *from, const char *to) {
    META *meta = hGethSettingsMETA_AP(ap_);
    const int32_t cls = hResolveUMN_META(meta, -1, META_NONE, from, 0);
    ASSERT_NE(cls, -1);
    ASSERT_EQ(sSetNodeStringDataMETA(meta, cls, to), 0);
  };
  const struct {
    const char *what;
    std::function<void()> change;
    const char *listed, *unlisted;  // what each key reads after; null: not for that key
  } cases[] = {
      {"set through the parameter call", [&] { set("8080"); }, "8080", "8080"},
      {"written straight into the store", [&] { write("8081"); }, "8081", "8081"},
      {"emptied in the store",
       [&] { ASSERT_NE(hCreateEmptyData_META(hGethSettingsMETA_AP(ap_), object(), attribute()), -1); }, "", ""},
      {"deleted through the parameter call", [&] { set(nullptr); }, "", ""},
      {"deleted and set again through the parameter call",
       [&] {
         set(nullptr);
         EXPECT_EQ(Get(key.c_str()), "");
         set("8082");
       },
       "8082", "8082"},
      {"attribute deleted in the store", [&] { remove(); }, "", ""},
      // The freed node is taken at once by a class of the same name, and the
      // attribute is made again elsewhere in the table.
      {"attribute deleted, its node taken by another and made again",
       [&] {
         META *meta = hGethSettingsMETA_AP(ap_);
         const int32_t cls = object(), freed = attribute();
         remove();
         ASSERT_EQ(hCreateClass_META(meta, key == kListed ? "Proxy Port" : key.c_str(), cls), freed);
         const char *name = key == kListed ? "Proxy Port" : key.c_str();
         ASSERT_NE(hCreateAttribute_META(meta, name, cls, meta->tokens[kPdString]), -1);
         write("8083");
       },
       "8083", "8083"},
      {"its class renamed", [&] { rename(kInternet, "Elsewhere"); }, "", "3128"},
      {"its class renamed and read, then named back",
       [&] {
         rename(kInternet, "Elsewhere");
         EXPECT_EQ(Get(key.c_str()), key == kListed ? "" : "3128");
         rename("CLASS:/Quarlex/Core/APPSETTINGS/Elsewhere", "Internet Settings");
       },
       "3128", "3128"},
      // The copy's schema lies elsewhere in its table than the store's.
      {"another store copied over it",
       [&] {
         META *other = hCreat_META(ap_);
         ASSERT_NE(other, nullptr);
         ASSERT_NE(hCreateClass_META(other, "First", other->tokens[kPdBase]), -1);
         APPSETTINGS_SCHEMA schema;
         ASSERT_EQ(sAPPSETTINGS_SCHEMA(other, &schema), 0);
         const int32_t cls = schema.tokens[Slot("Internet Settings", nullptr)];
         ASSERT_EQ(sSetDataTextMETA(other, cls, schema.tokens[Slot("Internet Settings", "Proxy Port")], "8085"), 0);
         ASSERT_EQ(sCopy_META(hGethSettingsMETA_AP(ap_), other), 0);
         Destr_META(other);
       },
       "8085", nullptr},
      {"dropped and read again from a file another program wrote",
       [&] {
         DestrSettings_AP(ap_);
         OtherAP other;
         ASSERT_EQ(sSetParm_AP(other.ap, key.c_str(), "8086"), 0);
       },
       "8086", "8086"},
  };
  for (const char *k : {kListed, kUnlisted}) {
    key = k;
    for (const auto &c : cases) {
      const char *expected = key == kListed ? c.listed : c.unlisted;
      if (!expected) continue;
      SCOPED_TRACE(key + ": " + c.what);
      DestrSettings_AP(ap_);
      std::filesystem::remove_all(user_ + "/ini");
      set("3128");
      ASSERT_EQ(Get(key.c_str()), "3128");
      c.change();
      EXPECT_EQ(Get(key.c_str()), expected);
      EXPECT_EQ(Get(key.c_str()), expected);  // and again, from what the read before kept
      EXPECT_EQ(sCheckNodesMETA(hGethSettingsMETA_AP(ap_)), 0);
      EXPECT_EQ(Errors(), std::vector<int16_t>{});
    }
  }
}

// What a listed key's reads keep of its names is what resolving them gives,
// for keys of every part of the schema.
TEST_F(SettingsTest, KeptNamesOfListedKeysAreTheirResolvedNames) {
  const struct {
    const char *key, *object, *attribute, *type;
  } rows[] = {
      {"DRAVIK.PROXY_PORT", "CLASS:/Quarlex/Core/APPSETTINGS/Internet Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/Internet Settings/Proxy Port", "TYPE:/Predefined/Types/String"},
      {"DRAVIK.DEFAULT_MAP_FONT", "CLASS:/Quarlex/Core/APPSETTINGS/Font Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/Font Settings/Map Font", "TYPE:/Predefined/Types/String"},
      {"DRAVIK.DEFAULT_SYMBOL_FONT", "CLASS:/Quarlex/Core/APPSETTINGS/Font Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/Font Settings/Symbol Font", "TYPE:/Predefined/Types/String"},
      {"DRAVIK.HINTS", "CLASS:/Quarlex/Core/APPSETTINGS/GX Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/GX Settings/Display Hints Flag",
       "TYPE:/Predefined/Types/Enums/Enum_Bool/Bool"},
      {"DRAVIK.OVERSAMPLE_FACTOR", "CLASS:/Quarlex/Core/APPSETTINGS/Database Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/Database Settings/Maximum Oversampling Rate", "TYPE:/Predefined/Types/I8"},
      {"DRAVIK.SBFFORMAT", "CLASS:/Quarlex/Core/APPSETTINGS", "ATTRIB:/Quarlex/Core/APPSETTINGS/Storage Format",
       "TYPE:/Predefined/Types/String"},
      {"AUTOCAD.FONT_TI", "CLASS:/Quarlex/Core/APPSETTINGS/Font Settings/AutoCAD Font Settings",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/Font Settings/AutoCAD Font Settings/AutoCAD Font ItalicT",
       "TYPE:/Predefined/Types/String"},
      {"DAT_USG.BROWSE_OUT", "ITEM:/Quarlex/Core/APPSETTINGS/DAT Settings/DAT_USG",
       "ATTRIB:/Quarlex/Core/APPSETTINGS/DAT Settings/Browse Out", "TYPE:/Predefined/Types/String"},
  };
  META *meta = hGethSettingsMETA_AP(ap_);
  const APPSETTINGS_SCHEMA schema = GetSettingsSCHEMA_AP(ap_);
  ASSERT_NE(hCreateItem_META(meta, "DAT_USG", schema.tokens[Slot("DAT Settings", nullptr)]), -1);
  for (const auto &row : rows) {
    SCOPED_TRACE(row.key);
    const int32_t expected[3] = {hResolveUMN_META(meta, -1, META_NONE, row.object, 0),
                                 hResolveUMN_META(meta, -1, META_NONE, row.attribute, 0),
                                 hResolveUMN_META(meta, -1, META_NONE, row.type, 0)};
    for (int32_t t : expected) ASSERT_NE(t, -1);
    // The first call resolves, the next ones answer from what it kept.
    for (int read = 0; read < 3; ++read) {
      int32_t got[3];
      ASSERT_EQ(sGetSettingsInfo_AP(ap_, row.key, &got[0], &got[1], &got[2]), 0);
      EXPECT_EQ(std::vector<int32_t>(got, got + 3), std::vector<int32_t>(expected, expected + 3)) << read;
    }
  }
}

// A key deleted and set again keeps its new value across a restart.
TEST_F(SettingsTest, KeySetAgainAfterADeleteSurvivesARestart) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", "localhost"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", nullptr), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_EXCLUSION_LIST", "intranet"), 0);
  EXPECT_EQ(Get("DRAVIK.PROXY_EXCLUSION_LIST"), "intranet");
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  OtherAP other;
  EXPECT_EQ(other.Get("DRAVIK.PROXY_EXCLUSION_LIST"), "intranet");
}

// Two programs that flush at the same moment: whenever the settings file is
// read, it holds one writer's whole set of values.
TEST_F(SettingsTest, FlushesOfTwoProcessesNeverMix) {
  constexpr int kRounds = 12;
  static constexpr const char *kKeys[] = {"DRAVIK.PROXY_PORT", "MY.FIRST", "MY.SECOND", "MY.THIRD"};
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      OtherAP writer;  // the process ends without its destructor
      for (int round = 0; round < kRounds; ++round) {
        const std::string mark = std::to_string((w + 1) * 1000 + round);
        for (const char *key : kKeys)
          if (sSetParm_AP(writer.ap, key, mark.c_str()) != 0) _exit(2);
        if (sFlushSettingsMETA_AP(writer.ap) != 0) _exit(3);
      }
      _exit(0);
    }
    writers[w] = pid;
  }
  // One reading: every key's value, through a store that is never written.
  auto read = [] {
    OtherAP reader;
    std::vector<std::string> values;
    for (const char *key : kKeys) values.push_back(reader.Get(key));
    EXPECT_EQ(pGetTLS_AP(reader.ap)->errorCount, 0);
    ClearErr_AP(reader.ap);
    Destr_META(reader.ap->settings);
    reader.ap->settings = nullptr;
    return values;
  };
  auto whole = [](const std::vector<std::string> &values) {
    for (const std::string &value : values)
      if (value != values[0]) return false;
    return true;
  };
  int running = 2, readings = 0;
  int statuses[2] = {-1, -1};
  while (running > 0) {
    const std::vector<std::string> values = read();
    ++readings;
    EXPECT_TRUE(whole(values)) << values[0] << " " << values[1] << " " << values[2] << " " << values[3];
    for (int w = 0; w < 2; ++w) {
      int status = 0;
      if (statuses[w] == -1 && waitpid(writers[w], &status, WNOHANG) == writers[w]) {
        statuses[w] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        --running;
      }
    }
  }
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  const std::vector<std::string> last = read();
  EXPECT_TRUE(whole(last));
  EXPECT_TRUE(last[0] == std::to_string(1000 + kRounds - 1) || last[0] == std::to_string(2000 + kRounds - 1))
      << last[0];
  EXPECT_FALSE(Exists(File() + ".temp"));
  EXPECT_FALSE(Exists(File() + ".damaged"));
  EXPECT_GT(readings, 0);
}

// A write that cannot finish leaves the settings file and ".old" as they were.
TEST_F(SettingsTest, FailedWriteReplacesNothing) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  const std::string saved = Read(File());
  Write(File() + ".old", "older");
  std::filesystem::create_directory(File() + ".temp");  // the temporary file cannot be made
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
  EXPECT_EQ(sFlushSettingsMETA_AP(ap_), 1);
  EXPECT_EQ(Read(File()), saved);
  EXPECT_EQ(Read(File() + ".old"), "older");
  ClearErr_AP(ap_);
  std::filesystem::remove(File() + ".temp");
}

// A settings folder that cannot be used gives one record that names the
// folder and the reason, and the flush fails.
TEST_F(SettingsTest, AnUnusableSettingsFolderIsNamedWithItsReason) {
  struct Case {
    const char *name;
    std::function<void(const std::string &user)> spoil;
    const char *reason;
  } cases[] = {
      {"a user folder that does not exist", [](const std::string &user) { std::filesystem::remove_all(user); },
       "the folder does not exist and cannot be made"},
      {"a file where the lock file belongs",
       [](const std::string &user) {
         std::filesystem::create_directories(user + "/ini/zovsettings.meta.lock");
       },
       "no file can be made in it"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(user_);
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
    c.spoil(user_);
    ClearErr_AP(ap_);
    EXPECT_EQ(sFlushSettingsMETA_AP(ap_), 1);
    ASSERT_GT(Block()->errorCount, 0);
    const APERRREC &record = Block()->errors[Block()->errorCount - 1];
    EXPECT_EQ(record.number, 20092);
    ASSERT_GE(record.parmCount, 2);
    EXPECT_EQ(std::string(record.parmValues[0]), user_ + "/ini");
    EXPECT_STREQ(record.parmValues[1], c.reason);
    ClearErr_AP(ap_);
    std::filesystem::remove_all(user_);
  }
}

// A file cut short anywhere is damaged too: nothing of it is taken.
TEST_F(SettingsTest, SettingsFileCutShortIsKeptAside) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  DestrSettings_AP(ap_);
  const std::string whole = Read(File());
  ASSERT_GT(whole.size(), 16u);
  for (size_t size : {size_t{0}, size_t{8}, whole.size() / 2, whole.size() - 1}) {
    const std::string cut = whole.substr(0, size);
    Write(File(), cut);
    EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "") << size;
    EXPECT_EQ(Errors().empty() ? 0 : Errors().back(), 20090) << size;
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(File() + ".damaged"), cut) << size;
    DestrSettings_AP(ap_);
    std::filesystem::remove(File() + ".damaged");
  }
}

// Single bits of a settings file flipped one at a time, at positions drawn
// with a fixed seed (every byte of a store's stream is flipped by the
// metadata store's own tests; a load and a flush here take too long for all
// of them): the file is set aside as ".damaged" (20090) and the settings
// start empty, or every value reads back as it was.  No flush, the release
// flush included, writes over the flipped file: it stays as ".damaged", or
// as ".old" beside the store written from it.
TEST_F(SettingsTest, AFlippedBitAnywhereIsSetAsideOrChangesNothingThatReadsBack) {
  // The shared application object of the byte-file layers is made once,
  // not at every load and flush.
  AP *shared = hCreatRef_AP(this, "SettingsTest", __FILE__, __LINE__);
  ASSERT_NE(shared, nullptr);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_ADDRESS", "proxy.intranet.example"), 0);  // a bucket value
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.HINTS", "yes"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  DestrSettings_AP(ap_);
  const std::string good = Read(File());
  const std::string expected = ReadBackMETA(hGethSettingsMETA_AP(ap_));
  ASSERT_EQ(Get("DRAVIK.PROXY_ADDRESS"), "proxy.intranet.example");
  DestrSettings_AP(ap_);
  // The first flip is in the stream frame's time stamp, which nothing
  // reads; the second in the middle of the first bucket's compressed data
  // (after the frame, the header, the node block and the bucket count and
  // header).
  auto word = [&good](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(good.at(at + i))) << (8 * i);
    return static_cast<size_t>(v);
  };
  const size_t buckets = 64 + 52 + word(64 + 44);
  const size_t bucketData = buckets + 4 + 12 + word(buckets + 4 + 8) / 2;
  int setAside = 0, read = 0;
  std::mt19937 random(20240614);
  for (int sample = 0; sample < 80; ++sample) {
    const size_t bit = sample == 0 ? 8 * 8 + 5 : sample == 1 ? bucketData * 8 + 2 : random() % (good.size() * 8);
    SCOPED_TRACE(testing::Message() << "bit " << bit << " of " << good.size() * 8);
    std::string bytes = good;
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    for (const char *left : {"", ".old", ".damaged"}) std::filesystem::remove(File() + left);
    Write(File(), bytes);
    ClearErr_AP(ap_);
    const std::string got = ReadBackMETA(hGethSettingsMETA_AP(ap_));
    const bool aside = Exists(File() + ".damaged");
    if (aside) {
      ++setAside;
      EXPECT_EQ(Errors().empty() ? 0 : Errors().back(), 20090);
      EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "");
    } else {
      ++read;
      EXPECT_TRUE(got == expected);
      EXPECT_EQ(Errors(), std::vector<int16_t>{});
    }
    ClearErr_AP(ap_);
    // The release flush writes the store: never over the flipped file.
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
    DestrSettings_AP(ap_);
    EXPECT_TRUE(Read(File() + (aside ? ".damaged" : ".old")) == bytes);
    EXPECT_EQ(Errors(), std::vector<int16_t>{});
  }
  EXPECT_GT(read, 0);
  EXPECT_GT(setAside, 60);
  ClearErr_AP(shared);
  DestroyRef_AP(shared, this);
}

// A store that met damage in a value after it loaded is not flushed: the
// flush, and the release flush, leave the file and ".old" as they are.
TEST_F(SettingsTest, AStoreThatMetDamageIsNeverFlushedOverItsFile) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_ADDRESS", "proxy.intranet.example"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  DestrSettings_AP(ap_);
  const std::string file = Read(File()), old = Read(File() + ".old");
  ASSERT_EQ(Get("DRAVIK.PROXY_ADDRESS"), "proxy.intranet.example");
  int32_t object, attribute, type;
  ASSERT_EQ(sGetSettingsInfo_AP(ap_, "DRAVIK.PROXY_ADDRESS", &object, &attribute, &type), 0);
  META *meta = hGethSettingsMETA_AP(ap_);
  const int32_t data = hFindData_META(meta, object, attribute);
  ASSERT_NE(data, -1);
  ASSERT_TRUE(meta->nodes[data].flag == kMetaBucket || meta->nodes[data].flag == kMetaBucketUtf8);
  meta->nodes[data].value.ref.offset = 0x7FFFFFF0u;  // no longer inside its bucket
  EXPECT_EQ(Get("DRAVIK.PROXY_ADDRESS", 1), "");
  EXPECT_EQ(Errors(), std::vector<int16_t>{29918});
  ClearErr_AP(ap_);
  EXPECT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
  EXPECT_EQ(sFlushSettingsMETA_AP(ap_), 1);
  ASSERT_EQ(Errors(), std::vector<int16_t>{29921});
  const APERRREC &record = Block()->errors[0];
  ASSERT_EQ(record.parmCount, 1);
  EXPECT_EQ(std::string(record.parmValues[0]), File());
  ClearErr_AP(ap_);
  DestrSettings_AP(ap_);
  EXPECT_TRUE(Read(File()) == file);
  EXPECT_TRUE(Read(File() + ".old") == old);
  EXPECT_FALSE(Exists(File() + ".temp"));
  ClearErr_AP(ap_);
}

TEST_F(SettingsTest, DamagedFileIsKeptAsideAndNeverWrittenOver) {
  const std::string damaged = "not a settings store";
  Write(File(), damaged);
  EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "");
  ASSERT_FALSE(Errors().empty());
  const APERRREC &record = Block()->errors[Block()->errorCount - 1];
  EXPECT_EQ(record.number, 20090);
  ASSERT_EQ(record.parmCount, 2);
  EXPECT_EQ(std::string(record.parmValues[0]), File());
  EXPECT_EQ(std::string(record.parmValues[1]), File() + ".damaged");
  ClearErr_AP(ap_);
  EXPECT_EQ(Read(File() + ".damaged"), damaged);
  EXPECT_FALSE(Exists(File()));
  // The store starts empty and saves as usual; the damaged file stays.
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  EXPECT_EQ(Read(File() + ".damaged"), damaged);
  EXPECT_NE(Read(File()), damaged);

  // With the aside name taken the damaged file stays where it is and no
  // flush replaces it.
  DestrSettings_AP(ap_);
  Write(File(), damaged);
  Write(File() + ".damaged", "earlier");
  EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "");
  EXPECT_EQ(Errors().back(), 20091);
  ClearErr_AP(ap_);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  EXPECT_EQ(sFlushSettingsMETA_AP(ap_), 1);
  EXPECT_EQ(Read(File()), damaged);
  EXPECT_EQ(Read(File() + ".damaged"), "earlier");
  EXPECT_FALSE(Exists(File() + ".temp"));
}

// Modules read their settings from the store unless a test hook answers.
TEST_F(SettingsTest, ModulesReadTheStoreUnlessOverridden) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  char value[64];
  ASSERT_EQ(sGetParm_HTTP(ap_, "DRAVIK.PROXY_PORT", value, sizeof value), 0);
  EXPECT_STREQ(value, "3128");
  SetParmGetter_HTTP([](AP *, const char *, char *v, int32_t size) -> int16_t {
    strcpy_GS(v, "8080", size);
    return 0;
  });
  ASSERT_EQ(sGetParm_HTTP(ap_, "DRAVIK.PROXY_PORT", value, sizeof value), 0);
  SetParmGetter_HTTP(nullptr);
  EXPECT_STREQ(value, "8080");

  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.CACHE_SIZE_MEGS", "3"), 0);
  CACHE *cache = hGethCACHE_AP(ap_);
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->limit, int64_t{3} << 20);
  Destr_CACHE(cache);
  ap_->cache = nullptr;
}

// A machine that stops at any call of a flush: the settings file and its
// ".old" copy it leaves each hold a whole store, the one they held before
// or the one the flush gave them, never an empty or cut file.
TEST_F(SettingsTest, ACrashAtAnyCallOfAFlushLeavesTheFileAndItsCopyWhole) {
  // A flush reads registry values; a registry file changed within the last
  // two seconds is read again at every look (its time is too coarse to show
  // a change), so dated back it is read once, and every flush of the sweep
  // makes the same calls as the one counted.
  for (port::RegRoot root : {port::RegRoot::LocalMachine, port::RegRoot::CurrentUser})
    if (Exists(port::RegistryFile(root)))
      std::filesystem::last_write_time(port::RegistryFile(root),
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  // Every byte file's buffer makes a memory manager sized by the memory
  // figure; the smallest one keeps the hundred flushes of the sweep short.
  const char *rsize = std::getenv("QUARLEX_RSIZE");
  const std::string savedRsize = rsize ? rsize : "";
  port::SetEnvironment("QUARLEX_RSIZE", "4");
  struct Restore {
    const char *saved;
    ~Restore() { port::SetEnvironment("QUARLEX_RSIZE", saved); }
  } restore{rsize ? savedRsize.c_str() : nullptr};
  for (const char *port : {"1001", "1002"}) {
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", port), 0);
    ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  }
  const std::string file = Read(File()), old = Read(File() + ".old");
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "1003"), 0);
  int64_t calls = 0;
  {
    port::FileFaultInjector counter;
    ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
    calls = counter.TotalCalls();
  }
  ASSERT_EQ(Read(File() + ".old"), file);
  ASSERT_EQ(PortIn(old), "1001");
  ASSERT_EQ(PortIn(file), "1002");
  ASSERT_EQ(PortIn(Read(File())), "1003");
  ASSERT_GT(calls, 5);
  int replaced = 0;
  for (int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "crash at call " << k << " of " << calls);
    Write(File(), file);
    Write(File() + ".old", old);
    for (const char *left : {".temp", ".old.temp"}) std::filesystem::remove(File() + left);
    {
      port::FileFaultInjector faults;
      faults.Arm(port::FileFaultInjector::Fault::Crash, k, port::FileOp::Open, true);
      sFlushSettingsMETA_AP(ap_);
      EXPECT_TRUE(faults.Fired());
    }
    ClearErr_AP(ap_);
    // What the next start finds: each file is the one it was, or a whole
    // store the flush put in its place.
    const std::string now = Read(File()), copy = Read(File() + ".old");
    EXPECT_TRUE(now == file || PortIn(now) == "1003") << "the settings file holds " << now.size() << " bytes";
    EXPECT_TRUE(copy == old || copy == file) << "the copy holds " << copy.size() << " bytes";
    replaced += now != file;
  }
  EXPECT_GT(replaced, 0);
  EXPECT_LT(replaced, calls);
}

// Each file that a flush puts in place is on the disk before it takes its
// name, and the names are forced to disk after.
TEST_F(SettingsTest, AFlushSyncsEachFileBeforeItsRenameAndTheFolderAfter) {
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "3128"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.PROXY_PORT", "8080"), 0);
  FileCallRecorder recorder;
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  EXPECT_TRUE(recorder.DurablyReplaced(File()));
  EXPECT_TRUE(recorder.DurablyReplaced(File() + ".old"));
}

// A settings file written when the class "Objects" and its object type
// PRINTER hung under "Core" loads with every value; the schema finds the
// older nodes it shares with the new layout and adds the rest beside them.
TEST_F(SettingsTest, AFileOfTheOlderCoreLayoutKeepsEveryValue) {
  {
    META *meta = hCreat_META(ap_);
    ASSERT_NE(meta, nullptr);
    const int32_t *t = meta->tokens;
    const int32_t core = hCreateClass_META(meta, "Core", hCreateClass_META(meta, "Quarlex", t[kPdBase]));
    const int32_t printer = hCreateType_META(meta, "PRINTER", hCreateClass_META(meta, "Objects", core), t[kPdObject]);
    ASSERT_EQ(sSetDataTextMETA(meta, printer, t[kPdObjectClass], "PRINTER"), 0);
    const int32_t settings = hCreateClass_META(meta, "APPSETTINGS", core);
    const int32_t print = hCreateClass_META(meta, "Print Settings", settings);
    ASSERT_NE(hCreateAttribute_META(meta, "Print driver and page settings", print, printer), -1);
    const struct {
      const char *cls, *attribute, *value;
    } values[] = {{"Internet Settings", "Proxy Port", "3128"},
                  {"Unit Settings", "Default Units", "metres"},
                  {"Legacy Settings", "MY.OWN_KEY", "kept"}};
    for (const auto &v : values) {
      const int32_t cls = hCreateClass_META(meta, v.cls, settings);
      const int32_t attribute = hCreateAttribute_META(meta, v.attribute, cls, t[kPdString]);
      ASSERT_EQ(sSetDataTextMETA(meta, cls, attribute, v.value), 0);
    }
    std::filesystem::create_directories(user_ + "/ini");
    ASSERT_EQ(sSaveFile_META(meta, File().c_str(), nullptr), 0);
    Destr_META(meta);
  }
  EXPECT_EQ(Get("DRAVIK.PROXY_PORT"), "3128");
  EXPECT_EQ(Get("DRAVIK.DEFAULT_UNIT"), "metres");
  EXPECT_EQ(Get("MY.OWN_KEY"), "kept");
  const APPSETTINGS_SCHEMA schema = GetSettingsSCHEMA_AP(ap_);
  for (int32_t token : schema.tokens) EXPECT_NE(token, -1);
  META *meta = hGethSettingsMETA_AP(ap_);
  const int32_t older = hResolveUMN_META(meta, -1, META_NONE, "TYPE:/Quarlex/Core/Objects/PRINTER", 0);
  ASSERT_NE(older, -1);
  EXPECT_EQ(hQueryAttributeType_META(meta, schema.tokens[Slot("Print Settings", "Print driver and page settings")]),
            older);
  EXPECT_NE(hResolveUMN_META(meta, -1, META_NONE, "TYPE:/Quarlex/Core/Types/Objects/PRINTER", 0), -1);
  // The values survive the next flush and read.
  ASSERT_EQ(sFlushSettingsMETA_AP(ap_), 0);
  OtherAP other;
  EXPECT_EQ(other.Get("DRAVIK.PROXY_PORT"), "3128");
  EXPECT_EQ(other.Get("MY.OWN_KEY"), "kept");
}

}  // namespace
