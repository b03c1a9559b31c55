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

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

}  // namespace

void (*pObjectFunction_ID(int32_t slot))() {
  switch (slot) {
    case kObjCreateS: return Entry(&CreateFromStream);
    case kObjSerial: return Entry(&Write);
    case kObjDestroy: return Entry(&Destroy);
    case kObjCopy: return Entry(&Copy);
    case kObjCreate: return Entry(&Create);
    case kObjTest: return Entry(&Test);
    case kObjText: return Entry(&Text);
    default: return nullptr;
  }
}
