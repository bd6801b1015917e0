// Sets (or removes) one environment variable for a scope and puts back what
// it was when the scope ends.
#ifndef QUILLET_TESTS_SCOPEDENVIRONMENT_H
#define QUILLET_TESTS_SCOPEDENVIRONMENT_H

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace QuilletTest {

class ScopedEnvironment {
public:
    /// Sets `name` to `value`, or removes it for std::nullopt.
    ScopedEnvironment(std::string name, const std::optional<std::string>& value)
        : mName(std::move(name)) {
        if (const char* before = std::getenv(mName.c_str())) mBefore = before;
        Set(value);
    }
    ~ScopedEnvironment() { Set(mBefore); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) const {
#ifdef _WIN32
        // An empty value removes the variable there.
        _putenv_s(mName.c_str(), value ? value->c_str() : "");
#else
        if (value) {
            setenv(mName.c_str(), value->c_str(), 1);
        } else {
            unsetenv(mName.c_str());
        }
#endif
    }

    std::string mName;
    std::optional<std::string> mBefore;
};

}  // namespace QuilletTest

#endif
