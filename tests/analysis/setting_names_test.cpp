// Settings named in the library's messages, spelled by the documented
// names and by the command's options.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/command/cli.h"
#include "analysis/common/setting_names.h"

namespace analysis {
namespace {

TEST(SettingNamesTest, MarkedNamesAreSpelledAsTheCallerSays) {
  struct Case {
    std::string text, documented, command;
  };
  const std::string open(1, '\x02'), close(1, '\x03');
  const Case cases[] = {
      {"leave out " + SettingText("bootstrap") + ", or add " + SettingText("three_step"),
       "leave out bootstrap, or add three_step", "leave out --bootstrap, or add --three-step"},
      {"fit more classes (" + SettingText("classes", "1-9") + ")", "fit more classes (classes 1-9)",
       "fit more classes (--classes 1-9)"},
      {SettingText("acceleration") + SettingText("max_iterations", "500"),
       "accelerationmax_iterations 500", "--no-acceleration--max-iterations 500"},
      {"no setting here", "no setting here", "no setting here"},
      // A name the command does not know keeps its marks; so does a mark
      // without its closing one, and a text from the data that holds one.
      {SettingText("colour"), "colour", open + "colour" + close},
      {"an open " + open + "mark", "an open " + open + "mark", "an open " + open + "mark"},
      {open + SettingText("seed"), open + "seed", open + "--seed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDocumentedNames(c.text), c.documented);
    EXPECT_EQ(SpellSettings(c.text, OptionSpelling), c.command);
  }
}

// Every setting has an option of the command that its help text shows.
TEST(SettingNamesTest, EverySettingHasAnOptionOfTheCommand) {
  const std::string help = FitHelpText();
  for (const char* name : {"classes", "starts", "seed", "tolerance", "max_iterations",
                           "acceleration", "threads", "bootstrap", "bootstrap_starts",
                           "three_step", "correction", "assignment", "items", "covariates",
                           "distal"}) {
    const std::optional<std::string> option = OptionSpelling(name, "");
    ASSERT_TRUE(option.has_value()) << name;
    EXPECT_NE(help.find("  " + *option + " "), std::string::npos) << name << ": " << *option;
  }
}

}  // namespace
}  // namespace analysis
