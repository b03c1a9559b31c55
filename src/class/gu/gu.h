// gu: a small dense linear solver.  Matrices are arrays of row pointers over
// one contiguous row-major block of doubles, both from the application
// object's memory pool; element (i, j) is matrix[i][j].
#pragma once
#include <cstdint>

struct AP;

// A rows x columns matrix whose elements are not cleared, or null when
// memory runs out.  rows and columns must be positive (fatal assertion).
double **Alloc_Matrix_GU(AP *ap, int16_t rows, int16_t columns);
// Releases the element block, then the row pointers.
void Free_Matrix_GU(AP *ap, double **matrix);

// Solves A.X = B for the m right-hand sides in the columns of B (n x m) by
// Gauss-Jordan elimination with full pivoting: A (n x n) becomes its
// inverse and B the solutions.  Among elements of equal greatest magnitude
// the last in row-major order is the pivot.  0 solved; 1 no memory for the
// workspace; -1 singular (an exactly zero pivot, or no usable pivot left),
// without an error record; there is no tolerance, so a regular matrix of
// any condition is solved.  On failure A and B hold partly reduced values.
int16_t sGaussj_GU(AP *ap, double **a, int16_t n, double **b, int16_t m);
