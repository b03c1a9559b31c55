// What the colour transform's sources share: the handle checks.
#pragma once
#include "itr/itr.h"
#include "sys/sys.h"

namespace itr_detail {

// The handle and its tag.
inline void Check(const ITR *itr) { AssertTag_SYS(itr, kTag_ITR); }

// The handle, its tag and the five guard words around its arrays.
inline void Verify(const ITR *itr) {
  Check(itr);
  Assert_SYS(itr->guard1 == kGuard_ITR && itr->guard2 == kGuard_ITR && itr->guard3 == kGuard_ITR &&
             itr->guard4 == kGuard_ITR && itr->guard5 == kGuard_ITR);
}

}  // namespace itr_detail
