// dat: the handle on one grid-driver library, chosen by a three-character
// data type and a three-character interface code, and the grid interface
// XGD that a driver returns for the code "XGD".
//
// Driver libraries are bound through sBindDynamic_SYS under the name
// "d_" + type + code + ".dll" in lower case, the fallback "d_any" + code +
// ".dll": from the static module registry (libraries linked into the
// program register their factory under that name) or, by absolute path,
// from the platform's folder of program binaries.  A factory is called as
// factory(ap, type, decorated name, code, options, &close) and returns the
// interface; close(interface) gives it back (0 on success).
//
// Statuses are 0 for success; refusals leave records on the calling
// thread's error stack; a null handle or a wrong tag is a fatal assertion.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "handle_tag.h"

struct AP;
struct MP;
struct VV;

constexpr uint32_t kTag_DAT = MakeTag_SYS("44BS");

// Closes an interface a factory returned: 0 on success.
using DATCLOSE = int16_t (*)(void *interface);
// The factory of a driver library.
using DATFACTORY = void *(*)(AP *ap, const char *type, const char *name, const char *code, const char *options,
                             DATCLOSE *close);

struct DAT {
  uint32_t tag;
  AP *ap;
  MP *mp;
  char type[4];
  char *name;
  // -1 when the factory came from the static registry, 0 after closing,
  // else the binding of a loaded library plus 1.
  int32_t binding;
  void *driverInterface;
  DATCLOSE closeInterface;
};

// Whether text is exactly three characters of [A-Za-z0-9], the only form a
// data type or an interface code takes.
bool bValidCode_DAT(const char *text);
// Type: exactly three characters of [A-Za-z0-9] (else 21903 and null);
// name: the decorated name handed to the driver.
DAT *hCreat_DAT(AP *ap, const char *type, const char *name);
// Frees the handle.  A handle whose interface is still open (its close
// function failed) has its library released with error 24710 first.
void Destr_DAT(DAT *dat);
// Binds the library for code (three characters of [A-Za-z0-9], else 21904)
// and asks its factory for an interface; null when neither the type's
// library nor the fallback can be bound (21902) or the factory fails.
void *hOpenInterface_DAT(DAT *dat, const char *code, const char *options);
// Closes the open interface through its close function: a failure is
// returned unchanged and leaves everything open; 0 releases the library.
int16_t sCloseInterface_DAT(DAT *dat, void *interface);

// ---------------------------------------------------------------- the grid interface

// Grid information: columns, rows, access direction (1 rows, -1 columns, 0
// random) and stored element type.
struct XGD_INFO {
  int32_t nx;
  int32_t ny;
  int16_t kx;
  int16_t type;
};
static_assert(sizeof(XGD_INFO) == 12, "XGD_INFO is exchanged as 12 bytes");

// Location of a grid: cell sizes, origin (the centre of element 0,0) and
// rotation in degrees.
struct IMG_INFO {
  double dx;
  double dy;
  double x0;
  double y0;
  double rotation;
};
static_assert(sizeof(IMG_INFO) == 40, "IMG_INFO is five doubles");

// A stored value s stands for s / mult + base.
struct XGD_SCALE {
  double base;
  double mult;
};

// One entry of a driver's parameter list, ended by an entry without name.
struct XGD_PARMDEF {
  const char *name;
  uint16_t size;
  int16_t copy;
};

struct XGD;
// The seventeen operations of a grid interface, in slot order; each takes
// the interface first.  Flags are non-zero for yes.
struct XGD {
  int16_t (*bNewGrid)(XGD *xgd);
  int16_t (*bWritable)(XGD *xgd);
  int16_t (*sGetInfo)(XGD *xgd, XGD_INFO *info);
  int16_t (*sStart)(XGD *xgd, int32_t zero);
  int16_t (*sGetLocation)(XGD *xgd, IMG_INFO *location);
  int16_t (*sSetLocation)(XGD *xgd, const IMG_INFO *location);
  int16_t (*sGetScaling)(XGD *xgd, XGD_SCALE *scale);
  int16_t (*sSetScaling)(XGD *xgd, const XGD_SCALE *scale);
  int16_t (*bHasParm)(XGD *xgd, const char *name);
  int16_t (*sGetParm)(XGD *xgd, const char *name, void *buffer, int32_t size);
  int16_t (*sSetParm)(XGD *xgd, const char *name, const void *buffer, int32_t size);
  int16_t (*bCanKX)(XGD *xgd, int16_t kx);
  int16_t (*bCanType)(XGD *xgd, int16_t type);
  int16_t (*sCreate)(XGD *xgd, const XGD_INFO *info);
  int16_t (*sSetPosition)(XGD *xgd, int16_t kx, int32_t x, int32_t y);
  int16_t (*sReadLine)(XGD *xgd, VV *vv);
  int16_t (*sWriteLine)(XGD *xgd, VV *vv);
};

// Size of an object-valued parameter: "IPJ", "META" and "ITR" pass the live
// object in place of the buffer; "PARMLIST" and "PLUG_IN_SUPPORT_FUNC" get
// an address into the buffer.  Drivers refuse any other size for them.
constexpr int32_t kObjectParmSize_DAT = static_cast<int32_t>(sizeof(void *));
// Whether the parameter is one of the object-valued ones.
bool bObjectParm_DAT(const char *name);

// Decorated grid name (file name and qualifiers "(type;options)") to a DAT
// of code "XGD": the name handed to the driver is the bare file name with
// "(" options ";mode=N)".  mode 0 read, 1 create, 2 update.  A name that
// does not fit 512 bytes, or whose bare name begins with "(", fails with
// 24714.
DAT *hCreatXGD_DAT(AP *ap, const char *name, int16_t mode);
// Parameter values to copy: callback(context, name, buffer, size) for each
// listed entry with its copy flag set whose value the driver gives;
// entries above 1040 bytes and object-valued entries are skipped.  1 when
// the list cannot be had or the callback stops.
using XGDPARM_CALLBACK = int16_t (*)(void *context, const char *name, const void *buffer, uint16_t size);
int16_t sGetParmXGD_DAT(AP *ap, XGD *xgd, XGDPARM_CALLBACK callback, void *context);

// For drivers: the name a factory receives, "file(options;mode=N)", as the
// file name and its options, "name=value" items separated by ";" or ","
// ("name" alone stands for "name=1"; "mode" is one of them).
void SplitDriverName_DAT(const char *name, std::string *file, std::map<std::string, std::string> *options);
