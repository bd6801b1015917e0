// Where a syslog message longer than the limit is cut: never inside the
// header of either form, never inside a UTF-8 character.
#include "SyslogFrameCut.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using Quillet::detail::syslogCutLength;
using Quillet::detail::syslogHeaderLength;

namespace {

// The value of file holds an escaped closing bracket, so a search for the first ']' would end the
// header too early. Each of these constants ends with the space before the text, so its size is
// the expected header length.
const std::string k5424 =
    "<12>1 2026-01-04T08:05:03.007+00:00 host app 100 - [quillet@32473 file=\"a\\]b\" "
    "function=\"f\" line=\"1\"] ";
const std::string k5424Nil = "<12>1 2026-01-04T08:05:03.007+00:00 host app 100 - - ";
const std::string k3164 = "<12>Jan  4 08:05:03 app[100]: ";
const std::string k3164Undated = "<12>app[100]: ";

}  // namespace

TEST(SyslogFrameCut, FindsTheHeaderOfEitherForm) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t header;
    };
    // The two-element case drops the trailing space (-1), then adds an element of 11 bytes and a
    // space, which gives size + 11. Its bracket is bare but quoted, so it must not close the
    // element either.
    const std::vector<Case> cases = {
        {"RFC 5424, an escaped bracket inside a value", k5424 + "text ] [x]", k5424.size()},
        {"RFC 5424, two elements", k5424.substr(0, k5424.size() - 1) + "[b@1 x=\"]\"] text",
         k5424.size() + 11},
        {"RFC 5424, nil structured data", k5424Nil + "text", k5424Nil.size()},
        {"RFC 5424 without a text", k5424Nil.substr(0, k5424Nil.size() - 1), k5424Nil.size() - 1},
        {"traditional", k3164 + "text: more", k3164.size()},
        {"traditional, undated", k3164Undated + "text", k3164Undated.size()},
        {"no PRI", "plain text", 0},
        {"a PRI of four digits", "<1234>1 x", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(syslogHeaderLength(c.text), c.header) << c.name;
}

TEST(SyslogFrameCut, CutsAtTheLimitBackToACharacterAndNeverIntoTheHeader) {
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::size_t length;
    };
    const std::size_t h = k3164.size();
    // The header k3164 is 30 bytes. With "a" and two euro signs after it, the first euro fills
    // bytes 31 to 33: a limit of 33 falls inside it and goes back to 31, while 34 falls just
    // behind it and stands. Ten continuation bytes have no character start to find, so the search
    // gives up at 8 - 3 = 5.
    const std::vector<Case> cases = {
        {"short enough: whole", k3164 + "abc", h + 3, h + 3},
        {"ASCII: at the limit", k3164 + "abcdef", h + 4, h + 4},
        {"inside a character: before it", k3164 + "a" + euro + euro, h + 3, h + 1},
        {"after a character: at the limit", k3164 + "a" + euro + euro, h + 4, h + 4},
        {"a limit inside the header: the header whole", k3164 + "abc", 5, h},
        {"a limit of 0: the header whole", k5424 + "abc", 0, k5424.size()},
        {"no header: anywhere at a boundary", euro + euro, 4, 3},
        {"not UTF-8: at most three bytes back", std::string(10, '\x80'), 8, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(syslogCutLength(c.text, c.limit), c.length) << c.name;
}
