// Function values: the object behind a value of function type.
#pragma once

#include <koTesuSim/core/Class.h>
#include <koTesuSim/core/TypeFunc.h>

#include <vector>

namespace Ko::Tesu::Sim {

class Expr;

/// A script function: its type, its parameter expressions and its body.
/// Whoever registers the function owns it; values of function type point to
/// it weakly, and two such values are equal when they point to the same one.
class Func : public Class {
public:
    /// The type is made from the result type and the parameters' types (an
    /// empty parameter gives an empty parameter type).
    Func(const SrcRef& srcRef, const RefT<Type>& resultType, const std::vector<RefT<Expr>>& params,
         const RefT<Expr>& body);
    ~Func() override;

    const RefT<TypeFunc>& getType() const noexcept { return type_; }
    const std::vector<RefT<Expr>>& getParams() const noexcept { return params_; }
    const RefT<Expr>& getBody() const noexcept { return body_; }
    /// The compiler sets the body once it has compiled it, after the
    /// declaration made the function known.
    void setBody(const RefT<Expr>& body) { body_ = body; }

private:
    RefT<TypeFunc> type_;
    std::vector<RefT<Expr>> params_;
    RefT<Expr> body_;
};

} // namespace Ko::Tesu::Sim
