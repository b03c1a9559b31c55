// The running Windows version, as the setup program judges it, and the
// restart that a component may ask for.
//
// Version ids run in steps of 5 (0 "Not Valid Operating System" up to 90
// "Windows Server 2003", 100 for anything newer); 70 and 95 do not occur.
#pragma once
#include <cstdint>
#include <string>

// The id of the running system, from the system's version record.
int32_t GetOSId();
// The name of an id; "Error" for a number that is no id.
std::u16string OSNameOf(int32_t id);
// The name of the running system.
std::u16string GetOSName();
// True on Windows XP with service pack 1 or newer.
bool IsOSSupported();
// Asks the system to restart; the answer is not awaited or judged.
void RebootSystem();
