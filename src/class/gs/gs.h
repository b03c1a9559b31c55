// gs: general services on texts, numbers and bytes.
//
// The module's public header: other modules include this one only.  Each
// group of services declares itself in its own gs_*.h part.
#pragma once

#include "gs/gs_encode.h"
#include "gs/gs_format.h"
#include "gs/gs_types.h"
#include "gs/gs_number.h"
#include "gs/gs_convert.h"
#include "gs/gs_buffer.h"
#include "gs/gs_string.h"
#include "gs/gs_compare.h"
#include "gs/gs_trim.h"
#include "gs/gs_sort.h"
#include "gs/gs_filename.h"
#include "gs/gs_nice.h"
#include "gs/gs_date.h"
#include "gs/gs_format_value.h"
#include "gs/gs_token.h"
#include "gs/gs_scan.h"
#include "gs/gs_platform.h"
