// Compiled by tests/printf-check/CMakeLists.txt, once per case.
#include <Quillet/Logging.h>

// Compiles a single writeMessageF call chosen by macro: arguments that fit the format, arguments
// in swapped order, or one argument missing.
void Check(int number, const char* text) {
#if defined(QUILLET_CHECK_matching)
    Quillet::writeMessageF("f", "g", 1, 1, "%s %d %5.2f", text, number, 2.5);
#elif defined(QUILLET_CHECK_wrong_type)
    Quillet::writeMessageF("f", "g", 1, 1, "%s %d", number, text);
#elif defined(QUILLET_CHECK_too_few_arguments)
    Quillet::writeMessageF("f", "g", 1, 1, "%s %d", text);
#endif
}
