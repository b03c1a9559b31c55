// mm: the virtual memory manager.
#pragma once
#include <cstdint>

// Binds the memory manager's entry table at process attach.
void InitMM_SYS();

struct AP;
struct MM;

// The application object's memory manager.
MM *hCreat_MM(AP *ap, int32_t mode);
void Destr_MM(MM *mm);
