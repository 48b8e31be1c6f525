// The whole analysis in one call: the results document of RunAnalysis
// against poLCA's figures for the same data, and a cancelled run.
#include <atomic>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "analysis/pipeline/pipeline.h"
#include "engine_test_data.h"
#include "peer_figures.h"

namespace analysis {
namespace {

RunDescription Lsat7Run() {
  RunDescription run;
  run.command = {"fit", "lsat7.dat"};
  run.settings.min_classes = 1;
  run.settings.max_classes = 2;
  run.settings.starts = 10;
  run.threads = 2;
  run.settings.threads = 2;
  return run;
}

// Every stage's figures reach the document: the fit, the standard errors,
// classification, the fit tests and the bivariate residuals, each as poLCA
// computes it; and the recommendation by BIC.
TEST(RunAnalysisTest, TheDocumentHoldsEveryStagesFiguresOfLsat7) {
  const Dataset data = testdata::ReadExample("lsat7");
  const auto peers = testdata::ReadPeerFigures(testdata::PeersDir() + "lsat7.txt");
  std::vector<std::string> stages;
  const Result<Analysis> a = RunAnalysis(
      data, Lsat7Run(), [&](const char* stage, long long, long long) {
        if (stages.empty() || stages.back() != stage) stages.push_back(stage);
      });
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(stages, (std::vector<std::string>{"fitting", "diagnostics"}));
  const auto& doc = a->results;
  ASSERT_EQ(doc["models"].size(), 2u);
  ASSERT_EQ(a->fit.models.size(), 2u);
  const testdata::PeerFit& peer = peers.at(2);
  const auto& m = doc["models"][1];
  EXPECT_NEAR(m["loglik"].get<double>(), peer.loglik, 1e-6);
  EXPECT_NEAR(m["bic"].get<double>(), peer.bic, 1e-5);
  for (int k = 0; k < 2; ++k) {
    EXPECT_NEAR(m["shares"][k].get<double>(), peer.shares[k], 1e-4);
    EXPECT_NEAR(m["shares_se"][k].get<double>(), peer.share_se[k], 0.01 * peer.share_se[k]);
    EXPECT_NEAR(m["probabilities_se"][k][0].get<double>(), peer.prob_se(k, 0),
                0.01 * peer.prob_se(k, 0));
  }
  EXPECT_NEAR(m["g2"].get<double>(), peer.g2, 1e-4);
  EXPECT_NEAR(m["entropy"].get<double>(), peer.entropy, 1e-4);
  EXPECT_EQ(m["bvr"][0]["items"], nlohmann::ordered_json::parse("[1, 2]"));
  EXPECT_NEAR(m["bvr"][0]["value"].get<double>(), peer.bvr.at({0, 1}), 1e-4);
  // poLCA's BIC: 1 class 5521.4, 2 classes 5396.6.
  ASSERT_LT(peer.bic, peers.at(1).bic);
  EXPECT_EQ(doc["best_by_bic"], 2);
}

TEST(RunAnalysisTest, ACancelledRunReturnsACancelledError) {
  const Dataset data = testdata::ReadExample("lsat7");
  std::atomic<bool> cancel{true};
  RunDescription run = Lsat7Run();
  run.settings.em.cancel = &cancel;
  const Result<Analysis> a = RunAnalysis(data, run);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace analysis
