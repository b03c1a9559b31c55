// Helpers shared by the polygon set module's source files.
#pragma once

struct PPLY;

void AssertPPLY(const PPLY *set);
