// Documents: an outside file (a local file or a resource of the
// application object's protocols) tied to platform data, with a type, a
// display name and an optional metadata store.  The stream form carries
// the file's whole content; a document read back unpacks it into a private
// temporary file (mode 0600) that it removes when destroyed.
//
// Opening a document hands its local file to the desktop's opener as one
// argument; a file that is a program or a launcher (ELF or "#!" content,
// an execute bit, an extension such as .desktop, .sh or .exe) is refused
// with error 28952 and never opened.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SR;
struct META;
struct CACHE;
class IBF;

constexpr uint32_t kTag_DOCU = 0x444F4355;  // "DOCU"
// Largest file content a document stream carries.
constexpr int64_t kMostContent_DOCU = INT32_MAX;
// Largest type, display name or file name text a reader takes.
constexpr int32_t kMostText_DOCU = 64 * 1024;

struct DOCU {
  uint32_t tag;
  AP *ap;
  MP *pool;
  SR *stream;
  META *meta;        // owned, or null
  CACHE *cache;      // the application object's, not owned
  char *type;        // owned texts, or null
  char *name;
  char *file;        // local file name or resource name
  uint16_t temporary;  // the file is a private copy removed with the document
  uint16_t resource;   // the file name is a resource name
  uint16_t metaChanged;
  int32_t metaMode;    // 0 none, 1 sidecar file, 2 metadata of a map document
  void *user;
  void (*release)(void *user);
};

DOCU *hCreat_DOCU(AP *ap);
// Errors 25321 "Document" (header, sizes, texts), the file layers' records;
// the file is back at its start on failure.
DOCU *hCreatS_DOCU(IBF *file);
// Errors 28950 (no file name), 28951 (a local file that is missing), 28953
// (a file of 2 GiB or more); the file is back at its start on failure.
int16_t sSerial_DOCU(DOCU *docu, IBF *file);
void Destr_DOCU(DOCU *docu);
int16_t sCopy_DOCU(DOCU *destination, DOCU *source);
int16_t fTestHandle_DOCU(const void *handle);
int16_t sGenDisplayText_DOCU(DOCU *docu, char *buffer, int32_t size);

const char *pcDocType_DOCU(DOCU *docu);
const char *pcDocName_DOCU(DOCU *docu);
int16_t sResolveDOCU(DOCU *docu, char *buffer, int32_t size);
int16_t sFlushMetaDataDOCU(DOCU *docu);
// Wait mode 0 returns at once, 1 waits for the opener, others open nothing.
int16_t sOpen_DOCU(DOCU *docu, int32_t waitMode);
int16_t sGetFile_DOCU(DOCU *docu, const char *destination);

// Setters: texts are copied (null clears); the file name's resource flag is
// set from its form.  The store is taken over and marked changed.
int16_t sSetFile_DOCU(DOCU *docu, const char *file);
int16_t sSetType_DOCU(DOCU *docu, const char *type);
int16_t sSetName_DOCU(DOCU *docu, const char *name);
void SetMeta_DOCU(DOCU *docu, META *meta, int32_t mode);

// 1 when the local file must not be handed to the opener (see above).
int16_t bIsLauncher_DOCU(const char *file);

// The map documents' metadata exchange, which the maps library provides
// through this hook; without it mode 2 fails.
using ManageMetaFn_DOCU = int16_t (*)(AP *ap, const char *file, int16_t set, META *meta);
void SetManageMetaHook_DOCU(ManageMetaFn_DOCU hook);
int16_t sDOCUManageMeta(AP *ap, const char *file, int16_t set, META *meta);

void (*pObjectFunction_DOCU(int32_t slot))();
