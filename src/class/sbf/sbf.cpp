// Structured storage files: the format table and the API on the handle
// head, which checks the handle and calls the format's operation.
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// One storage format: the name the setting picks it by, the function that opens or makes its
// storage, and the test that accepts an existing file.
struct FORMAT_SBF {
  const char *name;
  SBF *(*creator)(AP *ap, const char *name, int16_t mode, int16_t transacted);
  int16_t (*recogniser)(AP *ap, const char *name);
};

// Walked in order up to the null entry: a new file takes the format the setting names, else the
// first; an existing file takes the first whose test accepts it.
const FORMAT_SBF kFormats[] = {
    {"SBF", hCreat_OLESBF, sIsA_OLESBF},
    {nullptr, nullptr, nullptr},
};

// Guards the setting text and its flag together, so a reader sees both from one
// SetFormatSetting_SBF call.
std::mutex formatSettingLock;
std::string formatSetting;
bool formatOverridden = false;

SBF *Checked(SBF *sbf) {
  AssertTag_SYS(sbf, kTag_SBF);
  return sbf;
}

}  // namespace

void SetFormatSetting_SBF(const char *value) {
  std::lock_guard<std::mutex> hold(formatSettingLock);
  formatSetting = value ? value : "";
  // Null returns to the parameter store; "" overrides it with an empty name, which selects
  // kFormats[0].
  formatOverridden = value != nullptr;
}

SBF *hCreat_SBF(AP *ap, const char *name, int16_t mode, int16_t transacted) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && mode >= 0 && mode <= 3);
  static const int32_t kCheckMode[] = {kReadOnly_BF, kWriteNew_BF, kWriteOld_BF, kWriteOld_BF};
  // The byte file is opened in the mode's access and destroyed at once, so a file that cannot be
  // opened that way fails before any format is tried.
  IBF *check = IBF::ipCreate(name, kCheckMode[mode]);
  if (!check) return nullptr;
  check->Destroy();
  if (mode == 1) {
    // The setting is read into 16 bytes, as it always was.
    char wanted[16];
    {
      std::lock_guard<std::mutex> hold(formatSettingLock);
      if (formatOverridden) strcpy_GS(wanted, formatSetting.c_str(), sizeof wanted);
    }
    if (!formatOverridden) sGetParm_AP(ap, "DRAVIK.SBFFORMAT", wanted, sizeof wanted);
    if (!wanted[0]) strcpy_GS(wanted, kFormats[0].name, sizeof wanted);
    // Names compare without case; a setting no format has returns null with no error registered
    // here.
    for (const FORMAT_SBF *f = kFormats; f->name; ++f)
      if (stricmp_SYS(f->name, wanted) == 0) return f->creator(ap, name, 1, transacted);
    return nullptr;
  }
  for (const FORMAT_SBF *f = kFormats; f->name; ++f)
    if (f->recogniser(ap, name)) return f->creator(ap, name, mode, transacted);
  // No format accepted the existing file: error 24834 naming it.
  RegistErr_AP(ap, 24834, "hCreat_SBF");
  SetParmS_AP(ap, "%1", name);
  return nullptr;
}

void Destr_SBF(SBF *sbf) { Checked(sbf)->Destr(sbf); }
const char *szName_SBF(SBF *sbf) { return Checked(sbf)->szName(sbf); }
const char *pcCoreName_SBF(SBF *sbf) { return Checked(sbf)->pcCoreName(sbf); }
void SetInternalName_SBF(SBF *sbf, const char *name) { Checked(sbf)->SetInternalName(sbf, name); }
// The one optional operation: a format without it reports 0, no changes lost.
int16_t bChangesLost_SBF(SBF *sbf) { return Checked(sbf)->bChangesLost ? sbf->bChangesLost(sbf) : 0; }
int16_t sExistObj_SBF(SBF *sbf, const char *name) { return Checked(sbf)->sExistObj(sbf, name); }
int16_t sDeleteObj_SBF(SBF *sbf, const char *name) { return Checked(sbf)->sDeleteObj(sbf, name); }
int16_t sGetObjInfo_SBF(SBF *sbf, const char *name, OBJINFO_SBF *info) {
  return Checked(sbf)->sGetObjInfo(sbf, name, info);
}
int16_t sListObj_SBF(SBF *sbf, VV *vv) { return Checked(sbf)->sListObj(sbf, vv); }
SBF *hOpenStorage_SBF(SBF *sbf, const char *name, int16_t mode) { return Checked(sbf)->hOpenStorage(sbf, name, mode); }
IBF *hCreatStrm_SBF(SBF *sbf, const char *name, int16_t mode) { return Checked(sbf)->hCreatStrm(sbf, name, mode); }
