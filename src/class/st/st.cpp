// Statistics accumulator: creation, resets, one-value accumulation, copy,
// combination and the XML form.
#include "st/st.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "st/st_accum.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "xml/xml.h"

namespace {

void CheckST(const ST *st) { AssertTag_SYS(st, kTag_ST); }

// Works on an accumulator without a histogram too; bins goes back to 0 so the layout reads as
// none.
void FreeCounts(ST *st) {
  if (st->counts) Free_MP(st->mp, st->counts);
  st->counts = nullptr;
  st->bins = 0;
}

// The accumulation of an empty accumulator; base, layout and list apart.
void ClearSums(ST *st) {
  st->items = st->dummies = st->positives = st->zeros = 0;
  st->minimum = GS_R8MX;
  st->maximum = GS_R8MN;
  st->sum1 = st->sum2 = st->sum3 = st->sum4 = st->logSum = 0;
  st->minPositive = GS_R8DM;
}

}  // namespace

ST *hCreat_ST(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *st = static_cast<ST *>(IAlloc_MP(mp, sizeof(ST), "hCreat_ST", __FILE__, __LINE__, 0));
  if (!st) return nullptr;
  // Zeroing leaves keep, counts and stream off, so a new accumulator keeps no values and has no
  // histogram.
  std::memset(st, 0, sizeof *st);
  st->ap = ap;
  st->mp = mp;
  st->values = hCreat_VV(ap, kDouble_GS, 0);
  if (!st->values) {
    Free_MP(mp, st);
    return nullptr;
  }
  st->binMinimum = st->binWidth = GS_R8DM;
  // The tag is set before sReset_ST because that call asserts it.
  st->tag = kTag_ST;
  sReset_ST(st);
  return st;
}

void Destr_ST(ST *st) {
  TRACE_FRAME();
  CheckST(st);
  if (st->stream) Destr_SR(st->stream);
  FreeCounts(st);
  Destr_VV(st->values);
  st->tag = 0;
  Free_MP(st->mp, st);
}

// Clearing baseSet lets the next accumulated value become the base, as AddSums does.
int16_t sReset_ST(ST *st) {
  CheckST(st);
  st->base = GS_R8DM;
  st->baseSet = 0;
  ClearSums(st);
  FreeCounts(st);
  st->binMinimum = st->binWidth = GS_R8DM;
  if (st->stream) Destr_SR(st->stream);
  st->stream = nullptr;
  SetLn_VV(st->values, 0);
  st->sorted = 0;
  return 0;
}

// Base, bin layout and stream survive, so a second pass gives sums comparable with the first;
// counts are zeroed in place, not freed.
void ResetAccum_ST(ST *st) {
  CheckST(st);
  ClearSums(st);
  if (st->counts) std::fill(st->counts, st->counts + st->bins, int64_t{0});
  SetLn_VV(st->values, 0);
  st->sorted = 0;
}

// The first setter wins: SetBase_ST(st, 5) then SetBase_ST(st, 7) leaves the base at 5.
void SetBase_ST(ST *st, double base) {
  CheckST(st);
  if (st->baseSet) return;
  st->base = base;
  st->baseSet = 1;
}

int16_t sData_ST(ST *st, double x) {
  CheckST(st);
  if (st_detail::IsDummy(x)) {
    ++st->dummies;
    return 0;
  }
  // The list is read only while the values are kept: otherwise nothing is
  // appended, and one value costs no allocation.
  return sAccumST(st, x, st->keep);
}

int16_t sAccumST(ST *st, double x, int16_t append) {
  CheckST(st);
  if (st->counts) Assert_SYS(st->binWidth > 0);
  // The list grows before the sums change, so a failed SetLn or SetE returns 1 with the length
  // restored and no sum touched; any append clears sorted.
  if (append) {
    const int32_t n = Len_VV(st->values);
    if (SetLn_VV(st->values, n + 1) != 0) return 1;
    if (SetE_VV(st->values, n, &x) != 0) {
      SetLn_VV(st->values, n);
      return 1;
    }
    st->sorted = 0;
  }
  st_detail::Add(*st, x);
  return 0;
}

int16_t sCopy_ST(ST *dst, ST *src) {
  TRACE_FRAME();
  Assert_SYS(dst != nullptr && src != nullptr);
  // The early return matters: FreeCounts(dst) below would otherwise free the counts it is about to
  // copy.
  if (dst == src) return 0;
  CheckST(dst);
  CheckST(src);
  dst->items = src->items;
  dst->dummies = src->dummies;
  dst->positives = src->positives;
  dst->zeros = src->zeros;
  dst->baseSet = src->baseSet;
  dst->base = src->base;
  dst->minimum = src->minimum;
  dst->maximum = src->maximum;
  dst->sum1 = src->sum1;
  dst->sum2 = src->sum2;
  dst->sum3 = src->sum3;
  dst->sum4 = src->sum4;
  dst->logSum = src->logSum;
  dst->minPositive = src->minPositive;
  FreeCounts(dst);
  dst->binMinimum = src->binMinimum;
  dst->binWidth = src->binWidth;
  if (src->counts) {
    dst->counts = static_cast<int64_t *>(
        IAlloc_MP(dst->mp, src->bins * static_cast<int32_t>(sizeof(int64_t)), "sCopy_ST", __FILE__, __LINE__, 0));
    // On this failure dst holds src's sums and bin edges but no counts, with bins 0.
    if (!dst->counts) return 1;
    std::memcpy(dst->counts, src->counts, static_cast<size_t>(src->bins) * sizeof(int64_t));
    dst->bins = src->bins;
  }
  // When src keeps no values, dst's keep flag and list stay as they were.
  if (src->keep) {
    dst->keep = 1;
    dst->sorted = src->sorted;
    if (Copy_VV(dst->values, src->values) != 0) return 1;
  }
  return sExtCopy_SR(&dst->stream, &src->stream) != 0 ? 1 : 0;
}

int16_t sCombine_ST(ST *dst, ST *src) {
  TRACE_FRAME();
  CheckST(dst);
  CheckST(src);
  // Power sums about one base add term by term only when both bases are equal.
  Assert_SYS(dst->baseSet && src->baseSet && dst->base == src->base);
  Assert_SYS(dst->bins == src->bins);
  if (dst->bins > 0) Assert_SYS(dst->binMinimum == src->binMinimum && dst->binWidth == src->binWidth);
  dst->items += src->items;
  dst->dummies += src->dummies;
  dst->positives += src->positives;
  dst->zeros += src->zeros;
  dst->logSum += src->logSum;
  dst->sum1 += src->sum1;
  dst->sum2 += src->sum2;
  dst->sum3 += src->sum3;
  dst->sum4 += src->sum4;
  dst->minimum = std::min(dst->minimum, src->minimum);
  dst->maximum = std::max(dst->maximum, src->maximum);
  // The dummy marks no positive value yet: dst dummy with src 0.5 gives 0.5; dst 0.2 with src
  // dummy keeps 0.2.
  if (dst->minPositive == GS_R8DM)
    dst->minPositive = src->minPositive;
  else if (src->minPositive != GS_R8DM)
    dst->minPositive = std::min(dst->minPositive, src->minPositive);
  // Counts and values are combined only when both sides have them; otherwise dst keeps its own.
  if (dst->counts && src->counts)
    for (int32_t i = 0; i < dst->bins; ++i) dst->counts[i] += src->counts[i];
  if (dst->keep && src->keep) {
    if (sAppend_VV(dst->values, src->values) != 0) return 1;
    dst->sorted = 0;
  }
  return 0;
}

int16_t sMergeWorker_ST(ST *target, ST *worker) {
  TRACE_FRAME();
  CheckST(target);
  CheckST(worker);
  // A worker that took no value may have no base, so it adds only its dummies and never reaches
  // the base assertion in sCombine_ST.
  if (worker->items == 0) {
    target->dummies += worker->dummies;
    return 0;
  }
  // A target without a base takes the worker's; one with a base keeps it, and sCombine_ST then
  // asserts that the two agree.
  SetBase_ST(target, worker->base);
  return sCombine_ST(target, worker);
}

int16_t sWriteXML_ST(ST *st, XML *xml) {
  TRACE_FRAME();
  CheckST(st);
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "ST");
  WriteFullStartTag_XML(xml, "Header");
  WriteItemXLong_XML(xml, "Items", st->items);
  WriteItemXLong_XML(xml, "Dummies", st->dummies);
  WriteItemXLong_XML(xml, "NPos", st->positives);
  WriteItemXLong_XML(xml, "NZero", st->zeros);
  const struct {
    const char *name;
    double value;
  } doubles[] = {{"Base", st->base}, {"Min", st->minimum},   {"Max", st->maximum},   {"XAcc", st->sum1},
                 {"X2Acc", st->sum2}, {"X3Acc", st->sum3}, {"X4Acc", st->sum4}, {"LogXAcc", st->logSum}};
  for (const auto &item : doubles) WriteItemDouble_XML(xml, item.name, item.value);
  WriteEndTag_XML(xml, "Header");
  // The Histogram element follows the fixed Header block only when a histogram exists.
  if (st->bins > 0) {
    WriteFullStartTag_XML(xml, "Histogram");
    WriteItemDouble_XML(xml, "MinimumValue", st->binMinimum);
    WriteItemDouble_XML(xml, "Increment", st->binWidth);
    WriteItemXLongArray_XML(xml, "Counts", st->counts, st->bins);
    WriteEndTag_XML(xml, "Histogram");
  }
  WriteEndTag_XML(xml, "ST");
  return 0;
}

int16_t sWriteItemST_XML(XML *xml, const char *name, ST *st) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr && name != nullptr);
  CheckST(st);
  // The ST element sits inside an Item opened here and closed with the Item end tag below.
  WriteStartObjectItem_XML(xml, name, "ST");
  if (sWriteXML_ST(st, xml) != 0) return 1;
  WriteEndTag_XML(xml, "Item");
  return 0;
}
