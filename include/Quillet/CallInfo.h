/// \file
/// CallInfo.h: one entry of the call stack: the source position of a marked scope
/// or of a write, exactly as the client gave it.
#ifndef QUILLET_CALLINFO_H
#define QUILLET_CALLINFO_H

#include <cstdint>
#include <string>

namespace Quillet {

/// A plain value that owns its strings; nothing is validated, so empty names
/// and line 0 are kept as given.
struct CallInfo {
    std::string mFileName;
    std::string mFuncName;
    std::uint32_t mLineNo = 0;

    CallInfo() = default;
    CallInfo(const std::string& fileName, const std::string& funcName, std::uint32_t lineNo)
        : mFileName(fileName), mFuncName(funcName), mLineNo(lineNo) {}
};

}  // namespace Quillet

#endif
