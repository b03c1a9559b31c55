// Triangulation of a network's nodes: a sweep-line construction of the
// Voronoi diagram in its triangulating form.  Every circle event (a Voronoi
// vertex) gives one Delaunay triangle, every Voronoi edge whose two ends are
// known one segment.  Sites are swept upwards in y; the beach line is a
// doubly linked list of half-edges found through a hash on x, the circle
// events wait in a bucketed queue on y.  Sites, vertices, edges and
// half-edges come from free lists refilled in chunks carved from blocks of
// about 4 MiB, so that no event allocates; everything is released before the
// call returns, on every path.  Nodes go back on their free lists as soon as
// nothing points at them any more, so the blocks held follow the width of
// the beach line rather than the number of events.  Triangles and Voronoi
// edges are staged in runs of 512 records and appended to the network's
// vectors as each run fills.
//
// The decisions of the sweep that shape the triangles are answered exactly
// (tin_predicates.h) on the input coordinates: where a new site meets the
// beach line, whether three arcs close into a circle event, whether the next
// site comes before the first event of the queue, and which of two events
// that share two arcs comes first (the one whose circle holds the other's
// fourth site).  Where the exact answer is a tie (the points are exactly
// cocircular, or a site lies exactly on a breakpoint) the floating-point
// computation decides as before: either outcome is a valid triangulation.
// The queue itself stays ordered by the events' floating-point tops; the
// top of a circle whose centre lies far below its sites (nearly collinear
// sites) is computed without the cancellation of centre plus radius, so
// that its order against nearby sites is not lost to rounding.  Events
// whose tops lie within rounding of each other and that share no two arcs
// may still close in the wrong order and leave an edge that is not
// Delaunay; such edges are flipped once the neighbours are known
// (tin_flip.cpp), so the result is Delaunay under exact signs on every
// input, and a sweep that made none keeps its triangles as they are.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ap/ap.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "tin/tin_predicates.h"
#include "tin_local.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

using tin_local::Progress;

constexpr int32_t kSitesPerBlock = 174762;
constexpr size_t kBlockBytes = 4194304;
constexpr int32_t kGrowBy = 512;

struct Site {
  double x, y;
  int32_t number;
  int32_t references;
};
static_assert(sizeof(Site) == 24);

struct Edge {
  double a, b, c;
  Site *end[2];
  Site *region[2];
  int32_t number;
};

struct HalfEdge {
  HalfEdge *left, *right;
  Edge *edge;
  int32_t references;
  uint8_t side;  // 0 left, 1 right
  Site *vertex;
  double ystar;
  HalfEdge *next;
  // The entry before this one in its queue bucket (the bucket's head for
  // the first), so that an event leaves the queue without a search.
  HalfEdge *previous;
};

// Marks a half-edge that has left the beach line but still sits in a hash
// slot; distinct from none and from every real edge.
Edge g_deleted;

// Records of one output vector, staged in runs of kGrowBy and appended to
// the vector as each run fills, so that the vector grows kGrowBy records at
// a time.
template <typename T>
class Output {
public:
  explicit Output(VV *vv) : vv_(vv) {}
  // Empties the vector.  1 on failure.
  int16_t Start() {
    used_ = written_ = 0;
    return SetLn_VV(vv_, 0);
  }
  int16_t Add(const T &record) {
    run_[used_++] = record;
    return used_ == kGrowBy ? Flush() : 0;
  }
  // Appends the staged records.  1 on failure (the vector service's record).
  int16_t Flush() {
    if (used_ == 0) return 0;
    if (SetLn_VV(vv_, written_ + used_)) return 1;
    struct Walk {
      const T *run;
      int32_t first;
    } walk{run_, written_};
    if (sFastProcess_VV(
            vv_, &walk,
            [](void *user, void *to, int32_t count, int32_t first, int32_t) -> int16_t {
              auto *w = static_cast<Walk *>(user);
              std::memcpy(to, w->run + (first - w->first), sizeof(T) * static_cast<size_t>(count));
              return 0;
            },
            written_, used_, 1))
      return 1;
    written_ += used_;
    used_ = 0;
    return 0;
  }
  int32_t Count() const { return written_ + used_; }

private:
  VV *vv_;
  T run_[kGrowBy];
  int32_t used_ = 0, written_ = 0;
};

// A free list of nodes of one class, refilled by chunks from big blocks.
struct Pool {
  size_t nodeBytes = 0;
  void *head = nullptr;
  std::vector<char *> blocks;
  int32_t chunksUsed = 0;
};

class Sweep {
public:
  Sweep(TIN *tin, Progress &progress)
      : triangles(tin->triangles), voronoi(tin->voronoi), tin_(tin), progress_(progress) {
    sites_.nodeBytes = sizeof(Site);
    halfEdges_.nodeBytes = sizeof(HalfEdge);
    edges_.nodeBytes = sizeof(Edge);
  }
  ~Sweep() {
    for (Pool *pool : {&sites_, &halfEdges_, &edges_})
      for (char *block : pool->blocks) std::free(block);
    for (Site *block : siteBlocks_) std::free(block);
  }
  Sweep(const Sweep &) = delete;
  Sweep &operator=(const Sweep &) = delete;

  // Reads, checks, orders and de-duplicates the sites.  1 on failure.
  int16_t ReadSites();
  void InitGeometry() {
    chunk_ = static_cast<int32_t>(std::sqrt(static_cast<double>(siteCount_) + 4.0));
    if (chunk_ < 1) chunk_ = 1;
    dx_ = xmax_ - xmin_;
    dy_ = ymax_ - ymin_;
  }
  // The sweep itself; 1 on failure or cancel.
  int16_t Voronoi();

  Output<TIN_TRIANGLE> triangles;
  Output<TIN_VORONOI> voronoi;
  // The input coordinates by node number.
  const std::vector<double> &NodeX() const { return inputX_; }
  const std::vector<double> &NodeY() const { return inputY_; }
  // Blocks held, for the clean-up's progress.
  int32_t BlockCount() const {
    return static_cast<int32_t>(siteBlocks_.size() + sites_.blocks.size() + halfEdges_.blocks.size() +
                                edges_.blocks.size());
  }

private:
  void *Get(Pool &pool);
  static void Free(Pool &pool, void *node) {
    std::memcpy(node, &pool.head, sizeof(void *));
    pool.head = node;
  }
  void Reference(Site *s) { ++s->references; }
  void Dereference(Site *s) {
    if (--s->references == 0) Free(sites_, s);
  }

  Site *NextSite() {
    if (nextSite_ >= siteCount_) return nullptr;
    Site *s = &siteBlocks_[nextSite_ / kSitesPerBlock][nextSite_ % kSitesPerBlock];
    ++nextSite_;
    return s;
  }

  // Queue of circle events.
  int32_t Bucket(const HalfEdge *he) {
    int32_t bucket;
    if (he->ystar < ymin_) bucket = 0;
    else if (he->ystar >= ymax_) bucket = queueSize_ - 1;
    else {
      double f = (he->ystar - ymin_) / dy_ * queueSize_;
      bucket = f >= 0.0 && f < queueSize_ ? static_cast<int32_t>(f) : (f < 0.0 ? 0 : queueSize_ - 1);
    }
    if (bucket < queueMin_) queueMin_ = bucket;
    return bucket;
  }
  // The top of the circle about v through the site s.  A centre far below
  // the site (three nearly collinear sites) puts the top just above the
  // site, where the plain sum of the centre's y and the radius would have
  // lost every digit of the small difference: it is taken from the site
  // instead.
  double Top(const Site *v, const Site *s) const {
    const double dx = v->x - s->x, dy = v->y - s->y, r = std::hypot(dx, dy);
    if (dy < 0.0 && r > 1.0e4 * std::max(dx_, dy_)) return s->y + dx * dx / (r - dy);
    return v->y + r;
  }
  void QueueInsert(HalfEdge *he, Site *v, double top) {
    he->vertex = v;
    Reference(v);
    he->ystar = top;
    HalfEdge *last = &queue_[Bucket(he)];
    HalfEdge *next;
    while ((next = last->next) != nullptr &&
           (he->ystar > next->ystar || (he->ystar == next->ystar && v->x > next->vertex->x)))
      last = next;
    he->next = next;
    he->previous = last;
    if (next) next->previous = he;
    last->next = he;
    ++queueCount_;
  }
  void QueueDelete(HalfEdge *he) {
    if (!he->vertex) return;
    Assert_SYS(he->previous != nullptr && he->previous->next == he);
    he->previous->next = he->next;
    if (he->next) he->next->previous = he->previous;
    --queueCount_;
    Dereference(he->vertex);
    he->vertex = nullptr;
  }
  // The first event of the queue; of two events that share two arcs, the
  // one whose circle holds the other's fourth site comes first, whatever
  // the rounding of their positions made of their order.
  HalfEdge *PickEvent() {
    while (queue_[queueMin_].next == nullptr) {
      ++queueMin_;
      Assert_SYS(queueMin_ < queueSize_);
    }
    HalfEdge *he = queue_[queueMin_].next;
    // Each step goes to a strictly earlier event; the bound only guards
    // against a loop that exact answers cannot make.
    for (int32_t steps = 0; steps < 1024; ++steps) {
      const tin_exact::Point a = At(LeftRegion(he)), b = At(RightRegion(he)), c = At(RightRegion(he->right));
      HalfEdge *right = he->right;
      if (right->vertex && tin_exact::InCircle(a, b, c, At(RightRegion(right->right))) > 0) {
        he = right;
        continue;
      }
      HalfEdge *left = he->left;
      if (left->vertex && tin_exact::InCircle(a, b, c, At(LeftRegion(left))) > 0) {
        he = left;
        continue;
      }
      break;
    }
    return he;
  }
  // True when the site comes before the event (the top of its circle).
  bool SiteFirst(const Site *site, const HalfEdge *event) const {
    const int order = tin_exact::AgainstCircleTop(At(site), At(LeftRegion(event)), At(RightRegion(event)),
                                                  At(RightRegion(event->right)));
    if (order != 0) return order < 0;
    return site->y < event->ystar || (site->y == event->ystar && site->x < event->vertex->x);
  }
  // Takes an event out of the queue; the half-edge keeps its vertex.
  HalfEdge *QueueTake(HalfEdge *he) {
    he->previous->next = he->next;
    if (he->next) he->next->previous = he->previous;
    --queueCount_;
    return he;
  }

  // Beach line.
  HalfEdge *HalfEdgeOf(Edge *e, uint8_t side) {
    auto *he = static_cast<HalfEdge *>(Get(halfEdges_));
    if (!he) return nullptr;
    he->edge = e;
    he->side = side;
    he->next = he->previous = nullptr;
    he->vertex = nullptr;
    he->references = 0;
    return he;
  }
  static void InsertRight(HalfEdge *h, HalfEdge *n) {
    n->left = h;
    n->right = h->right;
    h->right->left = n;
    h->right = n;
  }
  // Takes a half-edge out of the beach line; it stays allocated, marked
  // deleted, while hash slots still point at it.  Its queue entry is gone.
  void Remove(HalfEdge *he) {
    he->left->right = he->right;
    he->right->left = he->left;
    he->edge = &g_deleted;
    if (he->references == 0) Free(halfEdges_, he);
  }
  HalfEdge *HashSlot(int32_t b) {
    if (b < 0 || b >= hashSize_) return nullptr;
    HalfEdge *he = hash_[b];
    if (he == nullptr || he->edge != &g_deleted) return he;
    hash_[b] = nullptr;
    if (--he->references == 0) Free(halfEdges_, he);
    return nullptr;
  }
  HalfEdge *LeftBoundary(const Site *p);
  Site *LeftRegion(const HalfEdge *he) const {
    if (!he->edge) return bottom_;
    return he->side == 0 ? he->edge->region[0] : he->edge->region[1];
  }
  Site *RightRegion(const HalfEdge *he) const {
    if (!he->edge) return bottom_;
    return he->side == 0 ? he->edge->region[1] : he->edge->region[0];
  }
  // A site's input coordinates (the sweep's own are those less node 0's).
  tin_exact::Point At(const Site *s) const { return {inputX_[s->number], inputY_[s->number]}; }
  bool RightOf(const HalfEdge *he, const Site *p) const;
  static bool PlainAbove(const HalfEdge *he, const Site *p);
  Edge *Bisect(Site *s1, Site *s2);
  Site *Intersect(HalfEdge *h1, HalfEdge *h2, int16_t &failed);
  int16_t SetEdgeEnd(Edge *e, int side, Site *v);
  // Writes the edge's record when both its ends are known.  1 on failure.
  int16_t OutEdge(const Edge *e) {
    if (!e->end[0] || !e->end[1]) return 0;
    // A vertex beyond the range of doubles ends no finite edge.
    if (!std::isfinite(e->end[0]->x + e->end[0]->y + e->end[1]->x + e->end[1]->y)) return 0;
    return voronoi.Add({e->end[0]->x, e->end[0]->y, e->end[1]->x, e->end[1]->y});
  }

  TIN *tin_;
  Progress &progress_;
  std::vector<double> inputX_, inputY_;  // by node number
  Pool sites_, halfEdges_, edges_;
  std::vector<Site *> siteBlocks_;
  int32_t siteCount_ = 0, nextSite_ = 0, chunk_ = 1, vertexCount_ = 0, edgeCount_ = 0;
  double xmin_ = 0, xmax_ = 0, ymin_ = 0, ymax_ = 0, dx_ = 0, dy_ = 0;
  Site *bottom_ = nullptr;
  std::vector<HalfEdge> queue_;
  int32_t queueSize_ = 0, queueCount_ = 0, queueMin_ = 0;
  std::vector<HalfEdge *> hash_;
  int32_t hashSize_ = 0;
  HalfEdge *leftEnd_ = nullptr, *rightEnd_ = nullptr;
};

void *Sweep::Get(Pool &pool) {
  if (!pool.head) {
    Assert_SYS(pool.nodeBytes == sizeof(Site) || pool.nodeBytes == sizeof(HalfEdge) ||
               pool.nodeBytes == sizeof(Edge));
    const size_t chunkBytes = static_cast<size_t>(chunk_) * pool.nodeBytes;
    const int32_t perBlock = std::max<int32_t>(1, static_cast<int32_t>(kBlockBytes / chunkBytes));
    if (pool.blocks.empty() || pool.chunksUsed == perBlock) {
      char *block = static_cast<char *>(std::malloc(chunkBytes * static_cast<size_t>(perBlock)));
      if (!block) {
        RegistErr_AP(progress_.ap(), 12005, "sCalc_TIN");
        return nullptr;
      }
      pool.blocks.push_back(block);
      pool.chunksUsed = 0;
    }
    char *chunk = pool.blocks.back() + chunkBytes * static_cast<size_t>(pool.chunksUsed);
    std::memset(chunk, 0, chunkBytes);
    ++pool.chunksUsed;
    for (int32_t i = 0; i < chunk_; ++i) Free(pool, chunk + pool.nodeBytes * static_cast<size_t>(i));
  }
  void *node = pool.head;
  std::memcpy(&pool.head, node, sizeof(void *));
  return node;
}

int16_t Sweep::ReadSites() {
  AP *ap = tin_->ap;
  const int32_t n = Len_VV(tin_->x);
  Assert_SYS(n == Len_VV(tin_->y));
  if (lFindDum_VV(tin_->x, 0, -1, 0, 0) >= 0 || lFindDum_VV(tin_->y, 0, -1, 0, 0) >= 0) {
    RegistErr_AP(ap, 25534, "sCalc_TIN");
    return 1;
  }
  if (n < 3) {
    RegistErr_AP(ap, 25532, "sCalc_TIN");
    SetParmL_AP(ap, "%1", n);
    return 1;
  }
  std::vector<double> x, y;
  if (tin_local::ReadAll(tin_->x, x) || tin_local::ReadAll(tin_->y, y)) return 1;
  // A NaN or an infinity would break the site order and the sweep: it is
  // refused like a dummy.
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      RegistErr_AP(ap, 25534, "sCalc_TIN");
      return 1;
    }
  }
  std::vector<Site> records(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) records[i] = {x[i] - x[0], y[i] - y[0], i, 0};
  // Lower y first, then lower x, of the input coordinates (the differences
  // from node 0 may round two of them together); equal positions keep their
  // node order, so that of coincident nodes the lowest number is kept.
  std::stable_sort(records.begin(), records.end(), [&x, &y](const Site &a, const Site &b) {
    return y[a.number] < y[b.number] || (y[a.number] == y[b.number] && x[a.number] < x[b.number]);
  });
  const int32_t full = n / kSitesPerBlock, rest = n % kSitesPerBlock;
  siteBlocks_.reserve(static_cast<size_t>(full) + 1);
  for (int32_t b = 0; b < full + (rest ? 1 : 0); ++b) {
    const int32_t count = b < full ? kSitesPerBlock : rest;
    auto *block = static_cast<Site *>(std::malloc(sizeof(Site) * static_cast<size_t>(count)));
    if (!block) {
      RegistErr_AP(ap, 12005, "sCalc_TIN");
      return 1;
    }
    siteBlocks_.push_back(block);
  }
  xmin_ = 1.0e32;
  xmax_ = -9.0e31;
  int32_t kept = 0;
  const Site *last = nullptr;
  for (const Site &r : records) {
    if (last && x[r.number] == x[last->number] && y[r.number] == y[last->number]) continue;
    Site &slot = siteBlocks_[kept / kSitesPerBlock][kept % kSitesPerBlock];
    slot = r;
    last = &slot;
    ++kept;
    xmin_ = std::min(xmin_, r.x);
    xmax_ = std::max(xmax_, r.x);
  }
  ymin_ = siteBlocks_[0][0].y;
  ymax_ = records.back().y;
  siteCount_ = kept;
  inputX_ = std::move(x);
  inputY_ = std::move(y);
  return 0;
}

HalfEdge *Sweep::LeftBoundary(const Site *p) {
  double f = (p->x - xmin_) / dx_ * hashSize_;
  int32_t bucket = std::isfinite(f) && f >= 0.0 && f < hashSize_ ? static_cast<int32_t>(f)
                   : std::isfinite(f) && f >= hashSize_      ? hashSize_ - 1
                                                              : 0;
  HalfEdge *he = HashSlot(bucket);
  if (!he) {
    const int32_t limit = std::max(bucket, hashSize_ - bucket);
    for (int32_t i = 1; i <= limit; ++i) {
      if ((he = HashSlot(bucket - i)) != nullptr) break;
      if ((he = HashSlot(bucket + i)) != nullptr) break;
    }
    Assert_SYS(he != nullptr);
  }
  if (he == leftEnd_ || (he != rightEnd_ && RightOf(he, p))) {
    do he = he->right;
    while (he != rightEnd_ && RightOf(he, p));
    he = he->left;
  } else {
    do he = he->left;
    while (he != leftEnd_ && !RightOf(he, p));
  }
  if (bucket > 0 && bucket < hashSize_ - 1) {
    if (hash_[bucket]) --hash_[bucket]->references;
    hash_[bucket] = he;
    ++he->references;
  }
  return he;
}

// Whether p lies right of the half-edge's breakpoint on the beach line.  A
// left breakpoint (side 0) lies left of the upper site of its edge, a right
// one right of it; between them the upper site's arc is the higher, so the
// answer is which arc is higher above p.
bool Sweep::RightOf(const HalfEdge *he, const Site *p) const {
  const Edge *e = he->edge;
  const Site *top = e->region[1];
  const bool right = inputX_[p->number] > inputX_[top->number];
  if (right && he->side == 0) return true;
  if (!right && he->side == 1) return false;
  const int higher = tin_exact::HigherArc(At(p), At(e->region[0]), At(top));
  const bool above = higher != 0 ? higher > 0 : PlainAbove(he, p);
  return he->side == 0 ? above : !above;
}

// The floating-point form of the question, for p exactly on the
// breakpoint: whether p lies above the edge's transformed bisector.
bool Sweep::PlainAbove(const HalfEdge *he, const Site *p) {
  const Edge *e = he->edge;
  const Site *top = e->region[1];
  const bool right = p->x > top->x;
  bool above;
  if (e->a == 1.0) {
    const double dyp = p->y - top->y, dxp = p->x - top->x;
    bool fast = false;
    if ((!right && e->b < 0.0) || (right && e->b >= 0.0)) {
      above = dyp >= e->b * dxp;
      fast = above;
    } else {
      above = p->x + p->y * e->b > e->c;
      if (e->b < 0.0) above = !above;
      if (!above) fast = true;
    }
    if (!fast) {
      const double dxs = top->x - e->region[0]->x;
      above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
      if (e->b < 0.0) above = !above;
    }
  } else {
    const double yl = e->c - e->a * p->x;
    const double t1 = p->y - yl, t2 = p->x - top->x, t3 = yl - top->y;
    above = t1 * t1 > t2 * t2 + t3 * t3;
  }
  return above;
}

Edge *Sweep::Bisect(Site *s1, Site *s2) {
  auto *e = static_cast<Edge *>(Get(edges_));
  if (!e) return nullptr;
  e->region[0] = s1;
  e->region[1] = s2;
  Reference(s1);
  Reference(s2);
  e->end[0] = e->end[1] = nullptr;
  const double dx = s2->x - s1->x, dy = s2->y - s1->y;
  e->c = s1->x * dx + s1->y * dy + (dx * dx + dy * dy) * 0.5;
  if (std::fabs(dx) > std::fabs(dy)) {
    e->a = 1.0;
    e->b = dy * (1.0 / dx);
    e->c *= 1.0 / dx;
  } else {
    e->b = 1.0;
    e->a = dx * (1.0 / dy);
    e->c *= 1.0 / dy;
  }
  e->number = edgeCount_++;
  return e;
}

Site *Sweep::Intersect(HalfEdge *h1, HalfEdge *h2, int16_t &failed) {
  const Edge *e1 = h1->edge, *e2 = h2->edge;
  if (!e1 || !e2 || e1 == &g_deleted || e2 == &g_deleted) return nullptr;
  if (e1->region[1] == e2->region[1]) return nullptr;
  // The arcs left of h1, between the two and right of h2 close (their
  // breakpoints meet) exactly when their sites turn counter-clockwise.
  const Site *a = LeftRegion(h1), *b = RightRegion(h1), *c = RightRegion(h2);
  if (tin_exact::Orient(At(a), At(b), At(c)) <= 0) return nullptr;
  const double d = e1->a * e2->b - e1->b * e2->a;
  double x, y;
  if (!(-1.0e-10 < d && d < 1.0e-10)) {
    const double r = 1.0 / d;
    x = (e1->c * e2->b - e2->c * e1->b) * r;
    y = (e2->c * e1->a - e1->c * e2->a) * r;
  } else {
    // Nearly collinear sites: the bisectors are nearly parallel, and the
    // centre, far away, is better found from the sites themselves.
    const double bx = a->x - b->x, by = a->y - b->y, cx = c->x - b->x, cy = c->y - b->y;
    const double lb = bx * bx + by * by, lc = cx * cx + cy * cy, twice = 2.0 * (bx * cy - by * cx);
    x = b->x + (cy * lb - by * lc) / twice;
    y = b->y + (bx * lc - cx * lb) / twice;
    if (!std::isfinite(x) || !std::isfinite(y)) {
      // Beyond the range of doubles: the event comes after every other.
      x = b->x;
      y = std::numeric_limits<double>::max();
    }
  }
  auto *v = static_cast<Site *>(Get(sites_));
  if (!v) {
    RegistErr_AP(tin_->ap, 25545, "sCalc_TIN");
    failed = 1;
    return nullptr;
  }
  v->references = 0;
  v->x = x;
  v->y = y;
  v->number = 0;
  return v;
}

// Sets one end of an edge; an edge whose both ends are known is written
// and released, and with it its hold on its two sites and two vertices.
// 1 when the record cannot be written.
int16_t Sweep::SetEdgeEnd(Edge *e, int side, Site *v) {
  e->end[side] = v;
  Reference(v);
  if (!e->end[1 - side]) return 0;
  if (OutEdge(e)) return 1;
  Dereference(e->region[0]);
  Dereference(e->region[1]);
  Dereference(e->end[0]);
  Dereference(e->end[1]);
  Free(edges_, e);
  return 0;
}

int16_t Sweep::Voronoi() {
  progress_.Stage("Finding Joins", 2 * siteCount_);
  if (triangles.Start() || voronoi.Start()) return 1;
  queueSize_ = 4 * chunk_;
  queue_.assign(static_cast<size_t>(queueSize_), HalfEdge{});
  queueCount_ = 0;
  queueMin_ = 0;
  bottom_ = NextSite();
  // The bottom site bounds the outermost regions for the whole sweep.
  Reference(bottom_);
  hashSize_ = 2 * chunk_;
  hash_.assign(static_cast<size_t>(hashSize_), nullptr);
  leftEnd_ = HalfEdgeOf(nullptr, 0);
  rightEnd_ = HalfEdgeOf(nullptr, 0);
  if (!leftEnd_ || !rightEnd_) return 1;
  leftEnd_->left = nullptr;
  leftEnd_->right = rightEnd_;
  rightEnd_->left = leftEnd_;
  rightEnd_->right = nullptr;
  hash_[0] = leftEnd_;
  hash_[static_cast<size_t>(hashSize_) - 1] = rightEnd_;

  Site *site = NextSite();
  int16_t failed = 0;
  for (;;) {
    HalfEdge *event = queueCount_ != 0 ? PickEvent() : nullptr;
    if (site && (!event || SiteFirst(site, event))) {
      HalfEdge *lbnd = LeftBoundary(site);
      HalfEdge *rbnd = lbnd->right;
      Site *bot = RightRegion(lbnd);
      Edge *e = Bisect(bot, site);
      if (!e) return 1;
      HalfEdge *b1 = HalfEdgeOf(e, 0);
      if (!b1) return 1;
      InsertRight(lbnd, b1);
      // lbnd's event, if any, closed the arc the site has just split.
      QueueDelete(lbnd);
      if (Site *p = Intersect(lbnd, b1, failed))
        QueueInsert(lbnd, p, Top(p, site));
      if (failed) return 1;
      HalfEdge *b2 = HalfEdgeOf(e, 1);
      if (!b2) return 1;
      InsertRight(b1, b2);
      if (Site *p = Intersect(b2, rbnd, failed))
        QueueInsert(b2, p, Top(p, site));
      if (failed) return 1;
      site = NextSite();
    } else if (event) {
      HalfEdge *lbnd = QueueTake(event);
      HalfEdge *llbnd = lbnd->left;
      HalfEdge *rbnd = lbnd->right;
      HalfEdge *rrbnd = rbnd->right;
      Site *bot = LeftRegion(lbnd);
      Site *top = RightRegion(rbnd);
      Site *mid = RightRegion(lbnd);
      if (triangles.Add({{bot->number, top->number, mid->number}, {-1, -1, -1}})) return 1;
      Site *v = lbnd->vertex;
      v->number = vertexCount_++;
      if (progress_.Step(vertexCount_)) return 1;
      if (SetEdgeEnd(lbnd->edge, lbnd->side, v) || SetEdgeEnd(rbnd->edge, rbnd->side, v)) return 1;
      Remove(lbnd);
      QueueDelete(rbnd);
      Remove(rbnd);
      uint8_t side = 0;
      if (inputY_[bot->number] > inputY_[top->number]) {
        std::swap(bot, top);
        side = 1;
      }
      Edge *e = Bisect(bot, top);
      if (!e) return 1;
      HalfEdge *b = HalfEdgeOf(e, side);
      if (!b) return 1;
      InsertRight(llbnd, b);
      if (SetEdgeEnd(e, 1 - side, v)) return 1;
      Dereference(v);
      // llbnd's event, if any, needed the arc that has just closed.
      QueueDelete(llbnd);
      if (Site *p = Intersect(llbnd, b, failed))
        QueueInsert(llbnd, p, Top(p, bot));
      if (failed) return 1;
      if (Site *p = Intersect(b, rrbnd, failed))
        QueueInsert(b, p, Top(p, bot));
      if (failed) return 1;
    } else {
      break;
    }
  }
  for (HalfEdge *he = leftEnd_->right; he != rightEnd_; he = he->right)
    if (OutEdge(he->edge)) return 1;
  if (triangles.Flush() || voronoi.Flush()) return 1;
  progress_.Done();
  return 0;
}

// Rotates every triangle of the network, in place, so that its smallest
// node comes first, keeping the cyclic order.
int16_t Reorder(VV *triangles, Progress &progress) {
  const int32_t count = Len_VV(triangles);
  progress.Stage("Reordering Nodes", count);
  if (count > 0 && sFastProcess_VV(
                       triangles, &progress,
                       [](void *user, void *run, int32_t n, int32_t first, int32_t) -> int16_t {
                         auto *p = static_cast<Progress *>(user);
                         auto *records = static_cast<TIN_TRIANGLE *>(run);
                         for (int32_t i = 0; i < n; ++i) {
                           if (p->Step(first + i)) return 1;
                           int32_t *node = records[i].node;
                           int lowest = 0;
                           if (node[1] < node[lowest]) lowest = 1;
                           if (node[2] < node[lowest]) lowest = 2;
                           if (lowest) std::rotate(node, node + lowest, node + 3);
                         }
                         return 0;
                       },
                       0, count, 1))
    return 1;
  progress.Done();
  return 0;
}

// Moves every Voronoi record, in place, from the frame of node 0 back to the
// network's coordinates.
int16_t ShiftBack(VV *voronoi, double x0, double y0) {
  const int32_t count = Len_VV(voronoi);
  if (count == 0) return 0;
  double origin[2] = {x0, y0};
  return sFastProcess_VV(
      voronoi, origin,
      [](void *user, void *run, int32_t n, int32_t, int32_t) -> int16_t {
        const auto *o = static_cast<const double *>(user);
        auto *records = static_cast<TIN_VORONOI *>(run);
        for (int32_t i = 0; i < n; ++i) {
          records[i].x1 += o[0];
          records[i].x2 += o[0];
          records[i].y1 += o[1];
          records[i].y2 += o[1];
        }
        return 0;
      },
      0, count, 1);
}

}  // namespace

int16_t sCalc_TIN(TIN *tin) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Progress progress(tin->ap, TraceFrame::lTop() - 1);
  int16_t status = 1;
  auto sweep = std::make_unique<Sweep>(tin, progress);
  do {
    if (sweep->ReadSites()) break;
    sweep->InitGeometry();
    if (sweep->Voronoi()) break;
    if (sweep->triangles.Count() == 0) {
      RegistErr_AP(tin->ap, 25543, "sCalc_TIN");
      SetParmL_AP(tin->ap, "%1", Len_VV(tin->x));
      break;
    }
    // The Voronoi vertices were made in the frame of node 0; back to the
    // network's coordinates.
    std::vector<double> origin(2);
    if (Getr_VV(tin->x, 0, 1, &origin[0], kDouble_GS) || Getr_VV(tin->y, 0, 1, &origin[1], kDouble_GS)) break;
    progress.Stage("Finding Joins", sweep->voronoi.Count());
    if (ShiftBack(tin->voronoi, origin[0], origin[1])) break;
    if (Reorder(tin->triangles, progress)) break;
    if (sFindAdjacenciesTIN(tin)) break;
    // Rounding in the order of nearly level circle events can leave an
    // edge that is not Delaunay; it is flipped before the joins and the
    // boundary are drawn from the triangles.
    if (tin_local::FlipToDelaunay(tin, sweep->NodeX(), sweep->NodeY())) break;
    if (sFindJoinsTIN(tin) || sFindConvexHullTIN(tin)) break;
    status = 0;
  } while (false);
  ProgName_AP(tin->ap, progress.level(), "Cleaning up", 1);
  const int32_t blocks = sweep->BlockCount();
  ProgUpdateL_AP(tin->ap, progress.level(), 0, blocks);
  sweep.reset();
  ProgUpdateL_AP(tin->ap, progress.level(), blocks, blocks);
  return status;
}
