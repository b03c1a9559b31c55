// PROJ's source system of an EPSG coordinate operation, kept apart from the
// projection object's header: both name a type PJ.
#pragma once

namespace proj_registry {

// The EPSG code of the source system of an EPSG coordinate operation; 0
// when PROJ has no such operation or its source has no EPSG code.
int TransformSource(int code);

}  // namespace proj_registry
