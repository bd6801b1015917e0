# MinGW-w64 builds: the compiler's runtime DLLs go beside the executables, so
# that the programs and tests run (under Wine, or on Windows) as built.
if(MINGW)
    foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime}
                        OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS "${runtime_path}")
            file(COPY "${runtime_path}" DESTINATION "${QUILLET_RUNTIME_DIR}")
        endif()
    endforeach()
endif()
