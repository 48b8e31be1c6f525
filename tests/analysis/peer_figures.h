// poLCA's figures for the data sets of tests/analysis/peers (their README
// describes the files): one reader for every test that compares with them.
#ifndef ZUK_TESTS_ANALYSIS_PEER_FIGURES_H_
#define ZUK_TESTS_ANALYSIS_PEER_FIGURES_H_

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/model/model.h"

namespace analysis::testdata {

// poLCA's best fit of one class count.  Classes and items count from 0;
// categories are the codes of the data set (for a 0/1 item, 0 and 1; for
// an item coded 1..R in poLCA, 0..R-1).  A figure the file gives as NA or
// NaN is NaN here.
struct PeerFit {
  int classes = 0;
  double loglik = NAN;
  long long npar = 0, df = 0;
  double aic = NAN, bic = NAN, sabic = NAN, caic = NAN;
  double g2 = NAN, x2 = NAN, entropy = NAN;
  // The fit line's fields as written (e.g. "G2" is "NA" where poLCA did
  // not compute it and "NaN" where an expected count is 0).
  std::map<std::string, std::string> fields;
  std::vector<double> shares, share_se, avepp;  // by class
  // (class, item, category) -> P(category | class) and its standard error.
  std::map<std::tuple<int, int, int>, double> theta, theta_se;
  std::map<std::pair<int, int>, double> bvr;  // (item a, item b), a < b
  // Covariate models: (class k >= 1, predictor c) -> the coefficient of
  // class k against class 0 (c = 0 the intercept) and its standard error;
  // the mean prior by class.
  std::map<std::pair<int, int>, double> beta, beta_se;
  std::vector<double> prior_mean;

  // P(1 | class k) of a 0/1 item, and its standard error.
  double prob(int k, int j) const { return theta.at({k, j, 1}); }
  double prob_se(int k, int j) const { return theta_se.at({k, j, 1}); }

  // The fit of 0/1 items as Parameters.
  Parameters AsParameters(int items) const {
    Parameters m(classes, items);
    m.shares = shares;
    for (int k = 0; k < classes; ++k) {
      for (int j = 0; j < items; ++j) m.prob(k, j) = prob(k, j);
    }
    return m;
  }
};

inline double PeerNumber(const std::string& s) {
  return s == "NA" || s == "NaN" ? NAN : std::stod(s);
}

// Every class count of a peer file.  Lines: "fit K key value ..", "share K
// k value se S avepp A", "theta K k j value se S" (P(1) of a 0/1 item) or
// "theta K k j c value se S" (category c of an item coded 1..R), "bvr K a
// b value", "beta K k c value se S", "prior_mean K k value"; 1-based in the
// file (but c, 0 the intercept).
inline std::map<int, PeerFit> ReadPeerFigures(const std::string& path) {
  std::map<int, PeerFit> fits;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::vector<std::string> t;
    for (std::string w; ss >> w;) t.push_back(w);
    if (t.size() < 2 || t[0].starts_with("#")) continue;
    const int K = std::stoi(t[1]);
    PeerFit& f = fits[K];
    f.classes = K;
    if (t[0] == "fit") {
      for (std::size_t i = 2; i + 1 < t.size(); i += 2) {
        const std::string& key = t[i];
        const std::string& v = t[i + 1];
        f.fields[key] = v;
        if (key == "LL") f.loglik = PeerNumber(v);
        if (key == "npar") f.npar = std::stoll(v);
        if (key == "df" && v != "NA") f.df = std::stoll(v);
        if (key == "aic") f.aic = PeerNumber(v);
        if (key == "bic") f.bic = PeerNumber(v);
        if (key == "sabic") f.sabic = PeerNumber(v);
        if (key == "caic") f.caic = PeerNumber(v);
        if (key == "G2") f.g2 = PeerNumber(v);
        if (key == "X2") f.x2 = PeerNumber(v);
        if (key == "entropy") f.entropy = PeerNumber(v);
      }
    } else if (t[0] == "share") {
      const std::size_t k = std::stoul(t[2]) - 1;
      f.shares.resize(std::max(f.shares.size(), k + 1), NAN);
      f.share_se.resize(f.shares.size(), NAN);
      f.avepp.resize(f.shares.size(), NAN);
      f.shares[k] = PeerNumber(t[3]);
      if (t.size() > 5) f.share_se[k] = PeerNumber(t[5]);
      if (t.size() > 7) f.avepp[k] = PeerNumber(t[7]);
    } else if (t[0] == "theta") {
      const int k = std::stoi(t[2]) - 1, j = std::stoi(t[3]) - 1;
      if (t.size() == 7) {  // P(1) of a 0/1 item
        const double p = PeerNumber(t[4]), se = PeerNumber(t[6]);
        f.theta[{k, j, 1}] = p;
        f.theta[{k, j, 0}] = 1.0 - p;
        f.theta_se[{k, j, 1}] = f.theta_se[{k, j, 0}] = se;
      } else {
        const int c = std::stoi(t[4]) - 1;
        f.theta[{k, j, c}] = PeerNumber(t[5]);
        if (t.size() > 7) f.theta_se[{k, j, c}] = PeerNumber(t[7]);
      }
    } else if (t[0] == "beta") {
      const std::pair<int, int> kc{std::stoi(t[2]) - 1, std::stoi(t[3])};
      f.beta[kc] = PeerNumber(t[4]);
      f.beta_se[kc] = PeerNumber(t[6]);
    } else if (t[0] == "prior_mean") {
      const std::size_t k = std::stoul(t[2]) - 1;
      f.prior_mean.resize(std::max(f.prior_mean.size(), k + 1), NAN);
      f.prior_mean[k] = PeerNumber(t[3]);
    } else if (t[0] == "bvr") {
      f.bvr[{std::stoi(t[2]) - 1, std::stoi(t[3]) - 1}] = PeerNumber(t[4]);
    }
  }
  return fits;
}

}  // namespace analysis::testdata

#endif  // ZUK_TESTS_ANALYSIS_PEER_FIGURES_H_
