// Fuzz harness for the GRD grid driver on outside .gtx geoid grids: the
// GRD harness's checks on a memory file whose name makes GDAL take it as a
// .gtx (a header of origin, steps and counts, then the values).
#define ZOV_FUZZ_GRID_FILE "/vsimem/fuzz.gtx"
#include "grdvsimem_fuzz.cpp"
