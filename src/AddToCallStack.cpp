#include <Quillet/AddToCallStack.h>

#include <Quillet/LoggingManager.h>

namespace Quillet {

AddToCallStack::AddToCallStack(const std::string& fileName, const std::string& funcName,
                               std::uint32_t lineNo) {
    LoggingManager::Instance().PushFunction(fileName, funcName, lineNo);
}

AddToCallStack::~AddToCallStack() { LoggingManager::Instance().PopFunction(); }

AddToCallStack& AddToCallStack::operator=(const AddToCallStack& /*other*/) { return *this; }

}  // namespace Quillet
