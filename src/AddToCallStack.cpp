#include <Quillet/AddToCallStack.h>

#include "LiveManager.h"

#include <Quillet/LoggingManager.h>

namespace Quillet {

AddToCallStack::AddToCallStack(const std::string& fileName, const std::string& funcName,
                               std::uint32_t lineNo) {
    if (LoggingManager* manager = detail::LiveManager()) {
        manager->PushFunction(fileName, funcName, lineNo);
    }
}

AddToCallStack::~AddToCallStack() {
    if (LoggingManager* manager = detail::LiveManager()) {
        manager->PopFunction();
    }
}

AddToCallStack& AddToCallStack::operator=(const AddToCallStack& /*other*/) { return *this; }

}  // namespace Quillet
