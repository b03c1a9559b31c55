// The identity object: its schema, name helpers, accessors and serial forms.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "ap/ap.h"
#include "../meta/meta_stream_reader.h"
#include "id_fixture.h"
#include "sync/sync.h"

namespace {

TEST_F(IdTest, NamesSplitAndCombine) {
  struct {
    const char *full, *first, *middle, *last;
  } const splits[] = {{"Mary Ann Smith Jones", "Mary", "Ann Smith", "Jones"},
                      {"Mary Jones", "Mary", "", "Jones"},
                      {"Mary", "Mary", "", ""},
                      {"  Mary  ", "Mary", "", ""},
                      {"", "", "", ""},
                      {"Mary  Ann   Jones", "Mary", "Ann", "Jones"}};
  for (const auto &row : splits) {
    char first[1040], middle[1040], last[1040];
    SplitNameString_ID(row.full, first, sizeof first, middle, sizeof middle, last, sizeof last);
    EXPECT_STREQ(first, row.first) << row.full;
    EXPECT_STREQ(middle, row.middle) << row.full;
    EXPECT_STREQ(last, row.last) << row.full;
  }
  char small[4], middle[8], last[8];
  // A 4-byte first-name buffer receives "Mar": three characters and the terminator.
  SplitNameString_ID("Maryanne Lee Jones", small, sizeof small, middle, sizeof middle, last, sizeof last);
  EXPECT_STREQ(small, "Mar");
  struct {
    const char *first, *middle, *last, *full;
  } const combines[] = {{"", "Ann", "Lee", " Ann Lee"},
                        {"Jo", "Lee", "lee", "Jo Lee"},
                        {" Jo ", "", " Lee", "Jo Lee"},
                        {"Mary", "", "", "Mary"}};
  for (const auto &row : combines) {
    // Each part is handed over as a writable copy, so the table's literals are never what the
    // function works on.
    std::string first = row.first, middle = row.middle, last = row.last;
    char out[1040];
    CombineNameString_ID(out, sizeof out, first.data(), middle.data(), last.data());
    EXPECT_STREQ(out, row.full);
  }
}

TEST_F(IdTest, SchemaIsFoundAgainAndMarksOnlyFixedValues) {
  ID *id = Make();
  ASSERT_NE(id, nullptr);
  const ID_SCHEMA first = id->schema;
  for (int32_t token : first.attributes) EXPECT_NE(token, -1);
  // Counts live nodes, so the check below can show that finding the schema again creates nothing
  // in the store.
  const int32_t nodes = id->store->nodeCount - id->store->freeCount;
  ID_SCHEMA second;
  ASSERT_EQ(sID_SCHEMA(id->store, &second), 0);
  // A second lookup on the same store must yield the same tokens in every field.
  EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
  EXPECT_EQ(id->store->nodeCount - id->store->freeCount, nodes);
  char umn[2048];
  sGenTokenUMN_META(id->store, first.ID, -1, umn, sizeof umn);
  EXPECT_STREQ(umn, "CLASS:/Quarlex/Core/ID");
  sGenTokenUMN_META(id->store, first.AuthLevel, -1, umn, sizeof umn);
  EXPECT_STREQ(umn, "TYPE:/Quarlex/Core/ID/Types/Enum_AuthLevel/AuthLevel");
  // Fixed: Current Version (9) and every configuration value (13..34).
  const int32_t editable = id->store->tokens[kPdEditable];
  // Attribute 9 and every attribute from 13 through 34 carry the editable-data marker, and exactly
  // those attributes report as not editable. Marker and answer must agree for every attribute
  // index.
  for (int32_t i = 0; i < kIdAttributeCount; ++i) {
    const bool fixed = i == 9 || (i >= 13 && i <= 34);
    EXPECT_EQ(hFindData_META(id->store, first.attributes[i], editable) != -1, fixed) << i;
    EXPECT_EQ(bEditableAttribute_META(id->store, first.attributes[i]) == 0, fixed) << i;
  }
  // Enumeration value 2 of the trust level is named "Verify", which is the level the live tests
  // give verify.example.
  EXPECT_EQ(std::string(pcEnumName_META(id->store, first.AuthLevel, 2)), "Verify");
}

TEST_F(IdTest, AStoredIdentityGetsBackWhatItsSchemaLacks) {
  ID *id = Make();
  ASSERT_EQ(sSetUserInfo_ID(id, kIdCity, "Perth"), 0);
  // An older identity: no "OS Product" attribute, its class ID described
  // otherwise.
  ASSERT_EQ(sDeleteAttribute_META(id->store, id->schema.attributes[34]), 0);
  ASSERT_EQ(sSetDataTextMETA(id->store, id->schema.ID, id->store->tokens[kPdClassDescription], "older"), 0);
  ID *read = Read(Bytes(id), hCreatS_ID);
  ASSERT_NE(read, nullptr);
  // Reading restores the missing attribute as a non-editable I2 value. It keeps the user data and
  // keeps the stored class description instead of replacing it.
  const int32_t product = read->schema.attributes[34];
  ASSERT_NE(product, -1);
  EXPECT_EQ(hQueryAttributeType_META(read->store, product), read->store->tokens[kPdI2]);
  EXPECT_EQ(bEditableAttribute_META(read->store, product), 0);
  EXPECT_EQ(Info(read, kIdCity), "Perth");
  const int32_t description = hFindData_META(read->store, read->schema.ID, read->store->tokens[kPdClassDescription]);
  EXPECT_STREQ(static_cast<const char *>(pGetData_META(read->store, description)), "older");
}

TEST_F(IdTest, UserInformation) {
  ID *id = Make();
  // Unset values return 1 and leave the caller's buffer as it was.
  EXPECT_EQ(Info(id, kIdFullName, 1), "untouched");
  EXPECT_EQ(Info(id, kIdEmail, 1), "untouched");
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFirstName, "Mary"), 0);
  EXPECT_EQ(Info(id, kIdFullName), "Mary");
  // Setting the full name splits it into its parts, and reading it back joins them again. An empty
  // full name clears all the parts.
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, "Mary Ann Jones"), 0);
  EXPECT_EQ(Info(id, kIdMiddleName), "Ann");
  EXPECT_EQ(Info(id, kIdFullName), "Mary Ann Jones");
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, ""), 0);
  EXPECT_EQ(Info(id, kIdFullName), "");
  EXPECT_EQ(Info(id, kIdLastName), "");
  // 2047 characters plus the terminator exactly fill the 2048-byte buffer Info uses.
  const std::string token(2047, 't');
  ASSERT_EQ(sSetUserInfo_ID(id, kIdSecureToken, token.c_str()), 0);
  EXPECT_EQ(Info(id, kIdSecureToken), token);
  for (int32_t code : {kIdEmail, kIdCompany, kIdCity, kIdCountry, kIdPassword, kIdCurrentVersion}) {
    const std::string text = "value " + std::to_string(code);
    ASSERT_EQ(sSetUserInfo_ID(id, code, text.c_str()), 0);
    EXPECT_EQ(Info(id, code), text);
  }
  // The display text names, city and country; never the secrets.
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, "Mary Jones"), 0);
  char text[200];
  // Only name, city and country appear, one per line. In the loop above, code 10 was city and code
  // 11 was country.
  ASSERT_EQ(sGenDisplayText_ID(id, text, sizeof text), 0);
  EXPECT_STREQ(text, "Name: Mary Jones\nCity: value 10\nCountry: value 11");
  char cut[12];
  // A 12-byte buffer holds 11 characters and still returns 0.
  ASSERT_EQ(sGenDisplayText_ID(id, cut, sizeof cut), 0);
  EXPECT_STREQ(cut, "Name: Mary ");
  ID *bare = Make();
  ASSERT_EQ(sSetUserInfo_ID(bare, kIdFirstName, "Jo"), 0);
  // With city and country missing, the text holds the name alone and the call returns 1.
  EXPECT_EQ(sGenDisplayText_ID(bare, text, sizeof text), 1);
  EXPECT_STREQ(text, "Name: Jo");
}

TEST_F(IdTest, PreferencesConfigurationAndTrustLevels) {
  ID *id = Make();
  int32_t area = -1;
  int16_t flag = 7;
  // An unset preference returns 1 and leaves the output at -1.
  EXPECT_EQ(sGetUserPref_ID(id, kIdAreaOfInterest, &area), 1);
  EXPECT_EQ(area, -1);
  area = 4;
  ASSERT_EQ(sSetUserPref_ID(id, kIdAreaOfInterest, &area), 0);
  area = 0;
  ASSERT_EQ(sGetUserPref_ID(id, kIdAreaOfInterest, &area), 0);
  EXPECT_EQ(area, 4);
  flag = 5;
  ASSERT_EQ(sSetUserPref_ID(id, kIdMarketing, &flag), 0);
  // A stored flag of 5 reads back as 1, and the never-set technical flag returns 1.
  ASSERT_EQ(sGetUserPref_ID(id, kIdMarketing, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(sGetUserPref_ID(id, kIdTechnical, &flag), 1);
  // Configuration values in their attributes' types.
  const int16_t level = 6;
  const int32_t number = 8;
  const uint32_t address = 0xFFFFFFFFu;
  // Each configuration code takes a pointer to its attribute's own type: code 1 is I2, code 0 is
  // I4, code 9 is U4, and code 17 is text.
  ASSERT_EQ(sSetUserConfig_ID(id, 1, &level), 0);
  ASSERT_EQ(sSetUserConfig_ID(id, 0, &number), 0);
  ASSERT_EQ(sSetUserConfig_ID(id, 9, &address), 0);
  ASSERT_EQ(sSetUserConfig_ID(id, 17, "Pack 2"), 0);
  const int32_t *t = id->store->tokens;
  const int32_t cls = id->schema.Configuration;
  int16_t i2 = 0;
  uint32_t u4 = 0;
  // Code 1 sits at attributes[14] and code 9 at attributes[22], following 13 plus the code. The
  // all-ones U4 value survives without sign change.
  EXPECT_TRUE(Value(id, cls, id->schema.attributes[14], t[kPdI2], &i2));
  EXPECT_EQ(i2, 6);
  EXPECT_TRUE(Value(id, cls, id->schema.attributes[22], t[kPdU4], &u4));
  EXPECT_EQ(u4, 0xFFFFFFFFu);
  // Trust levels by server, ASCII case ignored; none reads 0.
  int32_t trust = -1;
  ASSERT_EQ(sGetUserAuth_ID(id, "host.example", &trust), 0);
  EXPECT_EQ(trust, 0);
  ASSERT_EQ(sSetUserAuth_ID(id, "Host.Example", 2), 0);
  // The second call finds the same server despite the different case and overwrites the level, so
  // one item remains.
  ASSERT_EQ(sSetUserAuth_ID(id, "HOST.EXAMPLE", 3), 0);
  ASSERT_EQ(sGetUserAuth_ID(id, "host.example", &trust), 0);
  EXPECT_EQ(trust, 3);
  int32_t items = 0;
  for (int32_t i = hIterateItem_META(id->store, -1, id->schema.Authorization); i != -1;
       i = hIterateItem_META(id->store, i, id->schema.Authorization))
    ++items;
  EXPECT_EQ(items, 1);
  // A stored level the enumeration does not know reads as unknown.
  const int32_t item = hFindItem_META(id->store, "host.example", id->schema.Authorization);
  const uint32_t odd = 9;
  // Writes level 9 straight into the item's attribute 35, past the setter, to show that a value
  // outside the enumeration reads as 0.
  ASSERT_NE(hCreateData_META(id->store, item, id->schema.attributes[35], &odd, 4), -1);
  ASSERT_EQ(sGetUserAuth_ID(id, "host.example", &trust), 0);
  EXPECT_EQ(trust, 0);
}

TEST_F(IdTest, ObfuscatedFormRoundTripsAndIsWrittenForTheOwnerOnly) {
  ID *id = Make();
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, "Mary Ann Jones"), 0);
  ASSERT_EQ(sSetUserInfo_ID(id, kIdPassword, "s3cret-pass"), 0);
  ASSERT_EQ(sSetUserAuth_ID(id, "a.example", 1), 0);
  const std::string bytes = Bytes(id);
  // The secret is not in the stored bytes as it is.
  EXPECT_EQ(bytes.find("s3cret-pass"), std::string::npos);
  ID *read = Read(bytes, hCreatS_ID);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Info(read, kIdFullName), "Mary Ann Jones");
  EXPECT_EQ(Info(read, kIdPassword), "s3cret-pass");
  int32_t level = 0;
  ASSERT_EQ(sGetUserAuth_ID(read, "A.EXAMPLE", &level), 0);
  EXPECT_EQ(level, 1);
  EXPECT_NE(read->stream, nullptr);  // the stream it was read through is kept
  // Scrambling twice gives the buffer back; the table repeats every 2560.
  std::string buffer(6000, 'x');
  ScrambleID(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(buffer[0] ^ 'x', pScrambleTable_ID()[0]);
  EXPECT_EQ(buffer[2560], buffer[0]);
  ScrambleID(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_EQ(buffer, std::string(6000, 'x'));
  // A file written for the identity is the owner's alone, even over a file
  // that others could read.
  const std::string file = Path("user/lic/User.quarlex_id");
  WriteFile(file, "old");
  // The existing file is made readable and writable by everyone before the save.
  chmod(file.c_str(), 0666);
  ASSERT_EQ(sSaveFile_ID(id, file.c_str()), 0);
  struct stat status{};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // After the save only the owner's read and write bits remain.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The streams carry their time of writing: the file is compared by what
  // it reads back as.
  ID *fromFile = Read(ReadFile(file), hCreatS_ID);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(Info(fromFile, kIdPassword), "s3cret-pass");
  EXPECT_EQ(ReadFile(file).size(), bytes.size());
  // No file with the ".temp" suffix may remain after the save.
  EXPECT_FALSE(Exists(file + ".temp"));
}

TEST_F(IdTest, DamagedFormsAreRefusedWithTheirRecords) {
  ID *id = Make();
  const std::string good = Bytes(id);
  // The length word in native byte order, the same way Read hands bytes to the reader.
  auto length = [](int32_t n) { return std::string(reinterpret_cast<const char *>(&n), 4); };
  // Record words: the obfuscated record with its header word changed.
  auto withWord = [&](int32_t index, uint32_t value) {
    std::string record = good.substr(4);
    ScrambleID(record.data(), static_cast<int32_t>(record.size()));
    const size_t at = record.find(std::string("\x00\x1A\xCC\xFF", 4));
    EXPECT_NE(at, std::string::npos);
    std::memcpy(record.data() + at + 4 * index, &value, 4);
    ScrambleID(record.data(), static_cast<int32_t>(record.size()));
    return good.substr(0, 4) + record;
  };
  struct {
    const char *name;
    std::string bytes;
    int16_t error;
    const char *p1, *p2;
  } const rows[] = {
      {"N = 0", length(0) + good.substr(4), 20618, nullptr, "0"},
      {"N < 0", length(-5) + good.substr(4), 20618, nullptr, "-5"},
      {"N beyond the data", length(static_cast<int32_t>(good.size())) + good.substr(4), 20618, nullptr, nullptr},
      {"N beyond the cap", length(kIdMostRecordBytes + 1), 20618, nullptr, nullptr},
      {"tag", withWord(1, 0x20204450), 29100, "ID Object", nullptr},
      {"marker", withWord(0, 0xFFCC1A01), 29100, "ID Object", nullptr},
      {"version", withWord(2, 1), 29101, "ID Object", "1"},
      {"cut short", good.substr(0, good.size() / 2), 20618, nullptr, nullptr},
      // Shorter than the length word: the record says how many bytes there were.
      {"no bytes", "", 20618, nullptr, "0"},
      {"1 byte", good.substr(0, 1), 20618, nullptr, "1"},
      {"2 bytes", good.substr(0, 2), 20618, nullptr, "2"},
      {"3 bytes", good.substr(0, 3), 20618, nullptr, "3"},
  };
  for (const auto &row : rows) {
    ClearErr_AP(ap_);
    int64_t position = -1;
    EXPECT_EQ(Read(row.bytes, hCreatS_ID, &position), nullptr) << row.name;
    // Every refusal leaves the file where the read began.
    EXPECT_EQ(position, 0) << row.name;
    EXPECT_EQ(LastError(), row.error) << row.name;
    // The length's refusals name the file read from.
    const std::string p1 = LastParm("%1");
    if (row.p1) {
      EXPECT_EQ(p1, row.p1) << row.name;
    } else {
      // Length refusals name the memory byte file, whose name begins with "MP=".
      EXPECT_EQ(p1.rfind("MP=", 0), 0u) << row.name << ": " << p1;
    }
    if (row.p2) {
      EXPECT_EQ(LastParm("%2"), row.p2) << row.name;
    }
  }
  // The record reader puts the file back where it began.
  std::string record = good.substr(4);
  ScrambleID(record.data(), static_cast<int32_t>(record.size()));
  const size_t at = record.find(std::string("\x00\x1A\xCC\xFF", 4));
  uint32_t one = 1;
  std::memcpy(record.data() + at + 8, &one, 4);
  int64_t position = -1;
  EXPECT_EQ(Read(record, hCreatSID, &position), nullptr);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(LastError(), 29101);
  // The record without its stream frame is read too.
  std::string plain = good.substr(4);
  ScrambleID(plain.data(), static_cast<int32_t>(plain.size()));
  ClearErr_AP(ap_);
  EXPECT_NE(Read(plain.substr(at), hCreatSID), nullptr);
}

TEST_F(IdTest, CopiesAndTheLiveLockIsReentrant) {
  ID *id = Make();
  ASSERT_EQ(sSetUserInfo_ID(id, kIdCity, "Perth"), 0);
  // Copying an identity onto itself keeps its data.
  EXPECT_EQ(sCopy_ID(id, id), 0);
  EXPECT_EQ(Info(id, kIdCity), "Perth");
  ID *copy = Make();
  ASSERT_EQ(sCopy_ID(copy, id), 0);
  EXPECT_EQ(Info(copy, kIdCity), "Perth");
  // Changing the copy leaves the source alone, and both keep the same schema tokens.
  ASSERT_EQ(sSetUserInfo_ID(copy, kIdCity, "Lima"), 0);
  EXPECT_EQ(Info(id, kIdCity), "Perth");
  EXPECT_EQ(std::memcmp(&copy->schema, &id->schema, sizeof id->schema), 0);
  // The owner of a live identity's lock may call every accessor.
  id->lock = hCreat_SYNC();
  Lock_SYNC(id->lock);
  EXPECT_EQ(sSetUserInfo_ID(id, kIdFullName, "Jo Lee"), 0);
  EXPECT_EQ(Info(id, kIdFullName), "Jo Lee");
  Unlock_SYNC(id->lock);
  // Only an identity passes the handle test; its store pointer and null do not.
  EXPECT_EQ(fTestHandle_ID(id), 1);
  EXPECT_EQ(fTestHandle_ID(id->store), 0);
  EXPECT_EQ(fTestHandle_ID(nullptr), 0);
}

}  // namespace

namespace {

// The identity file as python3 reads it with struct alone: the table from
// the data file the build takes it from, the stream frame, the object
// header and the store, read by the shared reader of store streams.
TEST_F(IdTest, AnIdentityFileReadByAnIndependentReader) {
  // Saves an identity with a name and a trust entry, then checks that the file is readable by its
  // owner only.
  ID *id = Make();
  ASSERT_EQ(sSetUserInfo_ID(id, kIdFullName, "Mary Ann Jones"), 0);
  ASSERT_EQ(sSetUserAuth_ID(id, "a.example", 3), 0);
  const std::string file = Path("User.quarlex_id");
  ASSERT_EQ(sSaveFile_ID(id, file.c_str()), 0);
  struct stat status{};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string source = ZOV_SOURCE_DIR;
  // Runs a reader written in python3 that uses only struct, given the identity file, the scramble
  // table's hex file, the shared store-stream reader and a path for the store bytes. Its output
  // goes to reader.out.
  const std::string command = "/usr/bin/python3 '" + source + "/tests/class/id/id_file_reader.py' '" + file + "' '" +
                              source + "/data/id_scramble.hex' '" + source +
                              "/tests/class/meta/meta_stream_reader.py' '" + Path("store.bin") + "' > '" +
                              Path("reader.out") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string output = ReadFile(Path("reader.out"));
  // The first two lines are fixed header values printed by the reader. The rest must match what
  // ExpectedStreamReadingMETA gives for this identity's store.
  const std::string expected = "2560 True ff00f00f ID ff00e11e True True\n"
                               "001accff4944202000000000 0xffcc1a00 0x20204449 0\n" +
                               ExpectedStreamReadingMETA(id->store);
  EXPECT_EQ(output, expected);
}

}  // namespace
