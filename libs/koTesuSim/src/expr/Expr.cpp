#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/Expr.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim {

const char* const _ErrorTooLessArgs = "[Ko::Tesu::Sim::ErrorTooLessArgs]Too less arguments!";
const char* const _ErrorTooManyArgs = "[Ko::Tesu::Sim::ErrorTooManyArgs]Too many arguments!";
const char* const _ErrorNotCompileTimeExecutable =
    "[Ko::Tesu::Sim::ErrorNotCompileTimeExecutable]Expression not compile-time computable!";
const char* const _ErrorNoOperand = "[Ko::Tesu::Sim::ErrorNoOperand]Operand is missing!";

Expr::Expr() = default;

Expr::Expr(const SrcRef& srcRef) : Class(srcRef) {}

Expr::~Expr() = default;

void Expr::setModified(const Expr&) {
    if (modified_) return;
    modified_ = true;
    // Last registered first; entries appended meanwhile are not visited.
    for (std::size_t i = dependents_.size(); i-- > 0;) {
        if (i >= dependents_.size()) continue; // a reader disconnected meanwhile
        // Held for the call, so the reader cannot die while it is marked.
        // Entries only ever point to expression nodes: no dynamic cast.
        RefT<Expr> dependent(dependents_[i]);
        if (Ko::Class* obj = dependent.getClass())
            static_cast<Expr*>(obj)->setModified(*this);
        else if (!dependents_[i].getClass())
            dependents_.erase(dependents_.begin() + std::ptrdiff_t(i));
    }
}

void Expr::connect(Expr& operand) { operand.dependents_.emplace_back(this); }

void Expr::disconnect(Expr& operand) {
    std::vector<PtrT<Expr>>& list = operand.dependents_;
    for (std::size_t i = list.size(); i-- > 0;) {
        Ko::Class* obj = list[i].getClass();
        if (!obj || obj == this) list.erase(list.begin() + std::ptrdiff_t(i));
    }
}

void Expr::checkMinArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const {
    if (args.size() < n) errors.add(Error(getSrcRef(), Ko::getLocText(_ErrorTooLessArgs)));
}

void Expr::checkMaxArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const {
    if (args.size() > n) errors.add(Error(getSrcRef(), Ko::getLocText(_ErrorTooManyArgs)));
}

void Expr::checkNArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const {
    checkMinArgs(args, n, errors);
    checkMaxArgs(args, n, errors);
}

} // namespace Ko::Tesu::Sim
