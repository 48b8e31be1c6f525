// analysis: Eigen, as every file of the library includes it: no vector
// kernels of Eigen's own and no cache sizes read from the processor (the
// blocking of its matrix products), so that the order of every sum, and so
// every result, is the same on every machine.  The settings must be the
// same wherever Eigen is included, or its inline functions would differ
// between files: include Eigen through this header only.
#ifndef ZUK_ANALYSIS_EIGEN_H_
#define ZUK_ANALYSIS_EIGEN_H_

#define EIGEN_DONT_VECTORIZE
#define EIGEN_NO_CPUID

// GCC 12 reports Eigen's symmetric matrix-vector product as maybe reading an
// uninitialised value; a known false positive.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <Eigen/Dense>
#pragma GCC diagnostic pop
#else
#include <Eigen/Dense>
#endif

#endif  // ZUK_ANALYSIS_EIGEN_H_
