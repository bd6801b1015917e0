// SyslogFormatter byte for byte (RFC 5424), and the host and program names
// it takes from the library.
#include <Quillet/Quillet.h>

#include "support/RemoteLayouts.h"
#include "support/SampleMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#  include <sys/wait.h>
#  include <unistd.h>
#endif
#ifdef __linux__
#  include <sched.h>
#endif

using namespace Quillet;
using QuilletTest::SyslogLine;
using QuilletTest::SyslogParts;

namespace {

// The expected header with this machine's host name and the given app name.
SyslogParts Parts(const SyslogFormatter& formatter) {
    // Both names are read back from the formatter, so call this after SetAppName: a later change
    // would not reach the expected line. The other fields keep their defaults until a test
    // overwrites them.
    SyslogParts parts;
    parts.host = formatter.HostName();
    parts.app = formatter.AppName();
    return parts;
}

}  // namespace

TEST(HostIdentity, NamesTheHostAndTheProgramAsTheSystemDoes) {
    // The bare name is expected, without directory or extension, so this holds only in an
    // executable built under that name.
    EXPECT_EQ(getProgramName(), "SyslogFormatterTest");
#ifndef _WIN32
    // The zeroed array and the size less one keep a terminator at the end, since gethostname need
    // not write one when it cuts a name short.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(getHostName(), name);
#else
    EXPECT_FALSE(getHostName().empty());
#endif
    const SyslogFormatter formatter;
    EXPECT_EQ(formatter.AppName(), "SyslogFormatterTest") << "the default app name";
}

#ifdef __linux__
// The longest name Linux allows, 64 characters, in a host namespace of a
// child's own (needs root); the formatter's HOSTNAME is it, not "-".
TEST(HostIdentity, AHostNameOfSixtyFourCharactersIsReadWhole) {
    const std::string longest(64, 'h');
    // Empties the output buffers before the fork, so that the child does not inherit a second copy
    // of pending text.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new namespace must come first: without it sethostname would rename the whole
        // machine. Exit codes 77 and 78 tell the parent to skip, 1 that a name was wrong.
        if (unshare(CLONE_NEWUTS) != 0) _exit(77);
        if (sethostname(longest.data(), longest.size()) != 0) _exit(78);
        const SyslogFormatter formatter;
        _exit(getHostName() == longest && formatter.HostName() == longest ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit status means something only if the child exited by itself, so a child ended by a
    // signal fails here.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77 || WEXITSTATUS(status) == 78) {
        GTEST_SKIP() << "no host namespace of its own here (needs root)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the 64-character name did not come back whole";
}
#endif

TEST(SyslogFormatter, WritesTheHeaderStructuredDataAndTextExactly) {
    const std::vector<CallInfo> stack{{"outer.cpp", "run", 12}, {"f", "main", 27}};
    SyslogFormatter formatter;
    formatter.SetAppName("app");

    SyslogParts plain = Parts(formatter);
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("Success", &stack)),
              SyslogLine(plain))
        << "facility user (1), level 1 is Trace, debug (7): PRI 15; the position is the last entry";

    Message east = QuilletTest::SampleMessage("multi\nline text \xFF kept", &stack);
    east.mUtcOffsetMinutes = 90;
    east.mLevel = Level::Notice;
    SyslogParts eastParts = Parts(formatter);
    // Facility 1 times 8 plus Notice's severity 5 gives 13. The 90 minutes become +01:30 while the
    // hour stays 08: the offset is appended, not added to the time.
    eastParts.pri = "13";
    eastParts.time = "2026-01-04T08:05:03.007+01:30";
    eastParts.message = "multi\nline text \xFF kept";
    EXPECT_EQ(formatter.FormatMessage(east), SyslogLine(eastParts)) << "MSG is byte for byte";

    Message west = QuilletTest::SampleMessage("", nullptr);
    west.mUtcOffsetMinutes = -420;
    SyslogParts westParts = Parts(formatter);
    // The sign is split off before the division into hours and minutes shows: -420 minutes are
    // written as -07:00.
    westParts.time = "2026-01-04T08:05:03.007-07:00";
    westParts.data = "-";
    westParts.message = "";
    EXPECT_EQ(formatter.FormatMessage(west), SyslogLine(westParts))
        << "no call stack: nil structured data; an empty text: no trailing blank";
    const std::vector<CallInfo> empty;
    // The fresh sample has offset 0, written as +00:00 and not as Z. The nil data and empty text
    // carry over from the case above.
    westParts.time = "2026-01-04T08:05:03.007+00:00";
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("", &empty)),
              SyslogLine(westParts))
        << "an empty call stack is as none";

    // A byte order mark declares MSG UTF-8: then it must be well-formed.
    SyslogParts marked = Parts(formatter);
    // Two bad bytes give two replacement characters, EF BF BD each: FF never occurs in UTF-8, and
    // C3 opens a two-byte sequence that the text ends without completing.
    marked.message =
        "\xEF\xBB\xBF"
        "ok \xEF\xBF\xBD\xEF\xBF\xBD";
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("\xEF\xBB\xBF"
                                                                 "ok \xFF\xC3",
                                                                 &stack)),
              SyslogLine(marked));
    marked.message =
        "\xEF\xBB"
        "\xFF";
    EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("\xEF\xBB\xFF", &stack)),
              SyslogLine(marked))
        << "no whole mark: any bytes";

    Message undated = QuilletTest::SampleMessage("x", &stack);
    // A default DateTime counts as no date, and a single "-" then replaces the whole timestamp,
    // offset included.
    undated.mDateTime = DateTime{};
    SyslogParts undatedParts = Parts(formatter);
    undatedParts.time = "-";
    undatedParts.message = "x";
    EXPECT_EQ(formatter.FormatMessage(undated), SyslogLine(undatedParts));
}

TEST(SyslogFormatter, MapsFacilityAndSeverityIntoThePriority) {
    // Default-constructed and therefore empty: setting it leaves the standard severities in force.
    const SeverityMapping standard;
    const SeverityMapping doubled = [](std::uint32_t level) { return level * 2; };
    // The return type must be spelled out, because a body that only throws would be deduced as
    // void and would not convert to a mapping.
    const SeverityMapping throwing = [](std::uint32_t) -> std::uint32_t {
        throw std::runtime_error("no severity");
    };
    // As an unsigned number -1 is 4294967295, so the upper cap alone brings it to 7.
    const SeverityMapping negative = [](std::uint32_t) { return static_cast<std::uint32_t>(-1); };
    struct Case {
        const char* name;
        std::uint32_t facility;
        // A reference, so the mapping must be a named local that outlives the table; a lambda
        // written directly in a row would be gone before the loop runs.
        const SeverityMapping& mapping;
        std::uint32_t level;
        const char* pri;
    };
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // The priority is facility times 8 plus severity: local0 with Info is 16 * 8 + 6 = 134.
    // Facilities above 23 become 23 before the multiplication, which would overflow 32 bits for
    // 4000000000; with Critical that gives 23 * 8 + 2 = 186. Doubling level 4 gives 8, capped at
    // 7, hence 3 * 8 + 7 = 31.
    const std::vector<Case> cases = {
        {"level 0 is Trace", 1, standard, 0, "15"},
        {"Info", 1, standard, Level::Info, "14"},
        {"Error", 1, standard, Level::Error, "11"},
        {"between Error and Critical", 1, standard, 650, "11"},
        {"Emergency", 1, standard, Level::Emergency, "8"},
        {"the highest level", 1, standard, kMax, "8"},
        {"facility kern (0)", 0, standard, Level::Warning, "4"},
        {"local0", 16, standard, Level::Info, "134"},
        {"local7", 23, standard, Level::Debug, "191"},
        {"facility 24 is local7", 24, standard, Level::Emergency, "184"},
        {"a huge facility is local7", 4000000000u, standard, Level::Critical, "186"},
        {"the client's mapping", 3, doubled, 2, "28"},
        {"the client's mapping capped at 7", 3, doubled, 4, "31"},
        {"a mapping that throws: the standard severity", 3, throwing, Level::Error, "27"},
        {"a mapping below 0: capped at 7", 3, negative, Level::Error, "31"},
    };
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    for (const Case& c : cases) {
        SyslogFormatter formatter;
        formatter.SetAppName("app");
        formatter.SetFacility(c.facility);
        formatter.SetSeverityMapping(c.mapping);
        Message message = QuilletTest::SampleMessage("Success", &stack);
        message.mLevel = c.level;
        SyslogParts parts = Parts(formatter);
        parts.pri = c.pri;
        EXPECT_EQ(formatter.FormatMessage(message), SyslogLine(parts)) << c.name;
    }
    SyslogFormatter reset;
    reset.SetSeverityMapping([](std::uint32_t) { return 0u; });
    // Clears the mapping set just before. Had that one survived, the line would begin with <8>,
    // not with 8 + 4 = 12.
    reset.SetSeverityMapping(nullptr);
    Message message = QuilletTest::SampleMessage("x", &stack);
    message.mLevel = Level::Warning;
    EXPECT_EQ(reset.FormatMessage(message).substr(0, 5), "<12>1")
        << "an empty mapping: the standard severity";
}

TEST(SyslogFormatter, WritesTheTraditionalFormAsTheCLibrarysSyslogDoes) {
    using QuilletTest::TraditionalLine;
    using QuilletTest::TraditionalParts;
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    // Each case is a pair of edits to the same starting point: one changes the input, the other
    // the expected parts. Plain function pointers suffice because the lambdas capture nothing.
    struct Case {
        const char* name;
        void (*change)(Message&, SyslogFormatter&);
        void (*expect)(TraditionalParts&);
    };
    const std::vector<Case> cases = {
        {"a day below 10 padded with a blank", [](Message&, SyslogFormatter&) {},
         [](TraditionalParts&) {}},
        {"a late date, local0, Error",
         [](Message& m, SyslogFormatter& f) {
             // The expected date takes its day from the 25, not from the 5 before it, and the 999
             // leaves no trace, as this timestamp ends at the seconds. The priority is 16 * 8 + 3
             // = 131.
             m.mDateTime = DateTime{2026, 12, 5, 25, 23, 59, 9, 999};
             m.mLevel = Level::Error;
             f.SetFacility(16);
         },
         [](TraditionalParts& p) {
             p.time = "Dec 25 23:59:09 ";
             p.pri = "131";
         }},
        {"undated: no timestamp, the daemon stamps it",
         [](Message& m, SyslogFormatter&) { m.mDateTime = DateTime{}; },
         [](TraditionalParts& p) { p.time = ""; }},
        {"no host name, no position, the text byte for byte",
         [](Message& m, SyslogFormatter&) { m.mMessage = "two\nlines \xFF\xEF\xBB\xBF\xC3"; },
         [](TraditionalParts& p) { p.message = "two\nlines \xFF\xEF\xBB\xBF\xC3"; }},
        {"an empty text", [](Message& m, SyslogFormatter&) { m.mMessage.clear(); },
         [](TraditionalParts& p) { p.message = ""; }},
        {"an empty app name", [](Message&, SyslogFormatter& f) { f.SetAppName(""); },
         [](TraditionalParts& p) { p.tag = "-"; }},
    };
    for (const Case& c : cases) {
        SyslogFormatter formatter;
        // The default protocol and a chosen one are kept apart: a new formatter already reports
        // Rfc5424 but says that nobody chose it.
        EXPECT_FALSE(formatter.IsProtocolChosen());
        EXPECT_EQ(formatter.CurrentProtocol(), SyslogFormatter::Protocol::Rfc5424);
        formatter.SetProtocol(SyslogFormatter::Protocol::Rfc3164);
        EXPECT_TRUE(formatter.IsProtocolChosen());
        formatter.SetAppName("app");
        Message message = QuilletTest::SampleMessage("Success", &stack);
        // Runs after the common settings, so that a case can override them, as the one with the
        // empty app name does.
        c.change(message, formatter);
        TraditionalParts parts;
        c.expect(parts);
        EXPECT_EQ(formatter.FormatMessage(message), TraditionalLine(parts)) << c.name;
    }
}

TEST(SyslogFormatter, EscapesParameterValuesAndKeepsHeaderFieldsPrintable) {
    struct Case {
        const char* name;
        std::string raw;
        std::string escaped;
    };
    // Only the quote, the backslash and the closing bracket gain a backslash, since these could
    // end the value or the element early. An opening bracket cannot, so it stays bare.
    const std::vector<Case> cases = {
        {"quote, backslash, bracket", "a\"b\\c]d", "a\\\"b\\\\c\\]d"},
        {"opening bracket and blanks kept", "[x = y]", "[x = y\\]"},
        {"UTF-8 kept", "\xC3\xA9", "\xC3\xA9"},
        {"invalid UTF-8 replaced", "\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // The same raw text serves as file and as function, so both parameters are checked for the
        // same escaping.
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
    // Replacement goes byte by byte: the blank, the tab and both bytes of the accented letter give
    // one underscore each. 60 characters are cut to 48, an empty name becomes "-", and "!" and "~"
    // are the first and last characters allowed.
    const std::vector<AppCase> apps = {
        {"my app\t\xC3\xA9", "my_app___"},
        {"", "-"},
        {std::string(60, 'a'), std::string(48, 'a')},
        {"!~", "!~"},
    };
    for (const AppCase& app : apps) {
        SyslogFormatter formatter;
        formatter.SetAppName(app.given);
        // Parts takes the app name from the formatter, so without this check a wrongly cleaned
        // name would simply match itself below.
        EXPECT_EQ(formatter.AppName(), app.shown);
        const std::vector<CallInfo> stack{{"f", "main", 27}};
        SyslogParts parts = Parts(formatter);
        EXPECT_EQ(formatter.FormatMessage(QuilletTest::SampleMessage("Success", &stack)),
                  SyslogLine(parts));
    }
}

TEST(SyslogFormatter, PutsFieldsInAnSdElementOfTheirOwn) {
    const std::vector<CallInfo> stack{{"f", "main", 27}};
    // The explicit length keeps the zero byte, at which the constructor from a plain literal would
    // stop.
    const std::string zero("0\0", 2);
    // The name "k" comes twice, and only the later value is expected, at the later place.
    // Characters not allowed in a name become underscores, so q"x=y z] turns into q_x_y_z_, and an
    // empty name into a single one.
    const std::vector<Field> fields = {
        {"user", "alice"}, {"k", "scope"},  {"q\"x=y z]", "a\"b\\c]d"},
        {"", zero},        {"bad", "\xFF"}, {"k", "inner"}};
    SyslogFormatter formatter;
    formatter.SetAppName("app");
    Message message = QuilletTest::SampleMessage("text", &stack);
    // The message only points into the vector, so the vector must live until the last
    // FormatMessage call that reads it.
    message.mFields = fields.data();
    message.mFieldCount = fields.size();
    const std::string withStack = formatter.FormatMessage(message);
    // Raw literals do not translate \x escapes, so the replacement characters for the zero byte
    // and for FF stand in ordinary literals between them.
    const std::string element = R"([fields@32473 user="alice" q_x_y_z_="a\"b\\c\]d" _="0)"
                                "\xEF\xBF\xBD"
                                R"(" bad=")"
                                "\xEF\xBF\xBD"
                                R"(" k="inner"])";
    EXPECT_NE(withStack.find(R"(line="27"])" + element + " text"), std::string::npos) << withStack;

    message.mCallStack = nullptr;
    formatter.SetFieldsSdId("ours@12345");
    const std::string alone = formatter.FormatMessage(message);
    // The "-" ahead of the bracket is the empty message id. The structured data needs no nil of
    // its own here, because the fields element fills it even without a call stack.
    EXPECT_NE(alone.find(" - [ours@12345 user=\"alice\""), std::string::npos) << alone;
    // An empty id brings back the default instead of writing an element without a name.
    formatter.SetFieldsSdId("");
    EXPECT_EQ(formatter.FieldsSdId(), "fields@32473");
    // The count decides, not the pointer, which is still set: with no fields and no call stack no
    // element is opened.
    message.mFieldCount = 0;
    EXPECT_EQ(formatter.FormatMessage(message).find('['), std::string::npos);
}
