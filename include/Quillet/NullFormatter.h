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

// <windows.h> defines FormatMessage as a macro; keep it off this header's
// names (code that includes <windows.h> and uses FormatMessage itself should
// #undef FormatMessage after including it).
#if defined(_WIN32) && defined(FormatMessage)
#  pragma push_macro("FormatMessage")
#  undef FormatMessage
#  define QUILLET_DETAIL_RESTORE_FORMATMESSAGE_NULL
#endif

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

#ifdef QUILLET_DETAIL_RESTORE_FORMATMESSAGE_NULL
#  pragma pop_macro("FormatMessage")
#  undef QUILLET_DETAIL_RESTORE_FORMATMESSAGE_NULL
#endif

#endif
