// An environment variable set for a scope, for tests that point a library
// of the system somewhere else (LOCPATH at the build's own locales).
//
//     KoTest::ScopedEnv locpath("LOCPATH", KO_BIN_DIR "/../test-locales");
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace KoTest {

/// Sets `name` to `value` (removes it for nullptr) and gives it back its old
/// value, or removes it, when it goes.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace KoTest
