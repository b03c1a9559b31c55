// The object-type function table of the GUI helper library.  The object
// types' functions join it as their modules are built; until then it holds
// only its end row.
#include "zovutil.h"

namespace {

const StaticLinkEntry kObjectTypes[] = {
    {nullptr, nullptr},
};

}  // namespace

const StaticLinkEntry *pObjectTypeTable_GUI() { return kObjectTypes; }
