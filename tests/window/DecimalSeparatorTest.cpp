// The system's decimal separator, from the locale that the environment names.
#include <gtest/gtest.h>

#include <map>

#include "window/SystemDecimalSeparator.h"

using namespace phugoid;

namespace {

// Checks the decimal separator in two stages: first the mapping from a locale name to its
// separator, then the choice of the environment variable that supplies the name. The later tests
// replace the process environment with a map behind a lookup function, so they neither read nor
// alter the real variables. The last one changes that map under a living object to separate the
// stored separator from a fresh reading.
TEST(DecimalSeparatorOfLocale, FollowsTheLocalesNumberFormat)
{
    struct Case {
        const char* locale;
        const char* separator;
    };
    // Encoding and modifier suffixes may be present or absent. An empty or unknown name yields a
    // point, and the Arabic separator takes more than one byte in UTF-8, hence strings rather than
    // single characters.
    for (const Case& c : std::initializer_list<Case>{{"ru_RU.UTF-8", ","},
                                                     {"de_DE@euro", ","},
                                                     {"fr_FR", ","},
                                                     {"en_US.UTF-8", "."},
                                                     {"en_GB", "."},
                                                     {"C", "."},
                                                     {"C.UTF-8", "."},
                                                     {"POSIX", "."},
                                                     {"", "."},
                                                     {"xx_YY", "."},
                                                     {"ar_SA.UTF-8", "\u066B"}})
        EXPECT_EQ(DecimalSeparatorOfLocale(c.locale), c.separator) << c.locale;
}

class FakeEnvironment {
public:
    std::map<std::string, std::string> variables;
    // The returned function captures this object's address, so the object must outlive it; later
    // changes to the map show at the next call.
    SystemDecimalSeparator::Environment Lookup()
    {
        return [this](const char* name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            // A variable set to an empty text comes back as an empty string, distinct from an
            // unset one.
            return found->second;
        };
    }
};

TEST(SystemDecimalSeparator, TakesTheFirstLocaleVariableThatNamesOne)
{
    FakeEnvironment environment;
    struct Case {
        std::map<std::string, std::string> variables;
        const char* separator;
    };
    // LC_ALL outranks LC_NUMERIC, which outranks LANG. "C" in LC_ALL counts as a name and ends the
    // search, whereas an empty LC_ALL is passed over, so de_DE gives the comma.
    for (const Case& c : std::initializer_list<Case>{
             {{}, "."},
             {{{"LANG", "ru_RU.UTF-8"}}, ","},
             {{{"LANG", "ru_RU.UTF-8"}, {"LC_NUMERIC", "en_US.UTF-8"}}, "."},
             {{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, ","},
             {{{"LC_ALL", "C"}, {"LC_NUMERIC", "de_DE.UTF-8"}}, "."},
             {{{"LC_ALL", ""}, {"LC_NUMERIC", "de_DE.UTF-8"}}, ","}}) {
        environment.variables = c.variables;
        EXPECT_EQ(SystemDecimalSeparator(environment.Lookup()).Current(), c.separator);
    }
}

TEST(SystemDecimalSeparator, ReloadReadsTheEnvironmentAgain)
{
    FakeEnvironment environment;
    environment.variables = {{"LANG", "en_US.UTF-8"}};
    SystemDecimalSeparator separator(environment.Lookup());
    EXPECT_EQ(separator.Current(), ".");
    environment.variables = {{"LANG", "ru_RU.UTF-8"}};
    // The lookup would already return ru_RU here, so a point proves that Current answers from the
    // earlier reading.
    EXPECT_EQ(separator.Current(), ".") << "unchanged until the change is announced";
    separator.Reload();
    EXPECT_EQ(separator.Current(), ",");
}

}  // namespace
