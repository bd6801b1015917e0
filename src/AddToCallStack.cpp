#include <Quillet/AddToCallStack.h>

#include "ConcurrentManager.h"
#include "LiveManager.h"

#include <Quillet/LoggingManager.h>

namespace Quillet {

AddToCallStack::AddToCallStack(const std::string& fileName, const std::string& funcName,
                               std::uint32_t lineNo) {
    if (LoggingManager* manager = detail::LiveManager()) {
        manager->PushFunction(fileName, funcName, lineNo);
    } else if (detail::ConcurrentManager* shared = detail::LiveConcurrentManager()) {
        shared->PushFunction(fileName, funcName, lineNo);
    }
}

AddToCallStack::~AddToCallStack() {
    if (LoggingManager* manager = detail::LiveManager()) {
        manager->PopFunction();
    } else if (detail::ConcurrentManager* shared = detail::LiveConcurrentManager()) {
        shared->PopFunction();
    }
}

AddToCallStack& AddToCallStack::operator=(const AddToCallStack& /*other*/) { return *this; }

}  // namespace Quillet
