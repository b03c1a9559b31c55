// Data links in view groups: building a group's link from its 610 record,
// writing the link back over that record, and the cache entry's destroyer.
#include "mview/objmview.h"

#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "datalinkd/datalinkd.h"
#include "mobj/mobj.h"
#include "mview/mview_local.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr const char *kTempStream = "_____Temp1";
constexpr FDR kBytes[] = {{kUInt8_FDR, 0, 1}, {0, 0, 0}};

void GroupName(const MVIEW_GROUP *group, char (&name)[kGroupName_MVIEW]) {
  std::memcpy(name, group->name, sizeof name);
  name[kGroupName_MVIEW - 1] = '\0';
}

// Copies the records of the group stream into the temporary stream, the
// first 610 record replaced by the link's serial form; 1 on any failure or
// without a 610 record.
int16_t CopyRecords(MOBJ *from, MOBJ *to, IDataLinkD *link) {
  bool linked = false;
  for (;;) {
    int16_t type = 0;
    int32_t length = 0;
    if (sReadObj_MOBJ(from, &type, &length) != 0) return 1;
    if (type == kEnd_MOBJ) break;
    if (type == kDataLinkD_MOBJ && !linked) {
      linked = true;
      IBF *out = ipStartSerialObj_MOBJ(to, type);
      if (!out || link->sSerial(out) != 0 || sEndSerialObj_MOBJ(to) != 0) return 1;
    } else if (!bLongRecord_MOBJ(from)) {
      // A short record stays short: its eight bytes as they are.
      const MOBJ_DESC desc{type, kBytes, 1, 1};
      uint8_t payload[8];
      if (sReadData_MOBJ(from, &desc, payload, 8) != 0 || sWriteObj_MOBJ(to, &desc, payload, 8) != 0) return 1;
    } else {
      // A long record, of any length, stays long.
      IBF *in = ipGetReadBF_MOBJ(from);
      IBF *out = in ? ipStartSerialObj_MOBJ(to, type) : nullptr;
      if (!out || in->sCopy(out, length) != 0 || sEndSerialObj_MOBJ(to) != 0) return 1;
    }
  }
  return linked ? 0 : 1;
}

}  // namespace

IDataLinkD *hCreatS_DataLinkD(IBF *bf, MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(bf != nullptr && view->pCurGroup != nullptr);
  char group[kGroupName_MVIEW];
  GroupName(view->pCurGroup, group);
  return IDataLinkD::ipCreate(bf, view, view->szName, group);
}

int16_t sLoadDataLinkD(MVIEW *view, MVIEW_CACHE *entry) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(entry != nullptr && view->hCurMOBJ != nullptr && view->pCurGroup != nullptr);
  entry->pObject = nullptr;
  const int16_t errors = sNumErrors_AP(view->hAP);
  auto refuse = [&](const char *why) -> int16_t {
    // A stream that simply ends leaves no record of its own.
    if (sNumErrors_AP(view->hAP) != errors) return 1;
    char group[kGroupName_MVIEW];
    GroupName(view->pCurGroup, group);
    RegistErr_AP(view->hAP, 10000, "sLoadDataLinkD");
    SetParmS_AP(view->hAP, "%1", "Loading a data link");
    SetParmS_AP(view->hAP, "%2", (std::string("the stream of group ") + group + why).c_str());
    return 1;
  };
  for (;;) {
    int16_t type = 0;
    int32_t length = 0;
    if (sReadObj_MOBJ(view->hCurMOBJ, &type, &length) != 0) return refuse(" ends without its End record");
    if (type == kDataLinkD_MOBJ) break;
    if (type == kEnd_MOBJ) return refuse(" holds no data link");
  }
  IBF *bf = ipGetReadBF_MOBJ(view->hCurMOBJ);
  IDataLinkD *link = bf ? hCreatS_DataLinkD(bf, view) : nullptr;
  if (!link) return 1;
  entry->pObject = link;
  entry->sKind = 1;
  entry->pfnDestroy = &DestroyDataLinkD;
  return 0;
}

int16_t sSaveDataLinkD(MVIEW *view, const char *group, IDataLinkD *link) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(group != nullptr && link != nullptr);
  // The open group's stream would hold the bytes about to be replaced.
  if (view->hCurMOBJ || view->lCurGroup >= 0) CloseGroupMVIEW(view);
  if (bIsReadOnly_MVIEW(view)) return 0;
  if (!view->hViewSBF) return 1;
  IBF *groupBF = hCreatStrm_SBF(view->hViewSBF, group, 2);
  IBF *tempBF = groupBF ? hCreatStrm_SBF(view->hViewSBF, kTempStream, 1) : nullptr;
  MOBJ *from = tempBF ? hCreat_MOBJ(groupBF) : nullptr;
  MOBJ *to = from ? hCreat_MOBJ(tempBF) : nullptr;
  int16_t status = to ? CopyRecords(from, to, link) : int16_t{1};
  if (from) Destr_MOBJ(from);
  // Finalising writes the temporary stream's End record.
  if (to) Destr_MOBJ(to);
  if (status == 0) {
    const int64_t length = tempBF->xSeek(int64_t{0}, 2);
    if (length < 0)
      status = 1;
    else if (length > 0 && (tempBF->xSeek(int64_t{0}, 0) != 0 || groupBF->xSeek(int64_t{0}, 0) != 0 ||
                            tempBF->sCopy(groupBF, length) != 0))
      status = 1;
  }
  if (tempBF) {
    tempBF->SetCloseMode(1);
    tempBF->Destroy();
  }
  if (groupBF) groupBF->Destroy();
  return status;
}

void DestroyDataLinkD(MVIEW *view, MVIEW_GROUP *group, void *link, int16_t save) {
  TRACE_FRAME();
  Assert_SYS(group != nullptr && link != nullptr);
  auto *object = static_cast<IDataLinkD *>(link);
  if (save) {
    char name[kGroupName_MVIEW];
    GroupName(group, name);
    (void)sSaveDataLinkD(view, name, object);
  }
  object->Destroy();
}
