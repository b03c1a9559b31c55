// Checks of the record descriptor table (mobj_desc.h).
#include <algorithm>
#include <iterator>

#include "mobj/mobj.h"

namespace mobj_detail {

// Sorted by type, for the index.
static_assert(std::is_sorted(std::begin(kDescs), std::end(kDescs),
                             [](const MOBJ_DESC &a, const MOBJ_DESC &b) { return a.type < b.type; }));
static_assert(std::size(kDescs) <= 127);

}  // namespace mobj_detail
