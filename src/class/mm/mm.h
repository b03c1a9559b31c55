// mm: the virtual memory manager.
#pragma once

// Binds the memory manager's entry table at process attach.
void InitMM_SYS();
