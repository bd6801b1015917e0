// Compiled by tests/format-check/CMakeLists.txt, once per case.
#include <Quillet/Format.h>

#include <string>

// At most one macro's branch is compiled: either calls whose arguments fit their format strings,
// or a single call that breaks one rule, such as text for {:d}.
void Check(int number, const std::string& text) {
#if defined(QUILLET_CHECK_matching)
    QUILLET_LOGF(1, "{} {:d} {}", text, number, 2.5);
    QUILLET_LOGF(1, "no arguments");
#elif defined(QUILLET_CHECK_too_few_arguments)
    QUILLET_LOGF(1, "{} {:d} {}", text, number);
#elif defined(QUILLET_CHECK_wrong_type)
    QUILLET_LOGF(1, "{} {:d} {}", text, text, 2.5);
#elif defined(QUILLET_CHECK_unknown_argument_name)
    QUILLET_LOGF(1, "{} {name} {}", text, number, 2.5);
#endif
}
