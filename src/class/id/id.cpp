// The identity object: creation, copies, the name helpers and the typed
// accessors of its values.  Every accessor holds the identity's lock when
// it has one (the live identity), which its owner thread may take again.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_trim.h"
#include "id/id.h"
#include "id/id_local.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

// Output size for every user information value except the secure token. The name parts, the
// display pieces and the migration buffers all use it.
constexpr int32_t kTextBytes = 1040;
// The most bytes the getter writes for the secure token (code 13).
constexpr int32_t kTokenBytes = 2048;
// The last schema attribute, index 35, which is the per-server Authorization Level.
constexpr int32_t kLevelAttribute = kIdAttributeCount - 1;

// Fails fatally unless id carries kTag_ID. Destr_ID and a failed hCreat_ID clear that tag.
void AssertID(const ID *id) { AssertTag_SYS(id, kTag_ID); }

// The attribute of a user information code and the bytes its getter writes.
int32_t InfoAttribute(int32_t code, int32_t *readSize) {
  // Maps codes to the Identification attributes 0..9. For example, code 4 (first name) gives 0,
  // code 10 (city) gives 5, code 13 (secure token) gives 8 and code 14 gives 9. Codes 0..3 and 9
  // map to -1 and fail the assertion below.
  static constexpr int32_t kIndex[] = {-1, -1, -1, -1, 0, 1, 2, 3, 4, -1, 5, 6, 7, 8, 9};
  Assert_SYS(code >= kIdFirstName && code <= kIdCurrentVersion && kIndex[code] != -1);
  // Only the secure token may fill 2048 bytes; every other code gets 1040.
  if (readSize) *readSize = code == kIdSecureToken ? kTokenBytes : kTextBytes;
  return kIndex[code];
}

// The predefined slot of a configuration value's type.
int32_t ConfigType(int32_t code) {
  // Indexed by configuration code, in the order of schema attributes 13..34. So code 0 (CPU
  // Number) is I4, code 8 is U4 and code 17 (OS Service Pack) is a text.
  static constexpr int32_t kTypes[kIdConfigCount] = {
      kPdI4, kPdI2, kPdI2, kPdI4, kPdI2, kPdI4, kPdI4, kPdI4, kPdU4, kPdU4, kPdI4,
      kPdI4, kPdI4, kPdI4, kPdI4, kPdI4, kPdI4, kPdString, kPdI2, kPdI2, kPdI2, kPdI2};
  Assert_SYS(code >= 0 && code < kIdConfigCount);
  return kTypes[code];
}

// A stored text value of the class Identification into text (size bytes);
// 1 when there is none or it cannot be read.
int16_t ReadInfo(ID *id, int32_t attribute, char *text, int32_t size) {
  // A token of -1 marks a schema node that could not be made.
  const int32_t cls = id->schema.Identification, token = id->schema.attributes[attribute];
  // A missing class, a missing attribute or a missing data record all give status 1 and leave text
  // untouched.
  if (cls == -1 || token == -1 || hFindData_META(id->store, cls, token) == -1) return 1;
  return sGetAttribString_META(id->store, cls, token, text, size) != 0 ? 1 : 0;
}

}  // namespace

// tag is the first field of ID, so the handle's first word, read through sSafeRead_SYS, is
// compared with it. A failed read gives 0.
int16_t fTestHandle_ID(const void *handle) {
  if (!handle) return 0;
  int32_t word = 0;
  if (sSafeRead_SYS(handle, &word) != 0) return 0;
  return static_cast<uint32_t>(word) == kTag_ID ? 1 : 0;
}

// Returns an identity with a fresh store and its schema built, and with no lock and no stream.
// Gives null when the allocation, the store or the schema fails.
ID *hCreat_ID(AP *ap) {
  TRACE_FRAME();
  MP *pool = hGethMP_AP(ap);
  auto *id = static_cast<ID *>(IAlloc_MP(pool, sizeof(ID), __func__, __FILE__, __LINE__, 0));
  if (!id) return nullptr;
  // Zeroing leaves stream and lock null and live 0. Destr_ID and IdGuard test those fields.
  std::memset(static_cast<void *>(id), 0, sizeof *id);
  id->ap = ap;
  id->pool = pool;
  id->tag = kTag_ID;
  id->store = hCreat_META(ap);
  if (!id->store || sID_SCHEMA(id->store, &id->schema) != 0) {
    if (id->store) Destr_META(id->store);
    // The tag is cleared before the memory is freed, so a stale handle fails fTestHandle_ID.
    id->tag = 0;
    Free_MP(pool, id);
    return nullptr;
  }
  return id;
}

void Destr_ID(ID *id) {
  TRACE_FRAME();
  AssertID(id);
  // Only an identity made live has a lock.
  if (id->lock) Destr_SYNC(id->lock);
  if (id->store) Destr_META(id->store);
  if (id->stream) Destr_SR(id->stream);
  id->tag = 0;
  Free_MP(id->pool, id);
}

// Gives status 1 at the first failing step, and the steps already done are kept.
int16_t sCopy_ID(ID *destination, ID *source) {
  TRACE_FRAME();
  AssertID(destination);
  AssertID(source);
  // Copying an identity onto itself succeeds without doing anything.
  if (destination == source) return 0;
  IdGuard sourceLock(source);
  IdGuard destinationLock(destination);
  if (sCopy_META(destination->store, source->store) != 0) return 1;
  // Schema tokens belong to a store, so the copied store needs its own table rebuilt from it.
  if (sID_SCHEMA(destination->store, &destination->schema) != 0) return 1;
  return sExtCopy_SR(&destination->stream, &source->stream) != 0 ? 1 : 0;
}

void SplitNameString_ID(const char *full, char *first, int32_t firstSize, char *middle, int32_t middleSize,
                        char *last, int32_t lastSize) {
  TRACE_FRAME();
  Assert_SYS(full && first && middle && last && firstSize > 0 && middleSize > 0 && lastSize > 0);
  first[0] = middle[0] = last[0] = 0;
  // A full name longer than kTextBytes is cut to fit.
  char work[kTextBytes];
  strcpy_GS(work, full, sizeof work);
  TrimSpaceEx_GS(work, 3);
  // The word after the last blank becomes the last name. "A B C D" gives first "A", middle "B C"
  // and last "D". "John  Smith" gives last "Smith", and the blank left in "John " makes middle ""
  // and first "John". A single word fills only first.
  if (char *blank = std::strrchr(work, ' ')) {
    strcpy_GS(last, blank + 1, lastSize);
    *blank = 0;
  }
  // The first remaining blank separates the first name, so every inner word stays in the middle.
  if (char *blank = std::strchr(work, ' ')) {
    strcpy_GS(middle, blank + 1, middleSize);
    *blank = 0;
  }
  strcpy_GS(first, work, firstSize);
  TrimSpaceEx_GS(first, 3);
  TrimSpaceEx_GS(middle, 3);
  TrimSpaceEx_GS(last, 3);
}

// Joins the parts with single spaces and skips an empty middle. The last name is left out when it
// equals the middle one ignoring case, so "Ann", "Lee", "lee" gives "Ann Lee".
void CombineNameString_ID(char *out, int32_t size, char *first, char *middle, char *last) {
  TRACE_FRAME();
  Assert_SYS(out && first && middle && last && size > 0);
  TrimSpaceEx_GS(first, 3);
  TrimSpaceEx_GS(middle, 3);
  TrimSpaceEx_GS(last, 3);
  strcpy_GS(out, first, size);
  if (*middle) {
    strcat_GS(out, " ", size);
    strcat_GS(out, middle, size);
  }
  if (*last && stricmp_SYS(last, middle) != 0) {
    strcat_GS(out, " ", size);
    strcat_GS(out, last, size);
  }
}

// Code 3 builds the full name from the first, middle and last attributes (0..2). Every other code
// reads one attribute.
int16_t sGetUserInfo_ID(ID *id, int32_t code, char *text) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(text != nullptr);
  IdGuard guard(id);
  if (code != kIdFullName) {
    int32_t size = 0;
    const int32_t attribute = InfoAttribute(code, &size);
    return ReadInfo(id, attribute, text, size);
  }
  char parts[3][kTextBytes];
  bool any = false;
  for (int32_t i = 0; i < 3; ++i) {
    parts[i][0] = 0;
    const int32_t token = id->schema.attributes[i];
    // A part that is not stored stays empty. The call fails only when none of the three is stored.
    if (token == -1 || hFindData_META(id->store, id->schema.Identification, token) == -1) continue;
    any = true;
    if (ReadInfo(id, i, parts[i], kTextBytes) != 0) return 1;
  }
  if (!any) return 1;
  // When parts are stored but all empty, the result is an empty text with status 0.
  if (!parts[0][0] && !parts[1][0] && !parts[2][0]) {
    text[0] = 0;
    return 0;
  }
  // The combined name is limited to kTextBytes, the output size the getters promise.
  CombineNameString_ID(text, kTextBytes, parts[0], parts[1], parts[2]);
  return 0;
}

// A full name is split, and all three parts are written, even empty ones. The first failed write
// returns 1 and leaves the earlier parts stored.
int16_t sSetUserInfo_ID(ID *id, int32_t code, const char *text) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(text != nullptr);
  IdGuard guard(id);
  const int32_t cls = id->schema.Identification;
  if (code != kIdFullName) {
    const int32_t token = id->schema.attributes[InfoAttribute(code, nullptr)];
    return sSetString_META(id->store, cls, token, text) != 0 ? 1 : 0;
  }
  char parts[3][kTextBytes];
  SplitNameString_ID(text, parts[0], kTextBytes, parts[1], kTextBytes, parts[2], kTextBytes);
  for (int32_t i = 0; i < 3; ++i)
    if (sSetString_META(id->store, cls, id->schema.attributes[i], parts[i]) != 0) return 1;
  return 0;
}

int16_t sGetUserPref_ID(ID *id, int32_t code, void *value) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(value != nullptr && code >= kIdAreaOfInterest && code <= kIdTechnical);
  IdGuard guard(id);
  META *store = id->store;
  // Preference codes 0..2 map to attributes 10..12.
  const int32_t cls = id->schema.Preferences, token = id->schema.attributes[10 + code];
  // A value that is not stored gives 1 and leaves value untouched.
  if (hFindData_META(store, cls, token) == -1) return 1;
  if (code == kIdAreaOfInterest) {
    int32_t area = 0;
    if (sGetAttribValue_META(store, cls, token, store->tokens[kPdI4], &area) != 0) return 1;
    *static_cast<int32_t *>(value) = area;
    return 0;
  }
  // Booleans are read as uint32 and narrowed to an int16 of 0 or 1.
  uint32_t flag = 0;
  if (sGetAttribValue_META(store, cls, token, store->tokens[kPdBool], &flag) != 0) return 1;
  *static_cast<int16_t *>(value) = flag != 0 ? 1 : 0;
  return 0;
}

int16_t sSetUserPref_ID(ID *id, int32_t code, const void *value) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(value != nullptr && code >= kIdAreaOfInterest && code <= kIdTechnical);
  IdGuard guard(id);
  META *store = id->store;
  const int32_t cls = id->schema.Preferences, token = id->schema.attributes[10 + code];
  if (code == kIdAreaOfInterest) return sSetAttribValue_META(store, cls, token, store->tokens[kPdI4], value) != 0;
  // Any nonzero int16 is stored as 1.
  const uint32_t flag = *static_cast<const int16_t *>(value) != 0 ? 1 : 0;
  return sSetAttribValue_META(store, cls, token, store->tokens[kPdBool], &flag) != 0 ? 1 : 0;
}

int16_t sSetUserConfig_ID(ID *id, int32_t code, const void *value) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(value != nullptr);
  // Checking the code happens before the lock is taken. The type chosen decides how wide a value
  // is read through value.
  const int32_t type = ConfigType(code);
  IdGuard guard(id);
  META *store = id->store;
  // Configuration code c is schema attribute 13 + c; code 18, for example, is attribute 31, OS SP
  // Major Version.
  const int32_t cls = id->schema.Configuration, token = id->schema.attributes[13 + code];
  if (type == kPdString) return sSetString_META(store, cls, token, static_cast<const char *>(value)) != 0 ? 1 : 0;
  return sSetAttribValue_META(store, cls, token, store->tokens[type], value) != 0 ? 1 : 0;
}

int16_t sGetUserAuth_ID(ID *id, const char *server, int32_t *level) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(server != nullptr && level != nullptr);
  IdGuard guard(id);
  // Authorization is a table with one item per server name.
  const int32_t item = hFindItem_META(id->store, server, id->schema.Authorization);
  // A server without an item reads as unknown (0) and the call succeeds.
  if (item == -1) {
    *level = 0;
    return 0;
  }
  uint32_t value = 0;
  if (sGetAttribValue_META(id->store, item, id->schema.attributes[kLevelAttribute], id->schema.AuthLevel, &value) != 0)
    return 1;
  // A level the enumeration does not know counts as unknown.
  *level = value <= 3 ? static_cast<int32_t>(value) : 0;
  return 0;
}

int16_t sSetUserAuth_ID(ID *id, const char *server, int32_t level) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(server != nullptr && level >= 0 && level <= 3);
  IdGuard guard(id);
  int32_t item = hFindItem_META(id->store, server, id->schema.Authorization);
  // The server's item is created on its first use.
  if (item == -1) item = hCreateItem_META(id->store, server, id->schema.Authorization);
  if (item == -1) return 1;
  const uint32_t value = static_cast<uint32_t>(level);
  return sSetAttribValue_META(id->store, item, id->schema.attributes[kLevelAttribute], id->schema.AuthLevel,
                              &value) != 0
             ? 1
             : 0;
}

// Builds the three labelled pieces, each cut to size. It returns 1 as soon as one value is not
// stored, and text then keeps the pieces already added.
int16_t sGenDisplayText_ID(ID *id, char *text, int32_t size) {
  TRACE_FRAME();
  AssertID(id);
  Assert_SYS(text != nullptr && size > 0);
  // The lock is re-entrant, so each nested sGetUserInfo_ID call takes it again.
  IdGuard guard(id);
  text[0] = 0;
  static constexpr struct {
    const char *label;
    int32_t code;
  } kPieces[] = {{"Name: ", kIdFullName}, {"\nCity: ", kIdCity}, {"\nCountry: ", kIdCountry}};
  for (const auto &piece : kPieces) {
    // It is sized for the getter's 1040-byte output.
    char value[kTextBytes];
    if (sGetUserInfo_ID(id, piece.code, value) != 0) return 1;
    strcat_GS(text, piece.label, size);
    strcat_GS(text, value, size);
  }
  return 0;
}
