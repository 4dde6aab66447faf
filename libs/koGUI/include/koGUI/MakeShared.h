// Lets std::make_shared create objects whose constructors are protected.
#pragma once

#include <utility>

namespace Ko::MakeShared {

/// Create an R with std::make_shared<Ko::MakeShared::ClassT<R>>(args...).
template <class T>
struct ClassT : T {
    template <class... Args>
    explicit ClassT(Args&&... args) : T(std::forward<Args>(args)...) {}
    virtual ~ClassT() = default;
};

} // namespace Ko::MakeShared
