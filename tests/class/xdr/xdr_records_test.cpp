// Object headers and record coders: every coder against golden bytes that
// python's struct writes, memory sizes, the record-type table, header
// checks, and coders that stop at the first failing field.
#include <gtest/gtest.h>

#include <cstring>

#include "xdr_fixture.h"

namespace {

using RecordTest = SerialTest;

struct CoderCase {
  const char *name;
  XDRPROC_GS coder;
  size_t memorySize;
  const char *diskFormat;  // the stream layout as a struct format
};

// Decodes the oracle's bytes, encodes the record again and expects the same
// bytes; a stream one byte short fails.
void RoundTrip(RecordTest *test, const std::vector<CoderCase> &cases) {
  std::vector<std::string> requests;
  for (size_t i = 0; i < cases.size(); ++i)
    requests.push_back(std::string("sample ") + cases[i].diskFormat + " " + std::to_string(i + 1));
  std::vector<std::string> golden = test->Oracle(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    const CoderCase &c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<char> record(c.memorySize, '\x5A');
    std::string bytes = SerialTest::Unhex(golden[i]);
    ASSERT_EQ(test->Decode(c.coder, record.data(), bytes), 1);
    EXPECT_EQ(SerialTest::Hex(test->Encode(c.coder, record.data())), golden[i]);
    EXPECT_EQ(test->Decode(c.coder, record.data(), bytes.substr(0, bytes.size() - 1)), 0);
    // A decoder reading ahead (whose coders may take the bytes in place)
    // gives the same record, legacy texts converted alike, and fails the
    // same short stream.
    for (int32_t flags : {0, XDR_LEGACY_STRINGS_GS}) {
      std::vector<char> plain(c.memorySize, '\x5A'), ahead(c.memorySize, '\x5A');
      std::string latin = bytes;
      latin[0] = '\xE9';
      ASSERT_EQ(test->Decode(c.coder, plain.data(), latin, flags), 1);
      ASSERT_EQ(test->DecodeAhead(c.coder, ahead.data(), latin, flags), 1);
      EXPECT_EQ(plain, ahead) << flags;
      EXPECT_EQ(test->DecodeAhead(c.coder, ahead.data(), latin.substr(0, latin.size() - 1), flags), 0);
    }
  }
}

TEST_F(RecordTest, RecordTypesMatchGoldenBytes) {
  const char *formats[] = {
      "4B",      "2i",  "4i",  "4i",  "2d",  "4d",
      "4i4i4i",  // 1006
      "4Bdid32sdd4Bi32shdd4B4B4Bh",  // 1007
      "32si4d4Bdid32sdd4Bi32shdd4B4B4Bh16d",  // 1008
      "16d",     "4d",  "3i",  "6i",  "6i",  "3d",  "6d", "6d", "q",
  };
  std::vector<CoderCase> cases;
  for (int32_t type = kFirstXDRType; type <= kLastXDRType; ++type) {
    const XDRTYPE_GS *row = pGetXDRType_XDR(ap_, type);
    ASSERT_NE(row, nullptr);
    cases.push_back({"type", row->coder, static_cast<size_t>(row->sSize), formats[type - kFirstXDRType]});
  }
  RoundTrip(this, cases);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(RecordTest, KindRecordsMatchGoldenBytes) {
  RoundTrip(this, {
                      {"header3", xdr_GS_HEADER3, sizeof(GS_HEADER3), "3i"},
                      {"header5", xdr_GS_HEADER5, sizeof(GS_HEADER5), "5i"},
                      {"header7", xdr_GS_HEADER7, sizeof(GS_HEADER7), "7i"},
                      {"header8", xdr_GS_HEADER8, sizeof(GS_HEADER8), "8i"},
                      {"header10", xdr_GS_HEADER10, sizeof(GS_HEADER10), "10i"},
                      {"header3ext", xdr_GS_HEADER3EXT, sizeof(GS_HEADER3EXT), "3i4d"},
                      {"meta header", xdr_META_HEADER, sizeof(META_HEADER), "11i"},
                      {"meta node", xdr_META_NODE, sizeof(META_NODE), "B8i"},
                      {"3dn view", xdr_3DN_VIEW, sizeof(XDN_VIEW), "2i4d3dd6i"},
                      {"3dn colors", xdr_3DN_COLORS, sizeof(XDN_COLORS), "4B4B2i"},
                      {"ply", xdr_PLY_RECORD, sizeof(PLY_RECORD), "4i4d4d2d2d2d"},
                      {"itr", xdr_ITR_RECORD, sizeof(ITR_RECORD), "i4d3d128s"},
                      {"itr sub", xdr_ITR_SUBRECORD, sizeof(ITR_SUBRECORD), "3d128s"},
                      {"lpt name", xdr_LPT_NAME, sizeof(LPT_NAME), "i32s"},
                      {"lpt", xdr_LPT_RECORD, sizeof(LPT_RECORD), "ii64siddi"},
                      {"int32x1", xdr_GS_INT32X1, sizeof(GS_INT32X1), "i"},
                      {"guid", xdr_GS_GUID, sizeof(GS_GUID), "IHH8B"},
                      {"datalink", xdr_DATALINKD_RECORD, sizeof(DATALINKD_RECORD), "iIHH8BiiIHH8B"},
                      {"snapshot", xdr_SNAPSHOT_RECORD, sizeof(SNAPSHOT_RECORD), "iIHH8Bii4di"},
                      {"xml header", xdr_XML_HEADER, sizeof(XML_HEADER), "5iq"},
                      {"xml item", xdr_XML_ITEM, sizeof(XML_ITEM), "5iIqii"},
                  });
}

// Record 1007 has 16-bit fields: 148 bytes in memory, 144 in the stream;
// its fields land where the packed layout puts them.
TEST_F(RecordTest, Record1007FieldsInMemory) {
  const char *format = "4Bdid32sdd4Bi32shdd4B4B4Bh";
  std::vector<std::string> out = Oracle({std::string("sample ") + format + " 77"});
  std::string bytes = Unhex(out[0]);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kDiskSize1007_XDR));
  std::vector<std::string> values = Oracle({std::string("unpack ") + format + " " + out[0]});
  GS_TYPE1007 record;
  ASSERT_EQ(Decode(xdr_GS_TYPE1007, &record, bytes), 1);
  // The values as python reads them, in stream order.
  std::string json = values[0];
  auto field = [&](int index) {
    size_t start = 1;
    for (int i = 0; i < index; ++i) start = json.find(", ", start) + 2;
    return json.substr(start, json.find_first_of(",]", start) - start);
  };
  double d5 = record.d5, d6 = record.d6;  // copies: the packed fields lie off alignment
  EXPECT_EQ(std::to_string(record.i1), field(5));
  EXPECT_EQ(std::to_string(record.i2), field(14));
  EXPECT_EQ(std::to_string(record.s1), field(16));
  EXPECT_EQ(d5, std::stod(field(17)));
  EXPECT_EQ(d6, std::stod(field(18)));
  EXPECT_EQ(std::to_string(record.colour5.b[3]), field(30));
  EXPECT_EQ(std::to_string(record.s2), field(31));
  EXPECT_EQ(offsetof(GS_TYPE1007, d5), 116u);
  EXPECT_EQ(offsetof(GS_TYPE1008, style), 68u);
}

TEST_F(RecordTest, ObjectHeaders) {
  int32_t header[3] = {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kIPJ, 1};
  EXPECT_EQ(Hex(Encode(xdr_GS_HEADER3, header)), "001accff204a504901000000");
  // The bytes on disk of a type code are its little-endian bytes, which
  // spell some names backwards.
  struct {
    int32_t code;
    const char *disk;
  } codes[] = {{xdr_type::kMETA, "ATEM"}, {xdr_type::kMAKER, "MAKE"}, {xdr_type::kTIN, "NIT"}};
  for (const auto &c : codes) EXPECT_EQ(Encode(xdr_GS_INT32, const_cast<int32_t *>(&c.code)), std::string(c.disk, 4));

  struct CheckCase {
    const char *name;
    int32_t words[3];
    int16_t status;
  } checks[] = {
      {"good", {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kCOMPFILE, 1}, 0},
      {"no marker", {0x00CC1A00, xdr_type::kCOMPFILE, 1}, 1},
      {"other kind", {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kWARP, 1}, 1},
      {"newer version", {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kCOMPFILE, 2}, 1},
      {"older version", {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kCOMPFILE, -1}, 1},
  };
  for (const auto &c : checks) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sCheckHeader_XDR(ap_, c.words, xdr_type::kCOMPFILE, 0, 1, "Compressed File"), c.status);
    EXPECT_EQ(Numbers(), c.status ? std::vector<int>{25301} : std::vector<int>{});
    if (c.status) {
      EXPECT_NE(Message(0).find("Invalid Compressed File Object header."), std::string::npos);
    }
    ClearErr_AP(ap_);
  }
}

TEST_F(RecordTest, RecordTypeTableEdges) {
  for (int32_t type : {999, 1018, -1}) {
    EXPECT_EQ(pGetXDRType_XDR(ap_, type), nullptr);
    ASSERT_EQ(Numbers(), std::vector<int>{27001});
    EXPECT_EQ(Parm(0, 0), std::to_string(type));
    ClearErr_AP(ap_);
  }
  const XDRTYPE_GS *last = pGetXDRType_XDR(ap_, 1017);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->coder, xdr_GS_INT64);
  EXPECT_EQ(last->sSize, 8);
  EXPECT_EQ(pGetXDRType_XDR(ap_, 1011)->sSize2, 24);
}

TEST_F(RecordTest, CodersStopAtTheFirstFailingField) {
  // A matrix whose fifth double is cut: the remaining eleven stay as they were.
  std::string bytes(4 * 8 + 4, '\x11');
  GS_D4MATRIX matrix;
  for (auto &row : matrix.m)
    for (double &d : row) d = -7.0;
  EXPECT_EQ(Decode(xdr_GS_D4MATRIX, &matrix, bytes), 0);
  for (int i = 5; i < 16; ++i) EXPECT_EQ(matrix.m[i / 4][i % 4], -7.0) << i;
  EXPECT_NE(matrix.m[0][3], -7.0);

  // Every coder fails cleanly on an empty stream, and the free operation
  // succeeds without touching the file.
  for (int32_t type = kFirstXDRType; type <= kLastXDRType; ++type) {
    const XDRTYPE_GS *row = pGetXDRType_XDR(ap_, type);
    std::vector<char> record(static_cast<size_t>(row->sSize));
    EXPECT_EQ(Decode(row->coder, record.data(), ""), 0) << type;
    std::string none;
    MemoryLeafTest *leaf;
    IBF *file = MemoryBF(ap_, &none, &leaf);
    XDR xdrs;
    xdrBF_create(&xdrs, file, XDR_FREE_GS, 0);
    EXPECT_EQ(row->coder(&xdrs, record.data()), 1);
    EXPECT_EQ(leaf->reads + leaf->writes, 0);
    file->Destroy();
  }
}

}  // namespace
