// The parameter-block face's serial form: the registry's own stream.
#include "reg/reg.h"

#include "trace.h"
#include "xreg/xreg.h"

REG *hCreatS_REG(IBF *bf) {
  TRACE_FRAME();
  return reinterpret_cast<REG *>(hCreatS_XREG(bf));
}

int16_t sSerial_REG(REG *reg, IBF *bf) { return sSerial_XREG(reinterpret_cast<XREG *>(reg), bf); }
