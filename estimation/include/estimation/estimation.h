// estimation: the latent class model of one solution, its starting values,
// the EM iteration and the fit statistics of a converged solution.
//
// Arrays are fixed-capacity and indexed from 1 through the accessors below,
// class index first in THETA, THETANEW and POST, examinee index first in Y.
// All arithmetic is IEEE double, each operation rounded on its own, in the
// loop orders written next to each step; the results are fixed to the bit.
#ifndef ZUK_ESTIMATION_ESTIMATION_H_
#define ZUK_ESTIMATION_ESTIMATION_H_

#include <cassert>
#include <cstdint>
#include <memory>

namespace estimation {

inline constexpr int MAXN = 5000;   // examinees
inline constexpr int MAXITM = 50;   // items
inline constexpr int MAXLC = 5;     // latent classes

// The response matrix: Y(I, J) is examinee I's response to item J.
struct Responses {
  std::int32_t cell[MAXN][MAXITM] = {};

  std::int32_t& operator()(int i, int j) {
    assert(i >= 1 && i <= MAXN && j >= 1 && j <= MAXITM);
    return cell[i - 1][j - 1];
  }
  std::int32_t operator()(int i, int j) const {
    assert(i >= 1 && i <= MAXN && j >= 1 && j <= MAXITM);
    return cell[i - 1][j - 1];
  }
};

// A fixed-capacity matrix of doubles, indexed from 1.
template <int Rows, int Cols>
struct Matrix {
  double cell[Rows][Cols] = {};
  double& operator()(int r, int c) {
    assert(r >= 1 && r <= Rows && c >= 1 && c <= Cols);
    return cell[r - 1][c - 1];
  }
  double operator()(int r, int c) const {
    assert(r >= 1 && r <= Rows && c >= 1 && c <= Cols);
    return cell[r - 1][c - 1];
  }
};

// A fixed-capacity vector of doubles, indexed from 1.
template <int Size>
struct Vector {
  double cell[Size] = {};
  double& operator()(int i) {
    assert(i >= 1 && i <= Size);
    return cell[i - 1];
  }
  double operator()(int i) const {
    assert(i >= 1 && i <= Size);
    return cell[i - 1];
  }
};

// The model arrays and the scalars of one solution.  They live for the whole
// run; STARTV resets what a new solution needs.
struct Model {
  Matrix<MAXLC, MAXITM> THETA;     // P(response 1 | class, item), in force
  Matrix<MAXLC, MAXITM> THETANEW;  // the same, from the latest M-step
  Vector<MAXLC> MIXPAR;            // class proportions, in force
  Vector<MAXLC> MIXNEW;            // the same, from the latest M-step
  Matrix<MAXLC, MAXN> POST;        // joint, then posterior probabilities
  Vector<MAXN> PMARG;              // marginal probability of each examinee
  double RN = 0.0;                 // 1 / N
  double LL = 0.0;                 // log likelihood of the latest E-step
  double DIFF = 0.0;               // function value of the latest iteration
  std::int32_t ITER = 0;           // number of the current iteration
  bool CONV = false;               // DIFF fell below CRIT
  bool NOCONV = false;             // MAXIT reached, or DIFF not a number
};

// Starting values of a solution with NLC classes: clears MIXPAR, THETA and
// POST over their whole capacity, then MIXPAR(K) = 1/NLC and
// THETA(K, J) = (1/(NLC+1)) * K for the active classes and items, and
// RN = 1/N.
void STARTV(Model& m, std::int32_t N, std::int32_t NITEMS, std::int32_t NLC);

// The sizes of a solution.
struct Problem {
  const Responses* Y = nullptr;
  std::int32_t N = 0;
  std::int32_t NITEMS = 0;
  std::int32_t NLC = 0;
};

// One EM iteration's arithmetic: E-step, marginals and LL, posteriors, both
// M-steps and DIFF.  Reads THETA, MIXPAR, RN and Y; writes POST, PMARG, LL,
// MIXNEW, THETANEW and DIFF.  Does no output and no convergence test.
// This is the literal form, the reference for every faster kernel.
void IterateReference(Model& m, const Problem& p);

// What carries out each iteration's arithmetic for a run.  A kernel is
// prepared for the run's responses once they are read, before the first
// solution, and again whenever they change; its Iterate then serves every
// solution of those responses.
class IterationKernel {
 public:
  virtual ~IterationKernel() = default;
  // Takes note of the responses Y(1..N, 1..NITEMS) that Iterate will be
  // given.
  virtual void Prepare(const Responses& Y, std::int32_t N, std::int32_t NITEMS) = 0;
  // One iteration's arithmetic, as IterateReference defines it.
  virtual void Iterate(Model& m, const Problem& p) = 0;
};

// IterateReference as a kernel; it has nothing to prepare.
class ReferenceKernel final : public IterationKernel {
 public:
  void Prepare(const Responses&, std::int32_t, std::int32_t) override {}
  void Iterate(Model& m, const Problem& p) override { IterateReference(m, p); }
};

namespace internal {
struct FastWorkspace;
}

// The fast kernel: the same doubles as IterateReference, bit for bit (POST,
// PMARG, LL, MIXNEW, THETANEW, DIFF), for any model arrays and responses of
// 0 and 1 (other responses, and empty sizes, are handed to
// IterateReference).  Identical response patterns share their E-step; the
// M-step adds each examinee's term to every (class, item) sum in ascending
// examinee order, as the reference does.
//
// Each kernel owns its workspace (0.83 MiB, allocated by the
// constructor, fixed capacity): kernels do not share state, and one kernel
// serves one run at a time.
class FastKernel : public IterationKernel {
 public:
  FastKernel();
  ~FastKernel() override;
  FastKernel(const FastKernel&) = delete;
  FastKernel& operator=(const FastKernel&) = delete;

  // Groups the responses into distinct patterns (bit-packed rows and
  // columns).  Nothing else regroups them: after a change to Y, Prepare
  // must be called again before the next Iterate.
  void Prepare(const Responses& Y, std::int32_t N, std::int32_t NITEMS) override;

  // One iteration of problem p, which must be the prepared one: the same
  // response matrix, unchanged since Prepare, with the same N and NITEMS.
  // Called before Prepare, or for another matrix or other sizes, it ends
  // the process with a message on standard error rather than give wrong
  // doubles.
  void Iterate(Model& m, const Problem& p) override;

 protected:
  // vector false: the portable loops in place of the vector code, for the
  // kernel's tests and benchmark.
  explicit FastKernel(bool vector);

 private:
  std::unique_ptr<internal::FastWorkspace> ws_;
  bool vector_;
};

// What an iteration reports while a solution is being fitted.
class IterationObserver {
 public:
  virtual ~IterationObserver() = default;
  // Before the arithmetic of iteration ITER (the console line).
  virtual void Started(std::int32_t ITER) = 0;
  // After DIFF is known, before the convergence test (the trace line).
  virtual void Finished(std::int32_t ITER, double DIFF) = 0;
};

// Fits one solution from the starting values in `m` (STARTV already run):
// iterations until DIFF < CRIT (CONV), or DIFF is not a number or ITER
// reaches MAXIT (NOCONV).  At least one iteration runs, each by `kernel`,
// which must be prepared for p's responses.  On return THETANEW and MIXNEW
// hold the final estimates; THETA, MIXPAR, LL, PMARG and POST belong to the
// last E-step.
void Estimate(Model& m, const Problem& p, double CRIT, std::int32_t MAXIT,
              IterationObserver& observer, IterationKernel& kernel);

// The same with the reference kernel.
void Estimate(Model& m, const Problem& p, double CRIT, std::int32_t MAXIT,
              IterationObserver& observer);

// Fit statistics of converged solutions.  AIC, BIC and GSQR keep one entry
// per number of classes (index NLC, from 1).
struct FitStatistics {
  std::int64_t NPAT = 0;
  std::int32_t NPAR = 0;
  std::int64_t DF = 0;
  Vector<MAXLC> AIC;
  Vector<MAXLC> BIC;
  Vector<MAXLC> GSQR;
};

// Computes NPAT, NPAR, DF and entry NLC of AIC, BIC and GSQR from LL and the
// final estimates THETANEW and MIXNEW of a converged solution.  The grouping
// of the response patterns that GSQR needs is made in a workspace of the
// call's own.
void ComputeFitStatistics(const Model& m, const Problem& p, FitStatistics& s);

}  // namespace estimation

#endif  // ZUK_ESTIMATION_ESTIMATION_H_
