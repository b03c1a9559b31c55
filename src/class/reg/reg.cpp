// The parameter-block face over the key/value registry.
#include "reg/reg.h"

#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "xreg/xreg.h"

// Keeps the pool it came from, so Destr_SREG can free it without going through the registry again.
struct SREG {
  REG *reg;
  MP *mp;
  HASHITER *iterator;
};

namespace {

// A REG is the registry itself under its parameter-block name.
inline XREG *X(REG *reg) { return reinterpret_cast<XREG *>(reg); }

}  // namespace

REG *hCreat_REG(AP *ap) {
  TRACE_FRAME();
  // Options 0 give the registry whose keys compare without regard to case.
  return reinterpret_cast<REG *>(hCreat_XREG(ap, 0));
}
void Destr_REG(REG *reg) { Destr_XREG(X(reg)); }
int16_t sCopy_REG(REG *destination, REG *source) { return sCopy_XREG(X(destination), X(source)); }
int16_t sClear_REG(REG *reg) { return sClear_XREG(X(reg)); }
int16_t sSet_REG(REG *reg, const char *key, const char *text) { return sSet_XREG(X(reg), key, text); }
int16_t sSetlong_REG(REG *reg, const char *key, int32_t value) { return sSetlong_XREG(X(reg), key, value); }
int16_t sSetdouble_REG(REG *reg, const char *key, double value) { return sSetdouble_XREG(X(reg), key, value); }
// The 16-bit size is widened for the registry, and the trailing 0 asks for the unquoted text.
int16_t sGet_REG(REG *reg, const char *key, char *buffer, int16_t size) {
  return sGetEx_XREG(X(reg), key, buffer, static_cast<int32_t>(size), 0);
}
int16_t sGetlong_REG(REG *reg, const char *key, int32_t *value) { return sGetlong_XREG(X(reg), key, value); }
int16_t sGetdouble_REG(REG *reg, const char *key, double *value) { return sGetdouble_XREG(X(reg), key, value); }
HASHENTRY *hFind_REG(REG *reg, const char *key) { return hFind_XREG(X(reg), key); }
const char *szGetKey_REG(HASHENTRY *entry) { return szGetKey_XREG(entry); }
const char *szGetValue_REG(HASHENTRY *entry) { return szGetValueEx_XREG(entry, 0); }

SREG *hCreat_SREG(REG *reg) {
  TRACE_FRAME();
  Assert_SYS(reg != nullptr);
  // The iterator comes from the pool of the registry's own application object.
  MP *mp = hGethMP_AP(hGethAP_XREG(X(reg)));
  auto *sreg = static_cast<SREG *>(IAlloc_MP(mp, sizeof(SREG), "hCreat_SREG", __FILE__, __LINE__, 0));
  if (!sreg) return nullptr;
  sreg->reg = reg;
  sreg->mp = mp;
  sreg->iterator = hCreatIterator_XREG(X(reg));
  // When no iterator can be made, the block is returned to the pool and null is returned.
  if (!sreg->iterator) {
    Free_MP(mp, sreg);
    return nullptr;
  }
  return sreg;
}

HASHENTRY *hNext_SREG(SREG *iterator) {
  TRACE_FRAME();
  Assert_SYS(iterator != nullptr);
  return hIteratorNext_XREG(iterator->iterator);
}

void Destr_SREG(SREG *iterator) {
  TRACE_FRAME();
  Assert_SYS(iterator != nullptr);
  DestrIterator_XREG(iterator->iterator);
  Free_MP(iterator->mp, iterator);
}
