/// \file
/// NullFormatter.h: renders a message as its bare text. Compiled into the client.
///
/// Mode 0 (and any mode but 1): the text unchanged. Mode 1: the text followed
/// by one line feed, even when it already ends with one.
#ifndef QUILLET_NULLFORMATTER_H
#define QUILLET_NULLFORMATTER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/Message.h>

#include <string>

// FormatMessage is this header's own name, also after <windows.h>.
#include <Quillet/detail/FormatMessageGuardBegin.h>

namespace Quillet {

class NullFormatter : public AbstractFormatter {
public:
    std::string FormatMessage(const Message& message) override {
        if (FormatMode() != 1) {
            return message.mMessage;
        }
        std::string text;
        text.reserve(message.mMessage.size() + 1);
        text += message.mMessage;
        text += '\n';
        return text;
    }
};

}  // namespace Quillet

#include <Quillet/detail/FormatMessageGuardEnd.h>

#endif
