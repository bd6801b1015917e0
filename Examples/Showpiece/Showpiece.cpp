// Showpiece: a client of Quillet at its simplest.
//
// It registers a console device that prints the bare text and a file device
// that writes a detailed block per message to "foo.log" in the current
// directory, then logs two messages. The manager owns both devices from their
// registration and deletes them at process exit, which is when "foo.log" is
// certain to hold both blocks. The two writes stand on lines 27 and 28.
#include <Quillet/Quillet.h>

#include <sstream>
#include <string>

namespace {
// Builds one message text with a string stream in its default formatting.
template <typename... Parts>
std::string text(const Parts&... parts) {
    std::ostringstream stream;
    (stream << ... << parts);
    return stream.str();
}
}  // namespace

int main() {
    using namespace Quillet;
    addLoggingDevice(new ConsoleLogger(new NullFormatter()));
    addLoggingDevice(new FileLogger("foo.log", new DetailedFormatter()));
    writeMessage(__FILE__, "main", __LINE__, 1, text("a = ", 10, " b = ", 15.3));
    writeMessage(__FILE__, "main", __LINE__, 1, text("Success"));
    return 0;
}
