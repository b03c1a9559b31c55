// ap: the application object.
//
// The application object itself is not built yet.  What exists is the part
// of its per-thread error stack that the foundation services register their
// failures with.
#pragma once
#include <cstdint>

struct AP;

// ---------------------------------------------------------------- error stack
// Statuses are 0 for success.  Each thread has its own stack of at most ten
// records; a record holds at most ten named text parameters.
int16_t RegistErr_AP(AP *ap, int16_t number, const char *function);
int16_t SetParmS_AP(AP *ap, const char *name, const char *value);
int16_t SetParmL_AP(AP *ap, const char *name, int32_t value);
// Number of the newest record of the calling thread, 0 when there is none.
int16_t CheckErr_AP(AP *ap);
// Empties the calling thread's stack; returns 0.
int16_t ClearErr_AP(AP *ap);
