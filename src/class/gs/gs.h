// gs: general services on texts, numbers and bytes.
//
// The module's public header: other modules include this one only.  Each
// group of services declares itself in its own gs_*.h part.
#pragma once

#include "gs/gs_encode.h"
#include "gs/gs_format.h"
#include "gs/gs_filename.h"
