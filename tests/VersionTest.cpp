// The version: the header's numbers, the loaded library's string and the
// CMake project's version agree.
#include <Quillet/Quillet.h>

#include <gtest/gtest.h>

#include <string>

// Holds three sources of the version together: the static_asserts compare the header's macros with
// each other during compilation, and the test compares the dotted string built from them with the
// library's and the project's.
static_assert(QUILLET_VERSION == QUILLET_VERSION_MAJOR * 10000 + QUILLET_VERSION_MINOR * 100 +
                                     QUILLET_VERSION_PATCH,
              "the one-integer form");
// Minor 100 would carry into the major part: 1.100.0 and 2.0.0 would both give 20000.
static_assert(QUILLET_VERSION_MINOR < 100 && QUILLET_VERSION_PATCH < 100,
              "two decimal digits each, or the integer form is ambiguous");

TEST(Version, HeaderLibraryAndProjectAgree) {
    const std::string fromHeader = std::to_string(QUILLET_VERSION_MAJOR) + "." +
                                   std::to_string(QUILLET_VERSION_MINOR) + "." +
                                   std::to_string(QUILLET_VERSION_PATCH);
    ASSERT_NE(Quillet::versionString(), nullptr);
    EXPECT_EQ(Quillet::versionString(), fromHeader);
    EXPECT_EQ(Quillet::versionString(), std::string(QUILLET_PROJECT_VERSION));
}
