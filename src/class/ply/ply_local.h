// Helpers shared by the polygon module's source files.
#pragma once
#include <cstdint>

struct PLY;
struct VV;

void AssertPLY(const PLY *ply);
// A Double vector, else a fatal assertion.
void AssertDoublePLY(VV *vv);
// Gives the polygon an empty coordinate system when it has none.
int16_t sEnsureIPJ_PLY(PLY *ply);
