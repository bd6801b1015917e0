/// \file
/// ValidUtf8.h: how the text formatters recognise well-formed UTF-8 (RFC 3629),
/// so that the protocols that require it never receive anything else.
/// Compiled into the client.
#ifndef QUILLET_VALIDUTF8_H
#define QUILLET_VALIDUTF8_H

#include <cstddef>
#include <string>
#include <string_view>

namespace Quillet {

/// The length (1 to 4) of the well-formed UTF-8 sequence that starts at
/// text[0], or 0 if the bytes there do not start one: a stray continuation
/// byte, an overlong form, a surrogate, a code point above U+10FFFF, or a
/// sequence cut short by the end of the text.
inline std::size_t validUtf8Length(const unsigned char* text, std::size_t remaining) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the allowed range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (remaining < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    }
    return length;
}

/// Appends the text to out, with every byte that does not belong to a
/// well-formed sequence replaced by U+FFFD. Each ASCII byte c (0x00 to 0x7F)
/// for which special(c) holds is appended by escape(out, c), in whatever form
/// the caller's protocol needs; everything else is copied in runs.
template <typename Special, typename Escape>
void appendValidUtf8(std::string& out, std::string_view text, Special special, Escape escape) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const std::size_t run = i;
        for (;;) {
            if (i == size) break;
            if (bytes[i] < 0x80) {
                if (special(static_cast<char>(bytes[i]))) break;
                ++i;
                continue;
            }
            const std::size_t length = validUtf8Length(bytes + i, size - i);
            if (length == 0) break;
            i += length;
        }
        out.append(text, run, i - run);
        if (i == size) break;
        if (bytes[i] < 0x80) {
            escape(out, static_cast<char>(bytes[i]));
        } else {
            out += "\xEF\xBF\xBD";
        }
        ++i;
    }
}

}  // namespace Quillet

#endif
