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
  return SlotOf_META({&CreateFromStream, &Write, &Destroy, &Copy, &Create, &Test, nullptr, &Text}, slot);
}
