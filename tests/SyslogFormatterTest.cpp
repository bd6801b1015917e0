// SyslogFormatter byte for byte (RFC 5424), and the host and program names
// it takes from the library.
#include <Quillet/Quillet.h>

#include "support/RemoteLayouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifndef _WIN32
#  include <unistd.h>
#endif

using namespace Quillet;
using QuilletTest::SyslogLine;
using QuilletTest::SyslogParts;

namespace {

// The expected header with this machine's host name and the given app name.
SyslogParts Parts(const SyslogFormatter& formatter) {
    SyslogParts parts;
    parts.host = formatter.HostName();
    parts.app = formatter.AppName();
    return parts;
}

}  // namespace

TEST(HostIdentity, NamesTheHostAndTheProgramAsTheSystemDoes) {
    EXPECT_EQ(getProgramName(), "SyslogFormatterTest");
#ifndef _WIN32
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(getHostName(), name);
#else
    EXPECT_FALSE(getHostName().empty());
#endif
    const SyslogFormatter formatter;
    EXPECT_EQ(formatter.AppName(), "SyslogFormatterTest") << "the default app name";
}

TEST(SyslogFormatter, WritesTheHeaderStructuredDataAndTextExactly) {
    const std::vector<CallInfo> stack{{"outer.cpp", "run", 12}, {"f", "main", 27}};
    SyslogFormatter formatter;
    formatter.SetAppName("app");

    SyslogParts plain = Parts(formatter);
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("Success", &stack)),
              SyslogLine(plain))
        << "facility user (1), severity = level 1: PRI 9; the position is the last entry";

    Message east = QuilletTest::SampleMessage("multi\nline text \xFF kept", &stack);
    east.mUtcOffsetMinutes = 90;
    east.mLevel = 5;
    SyslogParts eastParts = Parts(formatter);
    eastParts.pri = "13";
    eastParts.time = "2026-01-04T08:05:03.007+01:30";
    eastParts.message = "multi\nline text \xFF kept";
    EXPECT_EQ(formatter.FormatMessage(east), SyslogLine(eastParts)) << "MSG is byte for byte";

    Message west = QuilletTest::SampleMessage("", nullptr);
    west.mUtcOffsetMinutes = -420;
    SyslogParts westParts = Parts(formatter);
    westParts.time = "2026-01-04T08:05:03.007-07:00";
    westParts.data = "-";
    westParts.message = "";
    EXPECT_EQ(formatter.FormatMessage(west), SyslogLine(westParts))
        << "no call stack: nil structured data; an empty text: no trailing blank";
    const std::vector<CallInfo> empty;
    westParts.time = "2026-01-04T08:05:03.007+00:00";
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("", &empty)),
              SyslogLine(westParts))
        << "an empty call stack is as none";

    Message undated = QuilletTest::SampleMessage("x", &stack);
    undated.mDateTime = DateTime{};
    SyslogParts undatedParts = Parts(formatter);
    undatedParts.time = "-";
    undatedParts.message = "x";
    EXPECT_EQ(formatter.FormatMessage(undated), SyslogLine(undatedParts));
}

TEST(SyslogFormatter, MapsFacilityAndSeverityIntoThePriority) {
    struct Case {
        std::uint32_t facility;
        bool mapped;  // level * 2 instead of the level
        std::uint32_t level;
        const char* pri;
    };
    const std::vector<Case> cases = {
        {1, false, 0, "8"},
        {1, false, 7, "15"},
        {1, false, 8, "15"},
        {1, false, 4000000000u, "15"},
        {0, false, 3, "3"},
        {16, false, 6, "134"},
        {23, false, 7, "191"},
        {24, false, 0, "184"},
        {4000000000u, false, 2, "186"},
        {3, true, 2, "28"},
        {3, true, 4, "31"},
    };
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    for (const Case& c : cases) {
        SyslogFormatter formatter;
        formatter.SetAppName("app");
        formatter.SetFacility(c.facility);
        if (c.mapped) formatter.SetSeverityMapping([](std::uint32_t level) { return level * 2; });
        Message message = QuilletTest::SampleMessage("Success", &stack);
        message.mLevel = c.level;
        SyslogParts parts = Parts(formatter);
        parts.pri = c.pri;
        EXPECT_EQ(formatter.FormatMessage(message), SyslogLine(parts))
            << "facility " << c.facility << " level " << c.level;
    }
    SyslogFormatter reset;
    reset.SetSeverityMapping([](std::uint32_t) { return 0u; });
    reset.SetSeverityMapping(nullptr);
    Message message = QuilletTest::SampleMessage("x", &stack);
    message.mLevel = 4;
    EXPECT_EQ(reset.FormatMessage(message).substr(0, 5), "<12>1") << "an empty mapping: the level";
}

TEST(SyslogFormatter, EscapesParameterValuesAndKeepsHeaderFieldsPrintable) {
    struct Case {
        const char* name;
        std::string raw;
        std::string escaped;
    };
    const std::vector<Case> cases = {
        {"quote, backslash, bracket", "a\"b\\c]d", "a\\\"b\\\\c\\]d"},
        {"opening bracket and blanks kept", "[x = y]", "[x = y\\]"},
        {"UTF-8 kept", "\xC3\xA9", "\xC3\xA9"},
        {"invalid UTF-8 replaced", "\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        const std::vector<CallInfo> stack{{c.raw, c.raw, 3}};
        SyslogFormatter formatter;
        formatter.SetAppName("app");
        SyslogParts parts = Parts(formatter);
        parts.data =
            "[quillet@32473 file=\"" + c.escaped + "\" function=\"" + c.escaped + "\" line=\"3\"]";
        EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("Success", &stack)),
                  SyslogLine(parts))
            << c.name;
    }

    struct AppCase {
        std::string given;
        std::string shown;
    };
    const std::vector<AppCase> apps = {
        {"my app\t\xC3\xA9", "my_app___"},
        {"", "-"},
        {std::string(60, 'a'), std::string(48, 'a')},
        {"!~", "!~"},
    };
    for (const AppCase& app : apps) {
        SyslogFormatter formatter;
        formatter.SetAppName(app.given);
        EXPECT_EQ(formatter.AppName(), app.shown);
        const std::vector<CallInfo> stack{{"f", "main", 27}};
        SyslogParts parts = Parts(formatter);
        EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("Success", &stack)),
                  SyslogLine(parts));
    }
}
