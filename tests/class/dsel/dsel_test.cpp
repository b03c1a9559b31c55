// Data selections: made with their schema, written and read back, copied
// with their own tokens, and refused when their header is damaged.
#include <cstring>
#include <string>

#include "../task/task_fixture.h"
#include "dsel/dsel.h"
#include "meta/meta.h"
#include "sr/sr.h"

namespace {

// Adds helpers that read and write R8 values in the selection's meta under the Selection class
// token, and serialise a selection through the fixture's Bytes.
class DselTest : public TaskTest {
protected:
  std::string DselBytes(DSEL *dsel) {
    return Bytes([&](IBF *file) { return sSerial_DSEL(dsel, file); });
  }
  static double Value(DSEL *dsel, DapSelectionEntry entry) {
    // Starts at -1, so a failed read shows both as a failed expectation and as a returned -1.
    double value = -1;
    EXPECT_EQ(sGetAttribValue_META(dsel->meta, dsel->schema.tokens[kSelSelection], dsel->schema.tokens[entry],
                                   dsel->meta->tokens[kPdR8], &value),
              0);
    return value;
  }
  static void Set(DSEL *dsel, DapSelectionEntry entry, double value) {
    ASSERT_EQ(sSetAttribValue_META(dsel->meta, dsel->schema.tokens[kSelSelection], dsel->schema.tokens[entry],
                                   dsel->meta->tokens[kPdR8], &value),
              0);
  }
};

TEST_F(DselTest, ANewSelectionHoldsItsSchema) {
  DSEL *dsel = hCreat_DSEL(ap_);
  ASSERT_NE(dsel, nullptr);
  // fTestHandle_DSEL returns 1 for a real selection and 0 for an arbitrary integer's address or
  // null.
  EXPECT_EQ(fTestHandle_DSEL(dsel), 1);
  EXPECT_STREQ(szMetaObjectName_META(dsel->meta, dsel->schema.tokens[kSelSelection]), "Selection");
  // Every schema token must be a node index inside the selection's own meta.
  for (int32_t token : dsel->schema.tokens) {
    EXPECT_GE(token, 0);
    EXPECT_LT(token, dsel->meta->nodeCount);
  }
  int32_t notSelection = 0x12345678;
  EXPECT_EQ(fTestHandle_DSEL(&notSelection), 0);
  EXPECT_EQ(fTestHandle_DSEL(nullptr), 0);
  Destr_DSEL(dsel);
}

TEST_F(DselTest, ASelectionIsWrittenAndReadBack) {
  DSEL *dsel = hCreat_DSEL(ap_);
  Set(dsel, kSelResolution, 12.5);
  Set(dsel, kSelWindowMaxY, -3.25);
  const std::string bytes = DselBytes(dsel);
  // The framed bytes hold "DSEL" at offset 16. From offset 64 come the marker, the tag, the
  // version word and the reserved word.
  EXPECT_EQ(bytes.substr(16, 4), "DSEL");
  EXPECT_EQ(static_cast<uint32_t>(Word(bytes, 64)), 0xFFCC1A00u);
  EXPECT_EQ(static_cast<uint32_t>(Word(bytes, 68)), kTag_DSEL);
  EXPECT_EQ(Word(bytes, 72), 0);
  EXPECT_EQ(Word(bytes, 76), 0);
  EXPECT_EQ(Independent(bytes), "DSEL 0xffcc1a00 0x1f3bc3fe 0 0 META\n");
  int64_t position = -1;
  DSEL *read = Read(bytes, hCreatS_DSEL, &position);
  ASSERT_NE(read, nullptr) << ::testing::PrintToString(Errors());
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()));
  EXPECT_EQ(Value(read, kSelResolution), 12.5);
  EXPECT_EQ(Value(read, kSelWindowMaxY), -3.25);
  for (int i = 0; i < kDapSelectionCount; ++i)
    EXPECT_STREQ(szMetaObjectName_META(read->meta, read->schema.tokens[i]),
                 szMetaObjectName_META(dsel->meta, dsel->schema.tokens[i]))
        << i;
  // The reserved word is not tested; an unframed selection is read too.
  std::string reserved = bytes;
  SetWord(&reserved, 76, 77);
  DSEL *again = Read(reserved, hCreatS_DSEL);
  EXPECT_NE(again, nullptr);
  if (again) Destr_DSEL(again);
  // Dropping the first 64 bytes leaves the selection without its frame; it still reads, but with a
  // null stream.
  DSEL *unframed = Read(bytes.substr(64), hCreatS_DSEL);
  ASSERT_NE(unframed, nullptr);
  EXPECT_EQ(unframed->stream, nullptr);
  Destr_DSEL(unframed);
  Destr_DSEL(read);
  Destr_DSEL(dsel);
}

TEST_F(DselTest, DamagedHeadersAreRefused) {
  DSEL *dsel = hCreat_DSEL(ap_);
  const std::string good = DselBytes(dsel);
  Destr_DSEL(dsel);
  const struct {
    const char *what;
    size_t offset;
    int32_t value;
  } cases[] = {{"version 1", 72, 1}, {"version -1", 72, -1}, {"marker", 64, 0}, {"tag", 68, 0x1F3BC3FF}};
  for (const auto &c : cases) {
    ClearErr_AP(ap_);
    std::string bytes = good;
    SetWord(&bytes, c.offset, c.value);
    int64_t position = -1;
    EXPECT_EQ(Read(bytes, hCreatS_DSEL, &position), nullptr) << c.what;
    EXPECT_EQ(position, 0) << c.what;
    EXPECT_EQ(LastError(), 26000) << c.what;
    EXPECT_EQ(LastParm("%1"), "DSEL Object") << c.what;
  }
  // Cutting the record at every 97th byte, starting at 0, must always make the read fail.
  for (size_t keep = 0; keep < good.size(); keep += 97) {
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(good.substr(0, keep), hCreatS_DSEL), nullptr) << keep;
  }
}

TEST_F(DselTest, ACopyBindsTokensOfItsOwnStore) {
  DSEL *source = hCreat_DSEL(ap_);
  Set(source, kSelSpatialAccuracy, 0.5);
  // A source read from a stream carries a stream handle with its tail.
  DSEL *read = Read(DselBytes(source), hCreatS_DSEL);
  ASSERT_NE(read, nullptr);
  // A destination whose store held another node before the copy.
  DSEL *destination = hCreat_DSEL(ap_);
  ASSERT_NE(destination, nullptr);
  // The extra class gives the destination's store a node the source lacks, so names that match
  // after the copy show the copied tokens were bound in the destination's own store.
  ASSERT_NE(hCreateClass_META(destination->meta, "Extra", destination->meta->tokens[kPdBase]), -1);
  // Copying a selection onto itself returns 0.
  EXPECT_EQ(sCopy_DSEL(destination, destination), 0);
  ASSERT_EQ(sCopy_DSEL(destination, read), 0);
  // The copy keeps a meta and a stream distinct from the source's, yet carries over the value and
  // every schema name.
  EXPECT_NE(destination->meta, read->meta);
  EXPECT_NE(destination->stream, nullptr);
  EXPECT_NE(destination->stream, read->stream);
  EXPECT_EQ(Value(destination, kSelSpatialAccuracy), 0.5);
  for (int i = 0; i < kDapSelectionCount; ++i)
    EXPECT_STREQ(szMetaObjectName_META(destination->meta, destination->schema.tokens[i]),
                 szMetaObjectName_META(read->meta, read->schema.tokens[i]))
        << i;
  Destr_DSEL(destination);
  Destr_DSEL(read);
  Destr_DSEL(source);
}

}  // namespace
