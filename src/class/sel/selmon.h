// selmon: a selection monitor lets a window follow the current selection of
// the application object's selection server.  The server calls the
// monitor's connect callback when a selection becomes current and its
// disconnect callback when it ends; the owner answers with hConnect_SELMON
// (which opens a change session on the selection's store) and
// Disconnect_SELMON.  Every slot change and every read of the selection
// happens under the server's critical section, so monitors may be used from
// any thread.
#pragma once
#include <cstdint>

#include "sel/sel.h"

// A new monitor in the server's lowest free slot, registered and not
// connected.  When a selection is current, the connect callback is called
// before this returns, under the server's critical section (it may call
// hConnect_SELMON on the same thread).  Null when memory is short (no
// record) or when all slots are taken (error 10000).
SELMON *hCreat_SELMON(SELSRV *server, void *userData, SelmonConnectFn connect, SelmonDisconnectFn disconnect);
// Opens a change session on the current selection's store and marks the
// slot connected; the monitor must be registered and not connected.  Null
// when no selection is current or the session cannot be opened; the
// monitor then stays disconnected.
SMETA *hConnect_SELMON(SELMON *monitor);
// Ends the change session and clears the slot's connected flag; the
// monitor must be connected.
void Disconnect_SELMON(SELMON *monitor);
// Frees the slot and the monitor, which must not be connected.
void Destr_SELMON(SELMON *monitor);
