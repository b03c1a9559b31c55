// Pictures: the "PIC" stream, wrapped and bare, against an independent
// writer in python (reg/reg_stream.py, on struct), a newer writer's block
// kept through a read and a write, damaged headers and counts refused with
// the byte file back where it was, copies, the handle test and the rows of
// the object-type table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../meta/object_rows.h"
#include "../mobj/maps_stream_fixture.h"
#include "objimage.h"
#include "pic/pic.h"
#include "vv/vv.h"
#include "zovutil.h"

namespace {

class PicTest : public MapsStreamTest {
protected:
  // The header items: marker, tag, version, properties and counts.
  static std::string Header(int version, const std::string &properties, int name, int first, int second) {
    return R"(["pack","2I8i",[4291566080,1346978592,)" + std::to_string(version) + "," + properties + "," +
           std::to_string(name) + "," + std::to_string(first) + "," + std::to_string(second) + "]]";
  }
  PIC *Sample() {
    PIC *pic = hCreat_PIC(ap_);
    EXPECT_EQ(sSet_PIC(pic, "abc", "0123456789", 10, nullptr, 0), 0);
    pic->properties[0] = 7, pic->properties[1] = -8, pic->properties[2] = 9, pic->properties[3] = 10;
    return pic;
  }
};

TEST_F(PicTest, NewPictureHasNoNameAndIsNotWritten) {
  PIC *pic = hCreat_PIC(ap_);
  ASSERT_NE(pic, nullptr);
  EXPECT_STREQ(pcName_PIC(pic), "");
  char text[8] = "xxxxxxx";
  EXPECT_EQ(sGenDisplayText_PIC(pic, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(pic->properties[2], 1);
  EXPECT_EQ(sSerial_PIC(pic, bf_), 1);
  EXPECT_TRUE(bytes_.empty());
  EXPECT_EQ(LastError(), 0);
  Destr_PIC(pic);
}

// Name of 3 and a 10-byte block: header counts 4, 10, 0 and then 14 bytes,
// inside the "PIC" stream, as python writes it; read back whole.
TEST_F(PicTest, WrittenStreamEqualsTheIndependentWriter) {
  PIC *pic = Sample();
  ASSERT_EQ(sSerial_PIC(pic, bf_), 0);
  const std::string exact =
      Build(R"([["w","PIC",[)" + Header(1, "7,-8,9,10", 4, 10, 0) + R"(,["x","6162630030313233343536373839"]]]])");
  EXPECT_EQ(Unstamped(bytes_), Unstamped(exact));
  Destr_PIC(pic);

  Rewind();
  pic = hCreatS_PIC(bf_);
  ASSERT_NE(pic, nullptr);
  EXPECT_STREQ(pcName_PIC(pic), "abc");
  EXPECT_EQ(pic->count1, 10);
  EXPECT_EQ(std::memcmp(pic->block1, "0123456789", 10), 0);
  EXPECT_EQ(pic->block2, nullptr);
  EXPECT_EQ(pic->properties[1], -8);
  EXPECT_EQ(pic->properties[3], 10);
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes_.size()));
  Destr_PIC(pic);
}

// The bare header form reads the same; a newer writer's second block is
// kept and written again.
TEST_F(PicTest, BareFormAndNewerBlocks) {
  bytes_ = Build("[" + Header(0, "1,2,3,4", 0, 3, 2) + R"(,["x","aabbccddee"]])");
  PIC *pic = hCreatS_PIC(bf_);
  ASSERT_NE(pic, nullptr) << LastError() << " " << LastMessage();
  EXPECT_STREQ(pcName_PIC(pic), "");
  EXPECT_EQ(pic->count1, 3);
  EXPECT_EQ(pic->count2, 2);
  EXPECT_EQ(pic->block2[1], 0xee);
  Destr_PIC(pic);

  const std::string blocks = R"([["blocks","PIC",1,[[)" + Header(1, "0,0,1,0", 2, 1, 0) +
                             R"(,["x","7a0042"]],[["x","0102030405"]]],""]])";
  bytes_ = Build(blocks);
  Rewind();
  pic = hCreatS_PIC(bf_);
  ASSERT_NE(pic, nullptr) << LastError() << " " << LastMessage();
  EXPECT_STREQ(pcName_PIC(pic), "z");
  std::string again;
  IBF *out = MemoryBF(ap_, &again);
  ASSERT_EQ(sSerial_PIC(pic, out), 0);
  EXPECT_EQ(Unstamped(again), Unstamped(bytes_)) << "the second block goes out again";
  // A copy keeps it too.
  PIC *copy = hCreat_PIC(ap_);
  ASSERT_EQ(sCopy_PIC(copy, pic), 0);
  std::string copied;
  IBF *out2 = MemoryBF(ap_, &copied);
  ASSERT_EQ(sSerial_PIC(copy, out2), 0);
  EXPECT_EQ(Unstamped(copied), Unstamped(bytes_));
  out2->Destroy();
  out->Destroy();
  Destr_PIC(copy);
  Destr_PIC(pic);
}

// Headers that are no picture's and counts the stream cannot hold: null,
// 25321 "Document", the byte file back at its position.
TEST_F(PicTest, DamagedStreamsAreRefused) {
  const std::string cases[] = {
      "[" + Header(2, "0,0,1,0", 0, 1, 0) + R"(,["x","00"]])",           // version 2
      "[" + Header(1, "0,0,1,0", 0, -1, 0) + "]",                       // negative count
      "[" + Header(1, "0,0,1,0", 0, 1, 5) + R"(,["x","0001"]])",         // beyond the bytes left
      "[" + Header(1, "0,0,1,0", 3, 1, 0) + R"(,["x","61626300"]])",     // name not terminated
      R"([["pack","2I8i",[4291566080,1,1,0,0,1,0,0,1,0]],["x","00"]])",   // another tag
      // Beyond the block, though not beyond the file.
      R"([["w","PIC",[)" + Header(1, "0,0,1,0", 0, 9, 0) + R"(,["x","00"]]],["x","000000000000000000000000"]])",
      R"([["x","0000"]])",                                               // no header
  };
  for (const std::string &items : cases) {
    SCOPED_TRACE(items);
    bytes_ = std::string("xyz") + Build(items);
    bf_->xSeek(static_cast<int64_t>(3), 0);
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreatS_PIC(bf_), nullptr);
    EXPECT_EQ(LastError(), 25321);
    EXPECT_EQ(LastParm("%1"), "Document");
    EXPECT_EQ(bf_->xTell(), 3);
  }
}

TEST_F(PicTest, CopiesAndHandles) {
  PIC *pic = Sample();
  PIC before = *pic;
  EXPECT_EQ(sCopy_PIC(pic, pic), 0);
  EXPECT_EQ(std::memcmp(&before, pic, sizeof before), 0);
  PIC *copy = hCreat_PIC(ap_);
  ASSERT_EQ(sCopy_PIC(copy, pic), 0);
  EXPECT_STREQ(pcName_PIC(copy), "abc");
  EXPECT_NE(copy->name, pic->name);
  EXPECT_EQ(std::memcmp(copy->properties, pic->properties, sizeof copy->properties), 0);
  EXPECT_EQ(copy->count1, 10);
  EXPECT_EQ(std::memcmp(copy->block1, pic->block1, 10), 0);

  EXPECT_EQ(fTestHandle_PIC(pic), 1);
  VV *vv = hCreat_VV(ap_, 5, 1);
  EXPECT_EQ(fTestHandle_PIC(vv), 0);
  Destr_VV(vv);
  EXPECT_EQ(fTestHandle_PIC(nullptr), 0);
  EXPECT_EQ(fTestHandle_PIC(reinterpret_cast<const void *>(uintptr_t{0x10})), 0);

  // Image and activation: no images in this system, the record untouched.
  IMAGE_GUI image;
  EXPECT_EQ(sGenImage_PIC(pic, &image), 0);
  EXPECT_EQ(image.bitmap, nullptr);
  ACTIVATE_GUI activate{};
  EXPECT_EQ(sActivate_PIC(pic, &activate), 0);
  Destr_PIC(copy);
  Destr_PIC(pic);
}

// The picture's nine functions in the GUI helpers' table, in order, under
// their decorated names, each called as the store calls it.
TEST_F(PicTest, RowsOfTheObjectTypeTable) {
  const StaticLinkEntry *table = pObjectTypeTable_GUI();
  const char *expected[] = {"@hCreatS_PIC@4", "@sSerial_PIC@8",          "@Destr_PIC@4",
                            "@sCopy_PIC@8",   "@hCreat_PIC@4",           "@fTestHandle_PIC@4",
                            "@sGenDisplayText_PIC@12", "@sGenImage_PIC@8", "@sActivate_PIC@8"};
  int start = 0;
  while (table[start].name && std::strcmp(table[start].name, expected[0]) != 0) ++start;
  ASSERT_NE(table[start].name, nullptr);
  for (int i = 0; i < 9; ++i) {
    ASSERT_NE(table[start + i].name, nullptr);
    EXPECT_STREQ(table[start + i].name, expected[i]);
    EXPECT_NE(table[start + i].function, nullptr) << expected[i];
  }
  const object_rows::Rows rows = object_rows::Of(table, "PIC");
  // A named picture comes through copy, stream and display text whole.
  PIC *pic = Sample();
  object_rows::CheckLife(rows, ap_, bf_, pic);
  char text[8] = {};
  EXPECT_EQ(rows.text(pic, text, sizeof text), 0);
  EXPECT_STREQ(text, "abc");
  // No images in this system: the record untouched; the activation does nothing.
  IMAGE_GUI image;
  EXPECT_EQ(rows.image(pic, &image), 0);
  EXPECT_EQ(image.bitmap, nullptr);
  ACTIVATE_GUI activate{};
  EXPECT_EQ(rows.activate(pic, &activate), 0);
  rows.destroy(pic);
}

}  // namespace
