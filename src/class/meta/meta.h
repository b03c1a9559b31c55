// The metadata store META: a self-describing schema (classes, types,
// attributes, items) and the values of its attributes, kept in one flat
// table of fixed-size nodes addressed by token (the node's index; -1 none).
//
// Values of up to 12 bytes sit in the node; longer ones live in shared
// buckets of 16384 bytes that are packed and compressed before the store is
// written and decompressed on first touch.  Every rule of a type (size, byte
// order, bounds, enumeration values) is itself a value, inherited down the
// type tree and kept in a per-store type cache.
//
// A META takes no lock: one thread at a time.  Pointers into its storage
// (values, texts, cache entries) are valid only until the store changes.
#pragma once
#include <cstddef>
#include <cstdint>

struct AP;
struct MP;
struct SR;
struct ENUM;
struct SMETA;
struct StaticLinkEntry;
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
constexpr int32_t kMetaTag = 0x4D455441;  // "META"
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
  int32_t tag;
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
};

// ---------------------------------------------------------------- node table
META *hCreatEx_META(AP *ap, int32_t mode);
META *hCreat_META(AP *ap);
void Destr_META(META *meta);
int16_t fTestHandle_META(const void *pointer);
AP *hGethAP_META(META *meta);
int32_t hAddNodeMETA(META *meta);
void DelNodeMETA(META *meta, int32_t token);
int32_t hIterateNodeMETA(META *meta, int32_t previous, int32_t parent, uint8_t kind);
int32_t hFindNodeMETA(META *meta, const char *name, int32_t parent, uint8_t kind);
int32_t lMetaOrdinal_META(META *meta, int32_t token);
void InitTokens_META(int32_t *tokens, int32_t size);
int16_t bIsClassMETA(META *meta, int32_t token);
int16_t bIsTypeMETA(META *meta, int32_t token);
int16_t bIsAttribMETA(META *meta, int32_t token);
int16_t bIsItemMETA(META *meta, int32_t token);
int16_t bIsDataMETA(META *meta, int32_t token);
int16_t bIsNamedMETA(META *meta, int32_t token);
int32_t hFindClass_META(META *meta, const char *name, int32_t cls);
int32_t hFindType_META(META *meta, const char *name, int32_t cls);
int32_t hFindAttribute_META(META *meta, const char *name, int32_t cls);
int16_t sPredefTypeMETA(META *meta, const char *name, int32_t *token);
int16_t sPredefAttribMETA(META *meta, const char *name, int32_t cls, int32_t type, int32_t *token);
// The store's rows for the static module registry ("@hCreat_META@4",
// "@fTestHandle_META@4"), ended by a null row; whoever binds object types
// registers it.
const StaticLinkEntry *pLinkTable_META();
char *pcConvert_ANSI_UTF8(MP *pool, const char *text);
char *pcConvert_UTF8_ANSI(MP *pool, const char *text);

// ---------------------------------------------------------------- values
void *pGetNodeDataMETA(META *meta, int32_t token);
const char *pGetNodeStringMETA(META *meta, int32_t token);
int16_t sSetNodeDataMETA(META *meta, int32_t token, const void *bytes, int32_t size, int16_t number,
                         int16_t utf8);
int16_t sSetNodeStringDataMETA(META *meta, int32_t token, const char *text);
int32_t hAddDataMETA(META *meta, uint16_t *bucket, int32_t size);
void DelDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t length);
void ShrinkDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t oldLength, int32_t newLength);
int16_t sPackBucketMETA(META *meta, int32_t bucket);
int16_t sCompressBucketMETA(META *meta, int32_t bucket);
int16_t sDecompressBucketMETA(META *meta, int32_t bucket);
int16_t sCompress_META(META *meta);
// Releases a live object held in a node's value.
void DelObjectMETA(META *meta, int32_t token);

// ---------------------------------------------------------------- stored node records
// Reads count node records (the stored version 2 form) from the byte file
// into tokens 0 .. count-1 of a store whose table holds at least count
// nodes, then checks every kind, link and bucket reference.  A damaged
// record gives error 29918 and status 1.
int16_t sReadNodesMETA(META *meta, IBF *file, int32_t count, int16_t legacyText);
// Writes the records of tokens 0 .. count-1; *bytes receives their size.
int16_t sWriteNodesMETA(META *meta, IBF *file, int32_t count, int32_t *bytes);
// Checks the whole node table: kinds, every link in range and of the kind
// its list needs, lists without cycles, the free list, bucket references
// inside their buckets, the counters.  Error 29918 and 1 on the first fault.
int16_t sCheckNodesMETA(META *meta);
// A store with a table of exactly count invalid nodes and one empty
// bucket, for a reader to fill; null on failure.
META *hCreatEmptyMETA(AP *ap, int32_t count);
// Chains every invalid or free node into the free list (highest first) and
// recounts the node kinds.
void RebuildFreeListMETA(META *meta);

// ---------------------------------------------------------------- serial form
// Writes the store at the byte file's position as a "META" stream: version 1
// for a store with the old-format flag, else version 2 (buckets compressed
// first).  0 success; on failure 1 with the file back where it started.
int16_t sSerial_META(META *meta, IBF *bf);
// Reads a store from the byte file's position (framed or bare payload) with
// the byte file's AP; null with error 25301, 29918 or the layer's error and
// the file back where it started, nothing left allocated.
META *hCreatS_META(IBF *bf);

// ---------------------------------------------------------------- schema
int16_t sLoadPredefined_META(META *meta);
int32_t hCreateClass_META(META *meta, const char *name, int32_t parent);
int32_t hCreateType_META(META *meta, const char *name, int32_t cls, int32_t parentType);
int32_t hCreateAttribute_META(META *meta, const char *name, int32_t cls, int32_t type);
int32_t hCreateItem_META(META *meta, const char *name, int32_t owner);
int32_t hCreateEnum_META(META *meta, const char *name, int32_t parent, int32_t baseType);
int16_t sAddEnumValue_META(META *meta, int32_t type, const char *name, uint32_t value);
int16_t sSetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t valueType,
                             const void *value);
int16_t sSetValidation_META(META *meta, int32_t object, int32_t bound, const void *value, int32_t bytes);
int16_t sSetMinValidation_META(META *meta, int32_t object, const void *value, int32_t bytes);
int16_t sSetMaxValidation_META(META *meta, int32_t object, const void *value, int32_t bytes);
int32_t hIterateClass_META(META *meta, int32_t previous, int32_t cls);
int32_t hIterateClassChild_META(META *meta, int32_t previous, int32_t cls);
int32_t hIterateItem_META(META *meta, int32_t previous, int32_t owner);
META_OBJECT_TYPE eMetaObjectType_META(META *meta, int32_t token);
int32_t hGetClass_META(META *meta, int32_t token);
int32_t hFindRootClass_META(META *meta, int32_t a, int32_t b);
int16_t bPredefined_META(META *meta, int32_t token);
int16_t bIsPredefinedObject_META(META *meta, int32_t token);
int16_t bIsPredefinedType_META(META *meta, int32_t type);
int32_t hQueryCoreType_META(META *meta, int32_t type);
int32_t hQueryParentType_META(META *meta, int32_t type);
int32_t hQueryAttributeParentType_META(META *meta, int32_t attribute);
int32_t hQueryAttributeType_META(META *meta, int32_t attribute);
int16_t bVisibleAttribute_META(META *meta, int32_t attribute);
int16_t bEditableAttribute_META(META *meta, int32_t attribute);
const char *pcEnumName_META(META *meta, int32_t type, uint32_t value);
uint32_t ulEnumValue_META(META *meta, int32_t type, const char *name);

// ---------------------------------------------------------------- data values
int32_t hFindRawData_META(META *meta, int32_t object, int32_t attribute);
int32_t hFindData_META(META *meta, int32_t object, int32_t attribute);
int32_t hIterateData_META(META *meta, int32_t previous, int32_t object);
int16_t bIsEmptyData_META(META *meta, int32_t data);
int32_t hQueryDataParent_META(META *meta, int32_t data);
int32_t hQueryDataAttribute_META(META *meta, int32_t data);
int32_t hQueryDataType_META(META *meta, int32_t data);
int32_t hQueryCoreDataType_META(META *meta, int32_t data);
int16_t bVisibleData_META(META *meta, int32_t data);
int32_t hFindItem_META(META *meta, const char *name, int32_t parent);
int16_t sGetData_META(META *meta, int32_t data, void *buffer, int32_t size);
void *pGetData_META(META *meta, int32_t data);
int32_t lQueryDataSize_META(META *meta, int32_t data);
int16_t sGetValueCacheMETA(META *meta, int32_t object, int32_t attribute, void *buffer, int32_t size);
int32_t hCreateData_META(META *meta, int32_t object, int32_t attribute, const void *value, int32_t bytes);
int32_t hCreateValidData_META(META *meta, int32_t object, int32_t attribute, const void *value,
                              int32_t bytes);
int16_t bValidData_META(META *meta, int32_t attribute, const void *value, int32_t bytes, int16_t report);
int32_t hCreateEmptyData_META(META *meta, int32_t object, int32_t attribute);
int16_t sSetEmptyAttrib_META(META *meta, int32_t object, int32_t attribute);
int16_t sSetDataTextMETA(META *meta, int32_t node, int32_t attribute, const char *text);
int16_t sSetTypeSizeMETA(META *meta, int32_t type, int32_t size);
int16_t sSetClassTypeMETA(META *meta, int32_t cls, int32_t value);
int16_t sDeleteData_META(META *meta, int32_t data);
int16_t sDeleteMetaObjData_META(META *meta, int32_t object);
// Deletes an attribute with every value it has on any object and its own
// values; 0, or 1 for a predefined or damaged one.
int16_t sDeleteAttribute_META(META *meta, int32_t attribute);

// ---------------------------------------------------------------- type cache
METACACHE *pGetTypeCacheMETA(META *meta, int32_t token);
METACACHE *pGetLoadedTypeCacheMETA(META *meta, int32_t token);
uint16_t usAddCacheMETA(META *meta);
void DelCacheMETA(META *meta, uint16_t entry);
void DropObjectCacheMETA(META *meta, int32_t token);
int16_t sDuplicateTypeCacheMETA(META *meta, int32_t token, int32_t type, int32_t coreType,
                                const METACACHE *source, METACACHE *destination);
int16_t sGetStringCacheMETA(META *meta, int32_t owner, int32_t attribute, char **text);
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
// The text of a data node's value, always terminated in the buffer.
int16_t sProduceString_META(META *meta, int32_t data, char *buffer, int32_t size);
// Parses text as a value of the attribute's type.  *value points to a buffer
// of at least 8 bytes that receives a number or an enumeration value; for a
// String attribute *value is set to the text itself.  *bytes receives the
// value's byte count.  Report says whether failures push error records.
int16_t sConvertStringMETA(META *meta, int32_t attribute, const char *text, void **value, int32_t *bytes,
                           int16_t report);
// Parses the text for the attribute and stores it as the object's value,
// validated.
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

// Binds the functions of an object class through the static module
// registry only; unbound slots stay null, bindings -1.
void ResolveObjectMETA(META *meta, const char *objectClass, void **functions, intptr_t *bindings);
int16_t sLoadObjectMETA(META *meta, int32_t data);
int16_t sFlushObjectMETA(META *meta, int32_t data);
// Turns every live object value back into bytes; writers and copies call it
// before they touch node data.
int16_t sFlushObjects_META(META *meta);
int16_t sGetObject_META(META *meta, int32_t owner, int32_t attribute, void *destination);
void *hAccessObject_META(META *meta, int32_t owner, int32_t attribute);
int16_t sSetObject_META(META *meta, int32_t owner, int32_t attribute, void *object);
int16_t sSupportOldObjectsMETA(META *meta, int32_t type, const char *objectClass);
int16_t bHasDataValuesMETA(META *meta, int32_t node, int16_t recurse);
int32_t hFindSubClassMETA(META *meta, int32_t cls);
int32_t hFindBestRootClass_META(META *meta, int32_t cls);

// ---------------------------------------------------------------- attribute reads
int16_t sGetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t type, void *buffer);
int16_t sGetAttribString_META(META *meta, int32_t object, int32_t attribute, char *buffer, int32_t size);
// A pool copy of a text value; the caller frees it to the store's pool.
char *pcGetDataString_META(META *meta, int32_t data);
int16_t bHasTextMETA(META *meta, int32_t node);
int16_t sLoadDataImage_META(META *meta, int32_t data, void *image);
int16_t sActivateData_META(META *meta, int32_t data, void *context);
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
  // Classes made by hCreateClassAcross_META whose content no class copy
  // has brought yet.
  int32_t hollowCount;
  int32_t hollowCapacity;
  int32_t *hollow;
};

META_TRAN *hCreat_META_TRAN(META *destination, META *source);
void Destr_META_TRAN(META_TRAN *table);
void SetNoOverwrite_META_TRAN(META_TRAN *table);
int16_t bNoOverwrite_META_TRAN(META_TRAN *table);
int32_t hTranslate_META_TRAN(META_TRAN *table, int32_t source);
int16_t sAdd_META_TRAN(META_TRAN *table, int32_t destination, int32_t source);
// Makes the destination an independent duplicate of the source.  The new
// arrays are built aside: on failure (1) the destination is unchanged.
int16_t sCopy_META(META *destination, META *source);
// Copies the classes of the source, with everything under them, into the
// destination; with overwrite 0 values the destination holds stay.
int16_t sMergeEx_META(META *destination, META *source, int16_t overwrite);
int16_t sMerge_META(META *destination, META *source);
int32_t hCreateClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int32_t hCopyClassAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int32_t hCopyTypeAcross_META(META *destination, META *source, int32_t type, META_TRAN *table);
int32_t hCopyAttributeAcross_META(META *destination, META *source, int32_t attribute, META_TRAN *table);
int32_t hCopyItemAcross_META(META *destination, META *source, int32_t item, META_TRAN *table);
int16_t sCopyClassesAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
int16_t sCopyItemsAcross_META(META *destination, META *source, int32_t cls, META_TRAN *table);
// Copies one value of the source to the destination: the attribute and the
// owning object are made to exist first; with copyValue 0 nothing more
// happens and the result is -1.  The destination's value token, or -1.
int32_t hCopyDataAcross_META(META *destination, META *source, int32_t data, META_TRAN *table, int16_t copyValue);
// Copies every value of one object of the source to its counterpart, in the
// source's order.  The first value that fails ends the copy with 1; values
// copied before it stay.
int16_t sCopyDatasAcross_META(META *destination, META *source, int32_t object, META_TRAN *table);

// ---------------------------------------------------------------- deleting schema objects
// Each removes the node with everything that hangs on it; 0, or 1 for a
// node of the wrong kind, a predefined one (error 29920) or a failure on
// the way (what was removed before it stays removed, nothing dangles).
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
// 0 success; 1 with an error record, the file as it was.
int16_t sSaveFile_META(META *meta, const char *path, const char *keep);
// Reads a store from the named file; null with an error record.
META *hLoadFile_META(AP *ap, const char *path);
