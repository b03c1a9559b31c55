// What the fill-pattern module's files share beyond its public header.
#pragma once

struct AP;
struct PAT;

// An empty table: the ten vectors of length 0 with their cursors; null
// when one cannot be made.
PAT *hCreatPAT(AP *ap);
