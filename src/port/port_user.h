// Portability layer: the account that runs the process.
#pragma once
#include <string>

namespace port {

// The account's display name: the first comma-separated field of its
// comment in the user database; empty when it has none.
std::string UserDisplayName();

// The account's login name (from the user database, else $USER, else
// $LOGNAME) and the computer's name, which is the logon domain of a local
// account.  False when no login name is known.
bool UserLogonName(std::string *domain, std::string *user);

}  // namespace port
