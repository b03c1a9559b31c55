// meta: the seams tests use to choose how a copy across makes its items
// and when a child list gets an index of names.
// Nothing in the product calls it.
#pragma once
#include <cstdint>

// Whether a copy across makes items and their plain values in one pass
// (the default) or each through the general calls; for tests that compare
// the two.
void SetBulkItemCopyMETA(bool on);

// How many nodes a look-up by name walks in one child list before the list
// gets an index of names (16 by default; 0 indexes every list looked in);
// for tests that check the index against a plain walk.
void SetNameIndexFromMETA(int32_t steps);
