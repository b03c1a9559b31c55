// Failures of the setup program.  A configuration error is thrown as its
// message text (std::u16string) and shown in a message box; SetupFailure is
// a failure that brings no message of its own.
#pragma once

struct SetupFailure {};
