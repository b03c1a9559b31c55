// ref: the reference ledger of an object: who holds references to it, with
// the line given by the caller, the thread and its caller chain.
#pragma once
#include <cstdint>

struct AP;
struct REF;

REF *hCreat_REF(AP *ap);
// Checks that no reference is left (a report ends the process otherwise),
// then frees the ledger.
void Destr_REF(REF *ref);
// 0 on success, 1 when the ledger cannot grow (the pool registered why).
int16_t sAdd_REF(REF *ref, void *object, int32_t line);
void Del_REF(REF *ref, void *object);
int32_t lCount_REF(REF *ref);
void Check_REF(REF *ref);
