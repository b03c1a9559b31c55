// crypt: the encryption component's per-thread slot.
#pragma once

void InitCRYPT();
void TermCRYPT();
