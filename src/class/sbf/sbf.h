// sbf: structured storage files.  A storage holds a tree of named objects:
// storages, which hold further objects, and streams, which are opened as
// byte files.  SBF is a handle whose head is a table of operations that the
// format which made it supplies; the one format is the compound file
// (OLESBF), held in a byte file through the lock-bytes adapter.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack.  Names are UTF-8.
#pragma once
#include <cstdint>
#include <memory>

#include "handle_tag.h"
#include "port/cfb/cfb.h"

struct AP;
struct VV;
class IBF;
struct SBF;

constexpr uint32_t kTag_SBF = MakeTag_SYS("SBF ");

// The description of one object of a storage; the element of listings.
#pragma pack(push, 4)
struct OBJINFO_SBF {
  char longName[1040];
  char internalName[32];
  int16_t kind;  // 0 storage, 1 stream, 2 any other element
  double values[4];
  int32_t spare;
};
#pragma pack(pop)
static_assert(sizeof(OBJINFO_SBF) == 1112, "OBJINFO_SBF layout");

// The head every format's handle begins with.
struct SBF {
  void (*Destr)(SBF *sbf);
  const char *(*szName)(SBF *sbf);
  void (*SetInternalName)(SBF *sbf, const char *name);
  int16_t (*bModified)(SBF *sbf);
  int16_t (*bChangesLost)(SBF *sbf);  // may be null
  int16_t (*sCommit)(SBF *sbf);
  int16_t (*sPack)(SBF *sbf);
  int16_t (*sDiscard)(SBF *sbf);
  int16_t (*sExistObj)(SBF *sbf, const char *name);
  int16_t (*sDeleteObj)(SBF *sbf, const char *name);
  int16_t (*sRenameObj)(SBF *sbf, const char *oldName, const char *newName);
  int16_t (*sGetObjInfo)(SBF *sbf, const char *name, OBJINFO_SBF *info);
  int16_t (*sListObj)(SBF *sbf, VV *vv);
  SBF *(*hOpenStorage)(SBF *sbf, const char *name, int16_t mode);
  IBF *(*hCreatStrm)(SBF *sbf, const char *name, int16_t mode);
  const char *(*pcCoreName)(SBF *sbf);
  uint32_t tag;
  AP *ap;
};

// ---------------------------------------------------------------- the API
// Modes: 0 read an existing file, 1 create (replacing a file), 2 read and
// write, 3 change the storage while the file stays read-only (the changes
// are lost).  Mode 1 uses the format the "DRAVIK.SBFFORMAT" setting names.
SBF *hCreat_SBF(AP *ap, const char *name, int16_t mode, int16_t transacted);
void Destr_SBF(SBF *sbf);
const char *szName_SBF(SBF *sbf);
const char *pcCoreName_SBF(SBF *sbf);
void SetInternalName_SBF(SBF *sbf, const char *name);
int16_t bChangesLost_SBF(SBF *sbf);
int16_t sExistObj_SBF(SBF *sbf, const char *name);
int16_t sDeleteObj_SBF(SBF *sbf, const char *name);
int16_t sGetObjInfo_SBF(SBF *sbf, const char *name, OBJINFO_SBF *info);
int16_t sListObj_SBF(SBF *sbf, VV *vv);
// Sub-storage modes: 0 read, 1 create (replacing), 2 read and write.
SBF *hOpenStorage_SBF(SBF *sbf, const char *name, int16_t mode);
// Stream modes: the byte-file modes 0 to 4.
IBF *hCreatStrm_SBF(SBF *sbf, const char *name, int16_t mode);

// Overrides the "DRAVIK.SBFFORMAT" setting of the parameter store for new
// files ("" selects the first format); null returns to the store.
void SetFormatSetting_SBF(const char *value);

// ---------------------------------------------------------------- compound files
// Name of the stream in every storage that holds its long-name table.
constexpr const char *kNameTable_OLESBF = "___~___";

SBF *hCreat_OLESBF(AP *ap, const char *name, int16_t mode, int16_t transacted);
int16_t sIsA_OLESBF(AP *ap, const char *name);
// 1 when the name is a long or internal name of the table; output receives
// the internal name, else the name itself.
int16_t bTranslateNameOLESBF(SBF *sbf, const char *name, char *output, int32_t size);
// Adds a long name with a new internal name, which output receives.
int16_t sAddNameOLESBF(SBF *sbf, const char *longName, char *output, int32_t size);
// Registers the error of an engine status (24803 to 24811, else 24817).
void RegisthResultOLESBF(AP *ap, const char *function, const char *name, int32_t result);
// The storage-mode flags the compound storage was opened with.
uint32_t ulAccessFlags_OLESBF(SBF *sbf);
IBF *hCreatStrm_OLESBF(SBF *sbf, const char *name, int16_t mode);

// ---------------------------------------------------------------- lock bytes
// The engine's array of bytes on the top layer of a byte file.
struct LOCKBYTES_SBF;

class SBFILockBytes : public port::cfb::LockBytes {
public:
  explicit SBFILockBytes(LOCKBYTES_SBF *record) : record_(record) {}
  // IID of the unknown and of the lock-bytes interface answer the adapter;
  // anything else E_NOINTERFACE with *out null.  No reference is added.
  port::cfb::HRESULT QueryInterface(const port::cfb::Guid &iid, void **out);
  uint32_t AddRef() { return 0; }
  uint32_t Release() { return 0; }
  port::cfb::HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) override;
  port::cfb::HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override;
  // The top layer may keep the block instead of a copy until the byte file
  // commits (a transaction layer does).
  port::cfb::HRESULT WriteKeptAt(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer,
                                 uint32_t count, uint32_t *written) override;
  // True when the top layer is a transaction layer, which keeps every
  // write in its pages until the byte file commits.
  bool HoldsWrites() override;
  // The bytes reach the file when the byte file commits.
  port::cfb::HRESULT Flush() override { return port::cfb::S_OK; }
  port::cfb::HRESULT SetSize(uint64_t size) override;
  port::cfb::HRESULT LockRegion(uint64_t offset, uint64_t length, uint32_t type);
  port::cfb::HRESULT UnlockRegion(uint64_t offset, uint64_t length, uint32_t type);
  port::cfb::HRESULT Stat(port::cfb::StatStg *out, uint32_t flag) override;

private:
  port::cfb::HRESULT Write(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer,
                           uint32_t count, uint32_t *written);
  LOCKBYTES_SBF *record_;
};

struct LOCKBYTES_SBF {
  std::shared_ptr<SBFILockBytes> adapter;
  IBF *file;   // not owned
  SBF *owner;  // not owned; may be null
  uint32_t tag;
};
constexpr uint32_t kTag_LOCKBYTES_SBF = MakeTag_SYS("lsbf");
constexpr port::cfb::HRESULT kE_FAIL_SBF = static_cast<port::cfb::HRESULT>(0x80004005u);
constexpr port::cfb::HRESULT kE_NOINTERFACE_SBF = static_cast<port::cfb::HRESULT>(0x80004002u);

// A new record on the byte file, or null.
LOCKBYTES_SBF *GetILockBytes(AP *ap, IBF *file, SBF *owner);
void FreeILockBytes(LOCKBYTES_SBF *record);
