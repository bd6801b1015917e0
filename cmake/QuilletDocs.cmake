# docs: an HTML API reference of the public headers, when Doxygen is installed.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
    set(QUILLET_DOCS_DIR "${PROJECT_BINARY_DIR}/docs")
    configure_file("${PROJECT_SOURCE_DIR}/docs/Doxyfile.in" "${PROJECT_BINARY_DIR}/Doxyfile" @ONLY)
    add_custom_target(docs
        COMMAND Doxygen::doxygen "${PROJECT_BINARY_DIR}/Doxyfile"
        WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        COMMENT "API reference in ${QUILLET_DOCS_DIR}/html"
        VERBATIM)
endif()
