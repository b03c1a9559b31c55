// The parameter-block face's serial form: the registry's own stream.
#include "reg/reg.h"

#include "ap/ap.h"
#include "bf/bf.h"
#include "sys/sys.h"
#include "trace.h"
#include "xreg/xreg.h"

REG *hCreatS_REG(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  const int64_t start = bf->xTell();
  const int16_t before = sNumErrors_AP(ap);
  XREG *reg = hCreatS_XREG(bf);
  // The registry's reader refuses a stream cut short (in its header, its
  // entries or its maker flag) without a record of its own; the caller
  // learns here that the stream is damaged and where it began.
  if (!reg && sNumErrors_AP(ap) == before) {
    RegistErr_AP(ap, 28400, "hCreatS_REG");
    SetParmS_AP(ap, "%1", bf->pcName());
    SetParmX_AP(ap, "%2", start);
    SetParmS_AP(ap, "%3", "REG");
  }
  return reinterpret_cast<REG *>(reg);
}

int16_t sSerial_REG(REG *reg, IBF *bf) { return sSerial_XREG(reinterpret_cast<XREG *>(reg), bf); }
