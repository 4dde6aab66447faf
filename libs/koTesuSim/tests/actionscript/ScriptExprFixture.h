// Compiling expression texts in tests, and showing what they evaluate to.
#pragma once

#include "ScriptFixture.h"

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/expr/ExprT.h>

#include <koTesuKest/model/Project.h>

#include <sstream>
#include <string>

namespace Ko::Tesu::Sim::ActionScript::TestSupport {

struct ExprFixture : ScriptFixture {
    /// The manager's built-in library is registered by a compile.
    ExprFixture() {
        const RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        manager.compile(*project, sink.errors, sink.progress);
        // Drops whatever the compile above reported, so that a test can count its messages from
        // zero.
        clearSink();
    }

    // The result is null when the text yields no expression. Callers check the messages in sink
    // for the reason.
    RefT<Expr> expr(const std::string& text) {
        return compileExprText(text, start, context, sink.errors, sink.progress);
    }

    /// The value of `e` evaluated once: numbers in decimal, bool as "true"
    /// or "false", strings in double quotes, arrays of those in brackets;
    /// other types by their type text; "null" for no expression.
    static std::string show(const RefT<Expr>& e) {
        if (!e) return "null";
        const RefT<Type> type = e->getType();
        if (!type) return "untyped";
        if (type->getId() == TypeIdArray) {
            const RefT<TypeArray> arrayType(type);
            const Array& a = RefT<ExprT<TypeArray>>(e)->solve(Step());
            std::string s = "[";
            for (std::uint32_t i = 0; i < a.getNum(); ++i) {
                if (i) s += ", ";
                // The separator goes before each element but the first, so two elements give "[1,
                // 2]" and none give "[]".
                s += showElement(a, i, arrayType->getElemType()->getId());
            }
            return s + "]";
        }
        // The stream's default precision gives six significant digits, so expected values are
        // written as 0.785398.
        std::ostringstream os;
        switch (type->getId()) {
            case TypeIdBool: return value<TypeIdBool>(e).value ? "true" : "false";
            case TypeIdInt32: os << value<TypeIdInt32>(e); break;
            case TypeIdUInt32: os << value<TypeIdUInt32>(e); break;
            case TypeIdInt64: os << value<TypeIdInt64>(e); break;
            case TypeIdUInt64: os << value<TypeIdUInt64>(e); break;
            // The suffix tells a float from a double of the same value: 1.5f against 1.5, and
            // "inff" for infinity.
            case TypeIdFloat: os << value<TypeIdFloat>(e) << "f"; break;
            case TypeIdDouble: os << value<TypeIdDouble>(e); break;
            // Quotes inside the string are not escaped, so a"b appears as "a"b".
            case TypeIdString: return "\"" + value<TypeIdString>(e) + "\"";
            default: return type->getText();
        }
        return os.str();
    }

    std::string value(const std::string& text) { return show(expr(text)); }

    // The tests read entry 0 of reported, cols, syntax and lines as one message, so these lists
    // have to be emptied together.
    void clearSink() {
        sink.reported.clear(), sink.cols.clear(), sink.syntax.clear(), sink.lines.clear();
        sink.mismatches.clear();
    }

private:
    template <unsigned N>
    static typename TypePrimT<N>::Value value(const RefT<Expr>& e) {
        // N must be the type id of e, as the switch in show ensures, because the expression is
        // treated as an ExprT of that type.
        return RefT<ExprT<TypePrimT<N>>>(e)->solve(Step());
    }
    // Writes int32, double and bool elements. Another element type leaves the text empty, so two
    // float elements would show as "[, ]"; add a line here before testing such arrays.
    static std::string showElement(const Array& a, std::uint32_t i, TypeId id) {
        std::ostringstream os;
        if (id == TypeIdInt32) os << a.get<std::int32_t>(i);
        if (id == TypeIdDouble) os << a.get<double>(i);
        if (id == TypeIdBool) os << (a.get<Bool>(i).value ? "true" : "false");
        return os.str();
    }
};

} // namespace Ko::Tesu::Sim::ActionScript::TestSupport
