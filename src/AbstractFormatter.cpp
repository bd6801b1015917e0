#include <Quillet/AbstractFormatter.h>

namespace Quillet {

// Defined here so that the interface's virtual table and type information
// live in the shared library, once, rather than in every client.
AbstractFormatter::~AbstractFormatter() = default;

}  // namespace Quillet
