// The class faces of the coordinate system (IIPJ) and of the transform
// (IPJ_): operations in their fixed slot order, ownership of the handles,
// shared pointers that end their objects through Destroy, wide texts equal
// to the narrow ones in UTF-16, refused factories, and every operation
// giving what the handle function it forwards to gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "../xdr/memory_bf.h"
#include "ap/ap.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "mp/mp.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "pj/pj_class.h"
#include "vv/vv.h"
#include "vv/vv_class.h"

namespace {

const char kWGS84[] = "WGS 84,6378137,298.257223563,0";
const char kUtm33[] = "TM,0,15,0.9996,500000,0";
constexpr double kDummy = -1.0e32;

// The first word of a pointer to a virtual member under the Itanium C++ ABI
// is one plus the byte offset of its vtable entry.
template <typename F>
uintptr_t EntryOf(F member) {
  uintptr_t word;
  static_assert(sizeof member >= sizeof word);
  std::memcpy(&word, &member, sizeof word);
  EXPECT_EQ(word & 1u, 1u) << "not a virtual member";
  return word - 1;
}

// The entries follow each other, after the two entries of the virtual
// destructor (complete and deleting) at the head of the table.
void ExpectConsecutiveAfterDestructor(const std::vector<uintptr_t> &entries) {
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], 2 * sizeof(void *));
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(entries[i], entries[i - 1] + sizeof(void *)) << "operation " << i + 1;
}

class ClassFaceTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    // Held for the whole case, so that the objects' application object and
    // its error stack outlive every object.
    ap_ = hCreateSharedAP("Projection Class Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    for (IPJ *ipj : handles_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  std::string Message() {
    char text[2048] = {};
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || !block->errorCount) return {};
    sGetErrorMessage_AP(ap_, static_cast<int16_t>(block->errorCount - 1), text, sizeof text);
    return text;
  }
  // The number of live blocks of the application's pool.
  long LiveBlocks() {
    const std::string file = Path("pool" + std::to_string(dumps_++) + ".txt");
    Dump_MP(hGethMP_AP(ap_), file.c_str());
    std::smatch match;
    const std::string text = ReadFile(file);
    static const std::regex count("MP Current Objects : ([0-9,]+)");
    if (!std::regex_search(text, match, count)) return -1;
    std::string digits = match[1];
    std::erase(digits, ',');
    return std::stol(digits);
  }
  // A handle of the test, destroyed at its end.
  IPJ *Handle(const char *datum = kWGS84, const char *projection = "", const char *units = "",
              const char *datumTrf = "") {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_NE(ipj, nullptr);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", datum, projection, units, datumTrf), 0) << Message();
    handles_.push_back(ipj);
    return ipj;
  }
  // An owning object on a copy of a handle.
  IIPJPtr Object(IPJ *ipj) {
    IIPJPtr object = IIPJ::ipShare(IIPJ::ipCreate(hDup_IPJ(ipj), 1));
    EXPECT_TRUE(object);
    return object;
  }
  std::string Serial(IPJ *ipj) {
    std::string bytes;
    IBF *file = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_IPJ(ipj, file), 0);
    file->Destroy();
    return bytes;
  }
  AP *ap_ = nullptr;
  std::vector<IPJ *> handles_;
  int dumps_ = 0;
};

// A projection object that counts the calls of its Destroy operation.
class CountedIPJ : public ipjclass::IPJ {
public:
  explicit CountedIPJ(int *destroyed) : destroyed_(destroyed) {}
  void Destroy() override {
    ++*destroyed_;
    ipjclass::IPJ::Destroy();
  }

private:
  int *destroyed_;
};

using Wide = std::u16string;
using Narrow = const char *;

TEST_F(ClassFaceTest, ProjectionOperationsAreDeclaredInSlotOrder) {
  using I = IIPJ;
  using Ptr = IIPJPtr;
  using C = ipjclass::IPJ;
  const std::vector<uintptr_t> entries = {
      EntryOf(&I::Destroy),                                                           // 1
      EntryOf(&I::Clear),                                                             // 2
      EntryOf(&I::hGetIPJ),                                                           // 3
      EntryOf(&I::sSerial),                                                           // 4
      EntryOf(&I::eSourceType),                                                       // 5
      EntryOf(&I::MakeWGS84),                                                         // 6
      EntryOf(static_cast<int16_t (I::*)(Ptr)>(&I::sCopy)),                           // 7
      EntryOf(static_cast<int16_t (I::*)(I &)>(&I::sCopy)),                           // 8
      EntryOf(&I::ipDup),                                                             // 9
      EntryOf(static_cast<int16_t (I::*)(Ptr, int32_t)>(&I::fCompare)),               // 10
      EntryOf(static_cast<int16_t (I::*)(Ptr)>(&I::fCompare)),                        // 11
      EntryOf(static_cast<int16_t (I::*)(C &, int32_t)>(&I::fCompare)),               // 12
      EntryOf(static_cast<int16_t (I::*)(C &)>(&I::fCompare)),                        // 13
      EntryOf(static_cast<int16_t (I::*)(Ptr, int32_t)>(&I::fCompPCS)),               // 14
      EntryOf(static_cast<int16_t (I::*)(Ptr)>(&I::fCompPCS)),                        // 15
      EntryOf(static_cast<int16_t (I::*)(C &, int32_t)>(&I::fCompPCS)),               // 16
      EntryOf(static_cast<int16_t (I::*)(C &)>(&I::fCompPCS)),                        // 17
      EntryOf(&I::fCompDtm),                                                          // 18
      EntryOf(&I::ulGetCRC),                                                          // 19
      EntryOf(static_cast<void (I::*)(Wide &, Wide &, Wide &, Wide &, Wide &)>(&I::GetGXF)),  // 20
      EntryOf(static_cast<void (I::*)(char *, char *, char *, char *, char *, int32_t)>(&I::GetGXF)),  // 21
      EntryOf(static_cast<int16_t (I::*)(const Wide &, const Wide &, const Wide &, const Wide &, const Wide &)>(
          &I::sSetGXF)),                                                              // 22
      EntryOf(static_cast<int16_t (I::*)(Narrow, Narrow, Narrow, Narrow, Narrow)>(&I::sSetGXF)),  // 23
      EntryOf(static_cast<int16_t (I::*)(const Wide &)>(&I::sScanESRI)),              // 24
      EntryOf(static_cast<int16_t (I::*)(Narrow)>(&I::sScanESRI)),                    // 25
      EntryOf(static_cast<int16_t (I::*)(Wide &)>(&I::GetESRI)),                      // 26
      EntryOf(static_cast<int16_t (I::*)(char *, int32_t)>(&I::GetESRI)),             // 27
      EntryOf(&I::GetUnits),                                                          // 28
      EntryOf(&I::SetUnits),                                                          // 29
      EntryOf(&I::GetDef),                                                            // 30
      EntryOf(&I::SetDef),                                                            // 31
      EntryOf(&I::sGenDisplayText),                                                   // 32
      EntryOf(&I::sScanWMSCoordString),                                               // 33
      EntryOf(&I::eProjType),                                                         // 34
      EntryOf(static_cast<void (I::*)(int32_t, Wide &)>(&I::GetName)),                // 35
      EntryOf(static_cast<void (I::*)(int32_t, char *, int32_t)>(&I::GetName)),       // 36
      EntryOf(&I::dGetParm),                                                          // 37
      EntryOf(&I::fHasOrientWarp),                                                    // 38
      EntryOf(&I::fEmpty),                                                            // 39
      EntryOf(&I::sGetOrientation),                                                   // 40
      EntryOf(&I::sClearOrientWarp),                                                  // 41
      EntryOf(&I::sOrientationTo2D),                                                  // 42
      EntryOf(&I::s2DToOrientation),                                                  // 43
      EntryOf(&I::sImportZovXML),                                                     // 44
      EntryOf(&I::sExportZovXML),                                                     // 45
      EntryOf(&I::sExportFGDCXML),                                                    // 46
      EntryOf(&I::sExportISOXML),                                                     // 47
      EntryOf(&I::hIPJ),                                                              // 48
  };
  ASSERT_EQ(entries.size(), 48u);
  ExpectConsecutiveAfterDestructor(entries);
}

TEST_F(ClassFaceTest, TransformOperationsAreDeclaredInOrder) {
  using I = IPJ_;
  using E = gtl::extents2d;
  const std::vector<uintptr_t> entries = {
      EntryOf(&I::Destroy),                                                                             // 2
      EntryOf(&I::hGetPJ),                                                                              // 3
      EntryOf(static_cast<int16_t (I::*)(E &)>(&I::sProjBoundingRect)),                                 // 4
      EntryOf(static_cast<int16_t (I::*)(double *)>(&I::sProjBoundingRect)),                            // 5
      EntryOf(static_cast<int16_t (I::*)(double *, double *, double *, double *)>(&I::sProjBoundingRect)),  // 6
      EntryOf(static_cast<int16_t (I::*)(E &, double)>(&I::sProjBoundingRect)),                         // 7
      EntryOf(static_cast<int16_t (I::*)(double *, double *, double *, double *, double)>(
          &I::sProjBoundingRect)),                                                                      // 8
      EntryOf(static_cast<int16_t (I::*)(E &, double *, double)>(&I::sProjBoundingRectRes)),            // 9
      EntryOf(static_cast<int16_t (I::*)(double *, double *, double *, double *, double *, double)>(
          &I::sProjBoundingRectRes)),                                                                   // 10
      EntryOf(&I::sConvertVV3),                                                                         // 11
      EntryOf(&I::sConvertXYZ),                                                                         // 12
      EntryOf(&I::sConvertXY),                                                                          // 13
  };
  ExpectConsecutiveAfterDestructor(entries);
}

// Creation, wrapping, reading and duplicating: each object holds one
// reference on the application object while it lives, and owns its handle
// exactly when it should.
TEST_F(ClassFaceTest, FactoriesAndOwnership) {
  const int32_t holders = lSharedCount_AP();
  // Warm-up: the first system made from the tables leaves the tables in
  // the application's handle table.
  IPJ *utm = Handle(kWGS84, kUtm33, "m,1");
  const long baseline = LiveBlocks();

  IIPJ *empty = IIPJ::ipCreate();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(lSharedCount_AP(), holders + 1);
  EXPECT_NE(empty->hGetIPJ(), nullptr);
  EXPECT_EQ(empty->hIPJ(), empty->hGetIPJ());
  EXPECT_TRUE(empty->fEmpty());
  EXPECT_EQ(empty->eProjType(), 0);
  EXPECT_GT(LiveBlocks(), baseline);
  empty->Destroy();
  EXPECT_EQ(lSharedCount_AP(), holders);
  EXPECT_EQ(LiveBlocks(), baseline);

  // Borrowed (owns 0): the handle outlives the object and stays usable.
  IPJ *borrowed = hDup_IPJ(utm);
  ASSERT_NE(borrowed, nullptr);
  const long withBorrowed = LiveBlocks();
  IIPJ *view = IIPJ::ipCreate(borrowed, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->hIPJ(), borrowed);
  EXPECT_EQ(view->eProjType(), 11);
  view->Destroy();
  EXPECT_EQ(LiveBlocks(), withBorrowed);
  EXPECT_EQ(eProjType_IPJ(borrowed), 11);
  EXPECT_EQ(fCompare_IPJ(borrowed, utm, 0), 1);
  // Owned (owns 1): Destroy takes the handle with it.
  IIPJ *owner = IIPJ::ipCreate(borrowed, 1);
  ASSERT_NE(owner, nullptr);
  owner->Destroy();
  EXPECT_EQ(LiveBlocks(), baseline);
  // Deletion through the interface's destructor is the same as Destroy.
  delete IIPJ::ipCreate(hDup_IPJ(utm), 1);
  EXPECT_EQ(LiveBlocks(), baseline);

  // Duplicates: ipDup and the shared-pointer factory own a copy of their
  // own, equal to the source and independent of it.
  IIPJPtr source = Object(utm);
  IIPJ *dup = source->ipDup();
  ASSERT_NE(dup, nullptr);
  IIPJPtr shared = IIPJ::ipCreate(source);
  ASSERT_TRUE(shared);
  for (IIPJ *copy : {dup, shared.get()}) {
    EXPECT_NE(copy->hIPJ(), source->hIPJ());
    EXPECT_EQ(copy->fCompare(source), 1);
    copy->MakeWGS84();
    EXPECT_EQ(copy->fCompare(source), 0);
    EXPECT_EQ(source->eProjType(), 11);
  }
  dup->Destroy();
  shared.reset();
  source.reset();
  EXPECT_EQ(LiveBlocks(), baseline);
  EXPECT_EQ(lSharedCount_AP(), holders);
}

// Factories that cannot make their object give null (or an empty shared
// pointer), leave the cause on the stack and leak nothing.
TEST_F(ClassFaceTest, RefusedFactoriesGiveNull) {
  const int32_t holders = lSharedCount_AP();
  const long baseline = LiveBlocks();
  EXPECT_EQ(IIPJ::ipCreate(nullptr, 0), nullptr);
  EXPECT_EQ(IIPJ::ipCreate(nullptr, 1), nullptr);
  EXPECT_FALSE(IIPJ::ipCreate(IIPJPtr()));
  EXPECT_FALSE(IIPJ::ipShare(nullptr));

  // A byte file without an "IPJ" stream: null, the file where it was.
  for (const std::string &bytes : {std::string("xyz not a coordinate system at all"), std::string("xyz")}) {
    std::string data = bytes;
    IBF *file = MemoryBF(ap_, &data);
    ASSERT_EQ(file->xSeek(int64_t{3}, 0), 3);
    ClearErr_AP(ap_);
    EXPECT_EQ(IIPJ::ipCreateS(file), nullptr);
    EXPECT_EQ(file->xTell(), 3);
    EXPECT_NE(LastError(), 0);
    file->Destroy();
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(lSharedCount_AP(), holders);
  EXPECT_EQ(LiveBlocks(), baseline);

  // Two systems between which no transform can be built: the datum-shift
  // grid of one is not there.
  IIPJPtr gridded = Object(Handle(kWGS84, "", "", "Grid shift [NTv:x],0,0,0,0,0,0,0"));
  IIPJPtr other = Object(Handle("Other,6378137,298.257223563,0", "", "", "None,0,0,0,0,0,0,0"));
  const long withSystems = LiveBlocks();
  ClearErr_AP(ap_);
  EXPECT_EQ(IPJ_::ipCreate(gridded.get(), other.get()), nullptr);
  EXPECT_EQ(LastError(), 21749);
  ClearErr_AP(ap_);
  EXPECT_FALSE(IPJ_::ipCreate(gridded, other));
  EXPECT_EQ(LastError(), 21749);
  ClearErr_AP(ap_);
  EXPECT_EQ(LiveBlocks(), withSystems);
  EXPECT_EQ(lSharedCount_AP(), holders + 2);
}

// The stream read back by the byte-file factory is the system written.
TEST_F(ClassFaceTest, StreamRoundTrip) {
  IIPJPtr utm = Object(Handle(kWGS84, kUtm33, "m,1"));
  std::string bytes = "pre";
  IBF *file = MemoryBF(ap_, &bytes);
  ASSERT_EQ(file->xSeek(int64_t{3}, 0), 3);
  ASSERT_EQ(utm->sSerial(file), 0);
  // The stream's header carries a stamp of its own; the rest is the
  // handle function's stream.
  EXPECT_EQ(bytes.size() - 3, Serial(utm->hIPJ()).size());
  const int64_t end = file->xTell();
  ASSERT_EQ(file->xSeek(int64_t{3}, 0), 3);
  IIPJ *read = IIPJ::ipCreateS(file);
  ASSERT_NE(read, nullptr) << Message();
  EXPECT_EQ(file->xTell(), end);
  EXPECT_EQ(read->fCompare(utm), 1);
  read->Destroy();
  file->Destroy();
}

// Shared pointers end their object through its Destroy operation when the
// last reference goes, not before.
TEST_F(ClassFaceTest, LastSharedReferenceDestroys) {
  const int32_t holders = lSharedCount_AP();
  const long baseline = LiveBlocks();
  int destroyed = 0;
  IIPJPtr first = IIPJ::ipShare(new CountedIPJ(&destroyed));
  IIPJPtr second = first;
  first.reset();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(lSharedCount_AP(), holders + 1);
  // An operation taking the pointer by value holds it only during the call.
  IIPJPtr third = IIPJ::ipCreate(second);
  ASSERT_TRUE(third);
  EXPECT_EQ(second.use_count(), 1);
  EXPECT_EQ(third->fCompare(second), 1);
  EXPECT_EQ(second.use_count(), 1);
  second.reset();
  EXPECT_EQ(destroyed, 1);
  third.reset();
  EXPECT_EQ(lSharedCount_AP(), holders);
  EXPECT_EQ(LiveBlocks(), baseline);

  // The transform's shared pointer likewise; the projections may go first.
  IPJ *geographic = Handle();
  IPJ *utm = Handle(kWGS84, kUtm33, "m,1");
  const long withHandles = LiveBlocks();
  IIPJPtr in = Object(geographic);
  IIPJPtr out = Object(utm);
  IPJ_Ptr transform = IPJ_::ipCreate(in, out);
  ASSERT_TRUE(transform) << Message();
  in.reset();
  out.reset();
  IPJ_Ptr copy = transform;
  transform.reset();
  double x = 15, y = 0;
  EXPECT_EQ(copy->sConvertXY(&x, &y), 0);
  EXPECT_NEAR(x, 500000, 1e-6);
  copy.reset();
  EXPECT_EQ(LiveBlocks(), withHandles);
  EXPECT_EQ(lSharedCount_AP(), holders);
}

// The wide operations give the narrow texts in UTF-16, and take UTF-16
// texts as the narrow ones take their UTF-8.
TEST_F(ClassFaceTest, WideTextsAreTheNarrowOnesConverted) {
  IIPJPtr system = Object(Handle(kWGS84, kUtm33, "m,1"));
  IPJDEF def;
  system->GetDef(&def);
  std::strcpy(def.Datum, "*Datum Z\xC3\xBCrich \xE2\x82\xAC");      // "Zürich €"
  std::strcpy(def.DatumTrf, "*S\xC3\xA9jour [grid\xC3\xA9:x]");      // "Séjour [gridé:x]"
  system->SetDef(&def);
  struct Case {
    int32_t kind;
    const char16_t *wide;
  } cases[] = {
      {3, u"*Datum Z\u00FCrich \u20AC"},
      {5, u"*S\u00E9jour [grid\u00E9:x]"},
      {9, u"grid\u00E9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    char narrow[1040];
    system->GetName(c.kind, narrow, sizeof narrow);
    std::u16string wide = u"stale";
    system->GetName(c.kind, wide);
    EXPECT_EQ(wide, c.wide);
    EXPECT_EQ(wide, wsFromUTF8_GS(narrow));
  }
  // Every kind: wide equals narrow converted.
  for (int32_t kind = 0; kind <= 14; ++kind) {
    char narrow[1040];
    system->GetName(kind, narrow, sizeof narrow);
    std::u16string wide;
    system->GetName(kind, wide);
    EXPECT_EQ(wide, wsFromUTF8_GS(narrow)) << kind;
  }

  // GXF records out and back in, wide and narrow.
  char n[5][1040];
  system->GetGXF(n[0], n[1], n[2], n[3], n[4], 1040);
  std::u16string w[5] = {u"x", u"x", u"x", u"x", u"x"};
  system->GetGXF(w[0], w[1], w[2], w[3], w[4]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(w[i], wsFromUTF8_GS(n[i])) << i;
  IIPJPtr wideRead = IIPJ::ipShare(IIPJ::ipCreate());
  IIPJPtr narrowRead = IIPJ::ipShare(IIPJ::ipCreate());
  EXPECT_EQ(wideRead->sSetGXF(std::u16string(), wsFromUTF8_GS(kWGS84), wsFromUTF8_GS(kUtm33), u"m,1", u""), 0);
  EXPECT_EQ(narrowRead->sSetGXF("", kWGS84, kUtm33, "m,1", ""), 0);
  EXPECT_EQ(wideRead->fCompare(narrowRead), 1);
  EXPECT_EQ(wideRead->eProjType(), 11);

  // ESRI strings out and back in.
  IIPJPtr utm = Object(Handle(kWGS84, kUtm33, "m,1"));
  char esri[4096];
  ASSERT_EQ(utm->GetESRI(esri, sizeof esri), 0) << Message();
  std::u16string wideEsri;
  ASSERT_EQ(utm->GetESRI(wideEsri), 0);
  EXPECT_EQ(wideEsri, wsFromUTF8_GS(esri));
  EXPECT_NE(wideEsri.find(u"PROJCS["), std::u16string::npos);
  EXPECT_EQ(wideRead->sScanESRI(wideEsri), 0) << Message();
  EXPECT_EQ(narrowRead->sScanESRI(esri), 0) << Message();
  EXPECT_EQ(wideRead->fCompare(narrowRead), 1);
  EXPECT_EQ(wideRead->fCompPCS(utm, 10), 1);
  // A buffer too small: the narrow form fails, the wide form sizes itself.
  char tiny[16];
  ClearErr_AP(ap_);
  EXPECT_EQ(utm->GetESRI(tiny, sizeof tiny), 1);
  EXPECT_EQ(LastError(), 21979);
  ClearErr_AP(ap_);
}

// The comparisons pass their digit count on; the forms without one compare
// exactly, for shared pointers and class references alike.
TEST_F(ClassFaceTest, ComparisonsPassTheirDigits) {
  IPJ *a = Handle(kWGS84, kUtm33, "m,1");
  IPJ *b = Handle(kWGS84, "TM,0,15.0000000001,0.9996,500000,0", "m,1");
  IPJ *c = Handle("Other,6378137,298.257223563,0", kUtm33, "m,1");
  IIPJPtr pa = Object(a), pb = Object(b), pc = Object(c);
  auto &ra = dynamic_cast<ipjclass::IPJ &>(*pa);
  auto &rb = dynamic_cast<ipjclass::IPJ &>(*pb);
  for (int32_t digits : {0, 9, 15}) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(pa->fCompare(pb, digits), fCompare_IPJ(a, b, digits));
    EXPECT_EQ(pa->fCompare(rb, digits), fCompare_IPJ(a, b, digits));
    EXPECT_EQ(pa->fCompPCS(pb, digits), fCompPCS_IPJ(a, b, digits));
    EXPECT_EQ(pa->fCompPCS(rb, digits), fCompPCS_IPJ(a, b, digits));
  }
  // The difference shows exactly and disappears at 9 digits.
  EXPECT_EQ(pa->fCompare(pb), 0);
  EXPECT_EQ(pa->fCompare(rb), 0);
  EXPECT_EQ(pa->fCompPCS(pb), 0);
  EXPECT_EQ(pa->fCompPCS(rb), 0);
  EXPECT_EQ(pa->fCompare(pb, 9), 1);
  EXPECT_EQ(pa->fCompPCS(pb, 9), 1);
  EXPECT_EQ(pb->fCompare(ra), 0);
  EXPECT_EQ(pb->fCompPCS(ra, 9), 1);
  EXPECT_EQ(pa->fCompDtm(*pb), fCompDtm_IPJ(a, b));
  EXPECT_EQ(pa->fCompDtm(*pc), fCompDtm_IPJ(a, c));
  EXPECT_EQ(pa->fCompDtm(*pb), 1);
  EXPECT_EQ(pa->fCompDtm(*pc), 0);

  // Copies through either form become equal.
  IIPJPtr target = IIPJ::ipShare(IIPJ::ipCreate());
  EXPECT_EQ(target->sCopy(pc), 0);
  EXPECT_EQ(target->fCompare(pc), 1);
  EXPECT_EQ(target->sCopy(*pa), 0);
  EXPECT_EQ(target->fCompare(pa), 1);
  EXPECT_EQ(target->ulGetCRC(), ulGetCRC_IPJ(a));
}

// Each query and setter gives what its handle function gives on a copy of
// the same system.
TEST_F(ClassFaceTest, OperationsAgreeWithTheHandleFunctions) {
  IPJ *utm = Handle(kWGS84, kUtm33, "m,1");
  IIPJPtr object = Object(utm);
  EXPECT_EQ(object->ulGetCRC(), ulGetCRC_IPJ(utm));
  EXPECT_EQ(object->eSourceType(), eSourceType_IPJ(utm));
  EXPECT_EQ(object->eProjType(), eProjType_IPJ(utm));
  for (int32_t index = 0; index < kCanonicalParms_IPJ; ++index) {
    const double theirs = dGetParm_IPJ(utm, index), ours = object->dGetParm(index);
    EXPECT_TRUE(ours == theirs || (std::isnan(ours) && std::isnan(theirs))) << index;
  }
  IPJDEF mine, theirs;
  object->GetDef(&mine);
  GetDef_IPJ(utm, &theirs);
  EXPECT_EQ(std::memcmp(&mine, &theirs, sizeof mine), 0);
  IPJ_UNITS units, theirUnits;
  object->GetUnits(&units);
  GetUnits_IPJ(utm, &theirUnits);
  EXPECT_STREQ(units.Name, theirUnits.Name);
  EXPECT_EQ(units.Scale, theirUnits.Scale);
  char text[1040], theirText[1040];
  EXPECT_EQ(object->sGenDisplayText(text, sizeof text), sGenDisplayText_IPJ(utm, theirText, sizeof theirText));
  EXPECT_STREQ(text, theirText);
  char esri[4096], theirEsri[4096];
  EXPECT_EQ(object->GetESRI(esri, sizeof esri), sGetESRI_IPJ(utm, theirEsri, sizeof theirEsri));
  EXPECT_STREQ(esri, theirEsri);
  EXPECT_EQ(Serial(object->hIPJ()).size(), Serial(utm).size());

  // Units in feet through the class, read back by the handle function.
  IPJ_UNITS feet{};
  std::strcpy(feet.Name, "ft");
  feet.Scale = 0.3048;
  object->SetUnits(&feet);
  GetUnits_IPJ(object->hIPJ(), &units);
  EXPECT_EQ(units.Scale, 0.3048);
  // A definition set through the class is the handle's.
  object->SetDef(&theirs);
  EXPECT_EQ(object->fCompare(Object(utm)), 1);

  // WMS codes: the same system as the handle function makes.
  IPJ *wms = Handle();
  double box[4] = {-10, 40, 10, 60}, theirBox[4] = {-10, 40, 10, 60};
  ASSERT_EQ(sScanWMSCoordString_IPJ(wms, "AUTO:42001,9001,14,52", theirBox), 0) << Message();
  ASSERT_EQ(object->sScanWMSCoordString("AUTO:42001,9001,14,52", box), 0) << Message();
  EXPECT_EQ(object->fCompare(Object(wms)), 1);
  EXPECT_EQ(std::memcmp(box, theirBox, sizeof box), 0);
  ClearErr_AP(ap_);
  EXPECT_EQ(object->sScanWMSCoordString("EPSG:1", nullptr), 1);
  EXPECT_EQ(LastError(), 21975);
  ClearErr_AP(ap_);

  // Orientation: a plan view set on the handle is seen and converted
  // through the class as through the handle functions.
  ASSERT_EQ(sSetPlanView_IPJ(object->hIPJ(), 1000, 2000, 0, 30), 0);
  ASSERT_EQ(sSetPlanView_IPJ(wms, 1000, 2000, 0, 30), 0);
  EXPECT_TRUE(object->fHasOrientWarp());
  IPJ_ORIENTATION orientation{}, theirOrientation{};
  EXPECT_EQ(object->sGetOrientation(&orientation), sGetOrientation_IPJ(wms, &theirOrientation));
  EXPECT_EQ(orientation.type, IPJ_ORIENT_PLAN);
  EXPECT_EQ(orientation.parameters[0], theirOrientation.parameters[0]);
  double rect[4] = {0, 0, 500, 300}, theirRect[4] = {0, 0, 500, 300};
  EXPECT_EQ(object->sOrientationTo2D(rect), sOrientationTo2D_IPJ(wms, theirRect));
  EXPECT_EQ(std::memcmp(rect, theirRect, sizeof rect), 0);
  const double extent[4] = {0, 0, 500, 300};
  double back[4] = {rect[0], rect[1], rect[2], rect[3]}, theirBack[4] = {rect[0], rect[1], rect[2], rect[3]};
  EXPECT_EQ(object->s2DToOrientation(back, extent), s2DToOrientation_IPJ(wms, theirBack, extent));
  EXPECT_EQ(std::memcmp(back, theirBack, sizeof back), 0);
  EXPECT_EQ(object->sClearOrientWarp(), 0);
  EXPECT_FALSE(object->fHasOrientWarp());

  // Clear and MakeWGS84.
  object->Clear();
  EXPECT_TRUE(object->fEmpty());
  EXPECT_EQ(object->eSourceType(), eSourceType_IPJ(object->hIPJ()));
  object->MakeWGS84();
  EXPECT_EQ(object->eProjType(), 1);
  EXPECT_FALSE(object->fEmpty());
}

// The transform object converts and bounds as a transform handle built on
// the same two systems does.
TEST_F(ClassFaceTest, TransformAgreesWithTheHandleFunctions) {
  IPJ *geographic = Handle();
  IPJ *utm = Handle(kWGS84, kUtm33, "m,1");
  IIPJPtr in = Object(geographic), out = Object(utm);
  IPJ_ *transform = IPJ_::ipCreate(in.get(), out.get());
  ASSERT_NE(transform, nullptr) << Message();
  PJ *pj = hCreatFromIPJ_PJ(ap_, geographic, utm);
  ASSERT_NE(pj, nullptr);
  EXPECT_NE(transform->hGetPJ(), nullptr);
  EXPECT_EQ(sGetProjInfo_PJ(transform->hGetPJ(), 1), 11);

  // Points.
  double x = 14.5, y = 50.25, z = 300, tx = x, ty = y, tz = z;
  EXPECT_EQ(transform->sConvertXYZ(&x, &y, &z), sConvertXYZ_PJ(pj, &tx, &ty, &tz));
  EXPECT_EQ(x, tx);
  EXPECT_EQ(y, ty);
  EXPECT_EQ(z, tz);
  x = 16, y = -33, tx = x, ty = y;
  EXPECT_EQ(transform->sConvertXY(&x, &y), sConvertXY_PJ(pj, &tx, &ty));
  EXPECT_EQ(x, tx);
  EXPECT_EQ(y, ty);

  // Vectors, a dummy among them.
  const std::vector<double> xs = {12, 15, kDummy, 17.5}, ys = {45, 0, 10, 60}, zs = {0, 100, 0, kDummy};
  IVV *vx = IVV::ipCreate(kDouble_GS, 4), *vy = IVV::ipCreate(kDouble_GS, 4), *vz = IVV::ipCreate(kDouble_GS, 4);
  ASSERT_TRUE(vx && vy && vz);
  for (int32_t i = 0; i < 4; ++i) {
    vx->sSetDouble(i, xs[i]);
    vy->sSetDouble(i, ys[i]);
    vz->sSetDouble(i, zs[i]);
  }
  ASSERT_EQ(transform->sConvertVV3(*vx, *vy, *vz), 0) << Message();
  for (int32_t i = 0; i < 4; ++i) {
    double ex = xs[i], ey = ys[i], ez = zs[i], gx = 0, gy = 0, gz = 0;
    sConvertXYZ_PJ(pj, &ex, &ey, &ez);
    vx->sGetDouble(i, &gx);
    vy->sGetDouble(i, &gy);
    vz->sGetDouble(i, &gz);
    EXPECT_EQ(gx, ex) << i;
    EXPECT_EQ(gy, ey) << i;
    EXPECT_EQ(gz, ez) << i;
  }
  vx->Destroy();
  vy->Destroy();
  vz->Destroy();

  // Rectangles in every form, with the tolerance 1e32 and the tolerance
  // given.
  struct Box {
    double minX, minY, maxX, maxY;
  };
  auto handle = [&](Box b, double tolerance, double *resolution = nullptr) {
    if (resolution) {
      EXPECT_EQ(sProjBoundingRectRes_PJ(pj, &b.minX, &b.minY, &b.maxX, &b.maxY, resolution, tolerance, 1), 0);
    } else {
      EXPECT_EQ(sProjBoundingRect_PJ(pj, &b.minX, &b.minY, &b.maxX, &b.maxY, tolerance, 1), 0);
    }
    return b;
  };
  auto same = [](const Box &a, const Box &b) {
    EXPECT_EQ(a.minX, b.minX);
    EXPECT_EQ(a.minY, b.minY);
    EXPECT_EQ(a.maxX, b.maxX);
    EXPECT_EQ(a.maxY, b.maxY);
  };
  auto fromExtents = [](const gtl::extents2d &e) { return Box{e.min_x(), e.min_y(), e.max_x(), e.max_y()}; };
  const Box area{12, 40, 18, 50};
  for (double tolerance : {1e32, 1e-3, kDummy}) {
    SCOPED_TRACE(tolerance);
    const Box expected = handle(area, tolerance);
    Box four = area;
    gtl::extents2d extents(area.minX, area.minY, area.maxX, area.maxY);
    if (tolerance == 1e32) {
      double array[4] = {area.minX, area.minY, area.maxX, area.maxY};
      EXPECT_EQ(transform->sProjBoundingRect(array), 0);
      same(Box{array[0], array[1], array[2], array[3]}, expected);
      EXPECT_EQ(transform->sProjBoundingRect(&four.minX, &four.minY, &four.maxX, &four.maxY), 0);
      EXPECT_EQ(transform->sProjBoundingRect(extents), 0);
    } else {
      EXPECT_EQ(transform->sProjBoundingRect(&four.minX, &four.minY, &four.maxX, &four.maxY, tolerance), 0);
      EXPECT_EQ(transform->sProjBoundingRect(extents, tolerance), 0);
    }
    same(four, expected);
    same(fromExtents(extents), expected);

    double resolution = 0.01, theirResolution = 0.01, extentsResolution = 0.01;
    const Box expectedRes = handle(area, tolerance, &theirResolution);
    Box res = area;
    EXPECT_EQ(transform->sProjBoundingRectRes(&res.minX, &res.minY, &res.maxX, &res.maxY, &resolution, tolerance), 0);
    same(res, expectedRes);
    EXPECT_EQ(resolution, theirResolution);
    gtl::extents2d resExtents(area.minX, area.minY, area.maxX, area.maxY);
    EXPECT_EQ(transform->sProjBoundingRectRes(resExtents, &extentsResolution, tolerance), 0);
    same(fromExtents(resExtents), expectedRes);
    EXPECT_EQ(extentsResolution, theirResolution);
  }

  // A rectangle of zero width: the two converted corners, sorted.
  double ax = 14, ay = 50, bx = 14, by = 40;
  ASSERT_EQ(sConvertXY_PJ(pj, &ax, &ay), 0);
  ASSERT_EQ(sConvertXY_PJ(pj, &bx, &by), 0);
  Box line{14, 50, 14, 40};
  EXPECT_EQ(transform->sProjBoundingRect(&line.minX, &line.minY, &line.maxX, &line.maxY), 0);
  same(line, Box{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)});

  // A resolution refused by the bounding function: its record and status,
  // the extents unchanged.
  gtl::extents2d kept(area.minX, area.minY, area.maxX, area.maxY);
  double bad = -1;
  ClearErr_AP(ap_);
  EXPECT_EQ(transform->sProjBoundingRectRes(kept, &bad, 1e32), 1);
  EXPECT_EQ(LastError(), 21753);
  same(fromExtents(kept), area);
  ClearErr_AP(ap_);
  Destr_PJ(pj);
  transform->Destroy();
}

// Nothing of the rectangle converts back where it started: the extents
// forms keep their extents and fail with the bounding function's record;
// the address forms give what the bounding function leaves.
TEST_F(ClassFaceTest, UnconvertibleExtentsStayUnchanged) {
  IIPJPtr utm = Object(Handle(kWGS84, kUtm33, "m,1"));
  IIPJPtr geographic = Object(Handle());
  IPJ_Ptr transform = IPJ_::ipCreate(utm, geographic);
  ASSERT_TRUE(transform) << Message();
  const double far[4] = {-4e30, -4e30, -3e30, -3e30};
  const gtl::extents2d original(far[0], far[1], far[2], far[3]);
  gtl::extents2d extents = original;
  ClearErr_AP(ap_);
  EXPECT_EQ(transform->sProjBoundingRect(extents, kDummy), 1);
  EXPECT_EQ(LastError(), 21754);
  EXPECT_TRUE(extents == original);
  double resolution = kDummy;
  ClearErr_AP(ap_);
  EXPECT_EQ(transform->sProjBoundingRectRes(extents, &resolution, kDummy), 1);
  EXPECT_EQ(LastError(), 21754);
  EXPECT_TRUE(extents == original);
  double rect[4] = {far[0], far[1], far[2], far[3]};
  ClearErr_AP(ap_);
  EXPECT_EQ(transform->sProjBoundingRect(&rect[0], &rect[1], &rect[2], &rect[3], kDummy), 1);
  EXPECT_EQ(LastError(), 21754);
  EXPECT_EQ(rect[0], 1e32);
  EXPECT_EQ(rect[1], 1e32);
  EXPECT_EQ(rect[2], -9e31);
  EXPECT_EQ(rect[3], -9e31);
  ClearErr_AP(ap_);
}

// An extents value out of order is refused when it is built, X first.
TEST_F(ClassFaceTest, OutOfOrderExtentsAreFatal) {
  const gtl::extents2d point(1, 1, 1, 1);
  EXPECT_EQ(point.width(), 0);
  EXPECT_EXIT(gtl::extents2d(2, 0, 1, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(gtl::extents2d(0, 2, 1, 1), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
