// prog: progress objects and the process-wide progress server.
//
// A PROG holds the state of one reported operation: a titled loop with a
// range and a position, or a titled procedure without one.  It lives in the
// trace entry of the function that reported the progress and is destroyed
// with that function's frame.  The PROGSERVER registers every living PROG,
// holds the user's stop request and records the blocking exchange in
// progress, so that a display on another thread can show the operations,
// stop them and break the exchange.
//
// Lock order: the server's lock may be held while a PROG's lock is taken,
// never the other way round.
#pragma once
#include <atomic>
#include <cstdint>

#include "ap/ap.h"

struct SYNC;
struct PROGSERVER;

constexpr uint32_t kTag_PROG = 0xAECFDDAA;
constexpr uint32_t kTag_PROGSERVER = 0xAECFDDAB;
constexpr int32_t kMaxProgs_PROGSERVER = 64;
constexpr int32_t kTitleSize_PROG = 64;

// One record; SnapShot_PROG copies it whole, so a display reads the same
// layout.  The flags and the position are changed under the lock only.
struct PROG {
  AP *ap;
  SYNC *lock;
  PROGSERVER *server;
  int16_t loop;
  int32_t loopStart;
  int32_t loopEnd;
  int32_t loopPosition;
  int16_t procedure;
  char title[kTitleSize_PROG];
  uint32_t startTime;  // tick count when the current loop or procedure began
  uint32_t tag;
};

struct PROGSERVER {
  AP *ap;
  SYNC *lock;
  PROG *progs[kMaxProgs_PROGSERVER];  // null for a free slot
  // Set by the display through pStopRequest_PROGSERVER, read by the
  // reporting threads with sCheckStop_PROGSERVER.
  std::atomic<int16_t> stopRequest;
  // The blocking exchange in progress; guarded by the lock.
  int16_t exchangeActive;
  void *exchangeObject;
  ABORTCOMMFUNC_AP abortFunction;
  uint32_t exchangeStart;
  // Exchanges ended since the display last read them; guarded by the lock.
  int16_t statisticsPresent;
  uint32_t firstStart;
  uint32_t lastEnd;
  int32_t bytes;
  uint32_t tag;
};

// ---------------------------------------------------------------- progress objects
PROG *hCreat_PROG(AP *ap);
void Destr_PROG(PROG *prog);
void StartLoop_PROG(PROG *prog, const char *title, int32_t start, int32_t end);
void Loop_PROG(PROG *prog, int32_t position);
void EndLoop_PROG(PROG *prog);
int16_t bLoop_PROG(PROG *prog);
void StartProcedure_PROG(PROG *prog, const char *title);
void EndProcedure_PROG(PROG *prog);
int16_t bProcedure_PROG(PROG *prog);
void Title_PROG(PROG *prog, const char *title);
void SnapShot_PROG(PROG *prog, PROG *record);

// ---------------------------------------------------------------- progress server
PROGSERVER *hCreat_PROGSERVER(AP *ap);
void Destr_PROGSERVER(PROGSERVER *server);
// The process-wide server, or null while there is none.
PROGSERVER *hGetGlobPROGSERVER();
// The stop request the display sets when the user cancels.
std::atomic<int16_t> *pStopRequest_PROGSERVER(PROGSERVER *server);
void AddProg_PROGSERVER(PROGSERVER *server, PROG *prog);
void DelProg_PROGSERVER(PROGSERVER *server, PROG *prog);
int16_t sCheckStop_PROGSERVER(PROGSERVER *server);
void StartCommunication_PROGSERVER(PROGSERVER *server, void *object, ABORTCOMMFUNC_AP abort);
void EndCommunication_PROGSERVER(PROGSERVER *server, int32_t bytes);
void AbortCommunication_PROGSERVER(PROGSERVER *server);
void EndProg_PROGSERVER(PROGSERVER *server);
