// Internal: where SyslogLogger cuts a syslog message that is longer than the
// collector takes. The cut falls at a UTF-8 character boundary and never
// inside the header, which the collector needs whole to parse the rest:
//   RFC 5424  <PRI>1 TIMESTAMP HOSTNAME APP-NAME PROCID MSGID SD and its blank
//   RFC 3164  <PRI>Mmm dd hh:mm:ss TAG: and its blank (the timestamp optional)
// A text in neither form has no header. A header longer than the limit is
// kept whole, with nothing of the text after it.
#ifndef QUILLET_SRC_SYSLOGFRAMECUT_H
#define QUILLET_SRC_SYSLOGFRAMECUT_H

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace Quillet {
namespace detail {

/// The length of the header of a syslog message, or 0.
inline std::size_t syslogHeaderLength(std::string_view text) {
    // <PRI>: one to three digits.
    std::size_t at = 1;
    if (text.empty() || text[0] != '<') return 0;
    while (at < text.size() && at <= 4 && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == 1 || at > 4 || at >= text.size() || text[at] != '>') return 0;
    ++at;
    const auto afterBlank = [&](std::size_t from) {
        const std::size_t blank = text.find(' ', from);
        return blank == std::string_view::npos ? text.size() : blank + 1;
    };
    if (text.compare(at, 2, "1 ") == 0) {
        at += 2;
        for (int field = 0; field < 5; ++field) at = afterBlank(at);  // TIMESTAMP .. MSGID
        if (at < text.size() && text[at] == '-') {
            ++at;
        } else {
            // SD-ELEMENTs: ']' ends one outside a quoted value, where it is escaped.
            bool quoted = false;
            while (at < text.size() && text[at] == '[') {
                for (++at; at < text.size(); ++at) {
                    const char c = text[at];
                    if (quoted && c == '\\') {
                        ++at;
                    } else if (c == '"') {
                        quoted = !quoted;
                    } else if (c == ']' && !quoted) {
                        ++at;
                        break;
                    }
                }
            }
        }
        if (at < text.size() && text[at] == ' ') ++at;
        return std::min(at, text.size());
    }
    // The traditional form: an optional "Mmm dd hh:mm:ss ", then the tag
    // (without blanks) up to its blank.
    constexpr std::size_t kTimestamp = 16;
    if (text.size() >= at + kTimestamp && text[at + 3] == ' ' && text[at + 6] == ' ' &&
        text[at + 9] == ':' && text[at + 12] == ':' && text[at + 15] == ' ') {
        at += kTimestamp;
    }
    return afterBlank(at);
}

/// How many bytes of the message to send under a limit of `limit` bytes.
inline std::size_t syslogCutLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    const std::size_t header = syslogHeaderLength(text);
    if (header >= limit) return header;
    std::size_t cut = limit;
    // Back over at most three continuation bytes to the lead of a character.
    for (int back = 0;
         back < 3 && cut > header && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80;
         ++back) {
        --cut;
    }
    return cut;
}

}  // namespace detail
}  // namespace Quillet

#endif
