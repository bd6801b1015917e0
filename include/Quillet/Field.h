/// \file
/// Field.h: one key-value field of a structured message, and the rule that
/// picks which of several fields of the same key counts.
///
/// A message's fields are its own (given to the write) followed by those of
/// each marked scope that carries fields (QUILLET_SCOPE_FIELDS), outermost
/// scope first. Both key and value are views: valid during the dispatch of
/// the message only, like the call stack. Keys and values are bytes as the
/// client gave them; each formatter makes them fit its protocol.
///
/// When a key repeats, the innermost occurrence counts: the write's own
/// fields before any scope's, an inner scope's before an outer one's, and
/// within one group the later before the earlier.
#ifndef QUILLET_FIELD_H
#define QUILLET_FIELD_H

#include <cstddef>
#include <string_view>

namespace Quillet {

struct Field {
    std::string_view key;
    std::string_view value;
};

}  // namespace Quillet

#endif
