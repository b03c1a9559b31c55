// The identity as an object kept in metadata values (class "ID"): its
// functions behind the signatures the binder calls object functions by.
// The image function comes from the GUI helpers; there is no activate
// function.
#include "bf/bf.h"
#include "id/id.h"
#include "meta/meta.h"

namespace {

void *CreateFromStream(IBF *file) { return hCreatS_ID(file); }
int16_t Write(void *id, IBF *file) { return sSerial_ID(static_cast<ID *>(id), file); }
void Destroy(void *id) { Destr_ID(static_cast<ID *>(id)); }
int16_t Copy(void *destination, void *source) { return sCopy_ID(static_cast<ID *>(destination), static_cast<ID *>(source)); }
void *Create(AP *ap) { return hCreat_ID(ap); }
int16_t Test(const void *handle) { return fTestHandle_ID(handle); }
int16_t Text(void *id, char *buffer, int32_t size) { return sGenDisplayText_ID(static_cast<ID *>(id), buffer, size); }

}  // namespace

void (*pObjectFunction_ID(int32_t slot))() {
  switch (slot) {
    case kObjCreateS: return SlotEntry_META<kObjCreateS>(&CreateFromStream);
    case kObjSerial: return SlotEntry_META<kObjSerial>(&Write);
    case kObjDestroy: return SlotEntry_META<kObjDestroy>(&Destroy);
    case kObjCopy: return SlotEntry_META<kObjCopy>(&Copy);
    case kObjCreate: return SlotEntry_META<kObjCreate>(&Create);
    case kObjTest: return SlotEntry_META<kObjTest>(&Test);
    case kObjText: return SlotEntry_META<kObjText>(&Text);
    default: return nullptr;
  }
}
