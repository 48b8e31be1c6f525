// Internals of the fast EM kernel, for its tests and benchmark.
#ifndef ZUK_ESTIMATION_EM_FAST_H_
#define ZUK_ESTIMATION_EM_FAST_H_

#include "estimation/estimation.h"

namespace estimation::internal {

// True when IterateFast runs the vector code of this build (AVX-512).
bool FastKernelVectorized();

// IterateFast with the portable loops in place of the vector code: the same
// regrouping and the same doubles, for builds without AVX-512 (and to check
// both forms against the reference on a build that has it).
void IterateFastPortable(Model& m, const Problem& p);

}  // namespace estimation::internal

#endif  // ZUK_ESTIMATION_EM_FAST_H_
