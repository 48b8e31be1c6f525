// analysis: a row of 4 or 8 doubles (the classes of one chunk in the
// estimation engine) as one vector of the compiler's.  Its arithmetic is
// element by element, the same IEEE operations as a loop over the
// elements, done in vector registers.
#ifndef ZUK_ANALYSIS_LANES_H_
#define ZUK_ANALYSIS_LANES_H_

#include <cstddef>
#include <cstring>

namespace analysis {

template <int N> struct LanesOf;
template <> struct LanesOf<4> { typedef double type __attribute__((vector_size(32))); };
template <> struct LanesOf<8> { typedef double type __attribute__((vector_size(64))); };
template <int N> using Lanes = typename LanesOf<N>::type;

// Loads and stores at any address (no alignment asked).
template <int N> inline void LoadLanes(const double* from, Lanes<N>& to) {
  std::memcpy(&to, from, sizeof to);
}
template <int N> inline void StoreLanes(const Lanes<N>& from, double* to) {
  std::memcpy(to, &from, sizeof from);
}

}  // namespace analysis

#endif  // ZUK_ANALYSIS_LANES_H_
