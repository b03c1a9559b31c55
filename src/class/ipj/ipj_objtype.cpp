// The coordinate system as an object type: its functions by slot of the
// object-type table, and its rows under their decorated names.  The image
// and activation functions belong to the metadata browser, which adds them
// to the row.
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "sys/sys.h"

void (*pObjectFunction_IPJ(int32_t slot))() {
  switch (slot) {
    case kObjCreateS: return SlotAdapter_META<kObjCreateS, &hCreatS_IPJ>();
    case kObjSerial: return SlotAdapter_META<kObjSerial, &sSerial_IPJ>();
    case kObjDestroy: return SlotAdapter_META<kObjDestroy, &Destr_IPJ>();
    case kObjCopy: return SlotAdapter_META<kObjCopy, &sCopy_IPJ>();
    case kObjCreate: return SlotAdapter_META<kObjCreate, &hCreat_IPJ>();
    case kObjTest: return SlotEntry_META<kObjTest>(&fTestHandle_IPJ);
    case kObjText: return SlotAdapter_META<kObjText, &sGenDisplayText_IPJ>();
    default: return nullptr;
  }
}

const StaticLinkEntry *pLinkTable_IPJ() {
  static const StaticLinkEntry table[] = {
      {"@hCreatS_IPJ@4", pObjectFunction_IPJ(kObjCreateS)},
      {"@sSerial_IPJ@8", pObjectFunction_IPJ(kObjSerial)},
      {"@Destr_IPJ@4", pObjectFunction_IPJ(kObjDestroy)},
      {"@sCopy_IPJ@8", pObjectFunction_IPJ(kObjCopy)},
      {"@hCreat_IPJ@4", pObjectFunction_IPJ(kObjCreate)},
      {"@fTestHandle_IPJ@4", pObjectFunction_IPJ(kObjTest)},
      {"@sGenDisplayText_IPJ@12", pObjectFunction_IPJ(kObjText)},
      {nullptr, nullptr},
  };
  return table;
}
