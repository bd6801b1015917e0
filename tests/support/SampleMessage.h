// A message built by hand with fixed fields, for the formatter tests that
// check their output byte for byte.
#ifndef QUILLET_TESTS_SAMPLEMESSAGE_H
#define QUILLET_TESTS_SAMPLEMESSAGE_H

#include <Quillet/Message.h>

#include <string>
#include <vector>

namespace QuilletTest {

// Level 1, 2026-1-4 (a Sunday) 8:5:3.007 at UTC, process 100, thread 7, with
// the given text and call stack.
inline Quillet::Message SampleMessage(const std::string& text,
                                      const std::vector<Quillet::CallInfo>* stack) {
    Quillet::Message message;
    message.mMessage = text;
    message.mLevel = 1;
    message.mDateTime = Quillet::DateTime{2026, 1, 0, 4, 8, 5, 3, 7};
    message.mProcessID = 100;
    message.mThreadID = 7;
    message.mCallStack = stack;
    return message;
}

}  // namespace QuilletTest

#endif
