// Gauss-Jordan elimination with full pivoting over row-pointer matrices.
#include "gu/gu.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

double **Alloc_Matrix_GU(AP *ap, int16_t rows, int16_t columns) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && rows > 0 && columns > 0);
  MP *mp = hGethMP_AP(ap);
  auto **matrix = static_cast<double **>(
      IAlloc_MP(mp, static_cast<int32_t>(sizeof(double *)) * rows, "Alloc_Matrix_GU", __FILE__, __LINE__, 0));
  if (!matrix) return nullptr;
  // Large sizes have more elements than a pool block can hold in bytes.
  int64_t bytes = int64_t{rows} * columns * static_cast<int64_t>(sizeof(double));
  double *block = nullptr;
  if (bytes <= INT32_MAX)
    block = static_cast<double *>(
        IAlloc_MP(mp, static_cast<int32_t>(bytes), "Alloc_Matrix_GU", __FILE__, __LINE__, 0));
  if (!block) {
    Free_MP(mp, matrix);
    return nullptr;
  }
  for (int32_t i = 0; i < rows; ++i) matrix[i] = block + static_cast<ptrdiff_t>(i) * columns;
  return matrix;
}

void Free_Matrix_GU(AP *ap, double **matrix) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && matrix != nullptr);
  MP *mp = hGethMP_AP(ap);
  Free_MP(mp, matrix[0]);
  Free_MP(mp, matrix);
}

namespace {

// The elimination proper on a workspace of three index arrays of n.
int16_t Eliminate(double **a, int16_t n, double **b, int16_t m, int16_t *pivotRow, int16_t *pivotColumn,
                  int16_t *uses) {
  for (int32_t i = 0; i < n; ++i) uses[i] = 0;
  for (int32_t step = 0; step < n; ++step) {
    // The use counts serve rows and columns alike: a row whose index was
    // a pivot column already holds a reduced pivot.  The last element of
    // greatest magnitude wins (>=).  An element that is not a number never
    // compares, so a remainder made only of such elements has no pivot.
    double big = 0.0;
    int32_t row = -1;
    int32_t column = -1;
    for (int32_t j = 0; j < n; ++j) {
      if (uses[j] == 1) continue;
      for (int32_t k = 0; k < n; ++k) {
        if (uses[k] == 0) {
          if (std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            row = j;
            column = k;
          }
        } else if (uses[k] > 1) {
          return -1;
        }
      }
    }
    if (row < 0) return -1;
    ++uses[column];
    if (row != column) {
      for (int32_t l = 0; l < n; ++l) std::swap(a[row][l], a[column][l]);
      for (int32_t l = 0; l < m; ++l) std::swap(b[row][l], b[column][l]);
    }
    pivotRow[step] = static_cast<int16_t>(row);
    pivotColumn[step] = static_cast<int16_t>(column);
    double *pivot = a[column];
    // Only an exactly zero pivot is singular: however small, any other
    // pivot is the matrix's own, and callers that want to refuse systems
    // near singularity judge them by their own measure.
    if (pivot[column] == 0.0) return -1;
    double inverse = 1.0 / pivot[column];
    pivot[column] = 1.0;
    for (int32_t l = 0; l < n; ++l) pivot[l] *= inverse;
    for (int32_t l = 0; l < m; ++l) b[column][l] *= inverse;
    for (int32_t r = 0; r < n; ++r) {
      if (r == column) continue;
      double *target = a[r];
      double factor = target[column];
      target[column] = 0.0;
      for (int32_t l = 0; l < n; ++l) target[l] -= factor * pivot[l];
      for (int32_t l = 0; l < m; ++l) b[r][l] -= factor * b[column][l];
    }
  }
  // Undo the row interchanges as column interchanges of the inverse.
  for (int32_t step = n - 1; step >= 0; --step) {
    if (pivotRow[step] == pivotColumn[step]) continue;
    for (int32_t r = 0; r < n; ++r) std::swap(a[r][pivotRow[step]], a[r][pivotColumn[step]]);
  }
  return 0;
}

}  // namespace

int16_t sGaussj_GU(AP *ap, double **a, int16_t n, double **b, int16_t m) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && a != nullptr && b != nullptr && n > 0 && m > 0);
  MP *mp = hGethMP_AP(ap);
  auto *work = static_cast<int16_t *>(
      IAlloc_MP(mp, static_cast<int32_t>(sizeof(int16_t)) * 3 * n, "sGaussj_GU", __FILE__, __LINE__, 0));
  if (!work) return 1;
  int16_t status = Eliminate(a, n, b, m, work, work + n, work + 2 * n);
  Free_MP(mp, work);
  return status;
}
