// The live identity of the application object: its migration from the
// older per-user settings, its snapshot of the computer, the trust
// decisions read from it, and the resource protocols beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap_id.h"
#include "ap/approtocol.h"
#include "gs/gs.h"
#include "http/http.h"
#include "id_fixture.h"
#include "port/port_registry.h"
#include "port_testing.h"

namespace {

// Registry key of the current user's mail account. The migration test fills in its display name
// and address. The identity then takes its first, middle and last name from the display name, but
// keeps the e-mail from the older USERINFO_EMAIL setting over the address stored here.
constexpr const char *kMailAccount = "Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001";

// The process-wide authorization mode for a scope.
class ModeScope {
public:
  // Under the slot's lock, keeps the first 16-bit word of process slot 204 and writes the scope's
  // mode into it. Every authorization query made inside the scope then sees that mode.
  explicit ModeScope(int16_t mode) {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    saved_ = words[0];
    words[0] = mode;
    UnlockProcessSlot_SYS(204);
  }
  // Writes the kept word back under the same lock. The mode is restored even when a failed ASSERT
  // leaves the scope early, so later tests start from the mode they found.
  ~ModeScope() {
    auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
    words[0] = saved_;
    UnlockProcessSlot_SYS(204);
  }

private:
  // The word that slot 204 held before the scope began.
  int16_t saved_ = 0;
};

class LiveIdTest : public IdTest {
protected:
  std::string Reg(const char *key) {
    char value[1040] = "junk";
    sGet_REG(Registry(), key, value, sizeof value);
    return hFind_REG(Registry(), key) ? value : "<none>";
  }
  // Starts at -1 so that a getter which reports success but writes nothing shows up as a wrong
  // area rather than a plausible one.
  int32_t Area(ID *id) {
    int32_t area = -1;
    EXPECT_EQ(sGetUserPref_ID(id, kIdAreaOfInterest, &area), 0);
    return area;
  }
  // Starts at -1 for the same reason; a server with no entry is expected to read 0, not -1.
  int32_t Level(ID *id, const char *server) {
    int32_t level = -1;
    EXPECT_EQ(sGetUserAuth_ID(id, server, &level), 0);
    return level;
  }
  template <typename T>
  T Config(ID *id, int32_t code, int32_t typeSlot) {
    // Configuration values sit in the schema's attributes from index 13 on, so code 0 reads
    // attributes[13] and code 9 reads attributes[22]. typeSlot picks the type token from the
    // store's token table, and the value must be stored with exactly that type for the read to
    // succeed.
    T value{};
    EXPECT_TRUE(Value(id, id->schema.Configuration, id->schema.attributes[13 + code], id->store->tokens[typeSlot],
                      &value))
        << code;
    return value;
  }
};

TEST_F(LiveIdTest, MigrationTakesOverOlderSettingsInMemoryOnly) {
  REG *reg = Registry();
  const struct {
    const char *key, *value;
  } entries[] = {{"USERINFO_EMAIL", "mary@example.org"},
                 {"USERINFO_CITY", ""},
                 {"USERINFO_INTEREST", "Marine"},
                 {"USERINFO_MARKET", "No"},
                 {"TIS_UPDATE_VALUE", "6.5"},
                 {"SERVER_AUTHORIZATION_Mixed.Example", "3000"},
                 {"Server_Authorization_skipped.example", "2500"},
                 {"server_authorization_unknown.example", " +4000 and more"},
                 {"Server_Authorization_deny.example", "1000"}};
  // The trust keys come in three letter cases and are all taken up. Their values test the parse:
  // 3000 gives level 3 and 1000 gives 1. 2500 makes no item, and " +4000 and more" makes an item
  // that reads level 0.
  for (const auto &e : entries) ASSERT_EQ(sSet_REG(reg, e.key, e.value), 0);
  // The registry as it is in its file, which must stay as it is.
  const std::string file = Path("user/lic/USERID.REG");
  IBF *out = IBF::ipCreate(file.c_str(), kWriteNew_BF);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(sSerial_REG(reg, out), 0);
  out->Destroy();
  const std::string before = ReadFile(file);
  // Only the mail account's display name is used below; its address loses to the older e-mail
  // setting.
  SetRegistryValue(kRegCurrentUser_SYS, kMailAccount, "SMTP Display Name", port::kRegSz, "Mary Ann Jones");
  SetRegistryValue(kRegCurrentUser_SYS, kMailAccount, "SMTP Email Address", port::kRegSz, "other@example.org");

  // Creating the live identity runs the migration from the registry and the mail account.
  ID *id = Keep(hCreatLiveID(ap_));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(Info(id, kIdFirstName), "Mary");
  EXPECT_EQ(Info(id, kIdMiddleName), "Ann");
  EXPECT_EQ(Info(id, kIdLastName), "Jones");
  EXPECT_EQ(Info(id, kIdEmail), "mary@example.org");
  // An older setting that is present but empty is taken over as an empty value and read with
  // success. The password, which had no older setting, also reads empty with success.
  EXPECT_EQ(Info(id, kIdCity), "");
  EXPECT_EQ(Info(id, kIdPassword), "");
  // The current version is written by live creation itself, not taken from the registry.
  EXPECT_EQ(Info(id, kIdCurrentVersion), "7.0 (J7)");
  EXPECT_EQ(Area(id), 4);
  int16_t flag = -1;
  // An older marketing answer of "No" reads back as marketing flag 1 with the technical flag 0, as
  // the test asserts.
  ASSERT_EQ(sGetUserPref_ID(id, kIdMarketing, &flag), 0);
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(sGetUserPref_ID(id, kIdTechnical, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(Level(id, "mixed.example"), 3);
  EXPECT_EQ(Level(id, "skipped.example"), 0);
  EXPECT_EQ(Level(id, "unknown.example"), 0);
  EXPECT_EQ(Level(id, "deny.example"), 1);
  // The 2500 entry creates no authorization item at all, while the garbled 4000 entry does create
  // one, even though both read as level 0.
  EXPECT_EQ(hFindItem_META(id->store, "skipped.example", id->schema.Authorization), -1);
  EXPECT_NE(hFindItem_META(id->store, "unknown.example", id->schema.Authorization), -1);
  // Taken-over entries leave the registry in memory; trust entries stay.
  for (const char *gone : {"USERINFO_EMAIL", "USERINFO_CITY", "USERINFO_INTEREST", "USERINFO_MARKET",
                           "TIS_UPDATE_VALUE", "USERINFO_NAME"})
    EXPECT_EQ(Reg(gone), "<none>") << gone;
  // Trust entries are applied but left in the registry, so a later migration can apply them again.
  EXPECT_EQ(Reg("SERVER_AUTHORIZATION_Mixed.Example"), "3000");
  // The file written before the migration is unchanged byte for byte: all removals happened in the
  // in-memory registry only.
  EXPECT_EQ(ReadFile(file), before);

  // A second creation finds every value and takes nothing over, except the
  // trust entries, which are applied again.
  ASSERT_EQ(sSet_REG(reg, "USERINFO_EMAIL", "new@example.org"), 0);
  ASSERT_EQ(sSetUserAuth_ID(id, "mixed.example", 1), 0);
  // Running the migration again on the same identity: the e-mail already present is kept, and the
  // newly set registry e-mail is neither taken over nor removed. The mixed.example entry sets the
  // level back from 1 to 3.
  ASSERT_EQ(sMigrationID(id), 0);
  EXPECT_EQ(Info(id, kIdEmail), "mary@example.org");
  EXPECT_EQ(Reg("USERINFO_EMAIL"), "new@example.org");
  EXPECT_EQ(Level(id, "mixed.example"), 3);
}

TEST_F(LiveIdTest, AreasCompareExactlyAndTheMailAccountMayBeMissing) {
  struct {
    const char *text;
    int32_t area;
  } const rows[] = {{"Marine", 4}, {"marine", 9}, {"", 9}, {"UXO Detection", 8}, {"Agriculture", 0}};
  for (const auto &row : rows) {
    ASSERT_EQ(sSet_REG(Registry(), "USERINFO_INTEREST", row.text), 0);
    ID *id = Keep(hCreatLiveID(ap_));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(Area(id), row.area) << row.text;
    // No mail account is set in this test, yet the full name reads empty with success rather than
    // failing.
    EXPECT_EQ(Info(id, kIdFullName), "") << row.text;
  }
}

TEST_F(LiveIdTest, SnapshotAgreesWithPythonOnThisMachine) {
  ID *id = Keep(hCreatLiveID(ap_));
  ASSERT_NE(id, nullptr);
  // The script prints seven values in the order of the codes checked below. Memory comes from
  // /proc/meminfo in kB times 1024 and is capped at 2^31-1, so 8 GiB (8589934592) prints
  // 2147483647. For a kernel release "5.15.0-x", r is ['5','15','0','0','0'], which prints major 6
  // and minor 0. For "6.8.0" it prints 6 and 8.
  const std::vector<std::string> python = Python(
      "import os, platform\n"
      "m = {l.split(':')[0]: int(l.split()[1]) * 1024 for l in open('/proc/meminfo') if l.split()[0][:-1] in\n"
      "     ('MemTotal', 'SwapTotal')}\n"
      "cap = lambda v: min(v, 2**31 - 1)\n"
      "r = platform.release().split('-')[0].split('.') + ['0', '0']\n"
      "mask = sum(1 << c for c in os.sched_getaffinity(0) if c < 64)\n"
      "print(len(os.sched_getaffinity(0)))\n"
      "print(cap(mask))\n"
      "print(os.sysconf('SC_PAGE_SIZE'))\n"
      "print(cap(m['MemTotal']))\n"
      "print(cap(m['MemTotal'] + m['SwapTotal']))\n"
      "print(max(int(r[0]), 6))\n"
      "print(r[1] if int(r[0]) >= 6 else 0)\n",
      {});
  // Codes 0, 3, 6, 10, 11, 13 and 14 hold the processor count, affinity mask, page size, physical
  // memory, memory plus swap, and OS major and minor version, each compared as decimal text.
  ASSERT_EQ(python.size(), 7u);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 0, kPdI4)), python[0]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 3, kPdI4)), python[1]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 6, kPdI4)), python[2]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 10, kPdI4)), python[3]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 11, kPdI4)), python[4]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 13, kPdI4)), python[5]);
  EXPECT_EQ(std::to_string(Config<int32_t>(id, 14, kPdI4)), python[6]);
  // Wide values saturate instead of turning negative.
  EXPECT_GT(Config<int32_t>(id, 12, kPdI4), 0);
  EXPECT_GT(Config<uint32_t>(id, 9, kPdU4), 0u);
  EXPECT_EQ(Config<int32_t>(id, 16, kPdI4), 2);
  EXPECT_EQ(Info(id, kIdCurrentVersion), "7.0 (J7)");
}

TEST_F(LiveIdTest, ServicePackNumbersNeedTheExtendedVersionRecord) {
  ID *id = Make();
  const int16_t five = 5;
  // Codes 18 and 19 are preset to 5 so that a snapshot which leaves them alone can be told from
  // one that writes them.
  ASSERT_EQ(sSetUserConfig_ID(id, 18, &five), 0);
  ASSERT_EQ(sSetUserConfig_ID(id, 19, &five), 0);
  port::OsVersion version;
  version.major = 5;
  version.minor = 1;
  version.build = 2600;
  version.servicePack = "Service Pack 3";
  version.servicePackMajor = 3;
  // Without the extended version record, the snapshot still stores the build number (code 15) but
  // leaves both service-pack codes at their preset 5.
  version.extendedAvailable = false;
  port::SetOsVersionForTesting(version);
  ASSERT_EQ(sSnapshotID(id), 0);
  EXPECT_EQ(Config<int32_t>(id, 15, kPdI4), 2600);
  EXPECT_EQ(Config<int16_t>(id, 18, kPdI2), 5);
  EXPECT_EQ(Config<int16_t>(id, 19, kPdI2), 5);
  version.extendedAvailable = true;
  port::SetOsVersionForTesting(version);
  ASSERT_EQ(sSnapshotID(id), 0);
  // With the extended record, code 18 takes servicePackMajor (3), and code 19 takes the minor
  // number, which was never set and reads 0.
  EXPECT_EQ(Config<int16_t>(id, 18, kPdI2), 3);
  EXPECT_EQ(Config<int16_t>(id, 19, kPdI2), 0);
  // Clears the override so later tests snapshot the real system.
  port::SetOsVersionForTesting(std::nullopt);
}

TEST_F(LiveIdTest, TheLiveIdentityIsReadOnceFromItsFile) {
  ID *stored = Make();
  ASSERT_EQ(sSetUserInfo_ID(stored, kIdCompany, "Survey Co"), 0);
  ASSERT_EQ(sSetUserAuth_ID(stored, "kept.example", 2), 0);
  ASSERT_EQ(sSaveFile_ID(stored, Path("user/lic/User.quarlex_id").c_str()), 0);
  // The first call reads User.quarlex_id from the user folder set up by the fixture. It marks the
  // identity live, gives it a lock, and sets the current version, which the stored identity never
  // had.
  ID *live = hGethID_AP(ap_);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->live, 1);
  EXPECT_NE(live->lock, nullptr);
  EXPECT_EQ(Info(live, kIdCompany), "Survey Co");
  EXPECT_EQ(Info(live, kIdCurrentVersion), "7.0 (J7)");
  // With the file gone, the second call must return the same object: the identity is kept on the
  // application object and is not read again.
  std::filesystem::remove(Path("user/lic/User.quarlex_id"));
  EXPECT_EQ(hGethID_AP(ap_), live);
}

// An identity file that holds no readable identity is refused with a record
// naming it, moved aside with its bytes, and a fresh identity is made; a
// later damaged file is kept beside the earlier one.
TEST_F(LiveIdTest, ADamagedIdentityFileIsKeptAsideAndAFreshIdentityMade) {
  const std::string file = Path("user/lic/User.quarlex_id");
  // A valid serial form with one known company value, used both to build the damaged record and,
  // at the end, as the good file.
  const std::string good = [&] {
    ID *stored = Make();
    EXPECT_EQ(sSetUserInfo_ID(stored, kIdCompany, "Survey Co"), 0);
    const std::string bytes = Bytes(stored);
    return bytes;
  }();
  // The record with its header's tag changed.
  std::string badTag = good.substr(4);
  // Strips the 4-byte length word, then scrambles once to get plain bytes back, since scrambling
  // is its own inverse. After the header marker it changes the first byte of the next word, then
  // scrambles again and puts the length word back in front.
  ScrambleID(badTag.data(), static_cast<int32_t>(badTag.size()));
  const size_t header = badTag.find(std::string("\x00\x1A\xCC\xFF", 4));
  ASSERT_NE(header, std::string::npos);
  badTag[header + 4] = 'X';
  ScrambleID(badTag.data(), static_cast<int32_t>(badTag.size()));
  badTag = good.substr(0, 4) + badTag;
  const struct {
    const char *what;
    std::string bytes;
    int16_t refusal;    // the reader's record
    const char *count;  // its %2, for the record that names the file
  } rows[] = {
      {"no bytes", "", 20618, "0"},
      {"1 byte", good.substr(0, 1), 20618, "1"},
      {"2 bytes", good.substr(0, 2), 20618, "2"},
      {"3 bytes", good.substr(0, 3), 20618, "3"},
      {"a length beyond the data", std::string("\x10\0\0\0garbage", 11), 20618, "16"},
      {"a damaged record", badTag, 29100, nullptr},
  };
  // Counts files moved aside so far. The first gets ".damaged", the next ".damaged-1", and the
  // sixth row's file gets ".damaged-5".
  int kept = 0;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(file, row.bytes);
    // Drops the cached identity so that hGethID_AP reads the newly written file instead of
    // returning the earlier object.
    if (ap_->identity) {
      ap_->destroyIdentity(ap_->identity);
      ap_->identity = nullptr;
    }
    ClearErr_AP(ap_);
    ID *live = hGethID_AP(ap_);
    ASSERT_NE(live, nullptr);
    // A company lookup returning 1 with the buffer untouched shows that a fresh, empty identity
    // was made instead of the damaged one.
    EXPECT_EQ(Info(live, kIdCompany, 1), "untouched");
    // The reader's refusal must name something in %1. For length refusals it is the file path, and
    // %2 is the byte count found. The "\x10\0\0\0" length word gives "16".
    EXPECT_NE(Parm(row.refusal, "%1"), "") << ::testing::PrintToString(Errors());
    if (row.count) {
      EXPECT_EQ(Parm(row.refusal, "%1"), file);
      EXPECT_EQ(Parm(row.refusal, "%2"), row.count);
    }
    const std::string aside = file + ".damaged" + (kept ? "-" + std::to_string(kept) : "");
    ++kept;
    // Record 20093 names the original path and the aside path. The original must be gone
    // afterwards, and the aside file must hold exactly the damaged bytes.
    EXPECT_EQ(Parm(20093, "%1"), file);
    EXPECT_EQ(Parm(20093, "%2"), aside);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(ReadFile(aside), row.bytes);
  }
  // A good file is read and stays where it is.
  WriteFile(file, good);
  // The last row left a fresh identity cached; it is dropped so the good file is read.
  ap_->destroyIdentity(ap_->identity);
  ap_->identity = nullptr;
  ClearErr_AP(ap_);
  EXPECT_EQ(Info(hGethID_AP(ap_), kIdCompany), "Survey Co");
  EXPECT_TRUE(std::filesystem::exists(file));
  // A good file produces no record of any kind.
  EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
}

TEST_F(LiveIdTest, TrustDecisionsComeFromTheLiveIdentity) {
  {
    ModeScope mode(0);
    // Under mode 0 the query answers 2 even for a server that is later denied, and it never loads
    // the live identity.
    EXPECT_EQ(sQueryAuthorization_AP(ap_, "http://denied.example/"), 2);
    EXPECT_EQ(ap_->identity, nullptr);  // no identity was loaded
  }
  ModeScope mode(1);
  // Under mode 1 the live identity is loaded and its trust levels decide.
  ID *live = hGethID_AP(ap_);
  ASSERT_EQ(sSetUserAuth_ID(live, "denied.example", 1), 0);
  ASSERT_EQ(sSetUserAuth_ID(live, "verify.example", 2), 0);
  ASSERT_EQ(sSetUserAuth_ID(live, "trusted.example:8080", 3), 0);
  struct {
    const char *url;
    int16_t decision;
  } const rows[] = {{"http://Denied.Example/x", 0},      {"HTTP://verify.example", 1},
                    {"HTTP://trusted.example:8080/p", 2}, {"http://unlisted.example/", -1},
                    {"ftp://denied.example/", -1}};
  for (const auto &row : rows) EXPECT_EQ(sQueryAuthorization_AP(ap_, row.url), row.decision) << row.url;
  // A denied server is refused before anything is sent, whatever the flags.
  for (int32_t flags : {0, 1}) {
    ClearErr_AP(ap_);
    // Both flag values must fail with record 28706 naming the full URL.
    EXPECT_EQ(hCreat_HTTP(ap_, "http://denied.example/file", "", "", "Download", flags), nullptr);
    EXPECT_EQ(LastError(), 28706);
    EXPECT_EQ(LastParm("%1"), "http://denied.example/file");
  }
}

int16_t DirectOpen(AP *, const char *resource) { return resource[0] == 'd' ? 1 : 0; }
// Writes only the resource's first byte, so the byte file's position afterwards shows that the
// request reached this handler.
int16_t Request(AP *, const char *resource, IBF *file) { return file->sWrite(resource, 1); }
int16_t ResolveName(AP *, const char *resource, char *name, int32_t size) {
  std::string text = std::string("/local/") + resource;
  strcpy_GS(name, text.c_str(), size);
  return 0;
}

TEST_F(LiveIdTest, ResourceNamesAndProtocols) {
  struct {
    const char *name;
    int16_t resource;
  } const forms[] = {{"C:\\x", 0}, {"h2p://x", 0}, {"://x", 1},  {"dap://server/x", 1},
                     {"dap:/x", 0}, {"plain", 0},   {"\xC3\xA9t\xC3\xA9://x", 1}};
  // A name is a resource only with "://". "C:\\x", "plain" and the single-slash "dap:/x" are not.
  // An empty scheme and a scheme of non-ASCII bytes are accepted, while "h2p" is refused.
  for (const auto &row : forms) EXPECT_EQ(bIsResource_AP(ap_, row.name), row.resource) << row.name;
  char resource[64];
  // Preset to 7 so the success case below shows that the index really was written.
  int32_t index = 7;
  ClearErr_AP(ap_);
  // Before any protocol is registered, an otherwise valid name fails with 20032, naming the scheme
  // in %1 and the whole name in %2.
  EXPECT_EQ(sResolveProtocolAP(ap_, "dap://server/x", &index, resource, sizeof resource), 1);
  EXPECT_EQ(LastError(), 20032);
  EXPECT_EQ(LastParm("%1"), "dap");
  EXPECT_EQ(LastParm("%2"), "dap://server/x");
  // The direct-open check fails on the same record rather than answering 0 silently.
  EXPECT_EQ(bIsDirectOpenResource_AP(ap_, "dap://server/x"), 0);
  EXPECT_EQ(LastError(), 20032);
  // A name without "://" fails earlier, with 20031.
  EXPECT_EQ(sResolveProtocolAP(ap_, "no resource", &index, resource, sizeof resource), 1);
  EXPECT_EQ(LastError(), 20031);

  ASSERT_EQ(sAddProtocol_AP(ap_, "dap", DirectOpen, Request, ResolveName), 0);
  // The scheme matches ignoring case. The index is 0 because "dap" is the first entry in the
  // table, and the resource is the text after "://".
  ASSERT_EQ(sResolveProtocolAP(ap_, "DAP://server/x", &index, resource, sizeof resource), 0);
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(resource, "server/x");
  EXPECT_EQ(bIsDirectOpenResource_AP(ap_, "Dap://doc"), 1);
  EXPECT_EQ(bIsDirectOpenResource_AP(ap_, "dap://x"), 0);
  char local[64];
  ASSERT_EQ(sResolveResourceName_AP(ap_, "dap://a/b", local, sizeof local), 0);
  EXPECT_STREQ(local, "/local/a/b");
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  file->SetCloseMode(1);
  // The request handler writes one byte, so the position must be 1.
  EXPECT_EQ(sRequestResourceBF_AP(ap_, "dap://q", file), 0);
  EXPECT_EQ(file->xTell(), 1);
  file->Destroy();
  // The table keeps sixteen protocols.
  std::string name = "a";
  // With "dap" already registered, names "a", "aa", up to fifteen letters fill the table to
  // kMaxProtocols_AP.
  for (int i = 1; i < kMaxProtocols_AP; ++i, name += "a") ASSERT_EQ(sAddProtocol_AP(ap_, name.c_str(), nullptr, nullptr, nullptr), 0);
  ClearErr_AP(ap_);
  // The seventeenth name is refused with 20030, which names it and gives the table size 16 in %2.
  EXPECT_EQ(sAddProtocol_AP(ap_, "full", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(LastError(), 20030);
  EXPECT_EQ(LastParm("%1"), "full");
  EXPECT_EQ(LastParm("%2"), "16");
  // "DAP" matches the existing "dap" ignoring case, so it replaces that entry and still succeeds
  // with the table full.
  EXPECT_EQ(sAddProtocol_AP(ap_, "DAP", DirectOpen, nullptr, nullptr), 0);  // re-registered in place
}

}  // namespace
