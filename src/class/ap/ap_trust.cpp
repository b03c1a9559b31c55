// Per-server trust decisions for the platform's HTTP client.  In the
// authorization mode the decision comes from the user identity's level for
// the server; the identity's reader of levels is installed by the identity
// module, and while there is none the identity cannot be read, which gives
// "no decision" like a server without an entry.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

std::atomic<ServerLevelFn_AP> levelReader{nullptr};

}  // namespace

void SetServerLevelReader_AP(ServerLevelFn_AP reader) { levelReader.store(reader); }

void GetServerName(char *name, const char *url, int32_t size) {
  if (!name || size <= 0) return;
  name[0] = 0;
  if (!url) return;
  const char *from = url;
  size_t length = std::strlen(url);
  if (strnicmp_SYS(url, "http://", 7) == 0) {
    from = url + 7;
    const char *slash = std::strchr(from, '/');
    length = slash ? static_cast<size_t>(slash - from) : std::strlen(from);
  }
  length = std::min(length, static_cast<size_t>(size - 1));
  std::memcpy(name, from, length);
  name[length] = 0;
}

int16_t sQueryAuthorization_AP(AP *ap, const char *url) {
  if (iGetAuthorizationMode_AP() != 1) return 2;
  ServerLevelFn_AP reader = levelReader.load();
  if (!reader || !url) return -1;
  char server[1040];
  GetServerName(server, url, sizeof server);
  int32_t level = 0;
  if (reader(ap, server, &level) != 0) return -1;
  switch (level) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return -1;
  }
}
