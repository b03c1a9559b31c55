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

// A selection monitor as far as the server reads it.
struct SELMON {
  uint32_t userValue;
};

struct SELSRV {
  AP *ap;
  MP *mp;
  void *selection;  // the current selection, null at creation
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
