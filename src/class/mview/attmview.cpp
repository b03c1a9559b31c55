// The groups' extended attributes: writing them into "Extended_Attributes"
// and reading them back.
#include "mview/attmview.h"

#include <cstddef>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_convert.h"
#include "gs/gs_types.h"
#include "matrix/matrix.h"
#include "mobj/mobj.h"
#include "mview/mview_old.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

void Check(const MVIEW *view) { AssertTag_SYS(view, kTag_MVIEW); }

// How a field travels: unchanged, as int32 thousandths of a degree, or
// scaled by a tenth.
enum class Form { kSame, kThousandths, kTenth };

// One stored field: its record type, the byte offset of its member in MVIEW_ATTRIB, and how its
// value is converted on the way.
struct Field {
  int16_t type;
  size_t offset;
  Form form;
};

// The fields after each Attribute record, in their stored order.
constexpr Field kFields[] = {
    {kSymbNumber_MOBJ, offsetof(MVIEW_ATTRIB, SymbNumber), Form::kSame},
    {kPatNumber_MOBJ, offsetof(MVIEW_ATTRIB, PatNumber), Form::kSame},
    {kPatSize_MOBJ, offsetof(MVIEW_ATTRIB, PatSize), Form::kSame},
    {kPatAngle_MOBJ, offsetof(MVIEW_ATTRIB, PatAngle), Form::kThousandths},
    {kPatThick_MOBJ, offsetof(MVIEW_ATTRIB, PatThick), Form::kSame},
    {kPatDensity_MOBJ, offsetof(MVIEW_ATTRIB, PatDensity), Form::kSame},
    {kPatStyle_MOBJ, offsetof(MVIEW_ATTRIB, PatStyle), Form::kSame},
    {kPatBackColor_MOBJ, offsetof(MVIEW_ATTRIB, PatBackColor), Form::kSame},
    {kLineSmooth_MOBJ, offsetof(MVIEW_ATTRIB, LineSmooth), Form::kSame},
    {kBaseAttrib_MOBJ, offsetof(MVIEW_ATTRIB, BaseAttrib), Form::kSame},
    {k3DMinZ_MOBJ, offsetof(MVIEW_ATTRIB, Min3DZ), Form::kSame},
    {k3DMaxZ_MOBJ, offsetof(MVIEW_ATTRIB, Max3DZ), Form::kSame},
    {kTransparency_MOBJ, offsetof(MVIEW_ATTRIB, Transparency), Form::kSame},
    {kFreezeScale_MOBJ, offsetof(MVIEW_ATTRIB, FreezeScale), Form::kTenth},
    {kExtClipRegion_MOBJ, offsetof(MVIEW_ATTRIB, ExtClipRegion), Form::kSame},
    {kGroupValue1_MOBJ, offsetof(MVIEW_ATTRIB, ExtAttr355), Form::kSame},
    {kGroupValue2_MOBJ, offsetof(MVIEW_ATTRIB, ExtAttr356), Form::kSame},
    {kGroupFlags_MOBJ, offsetof(MVIEW_ATTRIB, ExtAttrFlags), Form::kSame},
    {kGroup3DMatrix_MOBJ, offsetof(MVIEW_ATTRIB, ExtAttrMatrix), Form::kSame},
};

// Linear search over kFields. Types not in the table, such as the Attribute and End records, give
// null.
const Field *FindField(int16_t type) {
  for (const Field &f : kFields)
    if (f.type == type) return &f;
  return nullptr;
}

// The largest field payload held in memory: the matrix.
constexpr size_t kLargest = sizeof(MATRIX);

// The field's bytes are read at its offset. A thousandths field becomes an int32: 45.5 degrees is
// written as 45500, and the double dummy is written as the int32 dummy. A tenth field is scaled
// down, so 120.0 is written as 12.0. Any other field is written straight from its member.
int16_t WriteField(MOBJ *mobj, const Field &f, const MVIEW_ATTRIB &a) {
  const auto *at = reinterpret_cast<const unsigned char *>(&a) + f.offset;
  double value;
  switch (f.form) {
    case Form::kThousandths: {
      std::memcpy(&value, at, sizeof value);
      const int32_t stored = value == GS_R8DM ? GS_S4DM : lDoubletoLong_GS(value * 1000.0);
      return sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(f.type), &stored, 1);
    }
    case Form::kTenth: {
      std::memcpy(&value, at, sizeof value);
      const double stored = value == GS_R8DM ? GS_R8DM : value * 0.1;
      return sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(f.type), &stored, 1);
    }
    case Form::kSame:
      break;
  }
  return sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(f.type), at, 1);
}

// Stores a read payload into its field, undoing the stored form.
void StoreField(const Field &f, const unsigned char *payload, MVIEW_ATTRIB *a) {
  // This reverses WriteField: 45500 becomes 45.5, the int32 dummy becomes the double dummy, and
  // 12.0 becomes 120.0. A plain field copies its descriptor's size. A loaded matrix also refreshes
  // ExtAttrMatrixKind, so the kind matches the matrix.
  auto *at = reinterpret_cast<unsigned char *>(a) + f.offset;
  switch (f.form) {
    case Form::kThousandths: {
      int32_t stored;
      std::memcpy(&stored, payload, sizeof stored);
      const double value = stored == GS_S4DM ? GS_R8DM : stored / 1000.0;
      std::memcpy(at, &value, sizeof value);
      return;
    }
    case Form::kTenth: {
      double value;
      std::memcpy(&value, payload, sizeof value);
      if (value != GS_R8DM) value *= 10.0;
      std::memcpy(at, &value, sizeof value);
      return;
    }
    case Form::kSame:
      break;
  }
  std::memcpy(at, payload, static_cast<size_t>(pObjDesc_MVIEW(f.type)->size));
  if (f.type == kGroup3DMatrix_MOBJ) a->ExtAttrMatrixKind = lMatrixKind_MVIEW(&a->ExtAttrMatrix);
}

// Whether a record of the type may carry a payload of this length.
bool Accepted(const MOBJ_DESC *desc, int32_t length) {
  // The matrix needs exactly 128 bytes. Other types need their descriptor's size, and a type
  // smaller than 8 bytes also accepts 8, so a 4-byte type accepts a length of 4 or 8.
  if (desc->type == kGroup3DMatrix_MOBJ) return length == 128;
  return length == desc->size || (desc->size < 8 && length == 8);
}

// Reads the records up to the End record into the attribute sets.
int16_t LoadRecords(MVIEW *view, MOBJ *mobj) {
  const int32_t count = view->hAttribVV ? Len_VV(view->hAttribVV) : 0;
  // current is the index of the group whose set is held in a; -1 means no group is taken.
  int32_t current = -1;
  MVIEW_ATTRIB a;
  // The current record goes back into the vector before another is taken
  // and at the end, whatever the outcome.
  auto keep = [&]() -> int16_t {
    // current is cleared before the write, so a second call does nothing and a group is never
    // written back twice.
    if (current < 0) return 0;
    const int32_t index = current;
    current = -1;
    return SetE_VV(view->hAttribVV, index, &a) != 0 ? 1 : 0;
  };
  for (;;) {
    int16_t type = 0;
    int32_t length = 0;
    // On a failed read, the group read so far is still written back before 1 is returned.
    if (sReadObj_MOBJ(mobj, &type, &length) != 0) {
      keep();
      return 1;
    }
    if (type == kEnd_MOBJ) return keep();
    const MOBJ_DESC *desc = pObjDesc_MVIEW(type);
    if (!desc || !Accepted(desc, length)) continue;
    if (type == kAttribute_MOBJ) {
      int32_t index = -1;
      // The previous group is written back before the new index is read. An index outside 0 to
      // count-1 leaves current at -1, so the field records that follow are ignored until the next
      // Attribute record.
      if (keep() != 0 || sReadData_MOBJ(mobj, desc, &index, 1) != 0) return 1;
      if (index >= 0 && index < count) {
        if (GetE_VV(view->hAttribVV, index, &a) != 0) return 1;
        current = index;
      }
      continue;
    }
    const Field *f = FindField(type);
    if (!f || current < 0) continue;
    // The buffer is sized for the matrix, the largest payload, and aligned for doubles.
    alignas(double) unsigned char payload[kLargest];
    if (sReadData_MOBJ(mobj, desc, payload, 1) != 0) {
      keep();
      return 1;
    }
    StoreField(*f, payload, &a);
  }
}

}  // namespace

// The kind is chosen by the point-transform function that the matrix selects. Any function other
// than the direct or normal one counts as full.
int32_t lMatrixKind_MVIEW(const MATRIX *matrix) {
  const PFN_2D_3D_N_MATRIX point = pGet_2D_3D_N_MATRIX(matrix);
  if (point == _2D_3D_N_DIRECT_MATRIX) return kMatrixDirect_MVIEW;
  if (point == _2D_3D_N_NORM_MATRIX) return kMatrixNormal_MVIEW;
  return kMatrixFull_MVIEW;
}

int16_t sSaveAtt_MVIEW(MVIEW *view, MOBJ *mobj) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(mobj != nullptr);
  const int32_t count = view->hAttribVV ? Len_VV(view->hAttribVV) : 0;
  MVIEW_ATTRIB a;
  // For each group, an Attribute record with its index comes first, then its fields in kFields
  // order. The first failure returns 1, and the records already written stay in the stream.
  for (int32_t i = 0; i < count; ++i) {
    if (GetE_VV(view->hAttribVV, i, &a) != 0) return 1;
    if (sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kAttribute_MOBJ), &i, 1) != 0) return 1;
    for (const Field &f : kFields) {
      // The matrix is written only when bit 0 of the group's flags is set.
      if (f.type == kGroup3DMatrix_MOBJ && !(a.ExtAttrFlags & 1)) continue;
      if (WriteField(mobj, f, a) != 0) return 1;
    }
  }
  return 0;
}

int16_t sLoadAtt_MVIEW(MVIEW *view, MOBJ *mobj) {
  Check(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(mobj != nullptr);
  // The error count before loading lets a failure that registered no error of its own be told
  // apart from one that did.
  const int16_t errors = sNumErrors_AP(view->hAP);
  const int16_t status = LoadRecords(view, mobj);
  // A stream that simply ends says nothing of its own: it is reported as
  // invalid.
  if (status != 0 && sNumErrors_AP(view->hAP) == errors) {
    RegistErr_AP(view->hAP, 24954, "sLoadAtt_MVIEW");
    SetParmS_AP(view->hAP, "%1", "Extended_Attributes");
  }
  return status;
}
