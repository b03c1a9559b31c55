// The companions of a file-backed image (baseimg.h): the ".gi" structured
// storage file beside the grid (parameter stream "REG" or "REG.<band>",
// "IPJ", "META_EXT" and the older "META", the storage "EmbededFiles") and
// the ".xml" user-metadata document; the embedded-files storage (slots 3
// and 4) and the projection and metadata slots 5 to 8.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_date.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "gx/gx.h"
#include "img/baseimg.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kDummyLong = -2147483647;
constexpr int32_t kLineageGridKind = 4;
// A ".gi" saved up to this many seconds before the grid file's time still
// belongs to it: the grid is closed, then its companion written.
constexpr int64_t kSaveLagSeconds = 5;
constexpr const char *kEmbedded = "EmbededFiles";

std::atomic<BASEIMG_XMLSAVER> gXmlSaver{nullptr};

BASEIMG *Checked(BASEIMG *b) {
  AssertTag_SYS(b, kTag_BASEIMG);
  return b;
}

bool HasParm(XGD *xgd, const char *name) { return xgd && xgd->bHasParm(xgd, name); }

// The characters that cannot stand in a flattened companion name.
bool Flattened(unsigned char c) { return c < 128 && std::strchr(":; \"'/\\<>|[]{}`~!@#$%^&*()-=+", c) && c != 0; }

// The replacement of a companion that cannot be written where it is: the
// base name flattened into the work folder, its last 1037 bytes, and the
// extension.  False when the copy of an existing companion fails.
bool Replace(const char *base, const char *extension, char *name, int32_t size) {
  if (sFileAccess_SYS(name, 1) == 1) return true;
  std::string flat = base;
  for (char &c : flat)
    if (Flattened(static_cast<unsigned char>(c))) c = '_';
  if (flat.size() > 1037) flat.erase(0, flat.size() - 1037);
  flat += extension;
  if (sFileExist_SYS(flat.c_str()) || !sFileExist_SYS(name) || sCopyFile_SYS(name, flat.c_str()) == 0) {
    strcpy_GS(name, flat.c_str(), size);
    return true;
  }
  return false;
}

// Whether file a is newer than file b: a missing a never is, a missing b
// always is; the later date wins, then the later time.
bool Newer(const char *a, const char *b) {
  if (!a[0] || !sFileExist_SYS(a)) return false;
  if (!b[0] || !sFileExist_SYS(b)) return true;
  const double dateA = GetFileDate_SYS(a), dateB = GetFileDate_SYS(b);
  if (dateA != dateB) return dateA > dateB;
  return GetFileTime_SYS(a) > GetFileTime_SYS(b);
}

// Reads one object of the ".gi" file with reader; null when the stream
// cannot be opened or read.
template <class Object, class Reader>
Object *ReadStream(SBF *sbf, const char *stream, Reader reader) {
  IBF *bf = hCreatStrm_SBF(sbf, stream, 0);
  if (!bf) return nullptr;
  Object *object = reader(bf);
  bf->Destroy();
  return object;
}

// Writes one object into a new stream of the ".gi" file: 1 when the stream
// cannot be made or the writer fails (the records stay).
template <class Object, class Writer>
int16_t WriteStream(SBF *sbf, const char *stream, Object *object, Writer writer) {
  IBF *bf = hCreatStrm_SBF(sbf, stream, 1);
  if (!bf) return 1;
  const int16_t status = writer(object, bf);
  bf->Destroy();
  return status != 0;
}

int16_t CopyParm(void *context, const char *name, const void *buffer, uint16_t size) {
  return sSetBASEIMG(static_cast<BASEIMG *>(context), name, buffer, size);
}

// The parameter stream's name: "REG", or "REG." and the driver's band.
void ParmKey(BASEIMG *b, int32_t bandSize) {
  std::strcpy(b->parmKey, "REG");
  char band[kNameSize_BASEIMG] = "";
  if (!HasParm(b->xgd, "BANDNAME") || b->xgd->sGetParm(b->xgd, "BANDNAME", band, bandSize) != 0) return;
  band[bandSize - 1] = '\0';
  if (!band[0]) return;
  strcat_GS(b->parmKey, ".", kNameSize_BASEIMG);
  strcat_GS(b->parmKey, band, kNameSize_BASEIMG);
}

// Steps 2 to 6 of the loader, on a ".gi" file that exists; sets *fromDriver
// when the saved parameters are out of date.
int16_t LoadGI(BASEIMG *b, const char *gi, const char *name, bool *fromDriver) {
  XGD *xgd = b->xgd;
  double date, time;
  if (HasParm(xgd, "DATE") && HasParm(xgd, "TIME")) {
    if (xgd->sGetParm(xgd, "DATE", &date, 8) != 0 || xgd->sGetParm(xgd, "TIME", &time, 8) != 0) return 1;
  } else {
    date = GetFileDate_SYS(name);
    time = GetFileTime_SYS(name);
  }
  const int32_t gridDate = lDatetoLong_GS(date), gridTime = lTimetoLong_GS(time);
  SBF *sbf = hCreat_SBF(b->ap, gi, 0, 0);
  if (!sbf) return 1;
  int16_t status = 0;
  ParmKey(b, 64);
  if (sExistObj_SBF(sbf, b->parmKey)) {
    b->parms = ReadStream<REG>(sbf, b->parmKey, hCreatS_REG);
    if (!b->parms) status = 1;
  }
  if (!status && b->parms) {
    int32_t savedDate = kDummyLong, savedTime = kDummyLong;
    if (sGetlong_REG(b->parms, "Check_Grid_Date", &savedDate) != 0) savedDate = kDummyLong;
    if (sGetlong_REG(b->parms, "Check_Grid_Time", &savedTime) != 0) savedTime = kDummyLong;
    // The saved values come from the file: compared in 64 bits.
    const bool outOfDate = savedDate == kDummyLong || savedTime == kDummyLong || savedDate < gridDate ||
                           (savedDate == gridDate && int64_t{savedTime} + kSaveLagSeconds < int64_t{gridTime});
    if (!HasParm(xgd, "HASNOPROJ") && outOfDate) {
      sClear_REG(b->parms);
      *fromDriver = true;
    }
  }
  if (!status && sExistObj_SBF(sbf, "IPJ")) {
    b->ipj = ReadStream<IPJ>(sbf, "IPJ", hCreatS_IPJ);
    if (!b->ipj) status = 1;
  }
  if (!status) {
    const char *stream = sExistObj_SBF(sbf, "META_EXT") ? "META_EXT" : sExistObj_SBF(sbf, "META") ? "META" : nullptr;
    if (stream) {
      b->meta = ReadStream<META>(sbf, stream, hCreatS_META);
      if (!b->meta) status = 1;
    }
  }
  if (!status && b->meta) {
    if (const int32_t faults = lCheckSanity_META(b->meta)) {
      RegistErr_AP(b->ap, 29934, "sSetupGI_BASEIMG");
      SetParmS_AP(b->ap, "%1", name);
      SetParmL_AP(b->ap, "%2", faults);
      status = 1;
    }
  }
  Destr_SBF(sbf);
  return status;
}

// Replaces *object by a new empty one that the driver fills through the
// object-valued parameter; 1 only when the driver fails.
template <class Object>
int16_t FromDriver(BASEIMG *b, const char *parm, Object **object, Object *(*create)(AP *), void (*destroy)(Object *)) {
  if (!HasParm(b->xgd, parm)) return 0;
  Object *fresh = create(b->ap);
  if (!fresh) return 1;
  if (*object) destroy(*object);
  *object = fresh;
  return b->xgd->sGetParm(b->xgd, parm, fresh, kObjectParmSize_DAT) == 1;
}

}  // namespace

void GenAssociatedIMG(AP *ap, const char *name, char *gi, int32_t giSize, char *xml, int32_t xmlSize,
                      int16_t readOnly) {
  Assert_SYS(name != nullptr && gi != nullptr && xml != nullptr && giSize > 0 && xmlSize > 0);
  char bare[kNameSize_BASEIMG], base[kNameSize_BASEIMG];
  strcpy_GS(bare, name, kNameSize_BASEIMG);
  pcQualifiers_GS(bare);
  GetLocalName_GS(bare, base, kNameSize_BASEIMG);
  strcpy_GS(gi, base, giSize);
  strcpy_GS(xml, base, xmlSize);
  strcat_GS(gi, ".gi", giSize);
  strcat_GS(xml, ".xml", xmlSize);
  if ((ap && bIsInStorage_AP(ap, base)) || readOnly) return;
  if (Replace(base, ".gi", gi, giSize)) Replace(base, ".xml", xml, xmlSize);
}

void GenAssociatedGIIMG(AP *ap, const char *name, char *gi, int32_t giSize) {
  char xml[kNameSize_BASEIMG];
  GenAssociatedIMG(ap, name, gi, giSize, xml, kNameSize_BASEIMG, 1);
}

int16_t sSetupGI_BASEIMG(BASEIMG *b, const char *gi, const char *xml, const char *name) {
  Checked(b);
  Assert_SYS(gi != nullptr && xml != nullptr && name != nullptr);
  bool fromDriver = false;
  if (sFileExist_SYS(gi) && LoadGI(b, gi, name, &fromDriver) != 0) return 1;
  if (!b->parms) {
    if (!(b->parms = hCreat_REG(b->ap))) return 1;
    fromDriver = true;
  }
  if (!b->ipj) {
    if (!(b->ipj = hCreat_IPJ(b->ap))) return 1;
    fromDriver = true;
  }
  if (!b->meta) {
    if (!(b->meta = hCreat_META(b->ap))) return 1;
    fromDriver = true;
  }
  XGD *xgd = b->xgd;
  if (fromDriver) {
    const int16_t before = sNumErrors_AP(b->ap);
    if (sGetParmXGD_DAT(b->ap, xgd, CopyParm, b) != 0) {
      // A driver that cannot list its parameters says nothing itself.
      if (sNumErrors_AP(b->ap) == before) {
        RegistErr_AP(b->ap, 24657, "sSetupGI_BASEIMG");
        SetParmS_AP(b->ap, "%1", name);
      }
      return 1;
    }
    if (FromDriver<IPJ>(b, "IPJ", &b->ipj, hCreat_IPJ, Destr_IPJ) != 0) return 1;
    if (FromDriver<META>(b, "META", &b->meta, hCreat_META, Destr_META) != 0) return 1;
  } else {
    int32_t render;
    if (xgd && xgd->sGetParm(xgd, "RENDER", &render, 4) == 0) SetParmL_BASEIMG(b, "RENDER", render);
  }
  return 0;
}

int16_t sSaveGIBASEIMG(AP *ap, const char *gi, const char *key, REG *parms, IPJ *ipj, META *meta, double date,
                       double time) {
  Assert_SYS(ap != nullptr && gi != nullptr && key != nullptr);
  SBF *sbf;
  if (sFileExist_SYS(gi)) {
    // A companion that does not open whole is left as it is.
    sbf = hCreat_SBF(ap, gi, 2, 0);
    if (!sbf) return 1;
  } else {
    sbf = hCreat_SBF(ap, gi, 1, 0);
    if (!sbf) return 1;
    SBF *embedded = hOpenStorage_SBF(sbf, kEmbedded, 1);
    if (embedded) Destr_SBF(embedded);
  }
  int16_t status = 0;
  if (parms) {
    if (sSetlong_REG(parms, "Check_Grid_Date", lDatetoLong_GS(date)) != 0 ||
        sSetlong_REG(parms, "Check_Grid_Time", lTimetoLong_GS(time)) != 0 ||
        WriteStream(sbf, key, parms, sSerial_REG) != 0)
      status = 1;
  }
  if (ipj && WriteStream(sbf, "IPJ", ipj, sSerial_IPJ) != 0) status = 1;
  if (meta) {
    // The older stream goes only once the new one is written.
    if (WriteStream(sbf, "META_EXT", meta, sSerial_META) != 0)
      status = 1;
    else if (sExistObj_SBF(sbf, "META") && sDeleteObj_SBF(sbf, "META") != 0)
      status = 1;
  }
  Destr_SBF(sbf);
  return status;
}

BASEIMG_XMLSAVER SetXMLSaver_BASEIMG(BASEIMG_XMLSAVER saver) { return gXmlSaver.exchange(saver); }

int16_t sSaveXMLBASEIMG(AP *ap, const char *xml, const char *name, const char *gi, IPJ *ipj,
                        const double extents[4], uint8_t force, uint8_t xmlChanged, uint8_t dataChanged,
                        uint8_t newGrid) {
  Assert_SYS(ap != nullptr && xml != nullptr && name != nullptr && gi != nullptr && extents != nullptr);
  bool write = false;
  if (xmlChanged)
    dataChanged = 0;  // the caller keeps the companion: a data change alone does not rewrite it
  else if (dataChanged)
    write = true;
  if (!write) {
    if (sFileExist_SYS(xml))
      write = Newer(name, xml) || Newer(gi, xml);
    else
      write = ipj && !fEmpty_IPJ(ipj);
  }
  if (!write && !force) return 0;
  bool migrated = false;
  if (newGrid) {
    if (StackLineage *lineage = pGetCurrentLineage_GX()) migrated = lineage->bMigrateXML(xml, kLineageGridKind);
  }
  if (BASEIMG_XMLSAVER saver = gXmlSaver.load())
    saver(wsFromUTF8_GS(xml), ipj, extents, xmlChanged != 0, dataChanged != 0, migrated);
  return 0;
}

SBF *hOpenSBF_BASEIMG(BASEIMG *b) {
  Checked(b);
  if (b->embeddedFiles) {
    ++b->embeddedOpenCount;
    return b->embeddedFiles;
  }
  char name[kNameSize_BASEIMG] = "", gi[kNameSize_BASEIMG] = "", xml[kNameSize_BASEIMG];
  if (b->xgd && b->xgd->sGetParm(b->xgd, "NAME", name, kNameSize_BASEIMG) != 0) name[0] = '\0';
  name[kNameSize_BASEIMG - 1] = '\0';
  if (name[0]) GenAssociatedIMG(b->ap, name, gi, kNameSize_BASEIMG, xml, kNameSize_BASEIMG, b->mode == 0);
  const bool exists = gi[0] && sFileExist_SYS(gi);
  SBF *file = hCreat_SBF(b->ap, gi, exists ? 2 : 1, 0);
  if (!file) return nullptr;
  SBF *storage = hOpenStorage_SBF(file, kEmbedded, exists ? 2 : 1);
  if (!storage) {
    Destr_SBF(file);
    return nullptr;
  }
  b->giFile = file;
  b->embeddedFiles = storage;
  b->embeddedOpenCount = 1;
  return storage;
}

void CloseSBF_BASEIMG(BASEIMG *b, SBF *storage) {
  Checked(b);
  Assert_SYS(storage != nullptr && storage == b->embeddedFiles && b->embeddedOpenCount > 0);
  if (--b->embeddedOpenCount > 0) return;
  Destr_SBF(b->embeddedFiles);
  Destr_SBF(b->giFile);
  b->embeddedFiles = nullptr;
  b->giFile = nullptr;
}

int16_t sGetIPJ_BASEIMG(BASEIMG *b, IPJ *ipj) {
  Checked(b);
  Assert_SYS(ipj != nullptr);
  if (!b->ipj && !(b->ipj = hCreat_IPJ(b->ap))) return 1;
  return sCopy_IPJ(ipj, b->ipj) != 0;
}

int16_t sSetIPJ_BASEIMG(BASEIMG *b, IPJ *ipj) {
  Checked(b);
  Assert_SYS(ipj != nullptr);
  b->changed = 1;
  if (!b->ipj && !(b->ipj = hCreat_IPJ(b->ap))) return 1;
  if (sCopy_IPJ(b->ipj, ipj) != 0) return 1;
  XGD *xgd = b->xgd;
  if (xgd && xgd->bWritable(xgd) && HasParm(xgd, "DIRECTFLUSH") && HasParm(xgd, "IPJ"))
    xgd->sSetParm(xgd, "IPJ", ipj, kObjectParmSize_DAT);
  if (b->info.rotation != 0.0 && sSetInfo_BASEIMG(b, &b->info) != 0) return 1;
  return 0;
}

int16_t sGetMETA_BASEIMG(BASEIMG *b, META *meta) {
  Checked(b);
  Assert_SYS(meta != nullptr);
  if (!b->meta && !(b->meta = hCreat_META(b->ap))) return 1;
  return sCopy_META(meta, b->meta) != 0;
}

int16_t sSetMETA_BASEIMG(BASEIMG *b, META *meta) {
  Checked(b);
  Assert_SYS(meta != nullptr);
  if (!b->meta && !(b->meta = hCreat_META(b->ap))) return 1;
  return sCopy_META(b->meta, meta) != 0;
}
