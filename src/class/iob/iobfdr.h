// Records moved field by field through a stream-buffer object, following a
// descriptor table (fdr/fdr.h).  Each function returns the bytes moved; a
// result below the table's full size means a field could not be moved
// completely and the fields after it were not touched.  The option word is
// carried for the callers and has no effect.
#pragma once
#include <cstdint>

#include "fdr/fdr.h"

struct IOB;

int32_t lReadFieldsIOB(IOB *iob, void *record, const FDR *table, int16_t option);
int32_t lReadFieldsRevIOB(IOB *iob, void *record, const FDR *table, int16_t option);
int32_t lWriteFieldsIOB(IOB *iob, const void *record, const FDR *table, int16_t option);
int32_t lWriteFieldsRevIOB(IOB *iob, const void *record, const FDR *table, int16_t option);

// The same coding into a memory block of room bytes, for a caller that
// joins several records into one transfer: the block gets the bytes the
// stream would (filler bytes as zeros), in native order, or reversed when
// reversed is not 0.  Returns the bytes coded, stopping before the first
// field that the block's rest cannot hold.
int32_t lPackFieldsIOB(void *block, int32_t room, const void *record, const FDR *table, int16_t reversed);
