/// \file
/// NullFormatter.h: renders a message as its bare text. Compiled into the client.
///
/// Mode 0 (and any mode but 1): the text unchanged. Mode 1: the text followed
/// by one line feed, even when it already ends with one.
#ifndef QUILLET_NULLFORMATTER_H
#define QUILLET_NULLFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Message.h>

#include <cstring>
#include <string>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class NullFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        if (FormatMode() != 1) {
            return message.mMessage;  // what _Render gives, in one allocation of the exact size
        }
        std::string text;
        _Render(message, text);
        return text;
    }

    const std::string& FormatMessageInto(const Message& message, std::string& out) override {
        if (!_IsExactly<NullFormatter>()) {
            out = FormatMessage(message);  // a derived class's FormatMessage decides
            return out;
        }
        if (FormatMode() != 1) {
            return message.mMessage;  // the text as it stands: nothing to copy
        }
        _Render(message, out);
        return out;
    }

private:
    /// Sized, then copied: a text of the length of the last one costs one copy
    /// and no call into the string's general assignment.
    void _Render(const Message& message, std::string& out) const {
        const std::string& text = message.mMessage;
        const bool lineFeed = FormatMode() == 1;
        out.resize(text.size() + (lineFeed ? 1 : 0));
        std::memcpy(&out[0], text.data(), text.size());
        if (lineFeed) {
            out.back() = '\n';
        }
    }
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif
