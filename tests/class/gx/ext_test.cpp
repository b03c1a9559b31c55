// The registry of extension objects: entries, owners, the "EXT" stream
// (checked against python3's struct) and damaged streams.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap_services.h"
#include "bf/bf.h"
#include "ext/ext.h"
#include "gx_fixture.h"
#include "sr/sr.h"

namespace {

// A test object: a number written as four little-endian bytes.
struct Thing {
  // The four bytes that WriteThing writes and CreateThing_T reads back; Values reports this field
  // to compare what a read created.
  int32_t value;
};
// SetUp resets these counters before each test. A g_endStatus of -1 means EndThing has not been
// called.
int g_destroyed = 0;
int g_updates = 0;
int16_t g_endStatus = -1;

// The reference written into the stream for each object. Reading binds its creator by this text,
// so it must name an entry of kCreators.
const char *ThingName(void *) { return "testlib:CreateThing_T"; }
void Reserved() {}
// Returns 0 only when all four bytes were written, and 1 otherwise.
int16_t WriteThing(void *object, IBF *bf) {
  return bf->lWrite(&static_cast<Thing *>(object)->value, 4) == 4 ? 0 : 1;
}
// Tests compare g_destroyed with the number of distinct objects they expect to be freed.
void DestroyThing(void *object) {
  ++g_destroyed;
  delete static_cast<Thing *>(object);
}
// Returns 1, which TheGXHooksReachTheRunnersObject expects bGXP_UpdateGX_EXT to report while the
// object is registered.
int16_t UpdateThing(void *) {
  ++g_updates;
  return 1;
}
void EndThing(void *, int16_t status) { g_endStatus = status; }

// Only words 17 and 18 are set. The GX hook test shows that the update and end hooks reach
// UpdateThing and EndThing through them.
EXTCALLBACKS Callbacks() {
  EXTCALLBACKS callbacks{};
  callbacks.words[17] = reinterpret_cast<EXTCALLBACK>(UpdateThing);
  callbacks.words[18] = reinterpret_cast<EXTCALLBACK>(EndThing);
  return callbacks;
}
const EXTSERIAL kSerial = {ThingName, Reserved, WriteThing};

// Reads the four value bytes. On a short read it frees the object and returns null, which the
// "creator makes nothing" row relies on by supplying only two bytes. Otherwise it hands back the
// same callbacks, serial table and destroy function that AddThing registers.
void *CreateThing_T(IBF *bf, uintptr_t, EXTCALLBACKS *callbacks, EXTSERIAL *serial, EXTDESTROYFUNC *destroy) {
  auto *thing = new Thing{};
  if (bf->lRead(&thing->value, 4) != 4) {
    delete thing;
    return nullptr;
  }
  *callbacks = Callbacks();
  *serial = kSerial;
  *destroy = DestroyThing;
  return thing;
}

// A null-terminated table. SetUp registers it statically, so "testlib:CreateThing_T" binds without
// loading a library.
const StaticLinkEntry kCreators[] = {
    {"CreateThing_T", reinterpret_cast<void (*)()>(CreateThing_T)},
    {nullptr, nullptr},
};

class ExtTest : public GxTest {
protected:
  void SetUp() override {
    GxTest::SetUp();
    // Registered before the registry is created, and unregistered in TearDown only after the
    // registry is destroyed.
    sRegisterStaticModule_SYS(nullptr, kCreators);
    ext_ = hCreat_EXT(ap_);
    ASSERT_NE(ext_, nullptr);
    g_destroyed = 0;
    g_updates = 0;
    g_endStatus = -1;
  }
  void TearDown() override {
    // ext_ is null when a test has already destroyed the registry itself.
    if (ext_) Destr_EXT(ext_);
    UnRegisterStaticModule_SYS(nullptr, kCreators);
    GxTest::TearDown();
  }
  int32_t AddThing(uintptr_t owner, int32_t value, bool serial = true) {
    const EXTCALLBACKS callbacks = Callbacks();
    // Returns lAdd_EXT's result, which the growth test shows is the slot index. Passing a null
    // serial table keeps the object out of the stream.
    return lAdd_EXT(ext_, owner, new Thing{value}, &callbacks, serial ? &kSerial : nullptr, -1, DestroyThing);
  }
  // Writes the owner's stream into a file; its bytes.
  std::string Written(uintptr_t owner) {
    const std::string path = Path("ext.bin");
    IBF *bf = IBF::ipCreate(path.c_str(), kWriteNew_BF);
    EXPECT_EQ(sSerial_EXT(ext_, bf, owner), 0);
    bf->Destroy();
    return ReadFile(path);
  }
  // Reads a file's bytes for an owner; the status and where the file was
  // left, with the four bytes read after it when there are any.
  int16_t Read(const std::string &bytes, uintptr_t owner, int64_t *position = nullptr, int32_t *after = nullptr) {
    const std::string path = Path("in.bin");
    WriteFile(path, bytes);
    IBF *bf = IBF::ipCreate(path.c_str(), kReadOnly_BF);
    // Clears old errors so that LastError and LastMessage describe only this read.
    ClearErr_AP(ap_);
    const int16_t status = sCreatS_EXT(ext_, bf, owner);
    if (position) *position = bf->xTell();
    // after is set to 0 when fewer than four bytes follow the stream.
    if (after && bf->lRead(after, 4) != 4) *after = 0;
    bf->Destroy();
    return status;
  }
  std::vector<int32_t> Values(uintptr_t owner) {
    std::vector<int32_t> values;
    // count is the array's capacity (16, then 32), not the number of objects, so unused slots are
    // skipped.
    for (int32_t i = 0; i < ext_->count; ++i)
      if (ext_->entries[i].inUse && ext_->entries[i].owner == owner)
        values.push_back(static_cast<Thing *>(ext_->entries[i].object)->value);
    return values;
  }
  std::string Python(const std::string &program) {
    WriteFile(Path("golden.py"), program);
    const std::string out = Path("golden.bin");
    // The program receives the output file as its first argument; the file's bytes become the
    // golden stream.
    const std::string command = std::string(ZOV_PYTHON3) + " '" + Path("golden.py") + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFile(out);
  }
  // Copies the four bytes of v exactly as they are stored in memory.
  static std::string Int(int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }
  static std::string Body(int32_t count, const std::vector<std::pair<std::string, int32_t>> &objects) {
    // The header holds a marker, a second marker word, a version of 0 and the object count. Each
    // object then follows as a length that counts the terminator, the reference text, a NUL and
    // the value, the same layout kGolden packs.
    std::string body = Int(static_cast<int32_t>(0xFFCC1A00u)) + Int(0x4C534D4C) + Int(0) + Int(count);
    for (const auto &[reference, value] : objects)
      body += Int(static_cast<int32_t>(reference.size() + 1)) + reference + std::string(1, '\0') + Int(value);
    return body;
  }
  EXT *ext_ = nullptr;
};

const char kGolden[] = R"(
import struct, sys
objects = [(b'testlib:CreateThing_T', 11), (b'testlib:CreateThing_T', -5)][:int(sys.argv[2])]
body = struct.pack('<IIii', 0xFFCC1A00, 0x4C534D4C, 0, len(objects))
for reference, value in objects:
    body += struct.pack('<i', len(reference) + 1) + reference + b'\0' + struct.pack('<i', value)
open(sys.argv[1], 'wb').write(body)
)";

TEST_F(ExtTest, TheStreamOfAnOwnersObjectsMatchesPythonsStruct) {
  for (int count : {0, 2}) {
    // Replaces the 16 characters of "int(sys.argv[2])" with the count, so the list keeps only its
    // first count objects.
    const std::string program = std::string(kGolden).replace(std::string(kGolden).find("int(sys.argv[2])"), 16,
                                                             std::to_string(count));
    const std::string golden = Python(program);
    const uintptr_t owner = 100 + static_cast<uintptr_t>(count);
    if (count == 2) {
      AddThing(owner, 11);
      // The objects for owner 999 and the non-serialisable object must not appear. The golden
      // stream for 2 holds only 11 and -5.
      AddThing(999, 3);                  // another owner's
      AddThing(owner, 77, false);        // not serialisable
      AddThing(owner, -5);
    }
    const std::string bytes = Written(owner);
    // A stream header and one block header of 32 bytes each, then the body.
    ASSERT_EQ(bytes.size(), 64 + golden.size()) << count;
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\x00\xF0\x0F", 4));
    EXPECT_EQ(bytes.substr(32, 4), std::string("\xFF\x00\xE1\x1E", 4));
    EXPECT_EQ(bytes.substr(64), golden) << count;
    // Read back for a new owner.
    EXPECT_EQ(Read(bytes, 500 + owner), 0) << LastMessage();
    EXPECT_EQ(Values(500 + owner), count ? (std::vector<int32_t>{11, -5}) : std::vector<int32_t>{});
  }
}

// The first 16 objects fill slots 0 to 15. The 17th doubles the array to 32 and takes slot 16, and
// earlier entries such as slot 3 keep their objects.
TEST_F(ExtTest, TheSeventeenthObjectGrowsTheArrayTo32AndTakesSlot16) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(AddThing(1, i), i);
  EXPECT_EQ(ext_->count, 16);
  EXPECT_EQ(AddThing(1, 16), 16);
  EXPECT_EQ(ext_->count, 32);
  EXPECT_EQ(static_cast<Thing *>(ext_->entries[3].object)->value, 3);
  EXPECT_EQ(bExist_EXT(ext_, 1), 1);
  EXPECT_EQ(bExist_EXT(ext_, 2), 0);
  RemoveByFilter_EXT(ext_, 1);
  EXPECT_EQ(g_destroyed, 17);
  EXPECT_EQ(bExist_EXT(ext_, 1), 0);
}

// One object is held under owners 1 and 2. Removing owner 1 empties slot 0 but leaves the object
// alive until its last holder goes.
TEST_F(ExtTest, AnObjectHeldTwiceIsDestroyedWithItsLastHolder) {
  auto *shared = new Thing{5};
  const EXTCALLBACKS callbacks = Callbacks();
  ASSERT_EQ(lAdd_EXT(ext_, 1, shared, &callbacks, &kSerial, -1, DestroyThing), 0);
  ASSERT_EQ(lAdd_EXT(ext_, 2, shared, &callbacks, &kSerial, -1, DestroyThing), 1);
  RemoveByFilter_EXT(ext_, 1);
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(ext_->entries[0].inUse, 0);
  EXPECT_EQ(ext_->entries[1].object, shared);
  RemoveByFilter_EXT(ext_, 2);
  EXPECT_EQ(g_destroyed, 1);
}

// The shared object is destroyed once and owner 3's object once, which gives 2.
TEST_F(ExtTest, DestroyingTheRegistryDestroysEachObjectOnce) {
  auto *shared = new Thing{5};
  const EXTCALLBACKS callbacks = Callbacks();
  lAdd_EXT(ext_, 1, shared, &callbacks, nullptr, -1, DestroyThing);
  lAdd_EXT(ext_, 2, shared, &callbacks, nullptr, -1, DestroyThing);
  AddThing(3, 1);
  Destr_EXT(ext_);
  ext_ = nullptr;
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ExtTest, TheGXHooksReachTheRunnersObject) {
  // The runner's address is the owner key that the GX hooks look up.
  const auto *runner = reinterpret_cast<GXP *>(gxp_);
  AddThing(reinterpret_cast<uintptr_t>(runner), 1);
  EXPECT_EQ(bGXP_UpdateGX_EXT(ext_, gxp_), 1);
  EXPECT_EQ(g_updates, 1);
  // Ending passes status 2 to EndThing and destroys the object, so the next update finds nothing
  // and returns 0.
  EXPECT_EQ(bGXP_EndGX_EXT(ext_, gxp_, 2), 0);
  EXPECT_EQ(g_endStatus, 2);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(bGXP_UpdateGX_EXT(ext_, gxp_), 0);
}

// Damaged streams, read directly (no serial stream): the error and the
// file back where it was.
TEST_F(ExtTest, DamagedStreamsAreRefusedWithTheFileWhereItWas) {
  struct Row {
    const char *what;
    std::string bytes;
    int error;
  };
  // A 16-byte body header that claims one object. Each row damages or extends it.
  const std::string header1 = Body(1, {});
  const Row rows[] = {
      {"short header", header1.substr(0, 10), 26000},
      {"wrong marker", Int(1) + header1.substr(4), 26000},
      {"wrong version", header1.substr(0, 8) + Int(1) + Int(1), 26000},
      {"negative count", header1.substr(0, 12) + Int(-1), 26000},
      {"length 0", header1 + Int(0), 26000},
      {"length too long", header1 + Int(1041) + std::string(1041, 'a'), 26000},
      {"no terminator", header1 + Int(4) + "abcd", 26000},
      {"text cut short", header1 + Int(40) + "abc", 26000},
      {"no colon", header1 + Int(8) + std::string("nocolon\0", 8), 28901},
      {"folder in the library", header1 + Int(19) + std::string("../lib:CreateThing\0", 19), 28901},
      {"slash in the library", header1 + Int(18) + std::string("a/lib:CreateThing\0", 18), 28901},
      {"backslash in the library", header1 + Int(18) + std::string("a\\lib:CreateThing\0", 18), 28901},
      {"creator makes nothing", header1 + Int(22) + std::string("testlib:CreateThing_T\0", 22) + "xy", -1},
  };
  for (const Row &row : rows) {
    int64_t position = -1;
    EXPECT_EQ(Read(row.bytes, 7, &position), 1) << row.what;
    EXPECT_EQ(position, 0) << row.what;
    // Rows with a non-positive error have no error code checked; the last row fails because the
    // creator returns null.
    if (row.error > 0) {
      EXPECT_EQ(LastError(), row.error) << row.what;
    }
    EXPECT_EQ(bExist_EXT(ext_, 7), 0) << row.what;
  }
  Read(header1 + Int(8) + std::string("nocolon\0", 8), 7);
  EXPECT_EQ(LastMessage(), "Invalid Dynamic function reference nocolon in task type nocolon.");
  Read(Int(5), 7);
  EXPECT_EQ(LastMessage(), "Invalid EXT Object Header.");
}

// A creator that cannot be bound ends the reading: the objects before it
// stay and the file is left at the stream's end.
TEST_F(ExtTest, AnUnbindableCreatorEndsTheReadingAtTheStreamsEnd) {
  AddThing(1, 11);
  AddThing(1, 22);
  std::string bytes = Written(1);
  // The second reference names a creator nobody registered (same length).
  const size_t second = bytes.rfind("testlib:CreateThing_T");
  // The replacement has the same 21 characters, so the length field stays valid and only the
  // binding fails.
  bytes.replace(second, 21, "testlib:CreateThing_X");
  // A sentinel after the stream shows where the reading left the file.
  bytes += Int(0x5EEDF00D);
  int64_t position = -1;
  int32_t after = 0;
  EXPECT_EQ(Read(bytes, 2, &position, &after), 0);
  EXPECT_EQ(Values(2), std::vector<int32_t>{11});
  // The file is left just past the stream, before the sentinel, even though the second object was
  // never created.
  EXPECT_EQ(position, static_cast<int64_t>(bytes.size()) - 4);
  EXPECT_EQ(after, 0x5EEDF00D);
  EXPECT_FALSE(Errors().empty());  // the binder's record stays
}

TEST_F(ExtTest, WithoutTheAtlasLibraryARunGetsNoExtensionObject) {
  GX *gx = hCreat_GX(gxp_, Assemble1("plain.gx", Script()).c_str());
  ASSERT_NE(gx, nullptr);
  // Running a plain script returns 0, registers no object for the runner and records no error.
  EXPECT_EQ(bGXP_RunGX_EXT(ext_, gxp_, gx, "plain", ""), 0);
  EXPECT_EQ(bExist_EXT(ext_, reinterpret_cast<uintptr_t>(gxp_)), 0);
  EXPECT_TRUE(Errors().empty());
  Destr_GX(gx);
}

}  // namespace
