// The standard level scheme: names and syslog severities of every standard
// level, of the levels between them and of the extremes.
#include <Quillet/Levels.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

using namespace Quillet;

// Looks up the name and the syslog severity of each level in one table. A level between two
// standard ones takes the values of the lower: 250 is still DEBUG and 650 still ERROR. Rows just
// below a standard level and exactly at it pin the step, and 0 and the largest 32-bit number pin
// the ends.
TEST(StandardLevels, NameAndSeverityAreThoseOfTheHighestStandardLevelAtOrBelow) {
    struct Case {
        std::uint32_t level;
        std::string_view name;
        int severity;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // TRACE and DEBUG share severity 7, the lowest syslog has, so only the name tells them apart.
    const Case cases[] = {
        {0, "TRACE", 7},
        {99, "TRACE", 7},
        {Level::Trace, "TRACE", 7},
        {Level::Debug - 1, "TRACE", 7},
        {Level::Debug, "DEBUG", 7},
        {250, "DEBUG", 7},
        {Level::Info, "INFO", 6},
        {Level::Notice, "NOTICE", 5},
        {Level::Warning, "WARNING", 4},
        {Level::Error, "ERROR", 3},
        {650, "ERROR", 3},
        {Level::Critical, "CRITICAL", 2},
        {Level::Alert, "ALERT", 1},
        {Level::Emergency - 1, "ALERT", 1},
        {Level::Emergency, "EMERGENCY", 0},
        {kMax, "EMERGENCY", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levelName(c.level), c.name) << c.level;
        EXPECT_EQ(syslogSeverity(c.level), c.severity) << c.level;
    }
    static_assert(levelName(Level::Warning) == "WARNING", "usable at compile time");
}
