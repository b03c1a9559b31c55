// The coordinate system as an object type: its functions by slot of the
// object-type table, and its rows under their decorated names.  The image
// and activation functions belong to the metadata browser, which adds them
// to the row.
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

}  // namespace

void (*pObjectFunction_IPJ(int32_t slot))() {
  switch (slot) {
    case kObjCreateS: return Entry(&hCreatS_IPJ);
    case kObjSerial: return Entry(&sSerial_IPJ);
    case kObjDestroy: return Entry(&Destr_IPJ);
    case kObjCopy: return Entry(&sCopy_IPJ);
    case kObjCreate: return Entry(&hCreat_IPJ);
    case kObjTest: return Entry(&fTestHandle_IPJ);
    case kObjText: return Entry(&sGenDisplayText_IPJ);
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
