// The report page's fixed prose.
#include "analysis/report/internal/prose.h"

namespace analysis::report_page::prose {

// Closes the run section, after the command line and its facts. Like every constant here, it goes
// unescaped through HowTo, so it must stay a valid HTML fragment.
const char* const kRunHowTo =
    "zuk fitted a latent class model for each number of classes in the range "
    "above. Each model was estimated from many random starts, because the "
    "likelihood of a latent class model has several peaks; the best start is "
    "kept. Missing answers are used as they are: each row counts with the "
    "items it answered (full-information maximum likelihood).";

// Shown under the recommended model's profile when the data have categories, the same test that
// makes ProfileFigure draw the stacked category profile. Its last sentence points to the category
// table that follows.
const char* const kCategoryProfileHowTo =
    "Each panel is a class (its share of the sample beside its number), each bar an "
    "item: the bar is split into the item's answer categories, the first at the bottom "
    "and the last at the top, each segment as tall as the probability that a member of "
    "that class gives that answer. Lighter segments are earlier categories, darker ones "
    "later; the legend (or the segment's label and tooltip) names them. Classes are "
    "numbered by size, largest first. Where an item's bars differ from panel to panel, "
    "the item separates the classes. The table below gives every probability.";

// Used instead of kProfileHowTo when ProfileAsHeatmap chose the heat map for the recommended
// model, so the paragraph matches the figure actually drawn.
const char* const kHeatmapHowTo =
    "Each row is an item, each column a class (its share of the sample under its "
    "number): a cell is the probability that a member of that class answers 1, "
    "darker for higher values. Classes are numbered by size, largest first. Where a "
    "row changes colour across the columns, the item separates the classes. Naming "
    "the classes is up to you: read each column's dark and light items.";

// The default profile explanation, for binary data drawn as lines. Its entities must stay HTML
// entities, because HowTo inserts the text as is.
const char* const kProfileHowTo =
    "Each line is a class: for every item it shows the probability that a member "
    "of that class answers 1. Classes are numbered by size, largest first; the legend "
    "gives each class's share of the sample. Where lines run apart, the item separates "
    "the classes; where they meet, it does not. The bars are 95% intervals "
    "(estimate &plusmn; 1.96 standard errors); an estimate at 0 or 1 has no standard "
    "error and so no bar. Naming the classes is up to you: read each line's high and "
    "low items.";

// Follows CategoryTable for categorical data. The bracketed standard errors it mentions appear
// only where the document holds category_probabilities_se.
const char* const kCategoryTableHowTo =
    "The first row is the share of the sample in each class; below it, for every "
    "item, the probability of each of its answer categories in each class (each item's "
    "column sums to 1), shaded darker for higher values. Standard errors are in "
    "brackets where the run computed them.";

// Follows EstimatesTable for binary data. The bracketed mark it describes is the one
// EstimatesTable writes beside a value that has no standard error.
const char* const kEstimatesHowTo =
    "The first row is the share of the sample in each class; the other rows are "
    "P(response 1) for each item and class, shaded darker for higher values. Standard "
    "errors are in brackets; (&ndash;) marks an estimate at 0 or 1, a boundary where "
    "the usual standard error is meaningless. Standard errors come from the outer "
    "product of the case scores, as in poLCA.";

// Closes the classification section. Its AvePP mark of 0.7 and OCC mark of 5 are the thresholds
// below which ClassesTable flags a value in red, so the two must change together.
const char* const kClassificationHowTo =
    "Everyone gets a probability of belonging to each class (the posterior). "
    "<em>Relative entropy</em> and <em>entropy R-squared</em> run from 0 to 1; near 1 "
    "the posteriors are close to 0 or 1 and classes are told apart cleanly (0.8 and "
    "above is often called good). <em>Classification error</em> is the share of people "
    "expected to be put in the wrong class when each goes to their most likely class. "
    "In the heat map each row gathers the people whose most likely class is that row's "
    "class, and shows their mean posterior for every class: a dark diagonal (AvePP, "
    "outlined) with light cells elsewhere is good; a common rule of thumb asks for AvePP "
    "of 0.7 or more. <em>OCC</em>, the odds of correct classification, compares AvePP "
    "with the class share; above 5 is usually taken as good. Values below these marks "
    "are in red.";

// Closes the local dependence section. Its 3.84 is the cut LocalDependenceSection applies when a
// pair has no large flag, and the figure its summary quotes when every pair has one df.
const char* const kLocalDependenceHowTo =
    "A latent class model assumes that, within a class, answers to different items "
    "are independent. The bivariate residual (BVR) of an item pair compares the pair's "
    "observed cross-table (2&times;2 for two 0/1 items) with the one the model predicts "
    "(Pearson X-squared; rows that answered both items). Values above the 95% point of "
    "chi-squared at the pair's (C<sub>a</sub>&minus;1)(C<sub>b</sub>&minus;1) degrees of "
    "freedom (3.84 for two 0/1 items; in red) suggest the two items share "
    "something the classes do not explain: a model with more classes, or dropping or "
    "merging one of the items, may fit better. The BVR is a screening tool, not a "
    "formal test.";

// Closes the fit section whether or not the table was written. The two marks it explains are the
// page's not-available and not-applicable marks, the latter used when df does not apply.
const char* const kFitHowTo =
    "G-squared and X-squared compare the observed counts of every response pattern "
    "with the counts the model expects; a small p-value (below 0.05) means the model "
    "does not reproduce the data. With many items most patterns are rare and these "
    "asymptotic p-values are unreliable; with missing answers they are not computed. "
    "The parametric bootstrap avoids the first problem: it simulates data from the fitted "
    "model and refits it. <em>Bootstrap p (G-squared)</em> is the share of simulated "
    "data sets that fit worse than the real one. The bootstrap likelihood-ratio test "
    "(BLRT) asks whether K classes fit better than K&minus;1: a small BLRT p "
    "(below 0.05) says the extra class is needed. A dash means the figure does not "
    "exist for that model or was not computed; a long dash, that it does not apply "
    "to these data.";

// Describes the order in which WarningsSection builds its list: the run's warnings first, then
// each model's, each prefixed with its class count.
const char* const kWarningsHowTo =
    "Warnings about the run as a whole come first, then those of each model. The "
    "common ones: the best log-likelihood was <em>not replicated</em> (found by a "
    "single start: rerun with more starts), a model that <em>did not converge</em> "
    "(raise <code>--max-iterations</code>), estimates <em>at 0 or 1</em> (boundary "
    "values: common and usually harmless, but they have no standard error), a "
    "model that is <em>not identified</em> (a negative df, or parameters the data cannot "
    "tell apart: its estimates are one solution of many, it has no standard errors "
    "and is never recommended; fit fewer classes or use more items), and very small "
    "classes.";

// Opens the other-models section at its first folded model. OtherModelsSection appends one more
// sentence when any model has a regression or distal outcomes.
const char* const kOtherModelsHowTo =
    "The profile, class shares, item probabilities and classification of every "
    "other class count: open one to see it, for example when another number of "
    "classes makes more sense for your question. Its plots are also saved as files "
    "beside this page.";

// The general part of the regression how-to, written only for the recommended model.
// RegressionBody appends at most one of the method-specific pieces below directly after it.
const char* const kRegressionHowTo =
    "Class 1 is the reference: each row gives a predictor's effect on the "
    "<em>log-odds</em> of being in that row's class rather than in class 1. A positive "
    "log-odds (an <em>odds ratio</em> above 1) means that one unit more of the "
    "predictor (for a factor's level: that level rather than the factor's first level) "
    "makes the class more likely relative to class 1; a negative one (an odds ratio "
    "below 1), less likely. The odds ratio is exp(log-odds): 1.50 means the odds of the "
    "class against class 1 are half as large again, 0.50 that they are halved. The "
    "intercept is the log-odds where every predictor is 0 (for a factor, at its first "
    "level); it has no odds ratio. <em>z</em> is the log-odds over its standard error "
    "and <em>p</em> its two-sided p-value. Effects are always against class 1, not "
    "against the average: to compare two other classes, take the difference of their "
    "log-odds. The <em>Wald test</em> of a covariate asks whether all its coefficients "
    "(every class, every level) are 0 together, with (classes &minus; 1) &times; its "
    "columns degrees of freedom: a small p (below 0.05) says the covariate tells the "
    "classes apart.";

// Appended when the method is one-step. The leading space separates it from kRegressionHowTo, as
// in both three-step pieces.
const char* const kRegressionOneStepHowTo =
    " In one step the covariates are estimated together with the classes, and the "
    "standard errors come from the whole model (item probabilities included). The "
    "covariates can also shift the classes themselves: if the profile differs much from "
    "that of the model without covariates, prefer the three-step estimate "
    "(<code>--three-step</code>).";

// Appended for three-step runs whose regression has no bootstrap object.
const char* const kRegressionThreeStepHowTo =
    " In three steps the classes are those of the model without covariates, so the "
    "covariates cannot redefine them. The standard errors take step 1 (the classes and "
    "their classification errors) as known: they leave out its uncertainty, and are "
    "a little too small when the classes are poorly separated.";

// Appended for three-step runs with a bootstrap object. That is also when CoefficientTable adds
// the bootstrap SE and interval columns this paragraph refers to.
const char* const kRegressionThreeStepBootstrapHowTo =
    " In three steps the classes are those of the model without covariates, so the "
    "covariates cannot redefine them. The <em>SE</em> column (and z, p and the Wald "
    "tests, which use it) takes step 1 (the classes and their classification errors) as "
    "known: it leaves out its uncertainty, and is a little too small when the classes are "
    "poorly separated. The <em>bootstrap SE</em> includes it: every replicate draws the "
    "rows with replacement and redoes all three steps, and the bootstrap SE is the "
    "standard deviation of its log-odds over the replicates, the interval their middle "
    "95%. Where the two SEs differ much, read the bootstrap's.";

// Shown under the predicted-class plot when the plotted covariate is numeric.
const char* const kClassProbabilityHowTo =
    "Each line is a class: at each value of the covariate along the bottom, the "
    "probability that a person with that value belongs to the class, as the regression "
    "predicts it with the other covariates held at their means (a factor's dummies at "
    "the shares of its levels). At every value the lines add up to 1. A rising line is "
    "a class that becomes more common as the covariate grows; where lines cross, the "
    "more likely of the two classes changes. The curves span the covariate's range in "
    "the data and are the model's predictions, not observed shares. Lines are told apart "
    "by colour, dash and marker, so the plot reads in greyscale too.";

// Shown instead when the plotted covariate is a factor, which PlottedCovariate picks only when no
// numeric covariate qualifies.
const char* const kClassProbabilityLevelsHowTo =
    "Every covariate is a factor, so there is no curve: at each level of the first "
    "factor, the probability of each class as the regression predicts it (any other "
    "covariates at their means), one marker per class, joined by lines only to guide "
    "the eye. At each level the classes add up to 1. Classes are told apart by colour, "
    "dash and marker, so the plot reads in greyscale too.";

// Written once by DistalSection, after all outcomes of the recommended model. The folded copies of
// other models get no how-to.
const char* const kDistalHowTo =
    "For each outcome: its mean and standard deviation in each class, or, for a "
    "categorical outcome, the share of each category in each class (each column adds "
    "up to 1). They are estimated by BCH: every row weighs in every class with weights "
    "from its class assignment corrected for the classification errors, so the outcome "
    "takes no part in forming the classes. The standard errors take the classes as "
    "known. The <em>overall</em> Wald test asks whether the outcome's means (shares) are "
    "equal in all classes; the <em>pairwise</em> tests compare two classes at a time "
    "and are not corrected for multiple comparisons, so with many pairs expect an "
    "occasional small p by chance. BCH weights can be negative: a standard deviation or "
    "share outside its range, or a warning here, points to a small class that is "
    "poorly separated.";

}  // namespace analysis::report_page::prose
