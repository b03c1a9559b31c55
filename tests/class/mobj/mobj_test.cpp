// Drawing-object streams: every record form against an independent writer
// in python (reg/reg_stream.py, on struct), read back; the edges of reading
// (after End, negative and oversized lengths, skipped and partly read
// payloads), appending, serialised objects, and streams of a storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../sbf/sbf_fixture.h"
#include "bf/bf.h"
#include "maps_stream_fixture.h"
#include "mobj/mobj.h"
#include "sbf/sbf.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

class MobjTest : public MapsStreamTest {
protected:
  void WriteText(MOBJ *mobj, int16_t type, const char *text) {
    ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(type), text, static_cast<int32_t>(std::strlen(text) + 1)), 0);
  }
};

// A stream with every form of record equals the python writer's bytes, and
// reads back record by record.
TEST_F(MobjTest, EveryRecordFormEqualsTheIndependentWriter) {
  MOBJ *mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  WriteText(mobj, kName_MOBJ, "seven77");     // 8 bytes with the zero: short
  WriteText(mobj, kFontName_MOBJ, "eight888");  // 9 bytes: long
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kGroup_MOBJ), nullptr, 0), 0);
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kNoMessage_MOBJ), nullptr, 0), 0);
  const int32_t ext[2] = {-5, 70000};
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kMinExt_MOBJ), ext, 1), 0);  // exactly 8: short
  const MOBJ_LINESTYLE style{3, 2.5};
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kLineStyle_MOBJ), &style, 1), 0);  // 12: long
  const uint8_t colour[4] = {1, 2, 3, 2};
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kLineColor_MOBJ), colour, 1), 0);
  const int16_t pattern = -7;
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kPatNumber_MOBJ), &pattern, 1), 0);
  const double points[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kPolyLine_MOBJ), points, 3), 0);
  // One fixed point and then four values of a vector from its second one.
  VV *vv = hCreat_VV(ap_, kDouble_GS, 5);
  const double values[5] = {10, 11, 12, 13, 14};
  ASSERT_EQ(Setr_VV(vv, 0, 5, values, kDouble_GS), 0);
  ASSERT_EQ(sWriteObjVV_MOBJ(mobj, pObjDesc_MVIEW(kSymbol_MOBJ), points, 1, vv, 1, -1), 0);
  Destr_VV(vv);
  // A serialised object.
  IBF *out = ipStartSerialObj_MOBJ(mobj, kDataLinkD_MOBJ);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->lWrite("object", 6), 6);
  ASSERT_EQ(sEndSerialObj_MOBJ(mobj), 0);
  Destr_MOBJ(mobj);

  const std::string want = Build(R"([["mshort",1,"8s",["seven77"]],["mlong",306,"9s",["eight888"],""],)"
                                 R"(["mshort",400,"",[]],["mshort",603,"",[]],["mshort",100,"2i",[-5,70000]],)"
                                 R"(["mlong",303,"id",[3,2.5],""],["mshort",301,"4B",[1,2,3,2]],)"
                                 R"(["mshort",325,"h",[-7]],["mlong",501,"6d",[1,2,3,4,5,6],""],)"
                                 R"(["mlong",504,"6d",[1,2,11,12,13,14],""],)"
                                 R"(["mlong",610,"",[],"6f626a656374"],["mend"]])");
  EXPECT_EQ(Hex(bytes_), Hex(want));

  // Read back.
  mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  struct Header {
    int16_t type;
    int32_t length;
  };
  const Header headers[] = {{1, 8},   {306, 9}, {400, 8}, {603, 8}, {100, 8}, {303, 12},
                            {301, 8}, {325, 8}, {501, 48}, {504, 48}, {610, 6}, {0, 8}};
  for (const Header &h : headers) {
    int16_t type = -1;
    int32_t length = -1;
    ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
    EXPECT_EQ(type, h.type);
    EXPECT_EQ(length, h.length);
    if (type == kFontName_MOBJ) {
      char text[9] = {};
      ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), text, 9), 0);
      EXPECT_STREQ(text, "eight888");
    } else if (type == kLineStyle_MOBJ) {
      MOBJ_LINESTYLE got{};
      ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), &got, 1), 0);
      EXPECT_EQ(got.style, 3);
      EXPECT_EQ(got.size, 2.5);
    } else if (type == kMinExt_MOBJ) {
      int32_t got[2] = {};
      ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), got, 1), 0);
      EXPECT_EQ(got[1], 70000);
    } else if (type == kPolyLine_MOBJ) {
      double got[6] = {};
      ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), got, 3), 0);
      EXPECT_EQ(got[5], 6.0);
    } else if (type == kDataLinkD_MOBJ) {
      char got[7] = {};
      IBF *in = ipGetReadBF_MOBJ(mobj);
      ASSERT_EQ(in->lRead(got, 6), 6);
      EXPECT_STREQ(got, "object");
    }
  }
  // After End: 24950.
  int16_t type = -1;
  int32_t length = -1;
  EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1);
  EXPECT_EQ(LastError(), 24950);
  EXPECT_EQ(LastParm("%1"), "memory");
  Destr_MOBJ(mobj);
  EXPECT_EQ(Hex(bytes_), Hex(want)) << "a stream only read is not changed";
}

// The python writer's records read as it wrote them: a skipped long record
// leaves the next header at start + 6 + length; a partly read payload's
// byte file starts at its first byte; a negative length and a request
// beyond the payload are refused with 24954.
TEST_F(MobjTest, ReadingEdges) {
  bytes_ = Build(R"([["mlong",700,"",[],"0102030405"],["mshort",300,"i",[42]],)"
                 R"(["mlong",501,"4d",[1,2,3,4],""],["mlong",9,"",[],""],["mend"]])");
  MOBJ *mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  int16_t type = -1;
  int32_t length = -1;
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  EXPECT_EQ(type, 700);
  EXPECT_EQ(length, 5);
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);  // skipped without reading
  EXPECT_EQ(type, kAttribute_MOBJ);
  int32_t attribute = 0;
  ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), &attribute, 1), 0);
  EXPECT_EQ(attribute, 42);
  // Only 4 of 8 bytes read: the next header is still found.
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  EXPECT_EQ(type, kPolyLine_MOBJ);
  double point[2] = {};
  ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), point, 1), 0);
  EXPECT_EQ(point[0], 1.0);
  // The payload's byte file from byte 0, after a partial read.
  IBF *in = ipGetReadBF_MOBJ(mobj);
  double all[4] = {};
  ASSERT_EQ(in->lRead(all, 32), 32);
  EXPECT_EQ(all[0], 1.0);
  EXPECT_EQ(all[3], 4.0);
  // Asking for 3 points of a 2-point payload: refused, nothing read.
  double three[6] = {};
  EXPECT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), three, 3), 1);
  EXPECT_EQ(LastError(), 24954);
  EXPECT_EQ(three[0], 0.0);
  // An empty long record of a type without descriptor.
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(length, 0);
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  EXPECT_EQ(type, kEnd_MOBJ);
  Destr_MOBJ(mobj);

  // A negative length.
  bytes_ = Unhex("f481ffffffff") + std::string(10, '\0');
  mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1);
  EXPECT_EQ(LastError(), 24954);
  EXPECT_NE(LastMessage().find("The \"memory\" object stream is invalid."), std::string::npos) << LastMessage();
  Destr_MOBJ(mobj);

  // A stream that ends without its End record: status 1.
  bytes_ = Unhex("2c01");
  mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  bytes_.clear();
  Destr_MOBJ(mobj);
  mobj = hCreat_MOBJ(bf_);
  EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1);
  Destr_MOBJ(mobj);
}

// Random records of every descriptor, from empty payloads to payloads
// larger than one coding block, equal the python writer's bytes and read
// back as they were; the header of each read as written.
TEST_F(MobjTest, RandomRecordsOfEveryDescriptorEqualTheIndependentWriter) {
  std::mt19937 random(8817);
  struct Written {
    int16_t type;
    int32_t count;
    std::vector<uint8_t> memory;
  };
  std::vector<Written> written;
  std::string items = "[";
  MOBJ *mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  for (int round = 0; round < 4; ++round) {
    for (int16_t type = 1; type < 1000; ++type) {
      const MOBJ_DESC *desc = pObjDesc_MVIEW(type);
      if (!desc) continue;
      int32_t extent = 0;
      for (const FDR *f = desc->fields; f->count != 0; ++f)
        extent = std::max(extent, f->offset + f->count * lKindSize_FDR(f->kind));
      const int32_t count = desc->size == 0 ? 0 : desc->step == 0 ? 1 : 1 + static_cast<int32_t>(random() % (1200 / desc->size));
      const int32_t stride = desc->step > 0 ? desc->step : extent;
      Written w{type, count, std::vector<uint8_t>(static_cast<size_t>(stride) * static_cast<size_t>(count) + 1, 0)};
      std::string format, values;
      for (int32_t e = 0; e < count; ++e) {
        for (const FDR *f = desc->fields; f->count != 0; ++f) {
          for (int32_t i = 0; i < f->count; ++i) {
            const int32_t size = lKindSize_FDR(f->kind);
            uint8_t *at = w.memory.data() + static_cast<size_t>(e) * stride + f->offset + i * size;
            char value[40];
            if (f->kind == kIEEE64_FDR) {
              const double d = std::ldexp(static_cast<double>(static_cast<int32_t>(random())), static_cast<int>(random() % 80) - 60);
              std::memcpy(at, &d, 8);
              std::snprintf(value, sizeof value, "%.17g", d);
              format += 'd';
            } else {
              const uint32_t r = static_cast<uint32_t>(random());
              std::memcpy(at, &r, static_cast<size_t>(size));
              if (size == 1) std::snprintf(value, sizeof value, "%u", r & 0xFF);
              else if (size == 2) std::snprintf(value, sizeof value, "%d", static_cast<int16_t>(r));
              else std::snprintf(value, sizeof value, "%d", static_cast<int32_t>(r));
              format += size == 1 ? 'B' : size == 2 ? 'h' : 'i';
            }
            values += (values.empty() ? "" : ",") + std::string(value);
          }
        }
      }
      ASSERT_EQ(sWriteObj_MOBJ(mobj, desc, count ? w.memory.data() : nullptr, count), 0) << type;
      const bool isShort = static_cast<int64_t>(desc->size) * count <= 8;
      items += std::string(isShort ? "[\"mshort\"," : "[\"mlong\",") + std::to_string(type) + ",\"" + format + "\",[" +
               values + "]" + (isShort ? "]," : ",\"\"],");
      written.push_back(std::move(w));
    }
  }
  Destr_MOBJ(mobj);
  EXPECT_EQ(Hex(bytes_), Hex(Build(items + "[\"mend\"]]")));

  mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  for (const Written &w : written) {
    const MOBJ_DESC *desc = pObjDesc_MVIEW(w.type);
    int16_t type = -1;
    int32_t length = -1;
    ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
    ASSERT_EQ(type, w.type);
    EXPECT_EQ(length, std::max(8, desc->size * w.count)) << type;
    if (w.count == 0) continue;
    std::vector<uint8_t> back(w.memory.size(), 0);
    ASSERT_EQ(sReadData_MOBJ(mobj, desc, back.data(), w.count), 0);
    EXPECT_EQ(back, w.memory) << type;
  }
  int16_t type = -1;
  int32_t length = -1;
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  EXPECT_EQ(type, kEnd_MOBJ);
  Destr_MOBJ(mobj);
}

// Headers that end d bytes before the end of the buffer's 8192-byte
// block, or straddle it, after a first payload skipped, read whole or read
// in part through the payload's byte file: each header and payload reads
// as the independent writer put it, whether it lies whole in the bytes
// read ahead or not.
TEST_F(MobjTest, HeadersAtTheEndOfTheBuffersBlock) {
  enum Mode { kSkip, kWhole, kThroughFile };
  std::vector<std::string> items;
  for (int d = 0; d <= 7; ++d) {
    for (int isLong = 0; isLong <= 1; ++isLong) {
      // The first record's payload ends 8192 - d bytes into the stream.
      std::string payload;
      for (int i = 0; i < 8186 - d; ++i) payload += static_cast<char>((i * 7 + d) % 251);
      std::string second = isLong ? R"(["mlong",501,"4d",[)" + std::to_string(d) + R"(,2,3,4],""])"
                                  : R"(["mshort",300,"i",[)" + std::to_string(1000 + d) + "]]";
      items.push_back(R"([["mlong",1,"",[],")" + Hex(payload) + "\"]," + second + R"(,["mshort",302,"d",[0.5]],["mend"]])");
    }
  }
  const std::vector<std::string> streams = BuildAll(items);
  for (int d = 0; d <= 7; ++d) {
    for (int isLong = 0; isLong <= 1; ++isLong) {
      for (Mode mode : {kSkip, kWhole, kThroughFile}) {
        SCOPED_TRACE("d " + std::to_string(d) + (isLong ? " long" : " short") + " mode " + std::to_string(mode));
        bytes_ = streams[static_cast<size_t>(d * 2 + isLong)];
        MOBJ *mobj = hCreat_MOBJ(bf_);
        ASSERT_NE(mobj, nullptr);
        int16_t type = -1;
        int32_t length = -1;
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        EXPECT_EQ(type, kName_MOBJ);
        ASSERT_EQ(length, 8186 - d);
        std::string first(static_cast<size_t>(length), '\0');
        if (mode == kWhole) {
          ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), first.data(), length), 0);
          EXPECT_EQ(first, bytes_.substr(6, first.size()));
        } else if (mode == kThroughFile) {
          ASSERT_EQ(ipGetReadBF_MOBJ(mobj)->lRead(first.data(), 100), 100);
          EXPECT_EQ(first.substr(0, 100), bytes_.substr(6, 100));
        }
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        if (isLong) {
          EXPECT_EQ(type, kPolyLine_MOBJ);
          EXPECT_EQ(length, 32);
          double point[2] = {};
          ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), point, 1), 0);
          EXPECT_EQ(point[0], d);
          EXPECT_EQ(point[1], 2.0);
        } else {
          EXPECT_EQ(type, kAttribute_MOBJ);
          EXPECT_EQ(length, 8);
          int32_t attribute = 0;
          ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), &attribute, 1), 0);
          EXPECT_EQ(attribute, 1000 + d);
        }
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        EXPECT_EQ(type, kLineThick_MOBJ);
        double thick = 0;
        ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), &thick, 1), 0);
        EXPECT_EQ(thick, 0.5);
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        EXPECT_EQ(type, kEnd_MOBJ);
        EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1);
        EXPECT_EQ(LastError(), 24950);
        ClearErr_AP(ap_);
        Destr_MOBJ(mobj);
      }
    }
  }
}

// Streams whose later headers lie just before, across or just after the end
// of the buffer's first 8192-byte block, whole, cut at every byte around
// that end, or with a negative length there; each record's payload skipped,
// read whole (and again through its byte file when whole) or read in part.  Every
// header and payload lying whole in the bytes kept reads as the
// independent writer put it; the first one cut fails without
// an error record, and again when asked again; a negative length fails
// with 24954 wherever it lies (what follows it is not a header); either way the stream reads again from its
// start after a rewind.
TEST_F(MobjTest, CutAndDamagedStreamsAroundTheBuffersBlock) {
  struct Record {
    int16_t type;
    int32_t header;  // 2 short, 6 long
    int32_t length;
  };
  enum Mode { kSkip, kWhole, kPart };
  // First payloads putting the End, the fifth, the fourth record's header,
  // the polyline's payload, its header at three places, and the second
  // record's header across the block's end.
  const std::vector<int32_t> payloads = {8117, 8127, 8137, 8160, 8171, 8173, 8175, 8185};
  std::vector<std::string> items;
  for (int32_t p : payloads)
    items.push_back(R"([["mlong",1,"",[],")" + std::string(static_cast<size_t>(p) * 2, '5') +
                    R"("],["mshort",300,"i",[7]],["mlong",501,"4d",[1,2,3,4],""],["mshort",302,"d",[0.5]],)"
                    R"(["mshort",300,"i",[9]],["mend"]])");
  const std::vector<std::string> streams = BuildAll(items);
  for (size_t s = 0; s < streams.size(); ++s) {
    const int32_t p = payloads[s];
    const std::vector<Record> records = {
        {kName_MOBJ, 6, p}, {kAttribute_MOBJ, 2, 8}, {kPolyLine_MOBJ, 6, 32}, {kLineThick_MOBJ, 2, 8}, {kAttribute_MOBJ, 2, 8}, {kEnd_MOBJ, 2, 8}};
    std::vector<int32_t> starts;
    int32_t at = 0;
    for (const Record &r : records) {
      starts.push_back(at);
      at += r.header + r.length;
    }
    const std::string &whole = streams[s];
    ASSERT_EQ(static_cast<int32_t>(whole.size()), starts.back() + 10);
    // Cuts inside the first payload, at every byte of each later header
    // and just inside its payload, the whole stream, and the polyline's
    // length made negative (-1 stands for that damage).
    std::vector<int32_t> cuts = {starts[1] - 1};
    for (size_t r = 1; r < records.size(); ++r)
      for (int32_t k = 0; k <= records[r].header + 1; ++k) cuts.push_back(starts[r] + k);
    cuts.push_back(static_cast<int32_t>(whole.size()));
    cuts.push_back(-1);
    for (int32_t cut : cuts) {
      for (Mode mode : {kSkip, kWhole, kPart}) {
        SCOPED_TRACE("payload " + std::to_string(p) + " cut " + std::to_string(cut) + " mode " + std::to_string(mode));
        if (cut >= 0) {
          bytes_ = whole.substr(0, static_cast<size_t>(cut));
        } else {
          bytes_ = whole;
          bytes_.replace(static_cast<size_t>(starts[2]) + 2, 4, Unhex("f0ffffff"));
        }
        const int32_t kept = static_cast<int32_t>(bytes_.size());
        ClearErr_AP(ap_);
        MOBJ *mobj = hCreat_MOBJ(bf_);
        ASSERT_NE(mobj, nullptr);
        for (size_t r = 0; r < records.size(); ++r) {
          const Record &record = records[r];
          int16_t type = -1;
          int32_t length = -1;
          const bool damaged = cut < 0 && r == 2;
          if (damaged || starts[r] + record.header > kept) {
            EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1) << r;
            EXPECT_EQ(LastError(), damaged ? 24954 : 0) << r;
            EXPECT_EQ(type, -1) << r;
            ClearErr_AP(ap_);
            if (!damaged) {
              EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1) << r;
            }
            break;
          }
          ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0) << r;
          ASSERT_EQ(type, record.type) << r;
          ASSERT_EQ(length, record.length) << r;
          if (record.type == kEnd_MOBJ) break;
          const int32_t payload = starts[r] + record.header;
          const std::string expected = whole.substr(static_cast<size_t>(payload), static_cast<size_t>(record.length));
          const int32_t present = std::max(0, std::min(record.length, kept - payload));
          if (mode == kWhole) {
            // The name's bytes, or the first element of the others.
            const MOBJ_DESC *desc = pObjDesc_MVIEW(record.type);
            const int32_t count = record.type == kName_MOBJ ? length : 1;
            const int32_t needed = desc->size * count;
            std::string back(static_cast<size_t>(needed), '\0');
            const int16_t status = sReadData_MOBJ(mobj, desc, back.data(), count);
            if (present < needed) {
              EXPECT_EQ(status, 1) << r;
              ClearErr_AP(ap_);
              break;
            }
            ASSERT_EQ(status, 0) << r;
            EXPECT_TRUE(back == expected.substr(0, static_cast<size_t>(needed))) << r << " " << Hex(back.substr(0, 40));
            // The same bytes again through the payload's byte file, in the
            // streams not cut (the byte file is costly to make).
            if (kept == static_cast<int32_t>(whole.size())) {
              std::string again(static_cast<size_t>(needed), '\0');
              IBF *in = ipGetReadBF_MOBJ(mobj);
              ASSERT_NE(in, nullptr);
              ASSERT_EQ(in->lRead(again.data(), needed), needed) << r;
              EXPECT_TRUE(again == back) << r;
            }
          } else if (mode == kPart) {
            char first[3] = {};
            IBF *in = ipGetReadBF_MOBJ(mobj);
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(in->lRead(first, 3), std::min(3, present)) << r;
            EXPECT_EQ(Hex(std::string(first, static_cast<size_t>(std::min(3, present)))), Hex(expected.substr(0, static_cast<size_t>(std::min(3, present))))) << r;
          }
        }
        ClearErr_AP(ap_);
        ASSERT_EQ(sRewind_MOBJ(mobj), 0);
        int16_t type = -1;
        int32_t length = -1;
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        EXPECT_EQ(type, kName_MOBJ);
        EXPECT_EQ(length, p);
        Destr_MOBJ(mobj);
        EXPECT_EQ(static_cast<int32_t>(bytes_.size()), kept) << "a stream only read keeps its length";
      }
    }
  }
}

// A header cut anywhere fails without an error record; a negative length
// is refused with 24954; either way the stream reads again from its start.
TEST_F(MobjTest, DamagedHeaders) {
  struct Case {
    const char *hex;
    int32_t error;  // 0: none recorded
  };
  const Case cases[] = {{"", 0}, {"2c", 0}, {"2c81", 0}, {"2c8105", 0}, {"2c81050000", 0}, {"2c81fffffff0", 24954}};
  for (const Case &c : cases) {
    bytes_ = Unhex(c.hex);
    ClearErr_AP(ap_);
    MOBJ *mobj = hCreat_MOBJ(bf_);
    ASSERT_NE(mobj, nullptr);
    int16_t type = -1;
    int32_t length = -1;
    EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1) << c.hex;
    EXPECT_EQ(LastError(), c.error) << c.hex;
    EXPECT_EQ(type, -1) << c.hex;
    ASSERT_EQ(sRewind_MOBJ(mobj), 0);
    EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1) << c.hex;
    Destr_MOBJ(mobj);
    EXPECT_EQ(Hex(bytes_), c.hex) << "a stream only read is not changed";
  }
}

// A one-element short record goes straight into the buffer outside any
// frame; every other write takes the general path in the function's frame.
// Each path gives the trace stack back as it found it and the same bytes
// as the independent writer.
TEST_F(MobjTest, WritesOnEveryPathLeaveTheTraceStackAsFound) {
  bytes_ = Build(R"([["mshort",300,"i",[1]],["mend"]])");
  const int32_t two = 2;
  const double thick = 0.5;
  const MOBJ_LINESTYLE style{3, 1.5};
  const double points[6] = {1, 2, 3, 4, 5, 6};
  const uint8_t colour[4] = {1, 2, 3, 4};
  struct Case {
    int16_t type;
    const void *data;
    int32_t count;
  };
  const Case cases[] = {
      {kAttribute_MOBJ, &two, 1},       // in the buffer (after the read, a seek is pending: general)
      {kLineThick_MOBJ, &thick, 1},     // in the buffer
      {kLineStyle_MOBJ, &style, 1},     // long: general
      {kPolyLine_MOBJ, points, 3},      // several elements: general
      {kGroup_MOBJ, nullptr, 0},        // empty payload: general
      {kLineColor_MOBJ, colour, 1},     // in the buffer
  };
  MOBJ *mobj = hCreat_MOBJ(bf_);
  ASSERT_NE(mobj, nullptr);
  int16_t type = -1;
  int32_t length = -1;
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  const int32_t top = TraceFrame::lTop();
  for (const Case &c : cases) {
    ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(c.type), c.data, c.count), 0) << c.type;
    EXPECT_EQ(TraceFrame::lTop(), top) << c.type;
  }
  Destr_MOBJ(mobj);
  EXPECT_EQ(Hex(bytes_), Hex(Build(R"([["mshort",300,"i",[1]],["mshort",300,"i",[2]],["mshort",302,"d",[0.5]],)"
                                   R"(["mlong",303,"id",[3,1.5],""],["mlong",501,"6d",[1,2,3,4,5,6],""],)"
                                   R"(["mshort",400,"",[]],["mshort",301,"4B",[1,2,3,4]],["mend"]])")));
}

// The struct format and values of one element of a descriptor's fields,
// as they lie in memory at element.
void ElementFormat(const MOBJ_DESC *desc, const uint8_t *element, std::string *format, std::string *values) {
  for (const FDR *f = desc->fields; f->count != 0; ++f) {
    const int32_t size = lKindSize_FDR(f->kind);
    for (int32_t i = 0; i < f->count; ++i) {
      const uint8_t *at = element + f->offset + i * size;
      char value[40];
      if (f->kind == kIEEE64_FDR) {
        double d;
        std::memcpy(&d, at, 8);
        std::snprintf(value, sizeof value, "%.17g", d);
        *format += 'd';
      } else if (size == 1) {
        std::snprintf(value, sizeof value, "%u", *at);
        *format += 'B';
      } else if (size == 2) {
        int16_t h;
        std::memcpy(&h, at, 2);
        std::snprintf(value, sizeof value, "%d", h);
        *format += 'h';
      } else {
        int32_t n;
        std::memcpy(&n, at, 4);
        std::snprintf(value, sizeof value, "%d", n);
        *format += 'i';
      }
      *values += (values->empty() ? "" : ",") + std::string(value);
    }
  }
}

// sWriteValue_MOBJ of the element at memory, as a value of the
// descriptor's plain size.
template <typename T>
int16_t WriteValueAs(MOBJ *mobj, const MOBJ_DESC *desc, const uint8_t *memory) {
  T value;
  std::memcpy(&value, memory, sizeof value);
  return sWriteValue_MOBJ(mobj, desc, value);
}
int16_t WriteValue(MOBJ *mobj, const MOBJ_DESC *desc, const uint8_t *memory) {
  switch (desc->plainShort) {
    case 1:
      return WriteValueAs<uint8_t>(mobj, desc, memory);
    case 2:
      return WriteValueAs<int16_t>(mobj, desc, memory);
    case 4:
      return WriteValueAs<int32_t>(mobj, desc, memory);
    default:
      return WriteValueAs<int64_t>(mobj, desc, memory);
  }
}

// One-element short records of the plain kinds (1, 2, 4 and 8 bytes: the
// kinds the group setters write among them) in each state a stream can be
// in when one comes: one kind of each size on a stream of its own, or every
// kind in turn on one stream.  Each record is written three times: through
// the put-area write itself, which must take it or refuse it as the case
// says, then through the inline one-value write and through
// sWriteObj_MOBJ.  Each stream equals the independent writer's, and after
// every write the next record and the End record lie at the stream's
// position.
TEST_F(MobjTest, ShortRecordsInEveryStreamState) {
  enum Before { kFresh, kWriting, kNearlyFull, kHeaderRead, kPayloadRead, kOverwritten, kAppended, kReversed };
  struct Case {
    const char *what;
    Before before;
    int32_t left;    // kNearlyFull: bytes left in the 8192-byte put area
    bool fast;       // each kind's first write goes straight into the put area
    bool everyKind;  // every kind in turn on one stream
  };
  const Case cases[] = {
      {"fresh stream: no put area yet", kFresh, 0, false, false},
      {"after a record written", kWriting, 0, true, true},
      {"9 bytes left in the put area", kNearlyFull, 9, false, false},
      {"10 bytes left in the put area", kNearlyFull, 10, true, false},
      {"11 bytes left in the put area", kNearlyFull, 11, true, false},
      {"after a header read: seek pending", kHeaderRead, 0, false, false},
      {"after a payload read whole: buffer reading", kPayloadRead, 0, false, false},
      {"after a payload written through the byte file: seek pending, buffer writing", kOverwritten, 0, false, false},
      {"after append: seek pending", kAppended, 0, false, false},
      {"reversed order after a record written", kReversed, 0, false, true},
  };
  std::vector<const MOBJ_DESC *> kinds, oneOfEachSize;
  int32_t sizesSeen = 0;
  for (int16_t type = 0; type < 1000; ++type) {
    const MOBJ_DESC *desc = pObjDesc_MVIEW(type);
    if (!desc || desc->plainShort <= 0) continue;
    kinds.push_back(desc);
    if (!(sizesSeen & (1 << desc->plainShort))) oneOfEachSize.push_back(desc);
    sizesSeen |= 1 << desc->plainShort;
  }
  EXPECT_EQ(sizesSeen, (1 << 1) | (1 << 2) | (1 << 4) | (1 << 8));

  const std::string filler(8192, 'f');
  const std::string before = Build(R"([["mshort",300,"i",[1]],["mend"]])");
  const std::string thick = Build(R"([["mshort",302,"d",[0.5]],["mend"]])");
  std::mt19937 random(4711);
  struct Record {
    const MOBJ_DESC *desc;
    uint8_t memory[8];
  };
  struct Run {
    const Case *c;
    std::vector<Record> records;
  };
  std::vector<Run> runs;
  std::vector<std::string> items;
  auto add = [&](const Case &c, const std::vector<const MOBJ_DESC *> &descs) {
    Run run{&c, {}};
    std::string item = "[";
    if (c.before == kWriting || c.before == kHeaderRead || c.before == kAppended)
      item += R"(["mshort",300,"i",[1]],)";
    else if (c.before == kReversed)
      item += R"(["mshort",300,"i",[1],">"],)";
    else if (c.before == kPayloadRead)
      item += R"(["mshort",302,"d",[0.5]],)";
    else if (c.before == kOverwritten)
      item += R"(["mshort",300,"i",[7]],)";
    else if (c.before == kNearlyFull)
      item += R"(["mlong",1,"",[],")" + Hex(filler.substr(0, static_cast<size_t>(8186 - c.left))) + "\"],";
    for (const MOBJ_DESC *desc : descs) {
      Record record{desc, {}};
      for (uint8_t &byte : record.memory) byte = static_cast<uint8_t>(random());
      // A double's exponent short of all ones: no NaN or infinity.
      if (desc->fields[0].kind == kIEEE64_FDR) record.memory[7] &= 0xBF;
      std::string format, values;
      ElementFormat(desc, record.memory, &format, &values);
      const std::string written = R"(["mshort",)" + std::to_string(desc->type) + ",\"" + format + "\",[" + values +
                                  "]" + (c.before == kReversed ? R"(,">"],)" : "],");
      item += written + written + written;
      run.records.push_back(record);
    }
    items.push_back(item + R"(["mend"]])");
    runs.push_back(std::move(run));
  };
  for (const Case &c : cases) {
    if (c.everyKind) add(c, kinds);
    else
      for (const MOBJ_DESC *desc : oneOfEachSize) add(c, {desc});
  }
  const std::vector<std::string> expected = BuildAll(items);

  for (size_t r = 0; r < runs.size(); ++r) {
    const Case &c = *runs[r].c;
    SCOPED_TRACE(std::string(c.what) + ", first type " + std::to_string(runs[r].records[0].desc->type));
    bytes_ = c.before == kHeaderRead || c.before == kAppended || c.before == kOverwritten ? before
             : c.before == kPayloadRead                       ? thick
                                                              : std::string();
    Rewind();
    MOBJ *mobj = hCreat_MOBJ(bf_);
    ASSERT_NE(mobj, nullptr);
    int16_t type = -1;
    int32_t length = -1;
    const int32_t one = 1;
    switch (c.before) {
      case kFresh:
        break;
      case kReversed:
        mobj->flags &= static_cast<uint16_t>(~kNativeOrder_MOBJ);
        [[fallthrough]];
      case kWriting:
        ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kAttribute_MOBJ), &one, 1), 0);
        break;
      case kNearlyFull:
        ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kName_MOBJ), filler.data(), 8186 - c.left), 0);
        ASSERT_EQ(mobj->bfb->iob.putEnd - mobj->bfb->iob.putPos, c.left);
        break;
      case kHeaderRead:
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        break;
      case kPayloadRead: {
        double got = 0;
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        ASSERT_EQ(sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), &got, 1), 0);
        ASSERT_EQ(got, 0.5);
        break;
      }
      case kOverwritten: {
        const int32_t seven = 7;
        ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
        IBF *payload = ipGetReadBF_MOBJ(mobj);
        ASSERT_NE(payload, nullptr);
        ASSERT_EQ(payload->lWrite(&seven, 4), 4);
        ASSERT_GE(mobj->bfb->iob.putEnd - mobj->bfb->iob.putPos, 10);
        break;
      }
      case kAppended:
        ASSERT_EQ(sAppend_MOBJ(mobj), 0);
        break;
    }
    for (const Record &record : runs[r].records) {
      const MOBJ_DESC *desc = record.desc;
      for (int write = 0; write < 3; ++write) {
        if (write == 0) {
          const bool fast = bPutShort_MOBJ(mobj, desc->type, record.memory, static_cast<size_t>(desc->plainShort));
          EXPECT_EQ(fast, c.fast) << desc->type;
          if (!fast) {
            ASSERT_EQ(sWriteObj_MOBJ(mobj, desc, record.memory, 1), 0);
          }
        } else if (write == 1) {
          ASSERT_EQ(WriteValue(mobj, desc, record.memory), 0);
        } else {
          ASSERT_EQ(sWriteObj_MOBJ(mobj, desc, record.memory, 1), 0);
        }
        const int64_t position = xTell_BFB(mobj->bfb);
        EXPECT_EQ(mobj->endWritten, position) << desc->type << " write " << write;
        EXPECT_EQ(mobj->nextRecord, position) << desc->type << " write " << write;
        EXPECT_EQ(mobj->atEnd, 1);
        EXPECT_EQ(mobj->form, -1);
      }
    }
    // A record just written is the last: reading on finds nothing.
    EXPECT_EQ(sReadObj_MOBJ(mobj, &type, &length), 1);
    EXPECT_EQ(LastError(), 24950);
    ClearErr_AP(ap_);
    Destr_MOBJ(mobj);
    ASSERT_EQ(Hex(bytes_), Hex(expected[r]));
  }
}

// Appending replaces the End record; the stream ends with a new one.  A
// write in the middle of a stream drops what followed once finalised.
TEST_F(MobjTest, AppendAndWritesInTheMiddle) {
  bytes_ = Build(R"([["mshort",300,"i",[1]],["mend"]])");
  MOBJ *mobj = hCreat_MOBJ(bf_);
  ASSERT_EQ(sAppend_MOBJ(mobj), 0);
  const int32_t two = 2;
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kAttribute_MOBJ), &two, 1), 0);
  Destr_MOBJ(mobj);
  EXPECT_EQ(Hex(bytes_), Hex(Build(R"([["mshort",300,"i",[1]],["mshort",300,"i",[2]],["mend"]])")));

  mobj = hCreat_MOBJ(bf_);
  int16_t type;
  int32_t length;
  ASSERT_EQ(sReadObj_MOBJ(mobj, &type, &length), 0);
  const double thick = 0.5;
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kLineThick_MOBJ), &thick, 1), 0);
  ASSERT_EQ(sRewind_MOBJ(mobj), 0);
  EXPECT_EQ(Hex(bytes_), Hex(Build(R"([["mshort",300,"i",[1]],["mshort",302,"d",[0.5]],["mend"]])")));
  Destr_MOBJ(mobj);
}

// A byte file that keeps no bytes, only its position and size, so that a
// stream can pass 2 GiB.
class SinkLeaf : public MemoryLeafTest {
public:
  SinkLeaf() : MemoryLeafTest(nullptr) {}
  int16_t sChSize(int64_t size) override {
    size_ = size;
    return 0;
  }
  int32_t lRead(void *, int32_t) override { return 0; }
  int64_t xSeek(int64_t offset, int32_t origin) override {
    const int64_t base = origin == 2 ? size_ : origin == 1 ? position_ : 0;
    if (base + offset < 0) return -1;
    return position_ = base + offset;
  }
  int64_t xTell() override { return position_; }
  int32_t lWrite(const void *, int32_t count) override {
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }

private:
  int64_t position_ = 0, size_ = 0;
};

// A serialised object above 2^31 - 1 bytes cannot have its length stored:
// closing it fails with 24954 instead of writing a wrapped length.
TEST_F(MobjTest, SerialObjectTooLongForItsLength) {
  IBF *sink = new BF(ap_, IBFInterface::ipWrap(new SinkLeaf));
  MOBJ *mobj = hCreat_MOBJ(sink);
  ASSERT_NE(mobj, nullptr);
  IBF *out = ipStartSerialObj_MOBJ(mobj, kDataLinkD_MOBJ);
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->xSeek(int64_t{1} << 31, 1), (int64_t{1} << 31) + 6);
  ASSERT_EQ(out->lWrite("x", 1), 1);
  EXPECT_EQ(sEndSerialObj_MOBJ(mobj), 1);
  EXPECT_EQ(LastError(), 24954);
  Destr_MOBJ(mobj);
  sink->Destroy();
}

TEST_F(MobjTest, DescriptorTable) {
  EXPECT_EQ(pObjDesc_MVIEW(352), nullptr);
  EXPECT_EQ(pObjDesc_MVIEW(kIPJ_MOBJ), nullptr);
  EXPECT_EQ(pObjDesc_MVIEW(kCylinder3D_MOBJ)->size, 68);
  EXPECT_EQ(pObjDesc_MVIEW(kViewToPlot_MOBJ)->size, 128);
  EXPECT_EQ(pObjDesc_MVIEW(kPolygon_MOBJ)->step, 16);
  EXPECT_EQ(pObjDesc_MVIEW(kEnd_MOBJ)->size, 0);
  // Each type finds its own descriptor or none; outside the table's types
  // none.
  int found = 0;
  for (int32_t type = -2; type < 2000; ++type) {
    const MOBJ_DESC *desc = pObjDesc_MVIEW(type);
    if (!desc) continue;
    EXPECT_EQ(desc->type, type);
    ++found;
  }
  EXPECT_EQ(found, 62);
  // The plain short payloads: one field of whole elements at the start, 8
  // bytes at most; mixed fields, several elements a step, larger and empty
  // payloads are not.
  struct Plain {
    int16_t type;
    int32_t bytes;
  };
  const Plain plain[] = {{kName_MOBJ, 1},       {kMinExt_MOBJ, 8},     {kAttribute_MOBJ, 4},  {kLineColor_MOBJ, 4},
                         {kLineThick_MOBJ, 8},  {kPatNumber_MOBJ, 2},  {kLineSmooth_MOBJ, 2}, {k3DMaxZ_MOBJ, 8},
                         {kLineStyle_MOBJ, 0},  {kEnd_MOBJ, 0},        {kGroup_MOBJ, 0},      {kSymbol_MOBJ, 0},
                         {kPolyLine_MOBJ, 0},   {kCylinder3D_MOBJ, 0}, {kDefineViewerPlane3D_MOBJ, 0}};
  for (const Plain &p : plain) EXPECT_EQ(pObjDesc_MVIEW(p.type)->plainShort, p.bytes) << p.type;
  int plainKinds = 0;
  for (int32_t type = 0; type < 1000; ++type)
    if (const MOBJ_DESC *desc = pObjDesc_MVIEW(type); desc && desc->plainShort > 0) ++plainKinds;
  EXPECT_EQ(plainKinds, 37);
  EXPECT_EQ(pObjDesc_MVIEW(-32768), nullptr);
  EXPECT_EQ(pObjDesc_MVIEW(1 << 30), nullptr);
}

TEST_F(MobjTest, BrokenPreconditionsAreFatal) {
  MOBJ *mobj = hCreat_MOBJ(bf_);
  double p[2] = {};
  EXPECT_EXIT(sReadData_MOBJ(mobj, pObjDesc_MVIEW(kSymbol_MOBJ), p, 1), testing::ExitedWithCode(1), "Assertion");
  EXPECT_EXIT(sRewind_MOBJ(nullptr), testing::ExitedWithCode(1), "Assertion");
  Destr_MOBJ(mobj);
}

// Storages need the process's shared application object.
class MobjStorageTest : public StorageTest {};

// A stream of a storage: mode 1 made and left holds exactly its End
// record; mode 4 appends.
TEST_F(MobjStorageTest, ModesOneAndFour) {
  const std::string file = Path("map.stg");
  SBF *sbf = hCreat_SBF(ap_, file.c_str(), 1, 0);
  ASSERT_NE(sbf, nullptr);
  MOBJ *mobj = hCreatExt_MOBJ(sbf, "MAP", 1);
  ASSERT_NE(mobj, nullptr);
  Destr_MOBJ(mobj);
  auto content = [&] {
    IBF *in = hCreatStrm_SBF(sbf, "MAP", 0);
    std::string got(64, '\0');
    got.resize(static_cast<size_t>(std::max(0, in->lRead(got.data(), 64))));
    in->Destroy();
    return got;
  };
  EXPECT_EQ(MapsStreamTest::Hex(content()), std::string(20, '0'));
  mobj = hCreatExt_MOBJ(sbf, "MAP", 4);
  ASSERT_NE(mobj, nullptr);
  const int32_t one = 1;
  ASSERT_EQ(sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kClipMode_MOBJ), &one, 1), 0);
  Destr_MOBJ(mobj);
  EXPECT_EQ(MapsStreamTest::Hex(content()), "3101" "0100000000000000" + std::string(20, '0'));
  Destr_SBF(sbf);
}

}  // namespace
