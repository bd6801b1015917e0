# Quillet::Format: what a client of Format.h (QUILLET_LOGF) links, the
# library and {fmt}. Defined only when {fmt} is found; the shared library
# itself never uses it. The installed package defines the same target in
# QuilletConfig.cmake, as the component Format.
find_package(fmt CONFIG QUIET)
if(fmt_FOUND)
    add_library(QuilletFormat INTERFACE)
    add_library(Quillet::Format ALIAS QuilletFormat)
    target_link_libraries(QuilletFormat INTERFACE Quillet::Quillet fmt::fmt)
    message(STATUS "{fmt} ${fmt_VERSION} found: Quillet::Format is available")
else()
    message(STATUS "{fmt} not found: no Quillet::Format, and no tests or benchmark of QUILLET_LOGF")
endif()
