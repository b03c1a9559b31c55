// Resource protocols of the application object.  Names are handled in
// 1040-byte work texts: at most 1039 bytes of a name take part.
#include "ap/approtocol.h"

#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kWorkBytes = 1040;

// One registered protocol: a name of at most 63 letters and three callbacks, any of which may be
// null, which makes the matching request give 0 or 1.
struct PROTOCOL_AP {
  char name[64];
  DirectOpenFn_AP directOpen;
  RequestFn_AP request;
  ResolveNameFn_AP resolveName;
};

// Destroy function handed to sAddHandle_AP together with the table.
void FreeTable(void *table) { std::free(table); }

// Null until the first sAddProtocol_AP call creates the table.
PROTOCOL_AP *Table(AP *ap) { return static_cast<PROTOCOL_AP *>(ap->protocolTable); }

// The position of the first ":" when it is followed by "//", else -1.
int32_t ProtocolEnd(const char *work) {
  const char *colon = std::strchr(work, ':');
  if (!colon || colon[1] != '/' || colon[2] != '/') return -1;
  return static_cast<int32_t>(colon - work);
}

}  // namespace

int16_t sAddProtocol_AP(AP *ap, const char *name, DirectOpenFn_AP directOpen, RequestFn_AP request,
                        ResolveNameFn_AP resolveName) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && std::strlen(name) < sizeof(PROTOCOL_AP::name));
  for (const char *c = name; *c; ++c)
    Assert_SYS((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'));
  Lock_SYNC(ap->parameterLock);
  int16_t status = 0;
  // The table of kMaxProtocols_AP zeroed entries is made on first use and then read back through
  // its handle.
  if (!ap->protocolTable) {
    // The table lives as one of the application object's named handles,
    // which the teardown destroys.
    void *table = std::calloc(kMaxProtocols_AP, sizeof(PROTOCOL_AP));
    if (!table || sAddHandle_AP(ap, "Resource Protocols", "PROTOCOL_AP", table, FreeTable) != 0) {
      std::free(table);  // a refused handle is not kept
      Unlock_SYNC(ap->parameterLock);
      return 1;
    }
    ap->protocolTable = hFindHandle_AP(ap, "Resource Protocols", "PROTOCOL_AP");
    ap->protocolCount = 0;
  }
  PROTOCOL_AP *entries = Table(ap);
  int32_t at = -1;
  // Names compare without case, so registering "WEB" after "web" replaces that entry's callbacks;
  // a new name fails with error 20030 once the table is full.
  for (int32_t i = 0; i < ap->protocolCount; ++i)
    if (stricmp_SYS(entries[i].name, name) == 0) at = i;
  if (at == -1 && ap->protocolCount >= kMaxProtocols_AP) {
    RegistErr_AP(ap, 20030, "sAddProtocol_AP");
    SetParmS_AP(ap, "%1", name);
    SetParmL_AP(ap, "%2", kMaxProtocols_AP);
    status = 1;
  } else {
    if (at == -1) at = ap->protocolCount++;
    strcpy_GS(entries[at].name, name, sizeof entries[at].name);
    entries[at].directOpen = directOpen;
    entries[at].request = request;
    entries[at].resolveName = resolveName;
  }
  Unlock_SYNC(ap->parameterLock);
  return status;
}

int16_t sResolveProtocolAP(AP *ap, const char *name, int32_t *index, char *resource, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && index != nullptr && resource != nullptr && size > 0);
  char work[kWorkBytes];
  strcpy_GS(work, name, sizeof work);
  const int32_t end = ProtocolEnd(work);
  if (end < 0) {
    RegistErr_AP(ap, 20031, "sResolveProtocolAP");
    SetParmS_AP(ap, "%1", name);
    return 1;
  }
  // Cuts the work text at the colon so it holds only the protocol name.
  work[end] = 0;
  *index = -1;
  const PROTOCOL_AP *entries = Table(ap);
  // With no table yet nothing matches and error 20032 is registered.
  for (int32_t i = 0; entries && i < ap->protocolCount && *index == -1; ++i)
    if (stricmp_SYS(entries[i].name, work) == 0) *index = i;
  if (*index == -1) {
    RegistErr_AP(ap, 20032, "sResolveProtocolAP");
    SetParmS_AP(ap, "%1", work);
    SetParmS_AP(ap, "%2", name);
    return 1;
  }
  strcpy_GS(resource, work + end + 3, size);
  return 0;
}

int16_t bIsResource_AP(AP *ap, const char *name) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr);
  char work[kWorkBytes];
  strcpy_GS(work, name, sizeof work);
  const int32_t end = ProtocolEnd(work);
  if (end < 0) return 0;
  for (int32_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(work[i]);
    // Only ASCII bytes are checked, bytes from 128 up pass, and an empty protocol name as in
    // "://x" gives 1; whether the protocol is registered is not checked here.
    if (c < 128 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
  }
  return 1;
}

int16_t bIsDirectOpenResource_AP(AP *ap, const char *name) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr);
  char resource[kWorkBytes];
  int32_t index = -1;
  // An unknown protocol registers error 20032 through sResolveProtocolAP and gives 0; a null
  // directOpen also gives 0.
  if (!bIsResource_AP(ap, name) || sResolveProtocolAP(ap, name, &index, resource, sizeof resource) != 0) return 0;
  const PROTOCOL_AP &entry = Table(ap)[index];
  return entry.directOpen ? entry.directOpen(ap, resource) : 0;
}

int16_t sRequestResourceBF_AP(AP *ap, const char *name, IBF *file) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && file != nullptr);
  char resource[kWorkBytes];
  int32_t index = -1;
  if (sResolveProtocolAP(ap, name, &index, resource, sizeof resource) != 0) return 1;
  const PROTOCOL_AP &entry = Table(ap)[index];
  // A missing request callback gives 1 with no error registered.
  return entry.request && entry.request(ap, resource, file) == 0 ? 0 : 1;
}

int16_t sResolveResourceName_AP(AP *ap, const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  char resource[kWorkBytes];
  int32_t index = -1;
  if (sResolveProtocolAP(ap, name, &index, resource, sizeof resource) != 0) return 1;
  const PROTOCOL_AP &entry = Table(ap)[index];
  return entry.resolveName && entry.resolveName(ap, resource, output, size) == 0 ? 0 : 1;
}
