// The debug construct of scripts: a named, transparent node over an
// expression, numbered among the nodes of its name.
#pragma once

#include <koTesuSim/expr/ExprHolders.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

/// A node whose type and value are those of its operand, of any of the 35
/// type classes. It carries a label and its ordinal among the debug nodes
/// built with that label in the process (copies count too), and caches the
/// operand's value like any node. It writes nothing anywhere.
template <class T>
class ExprDebugT final : public Expr1T<T, T> {
public:
    using Result = typename ExprT<T>::Result;

    /// Takes the next number of `label`; `type` is kept for the composite
    /// type classes only.
    ExprDebugT(const SrcRef& srcRef, const RefT<T>& type, const std::string& label, const RefT<ExprT<T>>& operand);
    ~ExprDebugT() override;

    const std::string& getLabel() const noexcept { return label_; }
    /// How many debug nodes of the same label were built before this one.
    std::int32_t getSerial() const noexcept { return serial_; }

    /// A new debug node of the same label over a copy of the operand; it
    /// takes the label's next number.
    RefT<Expr> newInstance(const Expr::Map& map) const override;
    /// The cached value when not marked; else the operand's value, cached.
    /// A throwing operand leaves the node marked.
    Result solve(const Step& step) override;
    Result solve(Expr::Context& context) override;

protected:
    void setModified(const Expr& source) override;

private:
    template <class S>
    Result compute(S& s);

    std::string label_;
    std::int32_t serial_;
};

#define KO_TESU_SIM_EXTERN(T) extern template class ExprDebugT<T>;
KO_TESU_SIM_FOR_EACH_RESULT(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
