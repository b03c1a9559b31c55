// The XML binding run time: value types, the node wrapper that generated
// binding classes derive from, and the document level.  The module's public
// header.
#pragma once
#include "schemas/xbind_doc.h"
#include "schemas/xbind_error.h"
#include "schemas/xbind_node.h"
#include "schemas/xbind_values.h"
