// Portability layer: status values, mode flags and element records of the
// compound-file engine, with the numeric values callers and stored records
// rely on.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace port::cfb {

using HRESULT = int32_t;

// Reinterprets an unsigned code as the signed HRESULT, so every code with the top bit set becomes
// negative and counts as a failure.
constexpr HRESULT H(uint32_t v) { return static_cast<HRESULT>(v); }

constexpr HRESULT S_OK = 0;
// S_FALSE is positive, so Failed treats it as success. StgIsStorageILockBytes uses it to mean the
// bytes lack the signature.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT STG_E_INVALIDFUNCTION = H(0x80030001u);
constexpr HRESULT STG_E_FILENOTFOUND = H(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = H(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = H(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = H(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = H(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = H(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = H(0x80030009u);
constexpr HRESULT STG_E_NOMOREFILES = H(0x80030012u);
constexpr HRESULT STG_E_SEEKERROR = H(0x80030019u);
constexpr HRESULT STG_E_WRITEFAULT = H(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = H(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = H(0x80030020u);
constexpr HRESULT STG_E_LOCKVIOLATION = H(0x80030021u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = H(0x80030050u);
constexpr HRESULT STG_E_INVALIDPARAMETER = H(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = H(0x80030070u);
constexpr HRESULT STG_E_INVALIDHEADER = H(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = H(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = H(0x800300FDu);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = H(0x800300FEu);
constexpr HRESULT STG_E_INVALIDFLAG = H(0x800300FFu);
constexpr HRESULT STG_E_INUSE = H(0x80030100u);
constexpr HRESULT STG_E_NOTCURRENT = H(0x80030101u);
constexpr HRESULT STG_E_REVERTED = H(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = H(0x80030103u);
constexpr HRESULT STG_E_OLDFORMAT = H(0x80030104u);
constexpr HRESULT STG_E_DOCFILECORRUPT = H(0x80030109u);
constexpr HRESULT STG_E_DOCFILETOOLARGE = H(0x80030111u);

// Only negative values fail. S_OK, S_FALSE and any other non-negative value count as success.
inline bool Failed(HRESULT hr) { return hr < 0; }

// Storage-mode flags.
constexpr uint32_t kStgmRead = 0x0;
// The low two bits choose the access: 0 is read, 1 is write and 2 is read-write. The storage code
// rejects the value 3 for roots.
constexpr uint32_t kStgmWrite = 0x1;
constexpr uint32_t kStgmReadWrite = 0x2;
// The sharing values all fall within 0x70, the mask the storage code accepts beside the access
// bits, create and transacted.
constexpr uint32_t kStgmShareDenyNone = 0x40;
constexpr uint32_t kStgmShareDenyRead = 0x30;
constexpr uint32_t kStgmShareDenyWrite = 0x20;
constexpr uint32_t kStgmShareExclusive = 0x10;
constexpr uint32_t kStgmCreate = 0x1000;
constexpr uint32_t kStgmTransacted = 0x10000;

// Commit flags.
constexpr uint32_t kStgcDefault = 0;
// Storage::Commit passes on only whether this bit is set.
constexpr uint32_t kStgcConsolidate = 8;

// Seek origins.
constexpr uint32_t kSeekSet = 0;
constexpr uint32_t kSeekCur = 1;
constexpr uint32_t kSeekEnd = 2;

// Element types.
constexpr uint32_t kStgTyStorage = 1;
constexpr uint32_t kStgTyStream = 2;
// The type every LockBytes::Stat in the engine reports.
constexpr uint32_t kStgTyLockBytes = 3;

// Stat flags: with kStatFlagNoName the name is left empty.
constexpr uint32_t kStatFlagDefault = 0;
// Describe tests this bit to leave the name out.
constexpr uint32_t kStatFlagNoName = 1;

using Guid = std::array<uint8_t, 16>;

// The description of an element, or of a lock-bytes object.
struct StatStg {
  std::u16string name;
  uint32_t type = 0;
  uint64_t size = 0;
  uint64_t mtime = 0;  // FILETIME values as stored
  uint64_t ctime = 0;
  uint64_t atime = 0;
  // Filled by Storage::Stat and Stream::Stat from the mode the element was opened with, not from
  // anything stored.
  uint32_t mode = 0;
  uint32_t locksSupported = 0;
  Guid clsid{};
  // Changed only in the bits selected by the mask given to Storage::SetStateBits.
  uint32_t stateBits = 0;
};

}  // namespace port::cfb
