# cmake -DBINARY=<file> -DOPTIMIZED=<0|1> -P DroppedLiterals.cmake: the
# strings that MinLevelTest compiles out must not be in its binary, those it
# keeps must.
cmake_minimum_required(VERSION 3.21...3.25)
file(STRINGS "${BINARY}" found REGEX "QUILLET-MIN-LEVEL-(DROPPED|KEPT)-[A-Z]+")
set(kept "")
foreach(string IN LISTS found)
    if(string MATCHES "QUILLET-MIN-LEVEL-DROPPED-[A-Z]+")
        # Without optimisation the compile-time check of a {fmt} format keeps
        # its text (the arguments are still not evaluated).
        if(CMAKE_MATCH_0 STREQUAL "QUILLET-MIN-LEVEL-DROPPED-LOGF" AND NOT OPTIMIZED)
            message(STATUS "kept in a build without optimisation: ${CMAKE_MATCH_0}")
            continue()
        endif()
        message(FATAL_ERROR "compiled out, yet in the binary: ${CMAKE_MATCH_0}")
    endif()
    string(REGEX MATCHALL "QUILLET-MIN-LEVEL-KEPT-[A-Z]+" matches "${string}")
    list(APPEND kept ${matches})
endforeach()
foreach(expected LOG STREAM RUNTIME)
    if(NOT "QUILLET-MIN-LEVEL-KEPT-${expected}" IN_LIST kept)
        message(FATAL_ERROR "a kept literal is missing, so the search proves nothing: ${expected}")
    endif()
endforeach()
message(STATUS "no dropped literal in ${BINARY}; ${kept}")
