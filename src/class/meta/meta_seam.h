// meta: the seam tests use to choose how a copy across makes its items.
// Nothing in the product calls it.
#pragma once

// Whether a copy across makes items and their plain values in one pass
// (the default) or each through the general calls; for tests that compare
// the two.
void SetBulkItemCopyMETA(bool on);
