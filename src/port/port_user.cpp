/*
 * Looks up the process's account by real user id, falling back to $USER and $LOGNAME for the login
 * name, and uses the host name as the domain.
 */
#include "port/port_user.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "port/port_env.h"

namespace port {
namespace {

// Runs use with the process's entry of the user database; false when there
// is none.
template <typename Use>
bool WithAccount(Use use) {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no size hint; 16384 bytes are used then.
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  struct passwd entry;
  struct passwd *found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  use(*found);
  return true;
}

}  // namespace

std::string UserDisplayName() {
  std::string name;
  WithAccount([&](const struct passwd &account) {
    if (!account.pw_gecos) return;
    name = account.pw_gecos;
    // With no comma, find returns npos and the whole comment is kept.
    name = name.substr(0, name.find(','));
  });
  return name;
}

bool UserLogonName(std::string *domain, std::string *user) {
  user->clear();
  WithAccount([&](const struct passwd &account) {
    if (account.pw_name) *user = account.pw_name;
  });
  for (const char *variable : {"USER", "LOGNAME"}) {
    if (!user->empty()) break;
    GetEnvironmentExact(variable, user);
  }
  char host[256] = "";
  // One byte is held back and zeroed, since a truncated host name need not be terminated; on
  // failure the domain is empty.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  host[sizeof host - 1] = 0;
  *domain = host;
  return !user->empty();
}

}  // namespace port
