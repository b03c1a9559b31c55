// The application object's live user identity, and the per-server trust
// levels the HTTP client's trust decision reads from it.
#pragma once
#include <cstdint>

struct AP;
struct ID;

// The live identity, read on first demand from the identity file
// "User.quarlex_id" of the user's "lic" folder or made fresh (migrated and
// snapshot either way), under the application object's lock.  Never null:
// when none can be made the process ends with a fatal error.
ID *hGethID_AP(AP *ap);
// Reads the live identity from the identity file; null when the file is
// missing or holds no readable identity (the reader's records stay).  A
// file that holds none is moved aside (error 20093 names where; 20094 when
// it cannot be).
ID *hLoadIDAP(AP *ap);
// The live identity's level for a server (the level reader the trust
// decision uses): 0 with the level, 1 when it cannot be read.
int16_t sServerLevel_AP(AP *ap, const char *server, int32_t *level);
