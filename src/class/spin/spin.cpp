/*
 * Locks by swapping in 1 until the old word was 0, yielding between tries; unlocking asserts the
 * lock was taken.
 */
#include "spin/spin.h"

#include "sys/sys.h"

void Lock_SPIN(void *, volatile int32_t *word) {
  while (__atomic_exchange_n(word, 1, __ATOMIC_ACQUIRE) != 0) port::Sleep(0);
}

void Unlock_SPIN(void *, volatile int32_t *word) {
  int32_t previous = __atomic_exchange_n(word, 0, __ATOMIC_RELEASE);
  Assert_SYS(previous == 1);
}
