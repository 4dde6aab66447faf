// Expression nodes: the graph that scripts compile into. Every node caches
// its value, is marked when an operand changes and recomputes only when it is
// marked and someone asks for its value.
#pragma once

#include <koTesuSim/core/Class.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/manager/ManagerFwd.h>
#include <koUtil/Check.h>
#include <koUtil/Time.h>

#include <map>
#include <memory>
#include <vector>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim {

extern const char* const _ErrorTooLessArgs;              //!< "Too less arguments!"
extern const char* const _ErrorTooManyArgs;              //!< "Too many arguments!"
extern const char* const _ErrorNotCompileTimeExecutable; //!< "Expression not compile-time computable!"
extern const char* const _ErrorNoOperand;                //!< "Operand is missing!"

/// Root of every expression node.
///
/// A node holds owning references to its operands, and each operand keeps a
/// weak pointer to the node in its dependents, so ownership runs from
/// readers to operands only. Marking a node (setModified) marks everything
/// that reads it, depth-first, and stops at nodes already marked.
///
/// Two manners of evaluation, each with its own overloads (the Step one
/// first): with a Step outside a running simulation step (initial values,
/// compile-time assignments), with a Context inside a step.
class Expr : public Class {
public:
    /// What an evaluation inside a simulation step needs.
    struct Context {
        Manager* manager = nullptr; //!< the manager running the step
        Step step;                  //!< the step being executed
        Time stepDuration;          //!< the manager's step length
    };

    /// Substitution map of deep copies: placeholder node to its replacement.
    using Map = std::map<RefT<Expr>, RefT<Expr>>;

    /// The list of a node's readers. Most nodes have one reader, which is
    /// kept in place: only further readers cost an allocation, and their
    /// list lies behind one pointer, so that the node of one operand stays
    /// small enough for the heap's quick bins.
    class Dependents {
    public:
        std::size_t size() const noexcept { return held_ == None ? 0 : held_ == OnlyFirst ? 1 : 1 + more_->size(); }
        bool empty() const noexcept { return held_ == None; }
        /// Entry `index` (< size()); empty once its reader died.
        const PtrT<Expr>& operator[](std::size_t index) const noexcept {
            KO_CHECK(index < size());
            return index == 0 ? first_ : (*more_)[index - 1];
        }

    private:
        friend class Expr;

        /// Appends `reader`. With `purge`, the entries of dead readers go
        /// first where they would make the list grow: a node that is never
        /// marked (a constant shared by every copy of a function) would
        /// otherwise collect them without bound. With `building`, `reader`
        /// is being built on this thread (PtrT's Unshared).
        void push_back(Expr* reader, bool purge, bool building);
        /// Removes entry `index`; the later ones move up.
        void erase(std::size_t index);

        /// What the list holds: marking tells its common case, one reader,
        /// from one test.
        enum Held : unsigned char {
            None,      //!< no entry
            OnlyFirst, //!< first_ is the only entry, even when its reader died
            More,      //!< first_ and the one or more entries of more_
        };

        /// Sets held_ after a change of a list that has a first entry.
        void heldFirst() noexcept { held_ = more_ && !more_->empty() ? More : OnlyFirst; }

        PtrT<Expr> first_;
        /// The entries after the first; made by the second reader and kept
        /// once made.
        std::unique_ptr<std::vector<PtrT<Expr>>> more_;
        Held held_ = None;
    };

    /// True while the cached value is out of date.
    bool isModified() const noexcept { return modified_; }

    /// A deep copy with the placeholders of `map` replaced: constants are
    /// shared, parameters become what the map gives, everything else is a
    /// new node over copies of its operands.
    virtual RefT<Expr> newInstance(const Map& map) const = 0;
    /// True for the placeholders of newInstance (parameters), whose copy is
    /// whatever the map gives. The copy of any other node has the node's own
    /// result type.
    virtual bool isPlaceholder() const noexcept { return false; }
    /// The result type; may be empty.
    virtual RefT<Type> getType() const = 0;
    /// Writes the value (evaluated as needed) at target, which must hold the
    /// zero value, and returns the position after it. With a null target
    /// nothing is evaluated and the value's size is returned as an address.
    virtual void* solveTo(void* target, const Step& step) = 0;
    virtual void* solveTo(void* target, Context& context) = 0;
    virtual unsigned getNumArgs() const = 0;
    /// Operand `index` itself (not a copy); empty when there is none.
    virtual RefT<Expr> getArg(unsigned index) const = 0;

    /// The readers registered with connect, in registration order; entries
    /// of readers that died stay until marking, disconnect or a connect that
    /// would grow the list meets them.
    const Dependents& getDependents() const noexcept { return dependents_; }

protected:
    Expr();
    explicit Expr(const SrcRef& srcRef);
    ~Expr() override;

    /// Marks this node and everything that depends on it. `source` is the
    /// operand whose change caused the call (the node itself when it marks
    /// itself). Overrides may do their own work and then call this one; they
    /// must not let a node die whose marking is under way (this one and the
    /// operands that led to it): the walk holds its readers by plain pointer.
    virtual void setModified(const Expr& source);
    /// This class's setModified(*this), inline for the node that is marked
    /// already or that nobody reads: a node that a signal marks (the time,
    /// a state read) meets one of them on most calls.
    void markSelf() {
        if (modified_) return;
        if (dependents_.held_ == Dependents::None) {
            modified_ = true;
            return;
        }
        Expr::setModified(*this);
    }
    void clearModified() noexcept { modified_ = false; }

    /// Makes this node a dependent of `operand` (once per call).
    void connect(Expr& operand);
    /// connect() from this node's constructor, before its address has left
    /// the thread that builds it: the first entry that aims at this node is
    /// linked without taking its lock.
    void connectNew(Expr& operand);
    /// Removes every entry of this node and every expired entry from
    /// `operand`'s dependents.
    void disconnect(Expr& operand);
    /// Removes one entry of this node from `operand`'s dependents (the last
    /// one), leaving those that other operand places of this node added.
    void disconnectOne(Expr& operand);

    /// Argument-count checks of nodes with argument lists: they report "Too
    /// less arguments!" or "Too many arguments!" at this node and go on.
    void checkMinArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const;
    void checkMaxArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const;
    void checkNArgs(const std::vector<RefT<Expr>>& args, unsigned n, ErrorManager& errors) const;

private:
    // The mark stands last, beside the cached value and the operands of the
    // derived classes, which an evaluation reads with it.
    Dependents dependents_; //!< readers, in registration order
    bool modified_ = false;
    bool marking_ = false; //!< while setModified walks the readers
};

} // namespace Ko::Tesu::Sim
