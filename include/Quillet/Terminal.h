/// \file
/// Terminal.h: what the console device asks about standard output. The
/// answers come from the system each time they are asked.
#ifndef QUILLET_TERMINAL_H
#define QUILLET_TERMINAL_H

#include <Quillet/Export.h>

#include <string_view>

namespace Quillet {

/// True when colour codes written to standard output would show as colours:
/// it is a terminal (on Windows, a console), TERM is not "dumb" and, outside
/// Windows, is set, and NO_COLOR is not set at all. False for a file, a pipe
/// or a closed standard output.
QUILLET_API bool standardOutputTakesColor();

namespace detail {
/// True where the library writes to standard output itself, because it is a
/// Windows console: writeToConsole then shows any text correctly.
QUILLET_API bool standardOutputIsConsole();
/// Writes UTF-8 text to the Windows console of standard output as UTF-16,
/// with a colour that ColoredText.h put around it shown through the
/// console's virtual-terminal mode, or through its text attributes where that
/// mode is off. False, writing nothing, when standard output is no console
/// (always outside Windows): the bytes then go through std::cout.
QUILLET_API bool writeToConsole(std::string_view text);
}  // namespace detail

}  // namespace Quillet

#endif
