// Internals of the fast EM kernel, for its tests and benchmark.
#ifndef ZUK_ESTIMATION_EM_FAST_H_
#define ZUK_ESTIMATION_EM_FAST_H_

#include "estimation/estimation.h"

namespace estimation::internal {

// The form of FastKernel::Iterate in this build: "AVX-512", "AVX2" (vector
// code for the instruction set the build targets) or "portable" (plain
// loops).
const char* FastKernelForm();

// FastKernel with the portable loops in place of the vector code: the same
// grouping and the same doubles, for builds without AVX-512 or AVX2 (and to
// check both forms against the reference on a build that has one of them).
class PortableFastKernel final : public FastKernel {
 public:
  PortableFastKernel() : FastKernel(false) {}
};

}  // namespace estimation::internal

#endif  // ZUK_ESTIMATION_EM_FAST_H_
