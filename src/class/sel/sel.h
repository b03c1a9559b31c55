// sel: the selection server, through which up to ten selection monitors
// follow the current selection.  The monitors themselves belong to the GUI
// helpers; the server keeps their slots and reports the ones still attached
// when it is destroyed.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SYNC;

constexpr uint32_t kTag_SELSRV = 0x56454C56;
constexpr int32_t kMaxMonitors_SELSRV = 10;

struct SELSRV;
struct SELMON;
struct SMETA;
constexpr uint32_t kTag_SELMON = 0x56454C4D;

// Told that a selection has become current (with its name) or has ended.
using SelmonConnectFn = void (*)(SELMON *monitor, void *userData, const char *selectionName);
using SelmonDisconnectFn = void (*)(SELMON *monitor, void *userData);

// A selection monitor (its operations are the GUI helpers', selmon.h); the
// server reads its user data when it reports monitors left behind.
struct SELMON {
  AP *ap;
  MP *mp;
  SELSRV *server;
  int32_t slot;
  void *userData;
  SelmonConnectFn connect;
  SelmonDisconnectFn disconnect;
  SMETA *session;  // null while disconnected
  uint32_t tag;
};

// The current selection of a server: a name and the store it carries.
struct META;
struct SELSRV_SELECTION {
  const char *name;
  META *meta;
};

struct SELSRV {
  AP *ap;
  MP *mp;
  SELSRV_SELECTION *selection;  // the current selection, null at creation
  SYNC *lock;       // guards the monitor slots and the selection
  struct {
    SELMON *monitor;  // null for a free slot
    int16_t connected;
  } monitors[kMaxMonitors_SELSRV];
  // A marker for the monitors' owners while the browser edits; read and
  // written without the lock.
  int16_t locked;
  uint32_t tag;
};

SELSRV *hCreat_SELSRV(AP *ap);
void Destr_SELSRV(SELSRV *server);
void Lock_SELSRV(SELSRV *server);
void Unlock_SELSRV(SELSRV *server);
