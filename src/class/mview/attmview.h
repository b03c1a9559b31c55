// attmview: the groups' extended attributes in the view's drawing-object
// stream "Extended_Attributes": per group an Attribute record with the
// group's index, then its pattern settings, symbol number, base attribute,
// line smoothing, 3-D limits, transparency, freeze scale, clip region, group
// values and flags, and its 2-D to 3-D matrix when flag bit 0 says so.
//
// Statuses are 0 for success and 1 for the first failed read or write of
// the stream, with the stream's records (24954 "Extended_Attributes" for a
// stream that ends without its End record); a null view or stream, or a
// wrong tag, is a fatal assertion.  Both run under the view's lock.
#pragma once
#include <cstdint>

struct MATRIX;
struct MOBJ;
struct MVIEW;

// The point-transform forms of a group's 2-D to 3-D matrix
// (MVIEW_ATTRIB::ExtAttrMatrixKind).
enum : int32_t {
  kMatrixDirect_MVIEW = 0,  // the identity
  kMatrixNormal_MVIEW = 1,  // scale and shift
  kMatrixFull_MVIEW = 2,
};
int32_t lMatrixKind_MVIEW(const MATRIX *matrix);

// Appends every group's records to the stream; the End record follows when
// the caller finalises the stream.
int16_t sSaveAtt_MVIEW(MVIEW *view, MOBJ *mobj);
// Reads the stream up to its End record into the groups' attribute sets.
// Records of unknown types, of a payload length other than their type's,
// and those after an Attribute record naming no group are skipped.
int16_t sLoadAtt_MVIEW(MVIEW *view, MOBJ *mobj);
