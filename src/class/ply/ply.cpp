// Polygons: vertices, extent, rectangle, copy and the edge cache.
#include "ply/ply.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "ply_local.h"

namespace {

// Marks the cleared cache fields: extent, frame, centre, size and scale.
constexpr double kDummy = -1.0e32;
// Starting value of the last appended point. Points inside the extent quantise to
// -500,000..500,000 units, so the first start is never mistaken for a repeat.
constexpr int32_t kNoPoint = -2147483647;

struct Point {
  int32_t x, y;
  bool operator==(const Point &other) const { return x == other.x && y == other.y; }
};

// Converts to integer units relative to the centre. With width 200 and centre 0, scale is 5000, so
// x = 100 gives 500,000 and x = -100 gives -500,000.
Point ToUnits(const PLY *ply, double x, double y) {
  return {lDoubletoLong_GS((x - ply->centre[0]) * ply->scale[0]),
          lDoubletoLong_GS((y - ply->centre[1]) * ply->scale[1])};
}

// The sign of the turn A -> B -> P, exactly: the differences of 32-bit
// units need 33 bits and their products 66.
bool Collinear(const Point &a, const Point &b, const Point &p) {
  __int128 cross = static_cast<__int128>(int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) -
                   static_cast<__int128>(int64_t{b.y} - a.y) * (int64_t{p.x} - a.x);
  // Only a zero cross product matters here; 128 bits keep it exact for any pair of 32-bit points.
  return cross == 0;
}

bool AppendEdge(PLY *ply, int32_t index, const Point &a, const Point &b) {
  // Writes in place through the cursor, so the edges vector must already be at least index + 1
  // long; sLoadEdgesPLY sizes it to n first.
  auto *edge = static_cast<PLY_EDGE *>(pPtr_VVV(ply->edgeCursor, index));
  if (!edge) return false;
  edge->x1 = a.x;
  edge->y1 = a.y;
  edge->x2 = b.x;
  edge->y2 = b.y;
  edge->xmin = a.x < b.x ? a.x : b.x;
  edge->ymin = a.y < b.y ? a.y : b.y;
  edge->xmax = a.x > b.x ? a.x : b.x;
  edge->ymax = a.y > b.y ? a.y : b.y;
  return true;
}

// Fills in the neighbour points: the previous edge's start and the next
// edge's end, the ring closing on itself.  False when an edge cannot be had.
bool LinkNeighbours(PLY *ply, int32_t count) {
  auto edgeAt = [ply](int32_t i) { return static_cast<PLY_EDGE *>(pPtr_VVV(ply->edgeCursor, i)); };
  PLY_EDGE *last = edgeAt(count - 1);
  if (!last) return false;
  Point previous{last->x1, last->y1};
  for (int32_t i = 0; i < count; ++i) {
    PLY_EDGE *edge = edgeAt(i);
    if (!edge) return false;
    edge->xprev = previous.x;
    edge->yprev = previous.y;
    previous = {edge->x1, edge->y1};
  }
  PLY_EDGE *first = edgeAt(0);
  if (!first) return false;
  Point next{first->x2, first->y2};
  for (int32_t i = count - 1; i >= 0; --i) {
    PLY_EDGE *edge = edgeAt(i);
    if (!edge) return false;
    edge->xnext = next.x;
    edge->ynext = next.y;
    next = {edge->x2, edge->y2};
  }
  return true;
}

// Quantises the first n vertices of source and walks the ring, closing on
// vertex 0; returns the number of edges written, -1 when a vertex or an
// edge cannot be had.
int32_t WalkRing(PLY *ply, PLY *source, int32_t n) {
  int32_t state = 0, count = 0;
  Point a{}, b{}, first{};
  if (sStartNext_VVV(source->vertexCursor, 0, 0) != 0) return -1;
  // The count >= 0 test ends the walk after a failed append.
  for (int32_t i = 0; i <= n && count >= 0; ++i) {
    Point p;
    if (i < n) {
      const auto *vertex = static_cast<const double *>(pNext_VVV(source->vertexCursor));
      if (!vertex) {
        count = -1;
        break;
      }
      p = ToUnits(ply, vertex[0], vertex[1]);
      if (i == 0) first = p;
    } else {
      p = first;
    }
    if (state == 0) {
      a = p;
      state = 1;
    } else if (state == 1) {
      if (!(p == a)) {
        b = p;
        state = 2;
      }
    } else if (!(p == b)) {
      // A middle point on the line from A through P (a spike turning back
      // along its edge included) is dropped.
      if (!Collinear(a, b, p)) {
        if (!AppendEdge(ply, count++, a, b)) count = -1;
        a = b;
      }
      b = p;
    }
  }
  EndNext_VVV(source->vertexCursor);
  // The final pending edge runs from A to B, normally ending at vertex 0.
  if (count >= 0 && state == 2 && !AppendEdge(ply, count++, a, b)) count = -1;
  return count;
}

}  // namespace

void AssertPLY(const PLY *ply) { AssertTag_SYS(ply, kTag_PLY); }

void AssertDoublePLY(VV *vv) { Assert_SYS(vv != nullptr && sEType_VV(vv) == kDouble_GS); }

PLY *hCreat_PLY(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  auto *ply = static_cast<PLY *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(PLY)), "hCreat_PLY", __FILE__, __LINE__, 0));
  if (!ply) return nullptr;
  // Zeroing first lets Destr_PLY release a half-built polygon.
  std::memset(ply, 0, sizeof *ply);
  ply->ap = ap;
  ply->tag = kTag_PLY;
  ply->vertices = hCreatEx2_VV(ap, 1004, -16, 1, 0);
  if (ply->vertices) ply->vertexCursor = hCreat_VVV(ply->vertices, 1);
  if (!ply->vertexCursor) {
    Destr_PLY(ply);
    return nullptr;
  }
  ClearEdgesPLY(ply);
  return ply;
}

void Destr_PLY(PLY *ply) {
  TRACE_FRAME();
  AssertPLY(ply);
  if (ply->stream) Destr_SR(ply->stream);
  if (ply->vertexCursor) Destr_VVV(ply->vertexCursor);
  if (ply->vertices) Destr_VV(ply->vertices);
  if (ply->edgeCursor) Destr_VVV(ply->edgeCursor);
  if (ply->edges) Destr_VV(ply->edges);
  if (ply->ipj) Destr_IPJ(ply->ipj);
  ply->tag = 0;
  Free_MP(hGethMP_AP(ply->ap), ply);
}

int16_t bEmpty_PLY(PLY *ply) {
  AssertPLY(ply);
  // A triangle also counts as empty: only four or more vertices are not.
  return Len_VV(ply->vertices) <= 3 ? 1 : 0;
}

int16_t sEnsureIPJ_PLY(PLY *ply) {
  if (!ply->ipj) ply->ipj = hCreat_IPJ(ply->ap);
  return ply->ipj ? 0 : 1;
}

int16_t sGetIPJ_PLY(PLY *ply, IPJ *destination) {
  TRACE_FRAME();
  AssertPLY(ply);
  if (sEnsureIPJ_PLY(ply) != 0) return 1;
  return sCopy_IPJ(destination, ply->ipj);
}

int16_t sSetIPJ_PLY(PLY *ply, IPJ *source) {
  TRACE_FRAME();
  AssertPLY(ply);
  if (sEnsureIPJ_PLY(ply) != 0) return 1;
  return sCopy_IPJ(ply->ipj, source);
}

// Lengths are checked before the count, so unequal vectors report 22504 even when both are short.
int16_t sLoadVV_PLY(PLY *ply, VV *x, VV *y) {
  TRACE_FRAME();
  AssertPLY(ply);
  AssertDoublePLY(x);
  AssertDoublePLY(y);
  int32_t n = Len_VV(x);
  if (n != Len_VV(y)) {
    RegistErr_AP(ply->ap, 22504, "sLoadVV_PLY");
    return 1;
  }
  if (n < 3) {
    RegistErr_AP(ply->ap, 22500, "sLoadVV_PLY");
    SetParmL_AP(ply->ap, "%1", n);
    return 1;
  }
  // The cache is cleared before the vertices change, so no stale edges survive even if the
  // conversion fails.
  ClearEdgesPLY(ply);
  return sConvertToD2_VV(x, y, ply->vertices);
}

int16_t sUnLoadVV_PLY(PLY *ply, VV *x, VV *y) {
  TRACE_FRAME();
  AssertPLY(ply);
  AssertDoublePLY(x);
  AssertDoublePLY(y);
  return sConvertFromD2_VV(ply->vertices, x, y);
}

int16_t sExtent_PLY(PLY *ply, double *rectangle) {
  TRACE_FRAME();
  AssertPLY(ply);
  Assert_SYS(rectangle != nullptr);
  // The starting values are beaten by any first vertex, so they remain only when there are no
  // vertices.
  rectangle[0] = rectangle[1] = 1.0e32;
  rectangle[2] = rectangle[3] = -9.0e31;
  int32_t n = Len_VV(ply->vertices);
  if (n == 0) {
    RegistErr_AP(ply->ap, 22502, "sExtent_PLY");
    return 1;
  }
  if (sStartNext_VVV(ply->vertexCursor, 0, 0) != 0) return 1;
  for (int32_t i = 0; i < n; ++i) {
    const auto *vertex = static_cast<const double *>(pNext_VVV(ply->vertexCursor));
    if (!vertex) {
      EndNext_VVV(ply->vertexCursor);
      return 1;
    }
    double x = vertex[0], y = vertex[1];
    if (x < rectangle[0]) rectangle[0] = x;
    if (x > rectangle[2]) rectangle[2] = x;
    if (y < rectangle[1]) rectangle[1] = y;
    if (y > rectangle[3]) rectangle[3] = y;
  }
  // The cursor is ended on every path after it was started.
  EndNext_VVV(ply->vertexCursor);
  return 0;
}

int16_t sRectangle_PLY(PLY *ply, const double *rectangle) {
  TRACE_FRAME();
  AssertPLY(ply);
  Assert_SYS(rectangle != nullptr);
  ClearEdgesPLY(ply);
  if (SetLn_VV(ply->vertices, 4) != 0) return 1;
  const double corners[4][2] = {{rectangle[0], rectangle[1]},
                                {rectangle[0], rectangle[3]},
                                {rectangle[2], rectangle[3]},
                                {rectangle[2], rectangle[1]}};
  for (int32_t i = 0; i < 4; ++i) {
    auto *vertex = static_cast<double *>(pPtr_VVV(ply->vertexCursor, i));
    if (!vertex) return 1;
    vertex[0] = corners[i][0];
    vertex[1] = corners[i][1];
  }
  return 0;
}

int16_t sCopy_PLY(PLY *destination, PLY *source) {
  TRACE_FRAME();
  AssertPLY(destination);
  AssertPLY(source);
  // Self-copy returns before ClearEdgesPLY, which would otherwise drop the source's own cache.
  if (destination == source) return 0;
  ClearEdgesPLY(destination);
  if (Copy_VV(destination->vertices, source->vertices) != 0) return 1;
  // The destination's projection mirrors the source's: it is destroyed when the source has none,
  // and copied otherwise.
  if (!source->ipj) {
    if (destination->ipj) Destr_IPJ(destination->ipj);
    destination->ipj = nullptr;
  } else if (sSetIPJ_PLY(destination, source->ipj) != 0) {
    return 1;
  }
  return sExtCopy_SR(&destination->stream, &source->stream);
}

void ClearEdgesPLY(PLY *ply) {
  AssertPLY(ply);
  // The cursor is destroyed before the vector it runs over.
  if (ply->edgeCursor) Destr_VVV(ply->edgeCursor);
  if (ply->edges) Destr_VV(ply->edges);
  ply->edgeCursor = nullptr;
  ply->edges = nullptr;
  ply->edgeCount = 0;
  for (double *field : {ply->extent, ply->frame})
    for (int i = 0; i < 4; ++i) field[i] = kDummy;
  for (double *field : {ply->centre, ply->size, ply->scale}) field[0] = field[1] = kDummy;
}

int16_t sLoadEdgesPLY(PLY *ply, int16_t bounding) {
  TRACE_FRAME();
  AssertPLY(ply);
  // An existing cache is kept; it is rebuilt only after ClearEdgesPLY.
  if (ply->edges) return 0;
  int32_t n = Len_VV(ply->vertices);
  if (n < 3) {
    // With fewer than 3 vertices no edges vector is made, so each call checks again.
    ply->edgeCount = 0;
    return 0;
  }
  if (sExtent_PLY(ply, ply->extent) != 0) return 1;
  PLY *source = ply, *rectangle = nullptr;
  double sourceExtent[4];
  std::memcpy(sourceExtent, ply->extent, sizeof sourceExtent);
  // A polygon above the edge-form limit, when a bounding form is asked for, is replaced by its
  // four-corner extent rectangle.
  if (bounding && n > kMaxEdgeFormVertices_PLY) {
    rectangle = hCreat_PLY(ply->ap);
    if (!rectangle || sRectangle_PLY(rectangle, ply->extent) != 0 || sExtent_PLY(rectangle, sourceExtent) != 0) {
      if (rectangle) Destr_PLY(rectangle);
      return 1;
    }
    source = rectangle;
    n = 4;
  }
  int16_t status = 1;
  do {
    double first[2], last[2];
    if (GetE_VV(source->vertices, 0, first) != 0 || GetE_VV(source->vertices, n - 1, last) != 0) break;
    // A ring stored closed loses its repeated last vertex; WalkRing closes the ring itself.
    if (last[0] == first[0] && last[1] == first[1]) --n;
    ply->edges = hCreatEx2_VV(ply->ap, 1006, -48, 1, 0);
    if (!ply->edges) break;
    ply->edgeCursor = hCreat_VVV(ply->edges, 1);
    if (!ply->edgeCursor) break;
    double width = sourceExtent[2] - sourceExtent[0];
    double height = sourceExtent[3] - sourceExtent[1];
    ply->size[0] = width;
    ply->size[1] = height;
    // A zero-width or zero-height polygon keeps an empty cache with status 0, since its scale
    // would divide by zero.
    if (width == 0.0 || height == 0.0) {
      ply->edgeCount = 0;
      status = 0;
      break;
    }
    ply->centre[0] = (sourceExtent[2] + sourceExtent[0]) * 0.5;
    ply->centre[1] = (sourceExtent[1] + sourceExtent[3]) * 0.5;
    // The extent spans 1,000,000 units, so the centre is 0 and the edges run from -500,000 to
    // 500,000. With width 200, scale is 5000 and the frame reaches 1,000,050 / 5000 = 200.01
    // either side of the centre.
    ply->scale[0] = 1000000.0 / width;
    ply->scale[1] = 1000000.0 / height;
    ply->frame[0] = ply->centre[0] - 1000050.0 / ply->scale[0];
    ply->frame[1] = ply->centre[1] - 1000050.0 / ply->scale[1];
    ply->frame[2] = ply->centre[0] + 1000050.0 / ply->scale[0];
    ply->frame[3] = ply->centre[1] + 1000050.0 / ply->scale[1];
    if (SetLn_VV(ply->edges, n) != 0) break;
    int32_t count = WalkRing(ply, source, n);
    if (count < 0) break;
    if (count < 3) {
      RegistErr_AP(ply->ap, 22501, "sLoadEdgesPLY");
      SetParmL_AP(ply->ap, "%1", count);
      // The ring is no polygon: the cache is not kept (below), so every
      // later write fails the same way instead of storing an empty polygon.
      break;
    }
    if (!LinkNeighbours(ply, count)) break;
    ply->edgeCount = count;
    // Trims the vector from n slots to the edges actually written.
    if (SetLn_VV(ply->edges, count) != 0) break;
    status = 0;
  } while (false);
  if (rectangle) Destr_PLY(rectangle);
  // A cache that failed half-way is not kept.
  if (status != 0) ClearEdgesPLY(ply);
  return status;
}

int16_t sGenPointsFromEdgesPLY(PLY *ply) {
  TRACE_FRAME();
  AssertPLY(ply);
  int32_t count = ply->edgeCount;
  // Room is made for two points per edge; repeats are dropped and the vector is trimmed at the
  // end.
  if (SetLn_VV(ply->vertices, 2 * count) != 0) return 1;
  Point last{kNoPoint, kNoPoint};
  int32_t n = 0;
  // Consecutive equal points are skipped. Edges chained end to start, as WalkRing writes them,
  // give each vertex once, plus a final copy of the first, so the ring comes back closed with
  // count + 1 points.
  auto append = [&](const Point &p) {
    if (p == last) return true;
    auto *vertex = static_cast<double *>(pPtr_VVV(ply->vertexCursor, n++));
    if (!vertex) return false;
    // The inverse of ToUnits: 500,000 / 5000 + 0 = 100.
    vertex[0] = p.x / ply->scale[0] + ply->centre[0];
    vertex[1] = p.y / ply->scale[1] + ply->centre[1];
    last = p;
    return true;
  };
  for (int32_t i = 0; i < count; ++i) {
    const auto *edge = static_cast<const PLY_EDGE *>(pPtr_VVV(ply->edgeCursor, i));
    if (!edge) return 1;
    Point start{edge->x1, edge->y1}, end{edge->x2, edge->y2};
    if (!append(start) || !append(end)) return 1;
  }
  return SetLn_VV(ply->vertices, n);
}
