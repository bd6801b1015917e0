#include <Quillet/Version.h>

#define QUILLET_DETAIL_STRINGIFY_(x) #x
#define QUILLET_DETAIL_STRINGIFY(x) QUILLET_DETAIL_STRINGIFY_(x)

namespace Quillet {

// Built from the header's numbers when the library is compiled, so that a
// client compiled against other headers can tell.
const char* versionString() {
    return QUILLET_DETAIL_STRINGIFY(QUILLET_VERSION_MAJOR) "." QUILLET_DETAIL_STRINGIFY(
        QUILLET_VERSION_MINOR) "." QUILLET_DETAIL_STRINGIFY(QUILLET_VERSION_PATCH);
}

}  // namespace Quillet
