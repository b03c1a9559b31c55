// sync: the critical-section object of the platform (recursive for its
// owning thread).
#pragma once

struct SYNC;

SYNC *hCreat_SYNC();
void Destr_SYNC(SYNC *sync);
void Lock_SYNC(SYNC *sync);
void Unlock_SYNC(SYNC *sync);
