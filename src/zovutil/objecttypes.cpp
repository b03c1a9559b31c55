// The object-type function table of the GUI helper library.  Each object
// type contributes the records of the functions it has, under their
// decorated names, in a fixed order of functions; the types join the list
// below as their modules are built.
#include <mutex>

#include "docu/docu.h"
#include "dsel/dsel.h"
#include "id/id.h"
#include "meta/meta.h"
#include "zovutil.h"

namespace {

// The functions in table order, with the bytes of their arguments.
struct FunctionSlot {
  const char *prefix;
  int32_t argumentBytes;
  void (*ObjectTypeFunctions_GUI::*member)();
};
constexpr FunctionSlot kSlots[] = {
    {"hCreatS_", 4, &ObjectTypeFunctions_GUI::hCreatS},
    {"sSerial_", 8, &ObjectTypeFunctions_GUI::sSerial},
    {"Destr_", 4, &ObjectTypeFunctions_GUI::Destr},
    {"sCopy_", 8, &ObjectTypeFunctions_GUI::sCopy},
    {"hCreat_", 4, &ObjectTypeFunctions_GUI::hCreat},
    {"fTestHandle_", 4, &ObjectTypeFunctions_GUI::fTestHandle},
    {"sGenDisplayText_", 12, &ObjectTypeFunctions_GUI::sGenDisplayText},
    {"sGenImage_", 8, &ObjectTypeFunctions_GUI::sGenImage},
    {"sActivate_", 8, &ObjectTypeFunctions_GUI::sActivate},
};
constexpr int32_t kSlotCount = static_cast<int32_t>(sizeof kSlots / sizeof kSlots[0]);

// The object types served by this library, in table order: those whose
// modules are part of the program.  A store's image and activate functions
// come with the metadata browser; it has no display text function.  An
// identity has no activate function.  A document's image and activate
// functions come with the metadata browser; a data selection has only its
// six required functions.
constexpr int32_t kTypeCount = 4;
constexpr int32_t kMaxRecords = kTypeCount * kSlotCount + 1;

void Types(ObjectTypeFunctions_GUI (&types)[kTypeCount]) {
  types[0] = {"META",
              pObjectFunction_META(kObjCreateS),
              pObjectFunction_META(kObjSerial),
              pObjectFunction_META(kObjDestroy),
              pObjectFunction_META(kObjCopy),
              pObjectFunction_META(kObjCreate),
              pObjectFunction_META(kObjTest),
              pObjectFunction_META(kObjText),
              pObjectFunction_META(kObjImage),
              pObjectFunction_META(kObjActivate)};
  types[1] = {"ID",
              pObjectFunction_ID(kObjCreateS),
              pObjectFunction_ID(kObjSerial),
              pObjectFunction_ID(kObjDestroy),
              pObjectFunction_ID(kObjCopy),
              pObjectFunction_ID(kObjCreate),
              pObjectFunction_ID(kObjTest),
              pObjectFunction_ID(kObjText),
              pObjectFunction_ID(kObjImage),
              pObjectFunction_ID(kObjActivate)};
  types[2] = {"DSEL",
              pObjectFunction_DSEL(kObjCreateS),
              pObjectFunction_DSEL(kObjSerial),
              pObjectFunction_DSEL(kObjDestroy),
              pObjectFunction_DSEL(kObjCopy),
              pObjectFunction_DSEL(kObjCreate),
              pObjectFunction_DSEL(kObjTest),
              pObjectFunction_DSEL(kObjText),
              pObjectFunction_DSEL(kObjImage),
              pObjectFunction_DSEL(kObjActivate)};
  types[3] = {"DOCU",
              pObjectFunction_DOCU(kObjCreateS),
              pObjectFunction_DOCU(kObjSerial),
              pObjectFunction_DOCU(kObjDestroy),
              pObjectFunction_DOCU(kObjCopy),
              pObjectFunction_DOCU(kObjCreate),
              pObjectFunction_DOCU(kObjTest),
              pObjectFunction_DOCU(kObjText),
              pObjectFunction_DOCU(kObjImage),
              pObjectFunction_DOCU(kObjActivate)};
}

}  // namespace

void BuildObjectTypeTable_GUI(const ObjectTypeFunctions_GUI *types, int32_t count, std::string *names,
                              StaticLinkEntry *table, int32_t tableSize) {
  Assert_SYS(count >= 0 && (types != nullptr || count == 0) && names != nullptr && table != nullptr);
  int32_t row = 0;
  for (int32_t t = 0; t < count; ++t) {
    for (const FunctionSlot &slot : kSlots) {
      void (*function)() = types[t].*slot.member;
      if (!function) continue;
      Assert_SYS(row < tableSize - 1);
      names[row] = std::string("@") + slot.prefix + types[t].type + "@" + std::to_string(slot.argumentBytes);
      table[row] = StaticLinkEntry{names[row].c_str(), function};
      ++row;
    }
  }
  Assert_SYS(row < tableSize);
  table[row] = StaticLinkEntry{nullptr, nullptr};
}

const StaticLinkEntry *pObjectTypeTable_GUI() {
  // Built once; the names live as long as the table.
  static std::string names[kMaxRecords];
  static StaticLinkEntry table[kMaxRecords];
  static std::once_flag built;
  std::call_once(built, [] {
    ObjectTypeFunctions_GUI types[kTypeCount];
    Types(types);
    BuildObjectTypeTable_GUI(types, kTypeCount, names, table, kMaxRecords);
  });
  return table;
}
