/*
 * Ties a call stack entry to an object's lifetime: the constructors push one through the manager,
 * the destructor pops one.
 */
#include <Quillet/AddToCallStack.h>

#include "LiveManager.h"

namespace Quillet {

AddToCallStack::AddToCallStack(const std::string& fileName, const std::string& funcName,
                               std::uint32_t lineNo) {
    detail::WithManager([&](auto& manager) { manager.PushFunction(fileName, funcName, lineNo); });
}

AddToCallStack::AddToCallStack(const std::string& fileName, const std::string& funcName,
                               std::uint32_t lineNo, std::initializer_list<Field> fields) {
    detail::WithManager([&](auto& manager) {
        // The pointer reaches into the initializer list's array, which is gone once the caller's
        // full expression ends.
        manager.PushFunction(fileName, funcName, lineNo, fields.begin(), fields.size());
    });
}

AddToCallStack::~AddToCallStack() {
    // The pop names no entry, so objects must end in the reverse order of their construction.
    detail::WithManager([](auto& manager) { manager.PopFunction(); });
}

// Copies nothing and neither pushes nor pops, so assignment leaves pushes and pops balanced.
AddToCallStack& AddToCallStack::operator=(const AddToCallStack& /*other*/) { return *this; }

}  // namespace Quillet
