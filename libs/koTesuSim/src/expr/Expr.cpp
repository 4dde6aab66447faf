// Expression nodes: the lists of readers, marking them when an operand
// changes, and the checks of argument counts.
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/Expr.h>
#include <koUtil/Check.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim {

const char* const _ErrorTooLessArgs = "[Ko::Tesu::Sim::ErrorTooLessArgs]Too less arguments!";
const char* const _ErrorTooManyArgs = "[Ko::Tesu::Sim::ErrorTooManyArgs]Too many arguments!";
const char* const _ErrorNotCompileTimeExecutable =
    "[Ko::Tesu::Sim::ErrorNotCompileTimeExecutable]Expression not compile-time computable!";
const char* const _ErrorNoOperand = "[Ko::Tesu::Sim::ErrorNoOperand]Operand is missing!";

Expr::Expr() = default;

Expr::Expr(const SrcRef& srcRef) : Class(srcRef) {}

Expr::~Expr() {
    // A node dying while it marks its readers would leave the walk on freed
    // memory: setModified overrides must not let such a node die.
    KO_CHECK(!marking_);
}

namespace {

// Whether the node marking reaches through one of its entries is a reader to
// mark: a reader that no reference holds is still being built or already
// dying, and is left alone. The count first: held readers, the rule, then
// cost one test.
bool isMarkable(const Ko::Class& obj) noexcept { return obj.getNumRefs() != 0 || !obj.isAllocated(); }

} // namespace

void Expr::setModified(const Expr&) {
    if (modified_) return;
    modified_ = true;
    if (dependents_.held_ == Dependents::OnlyFirst) [[likely]] {
        // Most nodes have one reader. Nothing of this node is read after
        // the reader's marking, so the walk needs no guard, and the call
        // ends this one.
        Ko::Class* obj = dependents_.first_.getClass();
        if (!obj) {
            dependents_.erase(0);
            return;
        }
        // Entries only ever point to expression nodes: no dynamic cast.
        if (isMarkable(*obj)) static_cast<Expr*>(obj)->setModified(*this);
        return;
    }
    if (dependents_.held_ == Dependents::None) return;
    // The walk over several readers is a call of its own, so that the one
    // above needs no frame.
    struct Walk {
        [[gnu::noinline]] static void run(Expr& node) {
            // Marking releases no node that is being marked (overrides only
            // mark, filter or queue), so the readers are walked through plain
            // pointers: a counted reference per reader would cost more than
            // the marking itself. An entry is read again after every call,
            // so a reader that dies meanwhile is met as an expired entry.
            Dependents& readers = node.dependents_;
            node.marking_ = true;
            struct Guard {
                bool& marking;
                ~Guard() { marking = false; }
            } guard{node.marking_};
            // Last registered first; entries appended meanwhile are not
            // visited.
            for (std::size_t i = readers.size(); i-- > 0;) {
                if (i >= readers.size()) continue; // a reader disconnected meanwhile
                Ko::Class* obj = readers[i].getClass();
                if (!obj) {
                    readers.erase(i);
                    continue;
                }
                if (isMarkable(*obj)) static_cast<Expr*>(obj)->setModified(node);
            }
        }
    };
    Walk::run(*this);
}

void Expr::connect(Expr& operand) {
    // While the operand walks its readers, its entries stay where they are.
    operand.dependents_.push_back(this, !operand.marking_, false);
}

void Expr::connectNew(Expr& operand) { operand.dependents_.push_back(this, !operand.marking_, true); }

void Expr::disconnect(Expr& operand) {
    Dependents& list = operand.dependents_;
    for (std::size_t i = list.size(); i-- > 0;) {
        Ko::Class* obj = list[i].getClass();
        if (!obj || obj == this) list.erase(i);
    }
}

void Expr::disconnectOne(Expr& operand) {
    Dependents& list = operand.dependents_;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].getClass() != this) continue;
        list.erase(i);
        return;
    }
}

void Expr::Dependents::push_back(Expr* reader, bool purge, bool building) {
    if (held_ == None || (purge && held_ == OnlyFirst && !first_.getClass())) {
        if (building)
            first_.setUnshared(*reader);
        else
            first_ = reader;
        held_ = OnlyFirst;
        return;
    }
    if (!more_) more_ = std::make_unique<std::vector<PtrT<Expr>>>();
    std::vector<PtrT<Expr>>& more = *more_;
    if (purge && more.size() == more.capacity()) {
        std::erase_if(more, [](const PtrT<Expr>& entry) { return !entry.getClass(); });
        heldFirst();
    }
    if (building)
        more.emplace_back(*reader, PtrT<Expr>::Unshared());
    else
        more.emplace_back(reader);
    held_ = More;
}

void Expr::Dependents::erase(std::size_t index) {
    if (index > 0) {
        more_->erase(more_->begin() + std::ptrdiff_t(index - 1));
        heldFirst();
        return;
    }
    if (held_ != More) {
        first_.reset();
        held_ = None;
        return;
    }
    first_ = std::move(more_->front());
    more_->erase(more_->begin());
    heldFirst();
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
