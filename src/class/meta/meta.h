// The metadata store META: a self-describing schema (classes, types,
// attributes, items) and the values of its attributes, kept in one flat
// table of fixed-size nodes addressed by token (the node's index; -1 none).
//
// Values of up to 12 bytes sit in the node; longer ones live in shared
// buckets of 16384 bytes that are packed and compressed before the store is
// written and decompressed on first touch (a store read from a stream has
// them all decompressed and checked as it loads).  Every rule of a type
// (size, byte order, bounds, enumeration values) is itself a value,
// inherited down the type tree and kept in a per-store type cache.
//
// A META takes no lock: one thread at a time.  Pointers into its storage
// (values, texts, cache entries) are valid only until the store changes.
//
// Conventions of the calls below.  Statuses are 0 success, 1 failure;
// token results are -1 for none.  A store that is not one, and a token that
// a call requires to be of some kind, are fatal assertions where the call
// says so; elsewhere a token of the wrong kind gets a programming-error
// report (the calling thread's stack goes to the report, no error record)
// and the call fails.  Memory that cannot be had leaves the memory pool's
// error record.  Error 29918 ("corrupted") reports damage found in the
// store's own books; damage met reading its stored values also marks the
// store damaged (META::damaged).
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct AP;
struct MP;
struct SR;
struct ENUM;
struct SMETA;
struct StaticLinkEntry;
struct METANAMEINDEX;
class IBF;

// ---------------------------------------------------------------- node kinds
using MetaObjectType = uint8_t;
constexpr MetaObjectType kMetaInvalid = 0;
constexpr MetaObjectType kMetaFree = 1;
constexpr MetaObjectType kMetaClass = 2;
constexpr MetaObjectType kMetaType = 3;
constexpr MetaObjectType kMetaAttrib = 4;
constexpr MetaObjectType kMetaItem = 5;
constexpr MetaObjectType kMetaData = 6;
constexpr MetaObjectType kMetaAnyKind = 255;

// Public form of a node kind.
enum META_OBJECT_TYPE : int32_t {
  META_CLASS = 0,
  META_TYPE = 1,
  META_ATTRIB = 2,
  META_ITEM = 3,
  META_DATA = 4,
  META_NONE = 5,
};

// ---------------------------------------------------------------- value flags
constexpr uint8_t kMetaNumberBit = 0x20;
constexpr uint8_t kMetaUtf8Bit = 0x40;
constexpr uint8_t kMetaBucketUtf8 = 0xFD;
constexpr uint8_t kMetaLiveObject = 0xFE;
constexpr uint8_t kMetaBucket = 0xFF;
constexpr int32_t kMetaInlineLimit = 12;
constexpr int32_t kMetaBucketBudget = 16384;
constexpr uint16_t kMetaNoCache = 0xFFFF;
constexpr uint32_t kTag_META = 0x4D455441;  // "META" as a big-endian word
constexpr int32_t kMetaLongDummy = -2147483647;

// ---------------------------------------------------------------- records
// Where a bucket value lies.
struct METABUCKETREF {
  int32_t length;
  uint32_t offset;
  uint16_t bucket;
};

// A live object held in a value: the object and how to destroy it.  On a
// 64-bit system this needs more than the 12 bytes of the stored value area,
// so the in-memory area is 16 bytes; the stored form keeps 12.
struct METALIVE {
  void *object;
  void (*destroy)(void *object);
};

union METAVALUE {
  uint8_t bytes[16];
  METABUCKETREF ref;
  METALIVE live;
};
static_assert(sizeof(METAVALUE) == 16);

struct METANODE {
  MetaObjectType kind;
  uint8_t flag;       // value flag
  uint16_t cache;     // type cache slot, kMetaNoCache for none
  int32_t parent;     // owner
  int32_t next;       // next in the owner's list (or the free list)
  int32_t child;      // first child / referrer / value
  int32_t ref;        // parent type, attribute type, or a data node's attribute
  int32_t nextRef;    // next in the list headed by ref's child link
  int32_t data;       // first data node owned by this node
  METAVALUE value;
  char *converted;    // UTF-8 form of an ANSI text, owned
};

struct METABUCKET {
  uint16_t compressed;
  int32_t compressedSize;
  int32_t allocated;
  int32_t dead;
  int32_t tail;
  int32_t live;
  int32_t room;
  int32_t end;
  uint8_t *block;
};

// Rules of a type or attribute, built by inheritance.
struct METACACHE {
  int32_t key;
  int32_t type;
  int32_t coreType;
  uint16_t byteOrder;
  uint16_t isString;
  int32_t fixedSize;
  int32_t maxSize;
  uint16_t minSet, maxSet;
  uint8_t minimum[8];
  uint8_t maximum[8];
  uint16_t visible, editable;
  ENUM *enumeration;
  char *objectClass;
  uint16_t resolved;
  uint16_t usable;
  void *functions[9];
  intptr_t bindings[9];
};

// Positions in the predefined token table.
enum MetaPredefined : int32_t {
  kPdBase = 0, kPdPredefined, kPdAttributes, kPdClassAttributes, kPdTypeAttributes,
  kPdObjectAttributes, kPdEnumAttributes, kPdAttributeAttributes, kPdItemAttributes, kPdTypes,
  kPdEnums, kPdEnumBool, kPdEnumClassType,
  kPdClassDescription, kPdClassApplication, kPdClassReferenceURL, kPdClassType,
  kPdBytes, kPdBool, kPdI1, kPdU1, kPdI2, kPdU2, kPdI4, kPdU4, kPdI8, kPdU8, kPdR4, kPdR8,
  kPdString, kPdObject, kPdEnum, kPdClassTypeType,
  kPdTypeDescription, kPdTypeReferenceURL, kPdFixedSize, kPdByteOrder, kPdMinValue,
  kPdMaxValue, kPdMaxSize,
  kPdObjectClass, kPdCreateSFunc, kPdSerialFunc, kPdEnumValue, kPdVisible, kPdEditable,
  kPdFlatName,
  kPdCount
};
static_assert(kPdCount == 47);

struct META {
  int32_t tokens[kPdCount];
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;
  uint16_t oldFormat;
  uint16_t loadingPredefined;
  uint16_t ansiText;
  int32_t sanityFaults;
  int32_t nodeCount;
  int32_t growBy;
  int32_t freeCount;
  METANODE *nodes;
  int32_t freeHead;
  int32_t nodeCapacity;  // nodes the table's block can hold (at least the node count)
  // A node count that room was reserved for ahead (0 for none): a table
  // that grows short of it grows no further than it (hAddNodeMETA).
  int32_t reservedNodes;
  void *nodeBlock;       // the movable memory block that holds the table, locked while the store lives
  int32_t bucketCount;
  int32_t currentBucket;
  METABUCKET *buckets;
  int32_t counts[5];  // CLASS, TYPE, ATTRIB, ITEM, DATA
  int32_t cacheCount;
  int32_t cacheCapacity;
  METACACHE *cache;
  uint16_t changeOpen;
  SMETA *sessions[16];
  int32_t scratchSize;
  char *scratch;
  // Set when a read of the store's stored values met damage (a reference
  // outside its bucket, a text without its terminator, a bucket whose data
  // does not decompress) after the store was made or loaded: such a store
  // is never saved over its file (sSaveFile_META).
  uint16_t damaged;
  // Values held as live objects (flag kMetaLiveObject): counted where one is
  // made (sLoadObjectMETA) and where one ends (DelObjectMETA), so that
  // writing them all back can skip the walk over the table when there are
  // none.
  int32_t liveObjects;
  // The store's names as of now (see NamesMark_META): a serial of this
  // store, unique in the process, and a count of the changes to the names
  // of its schema objects.
  uint64_t namesStore;
  uint64_t namesChanged;
  // The named children of long child lists by kind and case-folded name,
  // built when a look-up by name first walks such a list and kept in step
  // with the lists from then on (see meta_local.h); null until then.
  METANAMEINDEX *nameIndex;
};

// ---------------------------------------------------------------- node table
// A new store holding the predefined schema.  Mode 0 keeps its texts as
// UTF-8, 1 in the ANSI code page, 2 as 1 and writes the old (version 1)
// stream form; another mode is a fatal assertion.  hCreat_META is mode 0.
// Null when memory is short.  The caller owns the store; Destr_META
// releases everything it holds (live objects through their class's
// destroy function) and must not meet an open session (fatal assertion).
META *hCreatEx_META(AP *ap, int32_t mode);
META *hCreat_META(AP *ap);
void Destr_META(META *meta);
// 1 when pointer (any value, null included) points at a live store; the tag
// is read without faulting.  0 otherwise.  Any thread.
int16_t fTestHandle_META(const void *pointer);
// The application object the store was made with.
AP *hGethAP_META(META *meta);
// Takes a node off the free list, growing the table by its growth step when
// the list is empty; the table may move, so node pointers taken before are
// stale.  The node has kind kMetaInvalid and no links: the caller gives it
// a kind, links it and counts it.  -1 when the table cannot grow (no record
// when it would pass the largest table).
int32_t hAddNodeMETA(META *meta);
// Frees a node: its value (bucket bytes, live object, converted text) and
// its cache entry go and it joins the free list.  The caller has taken it
// out of its lists and its kind's count before.
void DelNodeMETA(META *meta, int32_t token);
// The next child of parent after previous (-1: the first) of the given kind
// (kMetaAnyKind: any); -1 at the end.  parent outside the table is a fatal
// assertion; a previous that is not parent's child, or a list that leaves
// parent or runs longer than the table, gives a programming-error report.
int32_t hIterateNodeMETA(META *meta, int32_t previous, int32_t parent, uint8_t kind);
// The first child of parent of the kind whose name equals name without
// regard to ASCII case; -1 when there is none.
int32_t hFindNodeMETA(META *meta, const char *name, int32_t parent, uint8_t kind);
// The position (from 0) of a class, type, attribute or item (fatal
// assertion for others) among all of its owner's children; -1 for the root.
int32_t lMetaOrdinal_META(META *meta, int32_t token);
// Sets size / 4 tokens to -1 (size in bytes).
void InitTokens_META(int32_t *tokens, int32_t size);
// 1 when token is a node of the table of that kind (named: a class, type,
// attribute or item), else 0; any token value may be asked.
int16_t bIsClassMETA(META *meta, int32_t token);
int16_t bIsTypeMETA(META *meta, int32_t token);
int16_t bIsAttribMETA(META *meta, int32_t token);
int16_t bIsItemMETA(META *meta, int32_t token);
int16_t bIsDataMETA(META *meta, int32_t token);
int16_t bIsNamedMETA(META *meta, int32_t token);
// The class, type or attribute of that name (ASCII case ignored) directly
// under cls, which must be a class (fatal assertion); -1 when none.
int32_t hFindClass_META(META *meta, const char *name, int32_t cls);
int32_t hFindType_META(META *meta, const char *name, int32_t cls);
int32_t hFindAttribute_META(META *meta, const char *name, int32_t cls);
// Steps of the predefined schema's builder: a type of the Types class
// derived from Bytes, and an attribute of cls with type, each found by name
// or made.  *token receives it, -1 on failure; 0 or 1.
int16_t sPredefTypeMETA(META *meta, const char *name, int32_t *token);
int16_t sPredefAttribMETA(META *meta, const char *name, int32_t cls, int32_t type, int32_t *token);
// A store as an object kept in another store's values (class "META"): its
// object function of a slot (MetaObjectSlot), with the signature the
// binder calls it by; null for the slots the class lacks (image, display
// text, activate).  pLinkTable_META gives the same functions as rows for
// the static module registry ("@hCreatS_META@4" ... "@fTestHandle_META@4"),
// ended by a null row; the program registers them at process attach
// through the GUI helper library's object-type table.
void (*pObjectFunction_META(int32_t slot))();
const StaticLinkEntry *pLinkTable_META();
// Text converted between the ANSI code page and UTF-8 as a new block of
// pool, which the caller frees with Free_MP; null when memory is short.
// Bytes that are no UTF-8 become U+FFFD, characters the ANSI code page
// lacks become '?'.  They take no store: any thread.
char *pcConvert_ANSI_UTF8(MP *pool, const char *text);
char *pcConvert_UTF8_ANSI(MP *pool, const char *text);

// ---------------------------------------------------------------- values
// A node's value is none (flag 0: an unnamed item or an empty data node),
// up to kMetaInlineLimit bytes in the node, a reference into a bucket, or a
// live object.  The node must be named or data (fatal assertion).
//
// The value's bytes: the inline area, or its bytes in the bucket (which is
// decompressed first); for a live object its METALIVE record.  Null for no
// value; null with error 29918 for a bucket reference that does not lie in
// its bucket.
void *pGetNodeDataMETA(META *meta, int32_t token);
// The node's name or text as UTF-8: a text stored as UTF-8 as it is, an
// ANSI one through a converted copy the node keeps (the stored bytes when
// conversion has no memory).  Null for no value or a live object; null
// with error 29918 for a damaged reference or a text without its
// terminator.
const char *pGetNodeStringMETA(META *meta, int32_t token);
// The text pGetNodeStringMETA hands out for the node, read without any of
// its side effects (no conversion, no flag set, no bucket unpacked, no
// error record): null whenever getting it would need one of them, and for
// a token that is not a live node.  For reading ahead, as a merge does to
// fetch the memory the next look-up will need.
const char *pPeekNodeStringMETA(const META *meta, int32_t token);
// Stores size bytes as the node's value, replacing the old one (a live
// object is destroyed).  Up to kMetaInlineLimit bytes go into the node,
// where number marks a number (only an inline size may be one: fatal
// assertion) and utf8 a text stored as UTF-8; size 0 with neither flag
// leaves the node without a value.  Longer values go into a bucket.  bytes
// may lie inside the store itself.  1 when bucket space cannot be had (no
// record when the buckets are full), and then the old value is whole.
int16_t sSetNodeDataMETA(META *meta, int32_t token, const void *bytes, int32_t size, int16_t number,
                         int16_t utf8);
// Stores a name or text: in a UTF-8 store as UTF-8 with a second
// terminator (the mark of a UTF-8 text in the stored form), in an ANSI
// store converted to the ANSI code page.  0, or 1 as sSetNodeDataMETA or
// when conversion has no memory; a text longer than 2^31 - 65 bytes gives
// 1 without a record.
int16_t sSetNodeStringDataMETA(META *meta, int32_t token, const char *text);
// Reserves size bytes (at least 1) at the end of a bucket with room: the
// current one, else the first with room, else a new bucket of
// max(size, kMetaBucketBudget) bytes; a compressed bucket is decompressed.
// The offset with *bucket set, or -1 (no record when there would be more
// than 65535 buckets or a bucket above 2^31 - 1 bytes).  The bucket table
// and the blocks may move.
int32_t hAddDataMETA(META *meta, uint16_t *bucket, int32_t size);
// Give back a value's bytes, or those beyond its new length, as dead space
// that the bucket's next pack reclaims.  A compressed bucket is
// decompressed first; a failure there is not reported and the counts
// change all the same.
void DelDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t length);
void ShrinkDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t oldLength, int32_t newLength);
// Packs an uncompressed bucket with dead bytes (fatal assertion otherwise):
// its live values move together into a block of exactly their size and
// their references follow; the packed bucket has no room left.  1 with
// error 29918 when a reference does not lie in the bucket or the live
// bytes do not add up to the bucket's count.
int16_t sPackBucketMETA(META *meta, int32_t bucket);
// Compresses an uncompressed bucket (fatal assertion otherwise), packing it
// first; an empty bucket is only marked compressed.  1 with the pack's,
// the byte file's or the pool's record, the bucket left uncompressed.
int16_t sCompressBucketMETA(META *meta, int32_t bucket);
// Decompresses a compressed bucket (fatal assertion otherwise); its data
// must decompress to exactly its live bytes and end there, checked whole.
// 1 with error 29918 when its counts or its data are damaged (after the
// byte file's record when the data does not decompress); the bucket stays
// compressed then.
int16_t sDecompressBucketMETA(META *meta, int32_t bucket);
// Compresses every bucket not compressed yet; 1 at the first failure.
int16_t sCompress_META(META *meta);
// Destroys a live object held in a node's value through its class's
// destroy function and leaves the node without a value; any other value
// stays as it is.
void DelObjectMETA(META *meta, int32_t token);

// ---------------------------------------------------------------- stored node records
// Reads count node records (the stored version 2 form) from the byte file
// into tokens 0 .. count-1 of a store whose table holds at least count
// nodes.  Only each record's kind and value flag are checked here (error
// 29918 and 1 for a bad one, or for a count outside the table); links and
// bucket references are left to sCheckNodesMETA, which a reader runs before
// it trusts the table.  A stream cut short gives 1 with the byte file's
// record.  legacyText is not used.
int16_t sReadNodesMETA(META *meta, IBF *file, int32_t count, int16_t legacyText);
// Writes the records of tokens 0 .. count-1; *bytes (when not null)
// receives their size.  No node among them may be invalid or hold a live
// object (fatal assertion: flush objects first).  1 with the byte file's
// record.
int16_t sWriteNodesMETA(META *meta, IBF *file, int32_t count, int32_t *bytes);
// Checks the whole node table: kinds, every link in range and of the kind
// its list needs, lists without cycles, the free list, bucket references
// inside their buckets, the values of each bucket side by side without
// overlap and adding up to its live bytes, the names held in uncompressed
// buckets ending in their terminator, the counters.  Error 29918 and 1 on
// the first fault; 1 without a record when memory for the check cannot be
// had.
int16_t sCheckNodesMETA(META *meta);
// Checks that every stored value of a text attribute ends in its
// terminator, once the predefined types are known (run after
// sCheckNodesMETA and sLoadPredefined_META).  Error 29918 and 1 on the
// first fault.
int16_t sCheckTextValuesMETA(META *meta);
// A store with a table of exactly count invalid nodes and one empty
// bucket, for a reader to fill; null on failure (no record for a count
// below 1 or above the largest table).
META *hCreatEmptyMETA(AP *ap, int32_t count);
// Chains every invalid or free node into the free list (highest first) and
// recounts the node kinds.
void RebuildFreeListMETA(META *meta);

// ---------------------------------------------------------------- serial form
// Writes the store at the byte file's position as a "META" stream: version 1
// for a store with the old-format flag, else version 2 (buckets compressed
// first, and they stay so).  Live objects are written back into bytes
// first, which destroys them.  The store keeps the stream object it makes.
// 0 success; on failure 1 with the byte file's, the stream's or the pool's
// record and the file's position back where it started (bytes written past
// it stay).
int16_t sSerial_META(META *meta, IBF *bf);
// Reads a store from the byte file's position (framed or bare payload) with
// the byte file's AP.  The store is checked whole before it is handed out:
// every bucket is decompressed (and stays so) and the node table checked
// as sCheckNodesMETA does, so that no later read meets damage the stream
// brought.  Null with error 25301 (header or sizes), 29918 (damaged
// records, values or buckets; a version 1 record with a token outside the
// table, a repeated token or a length beyond the data among them) or the
// layer's error, the file back where it started, nothing left allocated.
// The store owns the stream object it was read through.
META *hCreatS_META(IBF *bf);

// ---------------------------------------------------------------- schema
// Builds the predefined schema into a new store, or binds it again in a
// store read from its stored form (every class, type, attribute and value
// found by name or made), filling the store's predefined tokens; the type
// cache is emptied afterwards.  1 with the failing step's record.
int16_t sLoadPredefined_META(META *meta);
// Find-or-create: a class under a class, a type of a class derived from
// parentType, an attribute of a class with its type.  A node of the same
// kind and name (ASCII case ignored) under the same owner is answered as
// it is, whatever its parent type or type.  The node's token, or -1: a
// programming-error report for an owner or type of the wrong kind, the
// pool's record when no node can be had.  A null name is a fatal
// assertion.
int32_t hCreateClass_META(META *meta, const char *name, int32_t parent);
int32_t hCreateType_META(META *meta, const char *name, int32_t cls, int32_t parentType);
int32_t hCreateAttribute_META(META *meta, const char *name, int32_t cls, int32_t type);
// A new item under a class or an item, always made (items may share a
// name); a null name makes an unnamed item.  The token or -1 as above.
int32_t hCreateItem_META(META *meta, const char *name, int32_t owner);
// An enumeration type: the class "Enum_<name>" (cut to 1039 bytes) under
// parent, found or made and marked as an enumeration class, and in it the
// type name derived from baseType, found or made.  The type's token or -1.
int32_t hCreateEnum_META(META *meta, const char *name, int32_t parent, int32_t baseType);
// Adds a value to an enumeration type: an item name under the type's class
// with value as its EnumValue.  A name already there keeps its number and
// the answer is 0.  1 for a token that is no type (programming-error
// report) or a type without a class (no record), or with the failing
// step's record.  A cache entry already built for the type keeps the
// values it had.
int16_t sAddEnumValue_META(META *meta, int32_t type, const char *name, uint32_t value);
// Sets object's value of attribute from a value of valueType: value holds
// that type's width, or a terminated text.  A String value for an
// attribute of another type is parsed (sSetString_META); a value of
// another type is converted (sConvertMETA; error 29901 when it cannot be);
// an enumeration value must be one of the type's (29904); an attribute
// without a fixed size takes only text (29902).  The value is then checked
// (29909, 29910) and stored.  Setting FixedSize, ByteOrder, MaxSize,
// Visible, Editable or ClassType drops the object's own cache entry;
// entries built from it before keep the old rules.  0, or 1 with the
// record named, a programming-error report for tokens of the wrong kind,
// or no record when the attribute's type or its cache entry cannot be had.
int16_t sSetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t valueType,
                             const void *value);
// Sets a bound of a type or attribute: bound is the MinValue or MaxValue
// attribute, bytes must be the fixed size of the type (else a
// programming-error report); the value is checked against the bound
// attribute's rules and stored, and the object's own cache entry is
// dropped (entries built from it keep the old bounds).  0 or 1.
int16_t sSetValidation_META(META *meta, int32_t object, int32_t bound, const void *value, int32_t bytes);
int16_t sSetMinValidation_META(META *meta, int32_t object, const void *value, int32_t bytes);
int16_t sSetMaxValidation_META(META *meta, int32_t object, const void *value, int32_t bytes);
// The next subclass of cls, the next child of cls of any kind, or the next
// item of a class or item, after previous (-1: the first); -1 at the end.
// An owner of the wrong kind is a fatal assertion; otherwise as
// hIterateNodeMETA.
int32_t hIterateClass_META(META *meta, int32_t previous, int32_t cls);
int32_t hIterateClassChild_META(META *meta, int32_t previous, int32_t cls);
int32_t hIterateItem_META(META *meta, int32_t previous, int32_t owner);
// The public kind of a named or data node (fatal assertion for others).
META_OBJECT_TYPE eMetaObjectType_META(META *meta, int32_t token);
// The owner of a class, type, attribute or item (its class, or an item's
// owning item); -1 for the root.
int32_t hGetClass_META(META *meta, int32_t token);
// The nearest class that is b or an ancestor of b and also a or an ancestor
// of a; the root when no nearer one is.  Both must be classes.
int32_t hFindRootClass_META(META *meta, int32_t a, int32_t b);
// 1 for the Predefined class and every node under it.
int16_t bPredefined_META(META *meta, int32_t token);
// 1 for one of the store's predefined tokens (the kPdCount table).
int16_t bIsPredefinedObject_META(META *meta, int32_t token);
// 1 for a predefined core type: Bytes, I1 .. R8, String, Object or Enum.
int16_t bIsPredefinedType_META(META *meta, int32_t type);
// The first predefined core type up the chain of parent types, the type
// itself included; Bytes when the chain ends without one.
int32_t hQueryCoreType_META(META *meta, int32_t type);
// A type's parent type (-1 for none), and an attribute's type (the second
// form asserts that it is a type).  The tokens' kinds are asserted.
int32_t hQueryParentType_META(META *meta, int32_t type);
int32_t hQueryAttributeParentType_META(META *meta, int32_t attribute);
int32_t hQueryAttributeType_META(META *meta, int32_t attribute);
// An attribute's Visible and Editable rules: 1 when unset or true, and when
// its cache entry cannot be had.
int16_t bVisibleAttribute_META(META *meta, int32_t attribute);
int16_t bEditableAttribute_META(META *meta, int32_t attribute);
// The name of the enumeration's item with that number, valid until the
// store changes; null when none has it, for a token that is no type
// (programming-error report) or a type without a class.  The search stops
// with null at the first item without a 4-byte EnumValue.
const char *pcEnumName_META(META *meta, int32_t type, uint32_t value);
// The number of the enumeration's item of that name (ASCII case ignored);
// 0xFFFFFFFF when there is none, also for a token that is no type
// (programming-error report).
uint32_t ulEnumValue_META(META *meta, int32_t type, const char *name);

// ---------------------------------------------------------------- data values
// The value node of object for attribute: hFindRawData_META also finds an
// empty one, hFindData_META does not.  -1 when there is none; a
// programming-error report and -1 for tokens of the wrong kind or a broken
// list.
int32_t hFindRawData_META(META *meta, int32_t object, int32_t attribute);
int32_t hFindData_META(META *meta, int32_t object, int32_t attribute);
// The next value node of object after previous (-1: the first), the newest
// value first; -1 at the end.  A previous that is not object's, or a broken
// list, gives a programming-error report and -1.
int32_t hIterateData_META(META *meta, int32_t previous, int32_t object);
// Facts of a value node (fatal assertion for a token that is no value node):
// whether it is empty, its object, its attribute, the attribute's type and
// that type's core type, and whether the attribute is visible.
int16_t bIsEmptyData_META(META *meta, int32_t data);
int32_t hQueryDataParent_META(META *meta, int32_t data);
int32_t hQueryDataAttribute_META(META *meta, int32_t data);
int32_t hQueryDataType_META(META *meta, int32_t data);
int32_t hQueryCoreDataType_META(META *meta, int32_t data);
int16_t bVisibleData_META(META *meta, int32_t data);
// The item of that name (ASCII case ignored) directly under a class or an
// item (fatal assertion for another owner); -1 when none.
int32_t hFindItem_META(META *meta, const char *name, int32_t parent);
// Copies a value's stored bytes into buffer, which holds at least their
// count (lQueryDataSize_META); a text comes as stored (an ANSI store's in
// its ANSI bytes).  1 with a programming-error report for a node that is
// no value, an empty value, a live object or a buffer too small; 1 with
// error 29918 for a damaged reference.
int16_t sGetData_META(META *meta, int32_t data, void *buffer, int32_t size);
// The value in place: a text as UTF-8 (pGetNodeStringMETA), anything else
// its stored bytes; a live object is written back into bytes first, which
// destroys it.  Valid until the store changes.  Null with a
// programming-error report for a node that is no value or an empty value,
// or with the record of a failed write-back or a damaged reference.
void *pGetData_META(META *meta, int32_t data);
// The value's stored byte count, a live object written back first.  0 with
// a programming-error report for a node that is no value or an empty
// value; 0 when the write-back fails.
int32_t lQueryDataSize_META(META *meta, int32_t data);
// Copies object's value of attribute when it has exactly size bytes.  1
// without a record when there is no value, with error 29919 when its size
// differs.
int16_t sGetValueCacheMETA(META *meta, int32_t object, int32_t attribute, void *buffer, int32_t size);
// Creates object's value of attribute, or replaces the value it has,
// without checking it against the attribute's rules.  A text attribute's
// value must end within bytes; a value of 1, 2, 4 or 8 bytes of a type
// with a byte order is stored as a number.  The value node's token, or -1
// with the old value kept: a programming-error report for tokens of the
// wrong kind, the pool's record, and no record for a text without its
// terminator or an attribute whose cache entry cannot be had.
int32_t hCreateData_META(META *meta, int32_t object, int32_t attribute, const void *value, int32_t bytes);
// hCreateData_META after bValidData_META (reporting) has accepted the value.
int32_t hCreateValidData_META(META *meta, int32_t object, int32_t attribute, const void *value,
                              int32_t bytes);
// 1 when a value passes the attribute's rules: a number (its first bytes,
// up to the type's width) within the minimum and maximum that are set (a
// NaN never passes), and at most MaxSize bytes.  0 otherwise, with error
// 29909 or 29910 when report is set.  1 also when the attribute's cache
// entry cannot be had.
int16_t bValidData_META(META *meta, int32_t attribute, const void *value, int32_t bytes, int16_t report);
// Gives object an empty value of attribute (clearing a value it has): the
// value node's token or -1; sSetEmptyAttrib_META is its status form.
int32_t hCreateEmptyData_META(META *meta, int32_t object, int32_t attribute);
int16_t sSetEmptyAttrib_META(META *meta, int32_t object, int32_t attribute);
// Shortcuts over hCreateData_META (no rule check, no cache entry dropped):
// a text value with its terminator, a type's FixedSize together with
// ByteOrder 1, a class's ClassType.  0 or 1.
int16_t sSetDataTextMETA(META *meta, int32_t node, int32_t attribute, const char *text);
int16_t sSetTypeSizeMETA(META *meta, int32_t type, int32_t size);
int16_t sSetClassTypeMETA(META *meta, int32_t cls, int32_t value);
// Delete one value node, or every value of an object; always 0 (tokens of
// the wrong kind are fatal assertions).
int16_t sDeleteData_META(META *meta, int32_t data);
int16_t sDeleteMetaObjData_META(META *meta, int32_t object);
// Deletes an attribute with every value it has on any object and its own
// values; 0, or 1 for a predefined one (error 29920), a damaged one (no
// record) or a node that is no attribute (programming-error report).
int16_t sDeleteAttribute_META(META *meta, int32_t attribute);

// ---------------------------------------------------------------- type cache
// The rules of a type or attribute (fatal assertion for another node),
// built on first use from its parent type's entry and its own values: core
// type, byte order, text or not, fixed and maximum size, bounds,
// visibility, enumeration, object class.  An entry copies its parent's
// rules when it is built and keeps them until it is dropped; dropping an
// entry leaves the entries built from it as they are.  The loaded form also
// binds the object class's functions (once) and decides whether the type
// is usable.  Null without a record for a damaged type chain (a parent that
// is no type, or deeper than 4096) or a full cache table; with the pool's
// or the enumeration's record when memory is short.  The entry lies in the
// cache table, which moves when an entry is added: valid until the next
// cache call or change of the store.
METACACHE *pGetTypeCacheMETA(META *meta, int32_t token);
METACACHE *pGetLoadedTypeCacheMETA(META *meta, int32_t token);
// A cleared entry (a released one reused first), or kMetaNoCache when the
// table cannot grow (no record at 65535 entries).
uint16_t usAddCacheMETA(META *meta);
// Releases an entry (its bindings, enumeration and object class) for reuse;
// DropObjectCacheMETA releases the entry a node owns, if any.
void DelCacheMETA(META *meta, uint16_t entry);
void DropObjectCacheMETA(META *meta, int32_t token);
// Fills destination with source's rules for token, of type and coreType,
// copying the object class text and the enumeration.  1 when memory is
// short; destination then holds what was copied and is released with
// DelCacheMETA.
int16_t sDuplicateTypeCacheMETA(META *meta, int32_t token, int32_t type, int32_t coreType,
                                const METACACHE *source, METACACHE *destination);
// Puts a pool copy of owner's text value of attribute into *text, freeing
// the text it held.  0; 0 with *text unchanged when attribute is no
// attribute or there is no value; 1 when the text cannot be read or copied.
int16_t sGetStringCacheMETA(META *meta, int32_t owner, int32_t attribute, char **text);
// The text of a value of a core type into buffer, cut to size - 1 bytes:
// a number in the platform's format ("*" for a dummy), a String as it is.
// 1 with buffer untouched for any other core type (Bytes, Object, Enum).
int16_t sProduceMetaStringMETA(META *meta, int32_t coreType, const void *value, char *buffer, int32_t size);

// ---------------------------------------------------------------- conversion and text forms
// Converts one numeric value between two of the ten numeric predefined
// types (exact tokens): a dummy gives the destination's dummy, any other
// value is brought into the destination's range without its dummy, reals
// go to integers truncated toward zero.  The destination holds at least the
// destination type's width.  1 for the same type (with a programming-error
// report), a type that is not numeric, or U8 to a real; nothing is written
// then.
int16_t sConvertMETA(META *meta, int32_t sourceType, const void *source, int32_t destinationType,
                     void *destination, int32_t destinationSize);
// The text of a data node's value, always terminated in the buffer (cut to
// size - 1 bytes): a number as the platform formats it ("*" for a dummy),
// an enumeration value as its item's name ("[Invalid Enum Value]" for a
// number without one), a text as UTF-8, an object through its class's
// display-text function (made live first), whose answer is the status.
// 1 with "" and no record for a Bytes value, an object type without that
// function, a number shorter than its type or a damaged type; a
// programming-error report for a node that is no value or an empty value.
int16_t sProduceString_META(META *meta, int32_t data, char *buffer, int32_t size);
// Parses text as a value of the attribute's type.  *value points to a buffer
// of at least 8 bytes that receives a number or an enumeration value; for a
// String attribute *value is set to the text itself.  *bytes receives the
// value's byte count.  A text that is no number gives the type's dummy and
// 0.  With report set, an unknown enumeration name gives error 29907 and a
// type that cannot be given as text (Bytes, Object) 29906; a token that is
// no attribute gives a programming-error report.
int16_t sConvertStringMETA(META *meta, int32_t attribute, const char *text, void **value, int32_t *bytes,
                           int16_t report);
// Parses the text for the attribute and stores it as the object's value,
// validated: 0, or 1 with sConvertStringMETA's or bValidData_META's record.
int16_t sSetString_META(META *meta, int32_t object, int32_t attribute, const char *text);
// 1 when the text parses for the attribute and passes its rules; never
// pushes an error record.
int16_t bValidString_META(META *meta, int32_t attribute, const char *text);

// ---------------------------------------------------------------- object values
// The nine functions of a class of object kept in values, in slot order.
// Slots 0..5 are required for an object type to be usable.
enum MetaObjectSlot : int32_t {
  kObjCreateS = 0, kObjSerial, kObjDestroy, kObjCopy, kObjCreate, kObjTest, kObjImage, kObjText,
  kObjActivate, kObjSlotCount
};
using MetaCreateSFn = void *(*)(IBF *file);
using MetaSerialFn = int16_t (*)(void *object, IBF *file);
using MetaDestroyFn = void (*)(void *object);
using MetaCopyFn = int16_t (*)(void *destination, void *source);
using MetaCreateFn = void *(*)(AP *ap);
using MetaTestFn = int16_t (*)(const void *handle);
using MetaImageFn = int16_t (*)(void *object, void *image);
using MetaTextFn = int16_t (*)(void *object, char *buffer, int32_t size);
using MetaActivateFn = int16_t (*)(void *object, void *context);

// What the store expects of them: CreateS reads an object from the file's
// position (null on failure); Serial writes one there (0 or 1); Destroy
// frees one; Copy makes destination equal to source (0 or 1); Create makes
// a new one; Test answers 1 for an object of the class; Image draws one
// into an image (0 success); Text writes a terminated display text of at
// most size bytes (0 or 1); Activate opens one with a context (0 or 1).

// The pointer type of each slot.
template <int32_t Slot>
struct MetaSlot;
template <> struct MetaSlot<kObjCreateS> { using Fn = MetaCreateSFn; };
template <> struct MetaSlot<kObjSerial> { using Fn = MetaSerialFn; };
template <> struct MetaSlot<kObjDestroy> { using Fn = MetaDestroyFn; };
template <> struct MetaSlot<kObjCopy> { using Fn = MetaCopyFn; };
template <> struct MetaSlot<kObjCreate> { using Fn = MetaCreateFn; };
template <> struct MetaSlot<kObjTest> { using Fn = MetaTestFn; };
template <> struct MetaSlot<kObjImage> { using Fn = MetaImageFn; };
template <> struct MetaSlot<kObjText> { using Fn = MetaTextFn; };
template <> struct MetaSlot<kObjActivate> { using Fn = MetaActivateFn; };

// A function of a slot as the object-type tables hold it (untyped).  The
// store calls it back through the slot's pointer type, and a call through
// a pointer of another function type is undefined: the parameter takes
// only a function of exactly the slot's type, so anything else does not
// compile.  A typed function goes in through SlotAdapter_META.
template <int32_t Slot>
void (*SlotEntry_META(typename MetaSlot<Slot>::Fn function))() {
  return reinterpret_cast<void (*)()>(function);
}

// The typed functions of an object class, in slot order (null where the
// class has none); a member takes only a function of exactly its slot's
// type.  SlotOf_META answers the untyped entry of one slot, as the classes'
// pObjectFunction_* functions hand them to the tables.
struct MetaObjectFunctions {
  MetaCreateSFn createS;
  MetaSerialFn serial;
  MetaDestroyFn destroy;
  MetaCopyFn copy;
  MetaCreateFn create;
  MetaTestFn test;
  MetaImageFn image = nullptr;
  MetaTextFn text = nullptr;
  MetaActivateFn activate = nullptr;
};
inline void (*SlotOf_META(const MetaObjectFunctions &functions, int32_t slot))() {
  switch (slot) {
    case kObjCreateS: return SlotEntry_META<kObjCreateS>(functions.createS);
    case kObjSerial: return SlotEntry_META<kObjSerial>(functions.serial);
    case kObjDestroy: return SlotEntry_META<kObjDestroy>(functions.destroy);
    case kObjCopy: return SlotEntry_META<kObjCopy>(functions.copy);
    case kObjCreate: return SlotEntry_META<kObjCreate>(functions.create);
    case kObjTest: return SlotEntry_META<kObjTest>(functions.test);
    case kObjImage: return SlotEntry_META<kObjImage>(functions.image);
    case kObjText: return SlotEntry_META<kObjText>(functions.text);
    case kObjActivate: return SlotEntry_META<kObjActivate>(functions.activate);
    default: return nullptr;
  }
}

namespace meta_slot {
// An argument of the slot's type hands on to the typed function's: the
// same type, or an untyped object pointer to an object pointer of the same
// constness; the result goes back the other way.
template <typename Untyped, typename Typed>
constexpr bool kHandsOn =
    std::is_same_v<Untyped, Typed> ||
    (std::is_pointer_v<Typed> && std::is_object_v<std::remove_pointer_t<Typed>> &&
     std::is_same_v<Untyped, std::conditional_t<std::is_const_v<std::remove_pointer_t<Typed>>, const void *, void *>>);

template <typename SlotFn, auto Function>
struct Adapter;
template <typename Result, typename... Args, typename TypedResult, typename... TypedArgs,
          TypedResult (*Function)(TypedArgs...)>
struct Adapter<Result (*)(Args...), Function> {
  static_assert(sizeof...(Args) == sizeof...(TypedArgs), "the function takes other arguments than its slot");
  static_assert(kHandsOn<Result, TypedResult> && (kHandsOn<Args, TypedArgs> && ...),
                "the function's arguments or result do not match its slot's");
  static Result Call(Args... args) { return Function(static_cast<TypedArgs>(args)...); }
};
}  // namespace meta_slot

// A typed object function (PIC *hCreatS_PIC(IBF *), int16_t
// sSerial_PIC(PIC *, IBF *), ...) as the tables hold it: through an adapter
// of exactly the slot's type that hands the untyped object pointers on as
// the function's own.  Every other argument and the result must match the
// slot's as they stand.
template <int32_t Slot, auto Function>
void (*SlotAdapter_META())() {
  return SlotEntry_META<Slot>(&meta_slot::Adapter<typename MetaSlot<Slot>::Fn, Function>::Call);
}

// Binds the functions of an object class through the static module
// registry only (class names compare without regard to ASCII case;
// nothing is ever loaded); unbound slots stay null, bindings -1.
void ResolveObjectMETA(META *meta, const char *objectClass, void **functions, intptr_t *bindings);
// Makes a stored object value live: its class's create-from-stream
// function reads a private copy of exactly the value's bytes, which are
// then released; a value short enough to be kept inline is read from the
// node itself.  The type must be usable (fatal assertion).  1 without a
// record for an empty or already live value; with the create function's
// record when it fails.
int16_t sLoadObjectMETA(META *meta, int32_t data);
// Writes a live object value back into bytes through its class's write
// function and stores them, which destroys the live object; 0 at once for
// a value that is not live.  1 with the write's or the store's record, the
// live object kept; a programming-error report for an unusable type.
int16_t sFlushObjectMETA(META *meta, int32_t data);
// Turns every live object value back into bytes; writers and copies call it
// before they touch node data.  1 at the first failure.
int16_t sFlushObjects_META(META *meta);
// Copies owner's object value of attribute into destination, an object of
// the class that the caller made, through the class's copy function (the
// stored value is made live first).  1 with error 29903 when the
// attribute's type is no usable object type, 29919 when there is no value;
// otherwise the copy function's status.
int16_t sGetObject_META(META *meta, int32_t owner, int32_t attribute, void *destination);
// The live object of owner's value of attribute (made live on first
// access), owned by the store.  It lives until the value is replaced or
// deleted, the object is written back (sFlushObjects_META and everything
// that calls it: sSerial_META, sCopy_META, sMergeEx_META; pGetData_META and
// lQueryDataSize_META on the value) or the store goes.  Null with error
// 29903 for an unusable type; null without a record when there is no
// value or it cannot be made live.
void *hAccessObject_META(META *meta, int32_t owner, int32_t attribute);
// Stores a copy of object (the caller keeps it) as owner's value of
// attribute: copied into the live object when the value is live, else
// written as bytes.  1 with error 29917 when object fails the class's
// handle test, 29903 for an unusable type; otherwise the copy's or the
// write's status.
int16_t sSetObject_META(META *meta, int32_t owner, int32_t attribute, void *object);
// Writes the type's hCreateS_Func and sSerial_Func values as
// "library.dll:@name@N" texts of its object class, for readers that bind by
// them.  The class must be one the table knows with both functions (fatal
// assertion).  0 or 1.
int16_t sSupportOldObjectsMETA(META *meta, int32_t type, const char *objectClass);
// 1 when node has a visible, non-empty value of an attribute outside the
// predefined schema; with recurse (node must then be a class) also when a
// class below it has one, or an item directly under one of those classes
// has a visible value of such an attribute, empty or not.
int16_t bHasDataValuesMETA(META *meta, int32_t node, int16_t recurse);
// The one direct subclass of cls that has values (bHasDataValuesMETA with
// recurse); -1 when none or more than one has.
int32_t hFindSubClassMETA(META *meta, int32_t cls);
// Walks down from cls while the class has no values of its own and exactly
// one subclass has values; answers the class where that stops.
int32_t hFindBestRootClass_META(META *meta, int32_t cls);

// ---------------------------------------------------------------- attribute reads
// Copies object's value of attribute into buffer, which holds the fixed
// size of the attribute's type.  type must be exactly the attribute's type
// (else error 29901) and have a fixed size (fatal assertion).  1 with 29918
// when that size is not a numeric type's width, 29919 when there is no
// value of that size; no record when the cache entry cannot be had.
int16_t sGetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t type, void *buffer);
// Copies object's text value of a String attribute (fatal assertion for
// another) as UTF-8, cut to size - 1 bytes; 1 with error 29919 when there
// is none.
int16_t sGetAttribString_META(META *meta, int32_t object, int32_t attribute, char *buffer, int32_t size);
// A pool copy of a text value as UTF-8; the caller frees it to the store's
// pool.  Null with error 29900 for a value that is no text, with a
// programming-error report for an empty value or a node that is no value.
char *pcGetDataString_META(META *meta, int32_t data);
// 1 when node has a value of an attribute outside the predefined schema
// (empty or not), or, for a class, when it or a class below it
// (enumeration classes passed over) has one or holds an item.
int16_t bHasTextMETA(META *meta, int32_t node);
// Call the object class's image function with image, or its activate
// function with context, on the value's object (made live first).  0 also
// when the class has no such function, and nothing is done; 1 when the
// object cannot be had; else the function's answer (the image function's
// as 0 or 1).
int16_t sLoadDataImage_META(META *meta, int32_t data, void *image);
int16_t sActivateData_META(META *meta, int32_t data, void *context);
// Activates object's value of attribute (context may not be null).  Without
// a value a new object of the class is made, stored and activated; when
// that fails the value made for it is removed again.  0 also when the
// class has no activate function; 1 without a record when no object can
// be made.
int16_t sActivateAttribute_META(META *meta, int32_t object, int32_t attribute, void *context);

// ---------------------------------------------------------------- copies between stores
// Which token of a source store became which token of a destination store
// during one selective copy.  The first kPdCount pairs map the predefined
// tokens of the two stores position by position.
struct META_TRAN {
  MP *pool;
  META *source;
  META *destination;
  uint16_t noOverwrite;
  int32_t count;
  int32_t capacity;
  int32_t (*pairs)[2];  // {source token, destination token}
  int32_t reserved;     // pairs the block of pairs holds, at least capacity
  // Open-addressed index beside the pairs: each used slot holds the
  // position of the first pair of one source token and that token (two
  // words), a position of -1 marks a free slot.  Its slot count is a power
  // of two of at least twice the pair capacity and it grows with the pair
  // array.  It lives in a movable memory block of its own (indexBlock,
  // locked while the table lives), not in the pool: a large index is then
  // faulted in by huge pages and its pages are kept for the next copy.
  int32_t *index;
  int32_t indexMask;  // slot count - 1
  void *indexBlock;
  // Scratch stack of value tokens shared by the value copies of one run
  // (nested copies push above and pop back to where they started).
  int32_t *scratch;
  int32_t scratchCount;
  int32_t scratchCapacity;
  // Classes made by hCreateClassAcross_META whose content no class copy
  // has brought yet.
  int32_t hollowCount;
  int32_t hollowCapacity;
  int32_t *hollow;
  // The destination's named items by owner and name, kept only while a
  // merge runs (nothing else changes the destination meanwhile); null
  // otherwise, and then items are found by walking their owner's list.
  void *names;
};

// A translation table for copies from source to destination, the
// predefined tokens paired; its memory comes from source's pool (null when
// it is short).  The caller destroys it with Destr_META_TRAN before either
// store goes.  With the no-overwrite mark, copies keep the values the
// destination holds.  hTranslate_META_TRAN answers the destination token
// paired with a source token, -1 when none; sAdd_META_TRAN adds a pair
// without looking for one already there: 0, or 1 when the table cannot
// grow.  Any table argument null is a fatal assertion.
META_TRAN *hCreat_META_TRAN(META *destination, META *source);
void Destr_META_TRAN(META_TRAN *table);
void SetNoOverwrite_META_TRAN(META_TRAN *table);
int16_t bNoOverwrite_META_TRAN(META_TRAN *table);
int32_t hTranslate_META_TRAN(META_TRAN *table, int32_t source);
int16_t sAdd_META_TRAN(META_TRAN *table, int32_t destination, int32_t source);
// Makes the destination an independent duplicate of the source.  The new
// arrays are built aside: on failure (1) the destination is unchanged.
// Live objects of both stores are written back into bytes first, and the
// destination's cache entries are released.  A store copied onto itself
// answers 0.
int16_t sCopy_META(META *destination, META *source);
// Copies the classes of the source, with everything under them, into the
// destination; with overwrite 0 values the destination holds stay.  Types
// and attributes come across as the values need them.  Live objects of
// both stores are written back first.  1 at the first failure, with what
// was copied before it kept.  sMerge_META is overwrite 0.
int16_t sMergeEx_META(META *destination, META *source, int16_t overwrite);
int16_t sMerge_META(META *destination, META *source);
// Selective copies.  Each finds or makes the counterpart of a source node
// in the destination, pairs them in the table and answers the destination
// token (at once when the table has it already), or -1 with the failing
// step's record (a programming-error report for a node of the wrong kind).
// Counterparts are looked for by name under the owner's counterpart, so
// nodes of the same names in the destination take the copy.
//   hCreateClassAcross_META: the class alone, its owners made as needed; a
//     later hCopyClassAcross_META still brings its content.
//   hCopyClassAcross_META: the class with its subclasses, items and values,
//     once.
//   hCopyTypeAcross_META: the type after its parent types, with its values
//     and, for an enumeration, its class's items.
//   hCopyAttributeAcross_META: the attribute after its type, with its
//     values.
//   hCopyItemAcross_META: the item with its values; an unnamed item is
//     always made anew.  An item whose owning item has no counterpart yet
//     cannot be placed.
// sCopyClassesAcross_META and sCopyItemsAcross_META copy every subclass or
// item directly under cls: 0, or 1 at the first failure (what was copied
// stays).
int32_t hCreateClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int32_t hCopyClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int32_t hCopyTypeAcross_META(META *destination, META *source, int32_t type, META_TRAN *table);
int32_t hCopyAttributeAcross_META(META *destination, META *source, int32_t attribute, META_TRAN *table);
int32_t hCopyItemAcross_META(META *destination, META *source, int32_t item, META_TRAN *table);
int16_t sCopyClassesAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int16_t sCopyItemsAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
// Copies one value of the source to the destination: the attribute and the
// owning object are made to exist first; with copyValue 0 nothing more
// happens and the result is -1.  With the no-overwrite mark a non-empty
// value the destination has stays and its token is the answer.  An empty
// value gives an empty value; any other is checked against the
// destination attribute's rules (29909, 29910).  The destination's value
// token, or -1.
int32_t hCopyDataAcross_META(META *destination, META *source, int32_t data, META_TRAN *table, int16_t copyValue);
// Copies every value of one object of the source to its counterpart, in the
// source's order.  The first value that fails ends the copy with 1; values
// copied before it stay.
int16_t sCopyDatasAcross_META(META *destination, META *source, int32_t object, META_TRAN *table);

// ---------------------------------------------------------------- deleting schema objects
// Each removes the node with everything that hangs on it; 0, or 1 for a
// node of the wrong kind (programming-error report), a predefined one
// (error 29920) or a failure on the way (a damaged list, without a record;
// what was removed before it stays removed, nothing dangles).
//   sDeleteType_META: the type with its values, every type derived from it
//     and every attribute of it, in any class.
//   sDeleteItem_META: the item with its values and the items under it.
//   sDeleteAllItems_META: every item directly under a class or item with
//     what hangs on it; the owner stays.
//   sDeleteAllClassObjs_META: the class's values and every type,
//     attribute, item and class under it; the class itself stays.
//   sDeleteClass_META: the class with all of that.
// Only the predefined tokens themselves are refused; items (the values of
// the predefined enumerations among them) never are.
int16_t sDeleteType_META(META *meta, int32_t type);
int16_t sDeleteItem_META(META *meta, int32_t item);
int16_t sDeleteAllItems_META(META *meta, int32_t owner);
int16_t sDeleteAllClassObjs_META(META *meta, int32_t cls);
int16_t sDeleteClass_META(META *meta, int32_t cls);

// ---------------------------------------------------------------- store files
// Writes the store to the named file without ever leaving a partial file
// under that name: the stream goes to a file beside it (the name with
// ".temp" appended), is forced to disk, and then replaces the file in one
// step.  With keep not null the previous file is first copied to keep.
// 0 success; 1 with error 20604 (the file's name) after the failing
// layer's record, the file as it was.  A store marked damaged (a read met
// damage since it was made or loaded) is not written at all: 1 with error
// 29921 (the file's name), the file and keep as they were.  The folder is
// synced after the rename; a failure of that is not reported.  A ".temp"
// file left by an earlier save is removed first.  A file or keep name that
// is a symbolic link stays one: the file it leads to is what is replaced
// (its ".temp" beside that file).  A name that exists and is not a regular
// file once links are followed (a device, a pipe) is never replaced: 1 with
// error 20620 (that name) before anything is written.
int16_t sSaveFile_META(META *meta, const char *path, const char *keep);
// Reads a store from the named file; null with the byte file's or
// hCreatS_META's record.
META *hLoadFile_META(AP *ap, const char *path);

// ---------------------------------------------------------------- node names
// A UMN is "KIND:" (CLASS, TYPE, ATTRIB or ITEM), a "/" when written from
// the root, then the names from below the starting class down to the node
// joined by "/" (at most the innermost 256).  An item without a name is
// written with an empty name.
//   szMetaObjectName_META: the stored name of a class, type, attribute or
//     item (fatal assertion for another token); null for an unnamed item.
//   sGenTokenUMN_META: the UMN of token from start (-1 the root), which
//     must be a class; bounded by size, always 0.
//   hResolveUMN_META: the node a UMN names from start (-1 the root); a text
//     without a kind word takes defaultKind (a META_OBJECT_TYPE of 0..3), or
//     fails with 29912 when defaultKind is META_NONE.  Names compare without
//     regard to ASCII case and every part but the last names a class.  -1
//     on failure, with 29911 (2048 bytes or more), 29913 (kind word), 29914
//     (a class on the way) or 29915 (the last part) when report is set.
//   sNameFromRoot_META: the names below start (or the root) down to object
//     joined by "\", within 1023 bytes and then bounded by size; always 0.
const char *szMetaObjectName_META(META *meta, int32_t token);
// A mark of the names of a store's schema objects, for callers that keep
// what a look-up by name answered.  Two marks that bSameNames_META finds
// equal were taken of one store with no class, type, attribute or item
// named, renamed or freed and no copy over the store in between, so every
// look-up by name (hFind*_META, hResolveUMN_META) answers as it did.  Marks
// of different stores never match.  A store that met damage in its stored
// values gives a mark that matches none: reading a name there may fail
// and record an error, so such a look-up must be made again.
struct METANAMES {
  uint64_t store;  // 0: matches no mark
  uint64_t changed;
};
METANAMES NamesMark_META(const META *meta);
inline bool bSameNames_META(const METANAMES &a, const METANAMES &b) {
  return a.store != 0 && a.store == b.store && a.changed == b.changed;
}
int16_t sGenTokenUMN_META(META *meta, int32_t token, int32_t start, char *buffer, int32_t size);
int32_t hResolveUMN_META(META *meta, int32_t start, int32_t defaultKind, const char *umn, int16_t report);
int16_t sNameFromRoot_META(META *meta, int32_t start, int32_t object, char *buffer, int32_t size);

// ---------------------------------------------------------------- schema builders
// Find-or-create builders of module schemas.  A node of that name and kind
// under the parent is answered as it is (its descriptive values untouched);
// a new one gets the texts that are given (null: none) as its Description,
// Application and ReferenceURL values.  -1 when a step fails, with the
// failing step's record; what was made before stays.  A null store or
// name is a fatal assertion.
//   hCreateTable_SCHEMA: a new class also gets ClassType "Table".
//   hCreateObjectType_SCHEMA: a type based on Object whose ObjectClass is
//     rewritten on every build, with its creator and writer names from the
//     object-type table, which must hold the class (fatal assertion).
//   sCreateDataHolder_SCHEMA: an empty value of attribute on object unless
//     it holds a non-empty one; 0 or 1.
int32_t hCreateClass_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                            const char *application, const char *referenceURL);
int32_t hCreateTable_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                            const char *application, const char *referenceURL);
int32_t hCreateType_SCHEMA(META *meta, int32_t parent, int32_t baseType, const char *name, const char *description,
                           const char *referenceURL);
int32_t hCreateObjectType_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                                 const char *referenceURL, const char *objectClass);
int16_t sCreateDataHolder_SCHEMA(META *meta, int32_t object, int32_t attribute);

// The core schema of the platform's object types, built first into every
// store that gets a module schema: Quarlex, Core, CS, Types (under Core),
// Objects (under Types), the object types IPJ .. TPAT and the R8 types
// Angle, Time and Date.  Every entry is -1 until its node is had; the
// first failure ends the build with 1, leaving the rest at -1.
struct QUARLEX_SCHEMA {
  int32_t Quarlex, Core, CS, Types, Objects;
  int32_t IPJ, ITR, DOCU, ID, Meta, PLY, PIC, TPAT;  // Meta: the object type "META"
  int32_t Angle, Time, Date;
};
static_assert(sizeof(QUARLEX_SCHEMA) == 16 * sizeof(int32_t));
int16_t sQuarlex_SCHEMA(META *meta, QUARLEX_SCHEMA *schema);

// The spatial-data schema: the class Data under Quarlex with its table
// class "Document Links", its attributes (empty holders of Name,
// Description, Version, Keywords and CoordinateSystem on Data, the six
// bounding values not editable) and four object types of the core schema.
// Entry 12 is always -1.
constexpr int32_t kDataSchemaCount = 27;
struct DATA_SCHEMA {
  int32_t tokens[kDataSchemaCount];
};
int16_t sData_SCHEMA(META *meta, DATA_SCHEMA *schema);

// ---------------------------------------------------------------- sanity check
// Counts the structural faults of the node table (0: none found): every
// node reached exactly once from the root class through the child lists,
// every link pointing back at its owner, every value of an attribute the
// schema holds, the type tree made of types and attributes reached from
// the root, every other node a clean free node.  Each broken rule counts
// one fault and ends the walk of the list it was testing.  Only the
// store's fault counter changes.  0 without checking when the work memory
// cannot be had.  Items under items are not walked, so each such store
// counts a fault; lCheckStructureMETA with itemsOwnItems set walks them
// too (the store reader's check, since the item calls make such items).
int32_t lCheckSanity_META(META *meta);
int32_t lCheckStructureMETA(META *meta, int16_t itemsOwnItems);

// ---------------------------------------------------------------- table import
// Imports the rows of a comma-separated text file as new items of cls, each
// named by its line's first field.  A plain file's header names its
// columns: a column named like an attribute of cls (ASCII case ignored)
// feeds that attribute.  A table export file ("/ META TABLE EXPORT
// [QUARLEX]", then "/ BASE_CLASS : name", then one "/ path : text" line per
// column naming an attribute from the root) feeds its columns by position.
// At most 256 columns are mapped; texts are converted and validated as
// sSetString_META does.  0, or 1 at the first failure with its record
// (29922 for an export file without its base-class line, the resolver's for
// an attribute line that names no attribute, the setter's for a value);
// what was imported before it stays.  An unreadable or empty file gives 1.
int16_t sImportTableCSV_META(META *meta, int32_t cls, const char *file);

// ---------------------------------------------------------------- XML forms
// The store as XML through an XML writer, from the root class down, each
// inside a "meta" element (no XML declaration: the writer's creator writes
// one if wanted).  Node references are absolute UMNs.  Every text is
// written as well-formed XML that reads back as the text (characters XML
// cannot carry become U+FFFD).  A store, a writer or a token of -1 missing
// is a fatal assertion, and so is a class walker given another node.
//   Schema form: "class", "type", "attrib" and "item" elements with "name"
//     and, on types and attributes, "inherit" (the base type's or the
//     attribute type's UMN); the classes named "Predefined" and "Objects"
//     (any case) are left out with what is under them.  Each node's values
//     of predefined attributes (all values with all set) are "data"
//     elements with "attrib" and the value's text as content.
//   User-data form: "CLASS" elements for the classes holding user content,
//     with their values as "ATTRIBUTE" elements ("name", "type", and
//     "value" with the text), then a "TABLE" of "ITEM" elements, then their
//     sub-classes.  A live object without a display text writes its bytes
//     in a "VALUE" element inside one CDATA section (base64, with
//     encoding="base64", when they are no XML text).
//   Value list: one "item" element with "value" for each visible,
//     non-empty user value of the content classes that is neither real nor
//     a live object.
// The statuses are 0; a large value whose block cannot be had ends its
// object's values with the pool's record.
struct XML;
int16_t sWriteXML_META(META *meta, XML *xml, int16_t all);
int16_t sWriteXMLMETA(META *meta, XML *xml, int32_t cls, int16_t all);
int16_t sWriteXMLEx_META(META *meta, XML *xml);
int16_t sWriteXmlMETAEx(META *meta, XML *xml, int32_t cls);
void WriteXmlDataMETAEx(META *meta, XML *xml, int32_t object);
void WriteXmlItemMETAEx(META *meta, XML *xml, int32_t cls);
int16_t sWriteDataXML_META(META *meta, XML *xml);
int16_t sWriteDataXmlMETA(META *meta, XML *xml, int32_t cls);
void WriteDataXmlDataMETA(META *meta, XML *xml, int32_t object);
