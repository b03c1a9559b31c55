// spin: a minimal spin lock on a 32-bit word (0 free, 1 taken).
#pragma once
#include <cstdint>

void Lock_SPIN(void *reserved, volatile int32_t *word);
void Unlock_SPIN(void *reserved, volatile int32_t *word);
