// The vector class face and decimation: every slot forwards to the vector
// library, the object owns its vector, and decimation keeps every n-th
// element of any type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "isolated_fixture.h"
#include "vv/vv.h"
#include "vv/vv_class.h"
#include "vv/vv_clean.h"

namespace {

// Each case holds one shared application object from SetUp to TearDown. LastError reads the newest
// entry of its per-thread error stack.
class VectorFaceTest : public IsolatedTest {
protected:
  // The base fixture's SetUp runs first. A null application object fails the assertion here, so
  // the test body does not run.
  void SetUp() override {
    IsolatedTest::SetUp();
    // Held for the whole case, so that the objects' application object and
    // its error stack outlive every object.
    ap_ = hCreateSharedAP("Vector Face Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  // The error stack is cleared before the shared object is released, in the reverse of SetUp's
  // order, and the base fixture is torn down last.
  void TearDown() override {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  // Returns the number of the newest error, or 0 when there is no per-thread block or the stack is
  // empty. For example, with errorCount 2 it reads errors[1].number.
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  AP *ap_ = nullptr;
};

// The first word of a pointer to a virtual member under the Itanium C++ ABI
// is one plus the byte offset of its vtable entry.
template <typename F>
uintptr_t EntryOf(F member) {
  // The static_assert guarantees that the member pointer has at least one word to copy. memcpy
  // reads that first word without reinterpreting the pointer type. An odd word marks a virtual
  // member, and subtracting 1 leaves the byte offset. For example, a word of 17 means vtable
  // offset 16.
  uintptr_t word;
  static_assert(sizeof member >= sizeof word);
  std::memcpy(&word, &member, sizeof word);
  EXPECT_EQ(word & 1u, 1u) << "not a virtual member";
  return word - 1;
}

// The cast on Destroy picks the non-static overload, because a static Destroy also exists (it is
// called with nullptr below). The twenty IVV members are followed by the concrete class's
// two-argument GetE. The test therefore checks that the concrete class's one added slot comes
// directly after sConvertToF2.
TEST_F(VectorFaceTest, OperationsAreDeclaredInSlotOrder) {
  using C = vvclass::VV;
  const std::vector<uintptr_t> entries = {
      EntryOf(static_cast<void (IVV::*)()>(&IVV::Destroy)),
      EntryOf(&IVV::hGetVV),
      EntryOf(&IVV::Len),
      EntryOf(&IVV::SetLn),
      EntryOf(&IVV::sResample),
      EntryOf(&IVV::sRangeDouble),
      EntryOf(static_cast<int16_t (IVV::*)(int32_t, void *, int32_t)>(&IVV::GetE)),
      EntryOf(&IVV::sGetShort),
      EntryOf(&IVV::sGetLong),
      EntryOf(&IVV::sGetDouble),
      EntryOf(&IVV::sGetRange),
      EntryOf(&IVV::SetE),
      EntryOf(&IVV::sSetDouble),
      EntryOf(&IVV::sSetLong),
      EntryOf(&IVV::sSetShort),
      EntryOf(&IVV::sSetRange),
      EntryOf(&IVV::sDecimate),
      EntryOf(&IVV::sMakeMemBased),
      EntryOf(&IVV::pGetMemory),
      EntryOf(&IVV::sConvertToF2),
      EntryOf(static_cast<int16_t (C::*)(int32_t, void *)>(&C::GetE)),
  };
  // Slots 1 to 21 follow each other; the destructor comes before slot 1.
  EXPECT_GT(entries[0], 0u);
  // Each entry must lie exactly one pointer width after the previous one. The message counts slots
  // from 1, so a gap or reordering names the slot that moved.
  for (size_t i = 1; i < entries.size(); ++i) EXPECT_EQ(entries[i], entries[i - 1] + sizeof(void *)) << "slot " << i + 1;
}

// A zero-length object still owns a library vector of the requested type. The element types 42 and
// 70000 are refused with a null object and error 20313.
TEST_F(VectorFaceTest, CreateEmptyAndRefused) {
  IVV *empty = IVV::ipCreate(kDouble_GS, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Len(), 0);
  EXPECT_NE(empty->hGetVV(), nullptr);
  EXPECT_EQ(sEType_VV(empty->hGetVV()), kDouble_GS);

  for (int32_t refused : {42, 70000}) {
    // Clearing the stack first means LastError can only report this one creation's error.
    ClearErr_AP(ap_);
    EXPECT_EQ(IVV::ipCreate(refused, 3), nullptr) << refused;
    EXPECT_EQ(LastError(), 20313) << refused;
  }
  // The static overload is called with null to check that a null object is accepted.
  IVV::Destroy(nullptr);  // nothing happens
  empty->Destroy();
}

// The vector stores Shorts, so every typed setter and getter converts through the library. A
// Double dummy written in is stored as the Short dummy, and it reads back as the dummy of whatever
// type is asked for.
TEST_F(VectorFaceTest, ElementsConvertThroughTheLibrary) {
  IVV *v = IVV::ipCreate(kShort_GS, 3);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->sSetShort(0, 7), 0);
  EXPECT_EQ(v->sSetLong(1, -12), 0);
  EXPECT_EQ(v->sSetDouble(2, GS_R8DM), 0);
  double d = 0;
  EXPECT_EQ(v->sGetDouble(0, &d), 0);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(v->sGetDouble(2, &d), 0);
  EXPECT_EQ(d, GS_R8DM);  // the Short dummy reads as the Double dummy
  int32_t l = 0;
  EXPECT_EQ(v->sGetLong(1, &l), 0);
  EXPECT_EQ(l, -12);
  int16_t s = 0;
  EXPECT_EQ(v->sGetShort(2, &s), 0);
  EXPECT_EQ(s, GS_S2DM);

  // SetE and both GetE forms move one element in the vector's own type.
  const int16_t raw = 321;
  // Writing at index 3 of a three-element vector extends it to four elements.
  EXPECT_EQ(v->SetE(3, &raw), 0);
  EXPECT_EQ(v->Len(), 4);
  int16_t back = 0;
  // The three-argument GetE, called with 99 as its extra argument, returns the same element as the
  // concrete class's two-argument form below.
  EXPECT_EQ(v->GetE(3, &back, 99), 0);
  EXPECT_EQ(back, 321);
  back = 0;
  EXPECT_EQ(static_cast<vvclass::VV *>(v)->GetE(3, &back), 0);
  EXPECT_EQ(back, 321);

  const double in[4] = {1.5, 2.5, -3.5, 4.0};
  // The doubles are stored as Shorts. The Long read-back is then compared with the library's own
  // Short conversion, so the test does not depend on how 1.5, 2.5 or -3.5 round.
  EXPECT_EQ(v->sSetRange(0, 4, in, kDouble_GS), 0);
  int32_t out[4] = {};
  EXPECT_EQ(v->sGetRange(0, 4, out, kLong_GS), 0);
  std::vector<int16_t> stored(4);
  EXPECT_EQ(Getr_VV(v->hGetVV(), 0, 4, stored.data(), kShort_GS), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], stored[i]) << i;

  double lo = 0, hi = 0;
  // The face's minimum and maximum must match the library call on the same vector.
  EXPECT_EQ(v->sRangeDouble(0, 4, &lo, &hi), 0);
  double expectLo = 0, expectHi = 0;
  EXPECT_EQ(sRangeDouble_VV(v->hGetVV(), 0, 4, &expectLo, &expectHi), 0);
  EXPECT_EQ(lo, expectLo);
  EXPECT_EQ(hi, expectHi);

  // Shrinking the length to 2 comes before making the vector memory-based, and the memory pointer
  // is then non-null.
  EXPECT_EQ(v->SetLn(2), 0);
  EXPECT_EQ(v->Len(), 2);
  EXPECT_EQ(v->sMakeMemBased(), 0);
  EXPECT_NE(v->pGetMemory(), nullptr);
  v->Destroy();
}

// x holds 0 to 4 and y holds 10 to 13 after SetLn(4). The paired vector takes the shorter length,
// 4. Element i pairs x[i] with y[i] as floats and equals what the library builds directly.
TEST_F(VectorFaceTest, ConvertToPairsAndDecimate) {
  // The pairs are two floats: an 8-byte string element.
  IVV *x = IVV::ipCreate(kDouble_GS, 0), *y = IVV::ipCreate(kDouble_GS, 0), *xy = IVV::ipCreate(-8, 0);
  ASSERT_TRUE(x && y && xy);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(x->sSetDouble(i, i), 0);
    EXPECT_EQ(y->sSetDouble(i, 10 + i), 0);
  }
  EXPECT_EQ(y->SetLn(4), 0);
  ::VV *expected = hCreat_VV(ap_, -8, 0);
  ASSERT_EQ(sConvertToF2_VV(x->hGetVV(), y->hGetVV(), expected), 0);
  EXPECT_EQ(xy->sConvertToF2(x, y), 0);
  ASSERT_EQ(xy->Len(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    // got and want start with different values, so a read that writes nothing fails the memcmp.
    float got[2] = {0, 0}, want[2] = {1, 1};
    EXPECT_EQ(GetE_VV(xy->hGetVV(), i, got), 0);
    EXPECT_EQ(GetE_VV(expected, i, want), 0);
    EXPECT_EQ(got[0], static_cast<float>(i)) << i;
    EXPECT_EQ(got[1], static_cast<float>(10 + i)) << i;
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << i;
  }
  Destr_VV(expected);

  // Decimating 0,1,2,3,4 by 2 keeps indices 0, 2 and 4, which gives length 3 with 4.0 last.
  EXPECT_EQ(x->sDecimate(2), 0);
  EXPECT_EQ(x->Len(), 3);
  double d = 0;
  EXPECT_EQ(x->sGetDouble(2, &d), 0);
  EXPECT_EQ(d, 4.0);
  // Resampling: the same result as the library's own call on a copy.
  ::VV *copy = hCreat_VV(ap_, kDouble_GS, 0);
  ASSERT_EQ(Copy_VV(copy, y->hGetVV()), 0);
  EXPECT_EQ(y->sResample(0, 1, 0.5, 2, 2, 0), 0);
  EXPECT_EQ(sResample_VV(copy, 0, 1, 0.5, 2, 2, 0), 0);
  ASSERT_EQ(y->Len(), Len_VV(copy));
  for (int32_t i = 0; i < y->Len(); ++i) {
    double got = 0, want = 1;
    EXPECT_EQ(y->sGetDouble(i, &got), 0);
    EXPECT_EQ(GetE_VV(copy, i, &want), 0);
    EXPECT_EQ(got, want) << i;
  }
  EXPECT_EQ(y->Len(), 2);
  // A refused increment: the resampler's failure comes back unchanged.
  ClearErr_AP(ap_);
  // This call returns 1, and an error is left on the cleared stack.
  EXPECT_EQ(y->sResample(0, 0, 0, 1, 2, 0), 1);
  EXPECT_NE(LastError(), 0);
  Destr_VV(copy);
  for (IVV *v : {x, y, xy}) v->Destroy();
}

// ---------------------------------------------------------------- decimation

template <typename T>
std::vector<T> Decimated(AP *ap, GS_TYPE type, const std::vector<T> &values, int32_t n, int16_t *status) {
  ::VV *vv = hCreat_VV(ap, type, static_cast<int32_t>(values.size()));
  // For an empty input the range write is skipped, so only the decimation itself is exercised.
  if (!values.empty()) {
    EXPECT_EQ(Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), type), 0);
  }
  *status = sDecimate_VV(vv, n);
  // The output is sized from the length after decimation, so the returned vector has exactly the
  // elements that were kept.
  std::vector<T> out(Len_VV(vv));
  if (!out.empty()) {
    EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), type), 0);
  }
  Destr_VV(vv);
  return out;
}

// Status starts at -1, so a call that never writes it fails the check. The table shows that only
// index 0 survives when n is at least the length, n of 1 keeps everything, and an empty vector
// stays empty.
TEST_F(VectorFaceTest, DecimateKeepsEveryNth) {
  const std::vector<int32_t> seven = {0, 1, 2, 3, 4, 5, 6};
  struct Case {
    std::vector<int32_t> in;
    int32_t n;
    std::vector<int32_t> out;
  } cases[] = {
      {seven, 3, {0, 3, 6}}, {seven, 7, {0}}, {seven, 10, {0}}, {seven, 1, seven},
      {seven, 2, {0, 2, 4, 6}}, {{}, 3, {}}, {{9}, 5, {9}},
  };
  for (const Case &c : cases) {
    int16_t status = -1;
    EXPECT_EQ(Decimated<int32_t>(ap_, kLong_GS, c.in, c.n, &status), c.out) << "n " << c.n;
    EXPECT_EQ(status, 0);
  }
}

// The 5000 doubles are decimated by 7, which keeps indices 0, 7, …, 4998, or 715 elements. Every
// third value is the dummy. For the other widths the table keeps indices 0, n, 2n and so on, bit
// for bit.
TEST_F(VectorFaceTest, DecimateMovesBytesOfEveryWidth) {
  int16_t status;
  // Dummies and odd bit patterns move unchanged, across many blocks.
  std::vector<double> doubles(5000);
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = i % 3 == 0 ? GS_R8DM : 0.1 * static_cast<double>(i);
  std::vector<double> wantDoubles;
  for (size_t i = 0; i < doubles.size(); i += 7) wantDoubles.push_back(doubles[i]);
  EXPECT_EQ(Decimated<double>(ap_, kDouble_GS, doubles, 7, &status), wantDoubles);
  EXPECT_EQ(status, 0);

  const std::vector<int8_t> chars = {1, -2, GS_S1DM, 4, 5}, wantChars = {1, GS_S1DM, 5};
  EXPECT_EQ(Decimated<int8_t>(ap_, kChar_GS, chars, 2, &status), wantChars);
  const std::vector<int16_t> shorts = {GS_S2DM, 1, 2, -300}, wantShorts = {GS_S2DM, -300};
  EXPECT_EQ(Decimated<int16_t>(ap_, kShort_GS, shorts, 3, &status), wantShorts);
  const std::vector<int64_t> longs = {int64_t{1} << 60, 2, 3, -(int64_t{1} << 62)},
                             wantLongs = {int64_t{1} << 60, -(int64_t{1} << 62)};
  EXPECT_EQ(Decimated<int64_t>(ap_, kXLong_GS, longs, 3, &status), wantLongs);
  const std::vector<float> floats = {1.5f, 2.5f, -1.0e32f}, wantFloats = {1.5f, -1.0e32f};
  EXPECT_EQ(Decimated<float>(ap_, kFloat_GS, floats, 2, &status), wantFloats);
}

// Element type -20 is a 20-byte string. Each field holds the first 20 bytes of a text of at least
// 23 characters. Decimating 900 by 4 leaves 225 fields, and field i equals original field 4i.
TEST_F(VectorFaceTest, DecimateStringsWholeElements) {
  ::VV *vv = hCreat_VV(ap_, -20, 0);
  ASSERT_NE(vv, nullptr);
  std::vector<std::string> texts;
  for (int i = 0; i < 900; ++i) {
    // The field is sized and zero-filled before the copy, and the text is always longer than 20,
    // so memcpy stays in bounds for both.
    std::string field(20, '\0');
    std::string text = "text number " + std::to_string(i) + "..........";
    std::memcpy(field.data(), text.data(), 20);
    texts.push_back(field);
    ASSERT_EQ(SetE_VV(vv, i, field.data()), 0);
  }
  ASSERT_EQ(sDecimate_VV(vv, 4), 0);
  ASSERT_EQ(Len_VV(vv), 225);
  for (int32_t i = 0; i < 225; ++i) {
    char field[20];
    ASSERT_EQ(GetE_VV(vv, i, field), 0);
    EXPECT_EQ(std::string(field, 20), texts[static_cast<size_t>(i) * 4]) << i;
  }
  Destr_VV(vv);
}

}  // namespace

namespace {

using VectorFaceDeathTest = VectorFaceTest;

// An n of zero, a negative n and a null vector each end the process with exit code 1. Each
// EXPECT_EXIT runs in a child process, so vv is still valid for Destr_VV here.
TEST_F(VectorFaceDeathTest, DecimationPreconditionsAreFatal) {
  ::VV *vv = hCreat_VV(ap_, kDouble_GS, 4);
  EXPECT_EXIT(sDecimate_VV(vv, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sDecimate_VV(vv, -3), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sDecimate_VV(nullptr, 2), testing::ExitedWithCode(1), "");
  Destr_VV(vv);
}

}  // namespace
