// Standard output as a terminal, on POSIX systems: colour where a terminal
// shows it; the bytes always go through std::cout.
#include <Quillet/Terminal.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace Quillet {

bool standardOutputTakesColor() {
    // isatty is false for a file, a pipe and a closed descriptor alike.
    if (isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
        return false;
    }
    return std::getenv("NO_COLOR") == nullptr;
}

bool detail::standardOutputIsConsole() { return false; }

bool detail::writeToConsole(std::string_view /*text*/) { return false; }

}  // namespace Quillet
