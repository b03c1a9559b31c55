// The object face of a store: its slot order, typed values, and the
// operations forwarded to the store.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "meta/imeta.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

// The vtable index of a virtual member function: the platform's C++ ABI
// keeps it, plus one, in the pointer-to-member's first word.
template <class F>
ptrdiff_t VtableIndex(F f) {
  // Reads the pointer-to-member's raw words. The virtual flag sits in the low bit of the first
  // word, so dividing what is left by the pointer size gives the entry. For example, on a 64-bit
  // build a value of 25 gives (25 - 1) / 8 = 3.
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  // The copy below needs F to be exactly two words, the pointer-and-adjustment layout. A member
  // pointer of any other size stops the build rather than being misread.
  static_assert(sizeof(F) == sizeof raw);
  std::memcpy(&raw, &f, sizeof raw);
  // Only a virtual member has its low bit set. A plain function address would fail here, and the
  // index computed from it would mean nothing.
  EXPECT_EQ(raw.ptr & 1, 1u);  // virtual
  return static_cast<ptrdiff_t>((raw.ptr - 1) / sizeof(void *));
}

// Get<T> and Set<T> name one overload of sGetAttribValue or sSetAttribValue. Taking the address of
// an overloaded member needs a target type to pick among them.
template <class T>
using Get = int16_t (IMETA::*)(int32_t, int32_t, T *);
template <class T>
using Set = int16_t (IMETA::*)(int32_t, int32_t, T);

// Each case gets its own store object with a class "Roads" under the root class. It also holds a
// reference to the shared application object, made before the object. TearDown releases them in
// the opposite order.
class MetaInterfaceTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    shared_ = hCreatRef_AP(this, "MetaInterfaceTest", __FILE__, __LINE__);
    object_ = IMETA::ipCreate();
    ASSERT_NE(object_, nullptr);
    cls_ = object_->hCreateClass("Roads", object_->hRootClass());
  }
  void TearDown() override {
    IMETA::Destroy(object_);
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // Errors raised by the object's operations are read from the shared application object's thread
  // block, not from ap_. The result is the number of the newest recorded error, or 0 when there is
  // no block or no error.
  int16_t SharedError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  AP *shared_ = nullptr;
  IMETA *object_ = nullptr;
  int32_t cls_ = -1;
};

// Slot 0 (the destructor) takes the ABI's two entries, so slot n (n >= 1)
// is vtable entry n + 1.
TEST_F(MetaInterfaceTest, OperationsKeepTheirSlots) {
  // Lists the members in their expected order, so entry i must sit at vtable entry i + 3. For
  // example, hGethMETA is slot 2 and entry 3, and hFindData is slot 66 and entry 67.
  const ptrdiff_t slots[] = {
      VtableIndex(&IMETA::hGethMETA),        VtableIndex(&IMETA::sSerial),
      VtableIndex(&IMETA::sCopy),            VtableIndex(&IMETA::sMerge),
      VtableIndex(&IMETA::sWriteXML),        VtableIndex(&IMETA::sWriteDataXML),
      VtableIndex(&IMETA::hRootClass),       VtableIndex(&IMETA::hBytesType),
      VtableIndex(&IMETA::hI1Type),          VtableIndex(&IMETA::hU1Type),
      VtableIndex(&IMETA::hI2Type),          VtableIndex(&IMETA::hU2Type),
      VtableIndex(&IMETA::hI4Type),          VtableIndex(&IMETA::hU4Type),
      VtableIndex(&IMETA::hI8Type),          VtableIndex(&IMETA::hU8Type),
      VtableIndex(&IMETA::hR4Type),          VtableIndex(&IMETA::hR8Type),
      VtableIndex(&IMETA::hStringType),      VtableIndex(&IMETA::hObjectType),
      VtableIndex(&IMETA::hBoolType),        VtableIndex(&IMETA::hEnumType),
      VtableIndex(&IMETA::hClassTypeType),   VtableIndex(&IMETA::hResolveUMN),
      VtableIndex(&IMETA::sGetAttribString), VtableIndex(&IMETA::sGetObject),
      VtableIndex(Get<bool>(&IMETA::sGetAttribValue)),     VtableIndex(Get<double>(&IMETA::sGetAttribValue)),
      VtableIndex(Get<float>(&IMETA::sGetAttribValue)),    VtableIndex(Get<uint64_t>(&IMETA::sGetAttribValue)),
      VtableIndex(Get<int64_t>(&IMETA::sGetAttribValue)),  VtableIndex(Get<uint32_t>(&IMETA::sGetAttribValue)),
      VtableIndex(Get<int32_t>(&IMETA::sGetAttribValue)),  VtableIndex(Get<uint16_t>(&IMETA::sGetAttribValue)),
      VtableIndex(Get<int16_t>(&IMETA::sGetAttribValue)),  VtableIndex(Get<uint8_t>(&IMETA::sGetAttribValue)),
      VtableIndex(Get<int8_t>(&IMETA::sGetAttribValue)),   VtableIndex(&IMETA::sSetString),
      VtableIndex(Set<bool>(&IMETA::sSetAttribValue)),     VtableIndex(Set<double>(&IMETA::sSetAttribValue)),
      VtableIndex(Set<float>(&IMETA::sSetAttribValue)),    VtableIndex(Set<uint64_t>(&IMETA::sSetAttribValue)),
      VtableIndex(Set<int64_t>(&IMETA::sSetAttribValue)),  VtableIndex(Set<uint32_t>(&IMETA::sSetAttribValue)),
      VtableIndex(Set<int32_t>(&IMETA::sSetAttribValue)),  VtableIndex(Set<uint16_t>(&IMETA::sSetAttribValue)),
      VtableIndex(Set<int16_t>(&IMETA::sSetAttribValue)),  VtableIndex(Set<uint8_t>(&IMETA::sSetAttribValue)),
      VtableIndex(Set<int8_t>(&IMETA::sSetAttribValue)),   VtableIndex(&IMETA::sSetEmptyAttrib),
      VtableIndex(&IMETA::sSetObject),       VtableIndex(&IMETA::hFindClass),
      VtableIndex(&IMETA::hCreateClass),     VtableIndex(&IMETA::sDeleteClass),
      VtableIndex(&IMETA::sDeleteAllClassObjs), VtableIndex(&IMETA::hQueryAttributeType),
      VtableIndex(&IMETA::hFindAttribute),   VtableIndex(&IMETA::hCreateAttribute),
      VtableIndex(&IMETA::sDeleteAttribute), VtableIndex(&IMETA::hCreateSchemaClass),
      VtableIndex(&IMETA::hCreateSchemaTable), VtableIndex(&IMETA::sImportTableCSV),
      VtableIndex(&IMETA::hCreateItem),      VtableIndex(&IMETA::hFindType),
      VtableIndex(&IMETA::hFindData),
  };
  static_assert(std::size(slots) == 65);  // slots 2 to 66
  // Destroy is slot 1 and so entry 2. The cast picks its member form, since a static Destroy
  // taking a pointer is also called in this file.
  EXPECT_EQ(VtableIndex(static_cast<void (IMETA::*)()>(&IMETA::Destroy)), 2);
  for (size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], static_cast<ptrdiff_t>(i) + 3) << "slot " << i + 2;
  EXPECT_EQ(VtableIndex(&IXMLWriter::hGethXML), 3);  // its third slot
}

// Each type getter returns the store's predefined token for that type. Class lookup ignores case,
// so "roads" finds the class created as "Roads". A path starting at the root resolves to the
// schema table just created.
TEST_F(MetaInterfaceTest, TokensAreTheStoresPredefinedOnes) {
  META *meta = object_->hGethMETA();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(object_->hRootClass(), meta->tokens[kPdBase]);
  EXPECT_EQ(object_->hBytesType(), meta->tokens[kPdBytes]);
  EXPECT_EQ(object_->hI1Type(), meta->tokens[kPdI1]);
  EXPECT_EQ(object_->hU8Type(), meta->tokens[kPdU8]);
  EXPECT_EQ(object_->hR8Type(), meta->tokens[kPdR8]);
  EXPECT_EQ(object_->hObjectType(), meta->tokens[kPdObject]);
  EXPECT_EQ(object_->hBoolType(), meta->tokens[kPdBool]);
  EXPECT_EQ(object_->hClassTypeType(), meta->tokens[kPdClassTypeType]);
  EXPECT_EQ(object_->hFindClass("roads", object_->hRootClass()), cls_);
  int32_t table = object_->hCreateSchemaTable(object_->hRootClass(), "Links", "Linked", nullptr, nullptr);
  EXPECT_NE(table, -1);
  EXPECT_EQ(object_->hResolveUMN(-1, META_CLASS, "/Links", 1), table);
}

TEST_F(MetaInterfaceTest, TypedValuesUseThePredefinedTypes) {
  // Count holds a 32-bit signed integer.
  int32_t count = object_->hCreateAttribute("Count", cls_, object_->hI4Type());
  // A read through another type fails; a write converts.
  double real = 0;
  // Writing 41.9 into the integer attribute converts it, and the whole-number read below gives 41.
  EXPECT_EQ(object_->sSetAttribValue(cls_, count, 41.9), 0);
  // Reading it as a double gives status 1 and records 29901 on the shared object; the value is not
  // converted.
  EXPECT_EQ(object_->sGetAttribValue(cls_, count, &real), 1);
  EXPECT_EQ(SharedError(), 29901);
  int32_t whole = 0;
  EXPECT_EQ(object_->sGetAttribValue(cls_, count, &whole), 0);
  EXPECT_EQ(whole, 41);
  int64_t wide = 0;
  int32_t big = object_->hCreateAttribute("Big", cls_, object_->hI8Type());
  // 2^40 does not fit in 32 bits, so reading it back exactly shows the 8-byte type keeps the full
  // width.
  EXPECT_EQ(object_->sSetAttribValue(cls_, big, int64_t{1} << 40), 0);
  EXPECT_EQ(object_->sGetAttribValue(cls_, big, &wide), 0);
  EXPECT_EQ(wide, int64_t{1} << 40);

  // Booleans: any stored value but 0 reads true here, only 1 through the
  // library's Bool reader.
  int32_t flag = object_->hCreateAttribute("Flag", cls_, object_->hBoolType());
  EXPECT_EQ(object_->sSetAttribValue(cls_, flag, true), 0);
  bool read = false;
  int16_t exact = 0;
  EXPECT_EQ(object_->sGetAttribValue(cls_, flag, &read), 0);
  EXPECT_TRUE(read);
  EXPECT_EQ(sGetAttribBool_META(object_->hGethMETA(), cls_, flag, &exact), 0);
  EXPECT_EQ(exact, 1);
  const uint32_t two = 2;
  // Writes the raw 4-byte value 2 directly to the store, bypassing the typed setter.
  ASSERT_NE(hCreateData_META(object_->hGethMETA(), cls_, flag, &two, 4), -1);  // unvalidated
  EXPECT_EQ(object_->sGetAttribValue(cls_, flag, &read), 0);
  EXPECT_TRUE(read);
  // The stored value 2 still reads with status 0, but the library reader gives 0 because only a
  // stored 1 counts as true.
  EXPECT_EQ(sGetAttribBool_META(object_->hGethMETA(), cls_, flag, &exact), 0);
  EXPECT_EQ(exact, 0);
  EXPECT_EQ(object_->sSetAttribValue(cls_, flag, false), 0);
  EXPECT_EQ(object_->sGetAttribValue(cls_, flag, &read), 0);
  EXPECT_FALSE(read);
  // A read that fails gives 0.
  exact = 1;
  // Count is not a Bool attribute, so the read fails with status 1. The output is reset from 1 to
  // 0 rather than left as it was.
  EXPECT_EQ(sGetAttribBool_META(object_->hGethMETA(), cls_, count, &exact), 1);
  EXPECT_EQ(exact, 0);
}

TEST_F(MetaInterfaceTest, CopiesXmlAndDestruction) {
  int32_t name = object_->hCreateAttribute("Name", cls_, object_->hStringType());
  ASSERT_EQ(object_->sSetString(cls_, name, "Ring"), 0);
  // A copy onto itself changes nothing.
  const int32_t nodes = object_->hGethMETA()->nodeCount - object_->hGethMETA()->freeCount;
  EXPECT_EQ(object_->sCopy(object_), 0);
  EXPECT_EQ(object_->hGethMETA()->nodeCount - object_->hGethMETA()->freeCount, nodes);
  char text[32];
  EXPECT_EQ(object_->sGetAttribString(cls_, name, text, sizeof text), 0);
  EXPECT_STREQ(text, "Ring");
  IMETA *other = IMETA::ipCreate();
  ASSERT_NE(other, nullptr);
  // A copy into a separate object carries the class, its attribute and the value. They are then
  // found by name in the copy rather than through cls_.
  EXPECT_EQ(other->sCopy(object_), 0);
  int32_t roads = other->hFindClass("Roads", other->hRootClass());
  ASSERT_NE(roads, -1);
  EXPECT_EQ(other->sGetAttribString(roads, other->hFindAttribute("Name", roads), text, sizeof text), 0);
  EXPECT_STREQ(text, "Ring");
  delete other;  // deleting it destroys the store too

  IXMLWriter *writer = IXMLWriter::ipCreateFile(Path("values.xml").c_str(), 0);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(object_->sWriteDataXML(writer), 0);
  writer->Destroy();
  std::ifstream in(Path("values.xml"), std::ios::binary);
  // The data writer emits only the item's value: one element per line, three-space indent and CRLF
  // line ends.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<meta>\r\n   <item value=\"Ring\"/>\r\n</meta>\r\n");

  IMETA::Destroy(nullptr);  // nothing happens
  // A file in a folder that does not exist yields no writer, so callers must check for nullptr.
  EXPECT_EQ(IXMLWriter::ipCreateFile(Path("no/such/folder/x.xml").c_str(), 0), nullptr);
}

}  // namespace
