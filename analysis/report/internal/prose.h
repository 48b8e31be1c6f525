// The page's prose: the "How to read this" paragraphs under its figures
// and tables (HTML fragments, fixed text).
#ifndef ZUK_ANALYSIS_REPORT_PROSE_H_
#define ZUK_ANALYSIS_REPORT_PROSE_H_

namespace analysis::report_page::prose {

extern const char* const kRunHowTo;
extern const char* const kCategoryProfileHowTo;
extern const char* const kHeatmapHowTo;
extern const char* const kProfileHowTo;
extern const char* const kCategoryTableHowTo;
extern const char* const kEstimatesHowTo;
extern const char* const kClassificationHowTo;
extern const char* const kLocalDependenceHowTo;
extern const char* const kFitHowTo;
extern const char* const kWarningsHowTo;
extern const char* const kOtherModelsHowTo;
extern const char* const kRegressionHowTo;
extern const char* const kRegressionOneStepHowTo;
extern const char* const kRegressionThreeStepHowTo;
extern const char* const kRegressionThreeStepBootstrapHowTo;
extern const char* const kClassProbabilityHowTo;
extern const char* const kClassProbabilityLevelsHowTo;
extern const char* const kDistalHowTo;

}  // namespace analysis::report_page::prose

#endif  // ZUK_ANALYSIS_REPORT_PROSE_H_
