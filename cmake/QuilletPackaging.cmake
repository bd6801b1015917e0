# Installation: headers, the shared library, a CMake package exporting
# Quillet::Quillet, and a pkg-config module. Release and Debug builds install
# side by side into one prefix (Quillet-1.0 and Quilletd-1.0).
include(CMakePackageConfigHelpers)

set(QUILLET_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/Quillet")

install(TARGETS Quillet EXPORT QuilletTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/Quillet" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT QuilletTargets NAMESPACE Quillet:: DESTINATION ${QUILLET_CMAKE_DIR})

configure_package_config_file(
    "${PROJECT_SOURCE_DIR}/cmake/QuilletConfig.cmake.in"
    "${PROJECT_BINARY_DIR}/QuilletConfig.cmake"
    INSTALL_DESTINATION ${QUILLET_CMAKE_DIR})
write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/QuilletConfigVersion.cmake"
    COMPATIBILITY SameMajorVersion)
install(FILES
    "${PROJECT_BINARY_DIR}/QuilletConfig.cmake"
    "${PROJECT_BINARY_DIR}/QuilletConfigVersion.cmake"
    DESTINATION ${QUILLET_CMAKE_DIR})

# One pkg-config module per configuration, named after the library it links.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(QUILLET_LIBRARY_NAME Quilletd-1.0)
else()
    set(QUILLET_LIBRARY_NAME Quillet-1.0)
endif()
# Relocatable: the prefix is found from where the module itself lies.
file(RELATIVE_PATH QUILLET_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUILLET_PC_TO_PREFIX "${QUILLET_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/Quillet.pc.in"
    "${PROJECT_BINARY_DIR}/${QUILLET_LIBRARY_NAME}.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/${QUILLET_LIBRARY_NAME}.pc"
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
