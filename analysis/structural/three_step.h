// analysis: three-step estimation of a regression of the latent class on
// covariates, with the classification errors of step 2 corrected.
//
// Step 1 is a latent class model without covariates; it gives each row i
// its posterior class probabilities p_ik.  Step 2 assigns each row to
// classes: a_is = 1 for its modal class s (ties to the lower class) and 0
// elsewhere, or a_is = p_is (proportional assignment).  The assignments
// err, and how often is known from step 1 (Vermunt 2010; Bakk, Tekle and
// Vermunt 2013):
//
//   D[k, s] = P(assigned s | class k)
//           = sum_i w_i p_ik a_is / sum_i w_i p_ik,      w_i the row weights.
//
// Step 3 regresses the class on covariates x_i (a multinomial logit,
// multinomial_logit.h; class 1 the reference) with one of three
// corrections:
//
//  - kMl (Vermunt 2010): the assignment is an indicator of the class with
//    the error probabilities D held fixed, and step 3 maximises
//      sum_i w_i sum_s a_is ln sum_k P(k | x_i; b) D[k, s]
//    (with modal assignment, sum_i w_i ln sum_k P(k | x_i; b) D[k, s_i]).
//    It is maximised by Newton-Raphson from the naive estimates, with step
//    halving; where the Hessian is not negative definite (far from the
//    maximum the objective need not be concave) the step is the EM step
//    instead (the Newton step of the complete-data logit), which always
//    climbs.  Standard errors: the inverse of the observed information
//    (minus the exact Hessian) at the maximum.
//  - kBch (Bolck, Croon and Hagenaars 2004): the rows' weights
//    w_ik = sum_s a_is (D^-1)[s, k], which can be negative, are the soft
//    targets of a weighted logit; standard errors by the sandwich
//    estimator (LogitCovariance::kSandwich), which such weights need.
//  - kNone: the naive regression on the assignments as if they were the
//    classes (biased towards no effect); standard errors from the inverse
//    observed information.
//
// No standard error here includes the uncertainty of step 1: D and the
// posteriors are taken as known, as Latent GOLD's and StepMix's three-step
// standard errors do by default.  The bootstrap over the whole of steps 1-3
// (three_step_bootstrap.h) includes it.
#ifndef ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_H_
#define ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_H_

#include <string>
#include <vector>

#include "analysis/common/result.h"
#include "analysis/model/multinomial_logit.h"

namespace analysis {

enum class Assignment { kModal, kProportional };
enum class Correction { kNone, kMl, kBch };

// Step 1's posteriors of `rows` rows over `classes` classes, row by row,
// with the rows' weights (empty: every row weighs 1).
struct Posteriors {
  int rows = 0;
  int classes = 0;
  std::vector<double> p;        // [rows * classes]
  std::vector<double> weights;  // [rows] or empty
};

// The assignments a_is [rows * classes] of step 2.
std::vector<double> Assign(const Posteriors& posteriors, Assignment assignment);

// D [classes * classes], D[k * classes + s] = P(assigned s | class k).  A
// data error when a class has no posterior weight at all, or the sizes do
// not match.
Result<std::vector<double>> ClassificationErrors(const Posteriors& posteriors,
                                                 const std::vector<double>& assignments);

// The BCH weights w_ik = sum_s a_is (D^-1)[s, k], [rows * classes].  A
// data error when D is singular (two classes that step 2 cannot tell
// apart).
Result<std::vector<double>> BchWeights(const std::vector<double>& assignments,
                                       const std::vector<double>& errors, int classes);

// Assign, ClassificationErrors and BchWeights in one: the BCH weights of
// step 1's posteriors under `assignment` (for distal outcomes, distal.h).
Result<std::vector<double>> BchWeights(const Posteriors& posteriors, Assignment assignment);

struct ThreeStepOptions {
  Assignment assignment = Assignment::kModal;
  Correction correction = Correction::kMl;
  int max_iterations = 500;
  double tolerance = 1e-10;  // on the Newton decrement, as LogitOptions
};

struct ThreeStepFit {
  Assignment assignment = Assignment::kModal;
  Correction correction = Correction::kMl;
  std::vector<double> errors;  // D, as ClassificationErrors
  // The coefficients, covariance, standard errors, log-likelihood of step
  // 3's objective, iterations and convergence, in LogitFit's layout.
  LogitFit logit;
};

// Steps 2 and 3 for posteriors from step 1 and a design (LogitProblem's
// rows, predictors, design and names; its targets and weights are ignored:
// the weights are the posteriors').  Errors as FitMultinomialLogit, and
// those of ClassificationErrors and BchWeights; for kMl also an
// information matrix that is not positive definite at the maximum.
Result<ThreeStepFit> FitThreeStep(const Posteriors& posteriors, const LogitProblem& design,
                                  const ThreeStepOptions& options = {});

}  // namespace analysis

#endif  // ZUK_ANALYSIS_STRUCTURAL_THREE_STEP_H_
