// What the interpreter, the stack of running scripts and the contexts of
// the script library share.
#pragma once
#include <cstdint>

#include "gx/gx.h"

// A run on the stack of running scripts: the script and the two records
// the interpreter keeps current while it runs.
struct GXRUNREC {
  GX *gx;
  GXCALLREC *call;
  GXINSTRREC *instr;
};

// Puts a run in front of the stack of running scripts (creating the stack
// when needed); 1 when it cannot be recorded (the run goes on unlisted).
int16_t sPushRun_GX(GXRUNREC *run);
// Takes the run's own record off the stack, wherever it lies: runs on
// other threads may have pushed theirs in front of it since.
void PopRun_GX(GXRUNREC *run);

// Fills a context for a runner: the bind callback, the application object
// and its pool, the script (may be null), the shared table and the tag.
void InitContext_GXX(GXX *gxx, GXP *runner, GX *gx);

// ---------------------------------------------------------------- GX.NET wrapper entries
// One call of a wrapped GX.NET method: the bridge library, its export for
// the method and the resource handle under which the method sees its object.
struct GXNETCALL_GXX {
  void *library;
  void *function;
  int32_t handle;
  bool added;  // this call registered the object and removes it again
};
// Finds the method's assembly and the bridge library, loads the bridge,
// finds the export and makes the object a resource of the context: 0, or 1
// with error 22600, 21040 or 21041 reported under the wrapper's name (the
// library released again).
int16_t sOpenWrapper_GXX(GXX *gxx, const char *entry, const char *exportName, const char *reportName, void *object,
                         GXNETCALL_GXX *call);
// Removes the object's registration when the call made it and releases the
// bridge library.
void CloseWrapper_GXX(GXX *gxx, GXNETCALL_GXX *call);
// A context on the process's current runner (a process without one is a
// programming error); null when it cannot be allocated.
GXX *hCreatCurrentExtern_GXX();
