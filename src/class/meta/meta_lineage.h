// The XML metadata move of a processing-lineage record's current output,
// defined with the store's XML forms.
#pragma once
#include <cstdint>
#include <vector>

#include "lineage.h"

// The work of StackLineage::bMigrateXML on a lineage record's output state
// and output list: copies the ".xml" file beside the first output over
// target when the state is 1, that output is of the kind (kind 4: its
// name's qualifiers cut off first), the file exists and its name differs
// from target without regard to case.  The copy's result; false when
// nothing was copied.
bool bMigrateXMLMETA(int32_t state, const std::vector<StackLineage::Output> &outputs, const char *target,
                     int32_t kind);
