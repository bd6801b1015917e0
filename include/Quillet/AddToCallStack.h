/// \file
/// AddToCallStack.h: the guard that marks a scope in the call stack of every
/// message written while it lives.
///
/// Declare it as a named local at the top of a function body (QUILLET_SCOPE()
/// in Shorthand.h does so). It pushes an entry when constructed, if logging is
/// on then, and pops the innermost entry when destroyed, if logging is on then;
/// it does not remember whether it pushed. An unnamed temporary marks nothing.
///
/// In thread-safe mode the entry goes on the constructing thread's own call
/// stack, and the guard pushes and pops whether logging is on or off: another
/// thread may flip the switch at any moment, and must not unbalance this
/// thread's stack. Destroy a guard on the thread that made it.
///
/// A guard may carry fields (QUILLET_SCOPE_FIELDS in Shorthand.h does so):
/// copies of them are taken at construction, so the caller's strings may go,
/// and every message written while the entry is on the call stack carries
/// them after its own (Field.h). They leave with the entry.
#ifndef QUILLET_ADDTOCALLSTACK_H
#define QUILLET_ADDTOCALLSTACK_H

#include <Quillet/Export.h>
#include <Quillet/Field.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Quillet {

/// Copying is refused and assignment is a no-op, so no move operation is needed.
struct QUILLET_API AddToCallStack {  // NOLINT(cppcoreguidelines-special-member-functions)
    AddToCallStack(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo);
    /// The same entry, carrying copies of the fields. Throws std::bad_alloc
    /// when they cannot be copied, leaving the call stack as it was.
    AddToCallStack(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo,
                   std::initializer_list<Field> fields);
    ~AddToCallStack();

    /// A copy would pop once more than it pushed.
    AddToCallStack(const AddToCallStack&) = delete;
    /// Changes nothing: the call stack belongs to the manager, not to the guard.
    AddToCallStack& operator=(const AddToCallStack& other);
};

}  // namespace Quillet

#endif
