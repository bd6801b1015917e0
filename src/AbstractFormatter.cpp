#include <Quillet/AbstractFormatter.h>

#include <string>

namespace Quillet {

// Defined here so that the interface's virtual table and type information
// live in the shared library, once, rather than in every client.
AbstractFormatter::~AbstractFormatter() = default;

// The returned string is moved in: no more copies than FormatMessage alone.
const std::string& AbstractFormatter::FormatMessageInto(const Message& message, std::string& out) {
    out = FormatMessage(message);
    return out;
}

}  // namespace Quillet
