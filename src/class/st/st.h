// st: the statistics accumulator.  Values are offered one at a time or in
// typed bulk; the object keeps counts, extremes, power sums about a base
// value up to the fourth power, the sum of the logarithms of the positive
// values, an optional equal-width histogram and, when asked to keep them,
// the values themselves.  Its serial form is the stream "ST", which this
// system reads; its XML form is written.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; a null handle or a wrong tag is a fatal assertion.
// An accumulator serves one thread at a time.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"
#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct SR;
struct VV;
struct XML;
struct XDR;

// The tag word "ST  " as memory and the stream hold it.
constexpr uint32_t kTag_ST = MakeTag_SYS("ST  ");

struct ST {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;  // the stream the accumulator was read from, or null
  int64_t items;      // values accumulated, dummies excluded
  int64_t dummies;    // dummies offered
  int64_t positives;  // accumulated values above 0
  int16_t baseSet;
  double base;     // origin of the power sums
  double minimum;  // 1e32 while empty
  double maximum;  // -9e31 while empty
  double sum1, sum2, sum3, sum4;  // sums of (x - base) to the first .. fourth power
  double logSum;                  // sum of ln x over the positive values
  double minPositive;             // smallest positive value; the dummy while none
  int64_t zeros;
  int16_t keep;    // the values are kept in the list
  int16_t sorted;  // the list is known to be ascending
  VV *values;      // doubles; appended to only while keep is set
  int32_t bins;    // 0: no histogram
  double binMinimum;  // lower edge of bin 1
  double binWidth;
  int64_t *counts;  // bins counts from the pool, or null
};

ST *hCreat_ST(AP *ap);
void Destr_ST(ST *st);
// Back to the created state (the histogram layout dropped), the keep flag
// excepted; always 0.
int16_t sReset_ST(ST *st);
// A new pass over the same base, histogram layout and kept stream.
void ResetAccum_ST(ST *st);
// Sets the base unless one is set already.
void SetBase_ST(ST *st, double base);
// One value: the dummy, NaN and the infinities count as dummies.  1 when
// the value list cannot grow; the accumulator is then as it was.
int16_t sData_ST(ST *st, double x);
// One value that is no dummy; with append it goes into the value list too
// (first, so that a failed append changes nothing).
int16_t sAccumST(ST *st, double x, int16_t append);
// dst becomes an equal copy of src (the value list only when src keeps it).
int16_t sCopy_ST(ST *dst, ST *src);
// Adds src into dst; both need the same base and histogram layout.
int16_t sCombine_ST(ST *dst, ST *src);
// Adds the accumulator of a sample loop's work area into the loop's
// target: a worker that took no value adds only its dummies (it may have
// no base); otherwise a target without a base takes the worker's first.
// 1 when the target's value list cannot take the worker's values.
int16_t sMergeWorker_ST(ST *target, ST *worker);
int16_t sWriteXML_ST(ST *st, XML *xml);
// An "Item" of type "ST" holding the XML form.
int16_t sWriteItemST_XML(XML *xml, const char *name, ST *st);

// An accumulator read from the "ST" stream (or its bare records) at the
// byte file's position, with the byte file's application object; null with
// 25321 for records that are no statistics' or counts that the stream
// cannot hold, the file back where it was.
ST *hCreatS_ST(IBF *bf);

// The three records of the stream, coded field by field in both
// directions; 1 when every field passed.
struct ST_RECORD {
  int32_t marker, tag, version, items, dummies;
  double base, minimum, maximum, sum1, sum2;
  int32_t bins;
  double binMinimum, binWidth;
};
struct ST_RECORD2 {
  int32_t positives;
  double sum3, sum4, logSum;
};
struct ST_RECORD3 {
  int64_t items, dummies, positives, zeros;
};
int32_t xdr_ST_RECORD(XDR *xdrs, ST_RECORD *record);
int32_t xdr_ST_RECORD2(XDR *xdrs, ST_RECORD2 *record);
int32_t xdr_ST_RECORD3(XDR *xdrs, ST_RECORD3 *record);

// ---------------------------------------------------------------- statistics
// The identifiers of sGetInfo_ST.  Ids 0, 1, 2 and 22 give an int64_t, 20 an
// ST_HIST, the others a double; -1e32 marks what cannot be formed.
enum : int32_t {
  ST_ITEMS = 0, ST_NPOS, ST_DUMMIES, ST_MIN, ST_MAX, ST_RANGE, ST_MEAN, ST_MEDIAN, ST_MODE, ST_GEOMEAN,
  ST_VARIANCE, ST_STDDEV, ST_STDERR, ST_SKEW, ST_KURTOSIS, ST_BASE, ST_SUM, ST_SUM2, ST_SUM3, ST_SUM4,
  ST_HIST_ID, ST_MINPOS, ST_NZERO
};

struct ST_HIST {
  int32_t bins;
  double minimum;  // lower edge of bin 1
  double width;
  const int64_t *counts;  // the accumulator's own; null without a histogram
};

// Every statistic at once; the fourth 64-bit field is left as it was.
struct ST_INFO {
  int64_t items, dummies, positives, reserved;
  double minPositive, minimum, maximum, mean, range, median, mode, geometricMean, variance, deviation,
      standardError, skewness, kurtosis, base, sum, sum2, sum3, sum4;
  ST_HIST histogram;
};

// One statistic into result; an id outside 0..22 is fatal.  Always 0.
int16_t sGetInfo_ST(ST *st, int32_t id, void *result);
void Get_ST(ST *st, ST_INFO *info);
// Empties the accumulator and gives it bins counts from start by width:
// fewer than 2 bins fail with 25331, a width not above 0 (or not finite)
// with 25332, the accumulator empty either way.
int16_t sHistogram_ST(ST *st, double start, double width, int32_t bins);
// The value below which percent of the data lie, from the histogram; the
// dummy without data.
int16_t sEquivalentValue_ST(ST *st, double percent, double *value);
// A histogram span from the extremes, mean and deviation: four deviations
// about the mean where the extremes allow.
void GetStandardHistRange_ST(double minimum, double maximum, double mean, double deviation, double *lower,
                             double *upper);

// Typed bulk: count elements of a GS type (text of k bytes as -k); each
// type's dummy, and NaN and the infinities, count as dummies.
int16_t sDataArray_ST(ST *st, GS_TYPE type, const void *elements, int32_t count);
// Typed bulk over the cells of a grid (type 0 to 9): the type's own dummy
// marks an empty cell and is passed over without being counted; NaN and the
// infinities still count as dummies.  An accumulator that keeps its values
// keeps these too; 1 when its list cannot grow.
int16_t sDataCells_ST(ST *st, GS_TYPE type, const void *elements, int32_t count);
int16_t sDataVV_ST(ST *st, VV *vv);
// The whole vector as sDataVV_ST would count it after sValidate_VV, without
// that pass: what the validation makes a dummy counts as one here.  The
// vector is left as it is.
int16_t sDataUnvalidatedVV_ST(ST *st, VV *vv);
// count -1: to the end of the vector.
int16_t sDataVVST(ST *st, int32_t start, int32_t count, VV *vv);
