// Opening, creating and closing a map file, and the metadata exchange that
// documents of the data-access layer use for map files.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "bf/bf.h"
#include "docu/docu.h"
#include "ext/ext.h"
#include "gfn/gfn.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "lpt/lpt.h"
#include "map/map.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "pat/pat.h"
#include "port/port_file.h"
#include "ref/ref.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "usermeta/usermeta.h"
#include "vv/vv.h"

namespace {

void Check(const MAP *map) { AssertTag_SYS(map, kTag_MAP); }

// The owner word under which the map's extension objects are kept.
uintptr_t Owner(MAP *map) { return reinterpret_cast<uintptr_t>(map); }

// A storage of the map file, created when it does not open.
SBF *OpenOrCreate(MAP *map, const char *name, int16_t mode) {
  if (SBF *storage = hOpenStorage_SBF(map->file, name, mode)) return storage;
  ClearTopErr_AP(map->ap);
  return hOpenStorage_SBF(map->file, name, 1);
}

// What a new map gets and an existing one lacks: the stroke font, the line
// and fill patterns.
bool MakeDrawingTables(MAP *map) {
  if (!map->gfn && !(map->gfn = hCreat_GFN(map->ap))) return false;
  if (!map->lpt && !(map->lpt = hCreat_LPT(map->ap))) return false;
  if (!map->pat && !(map->pat = hCreat_PAT(map->ap))) return false;
  return true;
}

// Reads the extension objects the file holds, when it holds any.
bool ReadExtensions(MAP *map) {
  if (!sExistObj_SBF(map->file, "Extentions")) return true;
  EXT *ext = hGethEXT_AP(map->ap);
  if (!ext) return false;
  IBF *bf = hCreatStrm_SBF(map->file, "Extentions", 0);
  if (!bf) return false;
  const int16_t status = sCreatS_EXT(ext, bf, Owner(map));
  bf->Destroy();
  return status == 0;
}

// Writes the extension objects, or takes away a stream that no longer has
// any.  Failures leave their records.
void WriteExtensions(MAP *map, EXT *ext) {
  if (ext && bExist_EXT(ext, Owner(map))) {
    if (IBF *bf = hCreatStrm_SBF(map->file, "Extentions", 1)) {
      sSerial_EXT(ext, bf, Owner(map));
      bf->Destroy();
    }
  } else if (sExistObj_SBF(map->file, "Extentions")) {
    sDeleteObj_SBF(map->file, "Extentions");
  }
}

// The user-metadata companion of a new map: the final file name followed
// by ".xml", started afresh with the running scripts' lineage.  Whether it
// can be written does not decide the map's creation: its errors are taken
// back.
void WriteCompanion(AP *ap, const char *fileName) {
  const std::string companion = std::string(fileName) + ".xml";
  if (companion.size() >= static_cast<size_t>(kNameSize_MAP)) return;
  const int16_t errors = sNumErrors_AP(ap);
  if (sFileExist_SYS(companion.c_str()) == 1) port::RemoveFile(companion);
  IUserMeta::SaveFileLineage(wsFromUTF8_GS(companion.c_str()), true);
  sClearErrTo_AP(ap, errors);
}

bool OpenNew(MAP *map, const char *fileName) {
  if (!MakeDrawingTables(map) || !(map->reg = hCreat_REG(map->ap)) || !(map->meta = hCreat_META(map->ap)))
    return false;
  if (sWriteInfo_MAP(map->ap, fileName, map->file) != 0 || sWriteMap_MAP(map) != 0) return false;
  return (map->views = hOpenStorage_SBF(map->file, "VIEWS", 1)) != nullptr;
}

bool OpenExisting(MAP *map, const char *fileName, int16_t *inner) {
  int16_t later = 0, noRevision = 0;
  if (sReadInfo_MAP(map->ap, fileName, map->file, &later, &noRevision) != 0) return false;
  if (later && !map->changesLost) {
    // A file of a later revision is opened so that changes are not kept.
    Destr_SBF(map->file);
    if (!(map->file = hCreat_SBF(map->ap, fileName, 3, 0))) return false;
    map->changesLost = 1;
    *inner = 2;
  }
  if (noRevision && !map->changesLost && sWriteInfo_MAP(map->ap, fileName, map->file) != 0) return false;
  if (sReadMap_MAP(map) != 0) return false;
  if (!(map->views = hOpenStorage_SBF(map->file, "VIEWS", *inner))) return false;
  return MakeDrawingTables(map);
}

}  // namespace

MAP *hCreat_MAP(AP *ap, const char *name, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *map = static_cast<MAP *>(IAlloc_MP(mp, sizeof(MAP), "hCreat_MAP", __FILE__, __LINE__, 0));
  if (!map) return nullptr;
  std::memset(map, 0, sizeof *map);
  map->ap = ap;
  map->mp = mp;
  map->size[2] = map->size[3] = 30000;
  map->tag = kTag_MAP;
  auto fail = [&]() -> MAP * {
    Destr_MAP(map);
    return nullptr;
  };

  char fileName[kNameSize_MAP];
  sFileExt_GS(name, "map", fileName, sizeof fileName, 0);
  GetLocalName_GS(fileName, map->localName, kNameSize_MAP);
  int16_t inner = mode;
  if (mode == 0) {
    map->changesLost = 1;
    inner = 2;
    map->file = hCreat_SBF(ap, fileName, 3, 0);
  } else {
    map->file = hCreat_SBF(ap, fileName, mode, 0);
  }
  if (!map->file) return fail();
  if (bChangesLost_SBF(map->file)) map->changesLost = 1;
  if (!(mode == 1 ? OpenNew(map, fileName) : OpenExisting(map, fileName, &inner))) return fail();

  if (!(map->embedded = OpenOrCreate(map, "EmbededFiles", inner)) ||
      !(map->packed = OpenOrCreate(map, "PackedFiles", inner)))
    return fail();
  if (!(map->packedFiles = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0))) return fail();
  if (sCreateStorage_AP(ap, map->packed, map->storageName, kNameSize_MAP) != 0) return fail();
  map->storageRegistered = 1;
  if (sRefreshPackedFilesMAP(map) != 0 || !ReadExtensions(map)) return fail();
  if (!(map->openViews = hCreat_REF(ap))) return fail();
  const size_t length = std::strlen(name) + 1;
  if (!(map->givenName = static_cast<char *>(
            IAlloc_MP(mp, static_cast<int32_t>(length), "hCreat_MAP", __FILE__, __LINE__, 0))))
    return fail();
  std::memcpy(map->givenName, name, length);
  if (!(map->snapshots = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(SNAPSHOT_MAP)), 0))) return fail();
  if (sLoadSnapshotsMAP(map) != 0) return fail();
  if (mode == 1) WriteCompanion(ap, fileName);
  return map;
}

void Destr_MAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  // The write-backs go on when one fails; their records stay on the stack.
  // A map whose changes are lost (opened read-only, or of a later revision)
  // has none: the byte file under it drops whatever would be written.
  const bool writeBack = map->file && !map->changesLost;
  if (writeBack && map->modified && map->reg && map->meta) sWriteMap_MAP(map);
  if (map->openViews) Destr_REF(map->openViews);
  // Without the application object's extension object there are no
  // extension objects of this map: none is made just to be asked.
  EXT *ext = map->ap->ext;
  if (writeBack) {
    if (map->snapshots) sSaveSnapshotsMAP(map);
    WriteExtensions(map, ext);
  }
  if (ext) RemoveByFilter_EXT(ext, Owner(map));
  if (map->storageRegistered) DelStorage_AP(map->ap, map->packed);
  if (map->packed) Destr_SBF(map->packed);
  if (map->packedFiles) Destr_VV(map->packedFiles);
  if (map->embedded) Destr_SBF(map->embedded);
  if (map->views) Destr_SBF(map->views);
  if (map->file) {
    const std::string scratch = std::string(szName_SBF(map->file)) + ".gm";
    if (sFileExist_SYS(scratch.c_str()) == 1) port::RemoveFile(scratch);
    Destr_SBF(map->file);
  }
  if (map->gfn) Destr_GFN(map->gfn);
  if (map->lpt) Destr_LPT(map->lpt);
  if (map->pat) Destr_PAT(map->pat);
  if (map->reg) Destr_REG(map->reg);
  if (map->meta) Destr_META(map->meta);
  if (map->snapshots) Destr_VV(map->snapshots);
  if (map->snapshotStream) Destr_SR(map->snapshotStream);
  if (map->givenName) Free_MP(map->mp, map->givenName);
  map->tag = 0;
  Free_MP(map->mp, map);
}

int16_t sManageMetaDOCU_MAP(AP *ap, const char *name, int16_t set, META *meta) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && meta != nullptr);
  MAP *map = hCreat_MAP(ap, name, set ? 2 : 0);
  if (!map) return 1;
  const int16_t status = set ? sSetMETA_MAP(map, meta) : sGetMETA_MAP(map, meta);
  Destr_MAP(map);
  return status;
}

namespace {

// Documents of the data-access layer reach map files through this hook.
struct Registrar {
  Registrar() { SetManageMetaHook_DOCU(&sManageMetaDOCU_MAP); }
} g_registrar;

}  // namespace

extern "C" void ZovLinkMapDocument() {}
