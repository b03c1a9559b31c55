// xiua: the program's exported Unicode helpers.
#pragma once

extern "C" {
// Start and stop of the helpers with the process, and the end of a thread's
// use of them.
void xiua_Init();
void xiua_Term();
void xiua_TermThread();
}
