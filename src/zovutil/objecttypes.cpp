// The object-type function table of the GUI helper library.  Each object
// type contributes the records of the functions it has, under their
// decorated names, in a fixed order of functions; the types join the list
// below as their modules are built.
#include <cstring>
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

// The object types in table order.  A type joins the table when its module
// is part of the program: the four below always are, with the functions
// their own modules have; libraries above this one add their image and
// activation functions, or whole types, through SetObjectTypeFunctions_GUI.
constexpr const char *kTypeOrder[] = {"IPJ", "ITR", "DSEL", "DOCU", "ID", "META", "PPLY", "PIC", "PRINTER"};
constexpr int32_t kTypeCount = static_cast<int32_t>(sizeof kTypeOrder / sizeof kTypeOrder[0]);
constexpr int32_t kMaxRecords = kTypeCount * kSlotCount + 1;

template <typename Source>
ObjectTypeFunctions_GUI Row(const char *type, Source source) {
  return {type,          source(kObjCreateS), source(kObjSerial), source(kObjDestroy),
          source(kObjCopy), source(kObjCreate), source(kObjTest), source(kObjText),
          source(kObjImage), source(kObjActivate)};
}

int32_t TypeIndex(const char *type) {
  for (int32_t i = 0; i < kTypeCount; ++i)
    if (type && std::strcmp(type, kTypeOrder[i]) == 0) return i;
  return -1;
}

struct TypeTable {
  std::mutex lock;
  ObjectTypeFunctions_GUI types[kTypeCount] = {};  // type null: not in the program
  std::string names[kMaxRecords];
  StaticLinkEntry table[kMaxRecords] = {};
  bool built = false;

  void Seed() {
    types[TypeIndex("DSEL")] = Row("DSEL", pObjectFunction_DSEL);
    types[TypeIndex("DOCU")] = Row("DOCU", pObjectFunction_DOCU);
    types[TypeIndex("ID")] = Row("ID", pObjectFunction_ID);
    types[TypeIndex("META")] = Row("META", pObjectFunction_META);
  }
  void Build() {
    ObjectTypeFunctions_GUI present[kTypeCount];
    int32_t count = 0;
    for (const auto &type : types)
      if (type.type) present[count++] = type;
    BuildObjectTypeTable_GUI(present, count, names, table, kMaxRecords);
  }
  void EnsureBuilt() {
    if (built) return;
    Seed();
    Build();
    built = true;
  }
};

TypeTable &Types() {
  static TypeTable table;
  return table;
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
  TypeTable &types = Types();
  std::lock_guard<std::mutex> hold(types.lock);
  types.EnsureBuilt();
  return types.table;
}

void SetObjectTypeFunctions_GUI(const ObjectTypeFunctions_GUI &functions) {
  int32_t index = TypeIndex(functions.type);
  Assert_SYS(index >= 0);
  TypeTable &types = Types();
  std::lock_guard<std::mutex> hold(types.lock);
  types.EnsureBuilt();
  ObjectTypeFunctions_GUI &row = types.types[index];
  row.type = kTypeOrder[index];
  for (const FunctionSlot &slot : kSlots)
    if (functions.*slot.member) row.*slot.member = functions.*slot.member;
  types.Build();
}
