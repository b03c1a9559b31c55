// The user identity ID: what the platform knows of its user and the user's
// computer, kept in a metadata store built on the identity schema, with
// typed accessors by code, a lock for the process's live identity, and a
// serial form that is obfuscated (not encrypted) by a fixed byte table.
//
// Secrets: the password (code 12) and the secure token (code 13) are
// values of the store like the others; they never enter a display text, an
// error parameter or a log, and a file an identity is written to by this
// module is created readable by its owner only.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SR;
struct SYNC;
struct META;
struct StaticLinkEntry;
class IBF;

constexpr uint32_t kTag_ID = 0x20204449;  // "ID  "
constexpr int32_t kIdScrambleBytes = 2560;

// The tokens of the identity schema: the six classes, the enumeration
// AuthLevel, then one per attribute in schema order.
constexpr int32_t kIdAttributeCount = 36;
struct ID_SCHEMA {
  int32_t ID, Types, Identification, Preferences, Configuration, Authorization;
  int32_t AuthLevel;
  int32_t attributes[kIdAttributeCount];
};
static_assert(sizeof(ID_SCHEMA) == (7 + kIdAttributeCount) * sizeof(int32_t));

// Builds (or finds) the identity schema under the core schema's class Core
// and fills the table; 0, or 1 at the first failure (the rest stays -1).
int16_t sID_SCHEMA(META *meta, ID_SCHEMA *schema);

struct ID {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;     // the "ID" stream last read or written, none at first
  int16_t live;   // 1 for the process's live identity
  SYNC *lock;     // re-entrant; only the live identity has one
  META *store;
  ID_SCHEMA schema;
};

// User information codes (sGetUserInfo_ID / sSetUserInfo_ID).
constexpr int32_t kIdFullName = 3, kIdFirstName = 4, kIdMiddleName = 5, kIdLastName = 6, kIdEmail = 7,
                  kIdCompany = 8, kIdCity = 10, kIdCountry = 11, kIdPassword = 12, kIdSecureToken = 13,
                  kIdCurrentVersion = 14;
// Preference codes.
constexpr int32_t kIdAreaOfInterest = 0, kIdMarketing = 1, kIdTechnical = 2;
// Configuration codes 0 .. 21 follow the attribute table of the schema.
constexpr int32_t kIdConfigCount = 22;

int16_t fTestHandle_ID(const void *handle);
ID *hCreat_ID(AP *ap);
void Destr_ID(ID *id);
int16_t sCopy_ID(ID *destination, ID *source);

void SplitNameString_ID(const char *full, char *first, int32_t firstSize, char *middle, int32_t middleSize,
                        char *last, int32_t lastSize);
// The three inputs are trimmed in place.
void CombineNameString_ID(char *out, int32_t size, char *first, char *middle, char *last);

// Getters write at most 1040 bytes (2048 for the secure token) and leave
// the output untouched when the value is not stored (status 1, no record).
// An unknown code is a fatal assertion.
int16_t sGetUserInfo_ID(ID *id, int32_t code, char *text);
int16_t sSetUserInfo_ID(ID *id, int32_t code, const char *text);
// Code 0 takes an int32, codes 1 and 2 an int16 flag.
int16_t sGetUserPref_ID(ID *id, int32_t code, void *value);
int16_t sSetUserPref_ID(ID *id, int32_t code, const void *value);
// value points to an int16 (I2), int32 (I4), uint32 (U4) or a text.
int16_t sSetUserConfig_ID(ID *id, int32_t code, const void *value);
// Trust levels 0 unknown, 1 deny, 2 verify, 3 trust, by server name
// (ASCII case ignored).  A server without an entry reads 0; a stored
// level outside 0..3 reads 0.  Setting a level outside 0..3 is a fatal
// assertion.
int16_t sGetUserAuth_ID(ID *id, const char *server, int32_t *level);
int16_t sSetUserAuth_ID(ID *id, const char *server, int32_t level);
// "Name: ...\nCity: ...\nCountry: ..." (never a secret).
int16_t sGenDisplayText_ID(ID *id, char *text, int32_t size);

// The identity record: an "ID" stream with one block holding the header
// {0xFFCC1A00, "ID  ", 0} and the store's "META" stream.  The reader also
// takes an unframed record.  Errors 29100 (header), 29101 (version); the
// byte file is back at its start on failure.
int16_t sSerialID(ID *id, IBF *file);
ID *hCreatSID(IBF *file);
// The obfuscated form: a little-endian int32 N, then N bytes of the record
// combined with the byte table.  A file too short for N, N below 1 or
// beyond the bytes that follow gives 20618 naming the file; N above
// kIdMostRecordBytes is refused the same way before anything is allocated.
// On any refusal the byte file is back at its start.
constexpr int32_t kIdMostRecordBytes = 64 << 20;
int16_t sSerial_ID(ID *id, IBF *file);
ID *hCreatS_ID(IBF *file);
void ScrambleID(void *buffer, int32_t length);
// The fixed byte table of the obfuscation.
const uint8_t *pScrambleTable_ID();

// The live identity: made empty or read, then migrated and snapshot;
// carries a lock.  Null when a step fails.
ID *hCreatLiveID(AP *ap);
ID *hCreatSLiveID(IBF *file);
// Makes an identity made or read the live one (the step both creators
// share); destroys it and gives null when a step fails or id is null.
ID *hMakeLiveID(ID *id);
// Completing the live identity (under its lock).
int16_t sMigrationID(ID *id);
int16_t sSnapshotID(ID *id);

// Writes the identity's obfuscated form into a file created for the owner
// alone (mode 0600), replacing the file by rename; 0 or 1.
int16_t sSaveFile_ID(ID *id, const char *path);

// The object functions of the class "ID" by slot (MetaObjectSlot), null for
// the image and activate slots, which others provide.
void (*pObjectFunction_ID(int32_t slot))();
