// Balanced binary expression trees beside the same trees of plain structs,
// for the benchmarks of the cast and operator nodes. A recipe says how a leaf
// and an inner node are made, which nodes stand between them, and the plain
// function that computes each node's value; the trees, the dirty-flag
// baseline and the recursive baseline are the same for every recipe.
//
// A recipe is a class with these static members:
//     Ref leaf(unsigned i);                          // a new expression leaf
//     void setLeaf(Expr& leaf, unsigned i, std::uint64_t round);
//     void setPlainLeaf(PlainValue& value, unsigned i, std::uint64_t round);
//     std::vector<UnaryStep> overLeaf(unsigned i);   // from leaf i up to its inner node
//     BinaryStep inner(unsigned level);              // level 1 lies on the leaves
//     std::vector<UnaryStep> overInner(unsigned level);
//     double rootValue(Expr& root);                  // solves the root
//     double plainRootValue(const PlainValue& value);
// A leaf's value depends on its index and the round only, so that the two
// trees can be given the same values.
#pragma once

#include <koTesuSim/expr/Expr.h>

#include <cstdint>
#include <deque>
#include <vector>

namespace koBench {

/// Global allocations (operator new) so far, on every thread.
std::uint64_t allocations() noexcept;

using Ref = Ko::RefT<Ko::Tesu::Sim::Expr>;

/// The value of a plain node, read as the type of the node.
union PlainValue {
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
    float f;
    double d;
};

/// One node of a plain tree.
struct PlainNode {
    PlainValue value{};
    PlainNode* a = nullptr; //!< first operand; null for a leaf
    PlainNode* b = nullptr; //!< second operand of a binary node
    PlainNode* parent = nullptr;
    void (*compute)(PlainNode& node) = nullptr; //!< the value from the operands' values
    bool dirty = false;
};

/// A node over one operand: its expression and its plain function.
struct UnaryStep {
    Ref (*make)(const Ref& operand);
    void (*plain)(PlainNode& node);
};

/// A node over two operands.
struct BinaryStep {
    Ref (*make)(const Ref& a, const Ref& b);
    void (*plain)(PlainNode& node);
};

/// The expression tree of a recipe and its plain twin.
template <class Recipe>
class ExprTrees {
public:
    explicit ExprTrees(unsigned numLeaves) {
        std::vector<Ref> level;
        std::vector<PlainNode*> plainLevel;
        for (unsigned i = 0; i < numLeaves; ++i) {
            leaves_.push_back(Recipe::leaf(i));
            plainLeaves_.push_back(&newPlain());
            level.push_back(leaves_.back());
            plainLevel.push_back(plainLeaves_.back());
            for (const UnaryStep& step : Recipe::overLeaf(i)) wrap(step, level.back(), plainLevel.back());
        }
        for (unsigned depth = 1; level.size() > 1; ++depth) {
            std::vector<Ref> up;
            std::vector<PlainNode*> plainUp;
            const BinaryStep inner = Recipe::inner(depth);
            const std::vector<UnaryStep> over = Recipe::overInner(depth);
            for (std::size_t i = 0; i + 1 < level.size(); i += 2) {
                up.push_back(inner.make(level[i], level[i + 1]));
                PlainNode& n = newPlain();
                n.a = plainLevel[i];
                n.b = plainLevel[i + 1];
                n.a->parent = n.b->parent = &n;
                n.compute = inner.plain;
                plainUp.push_back(&n);
                for (const UnaryStep& step : over) wrap(step, up.back(), plainUp.back());
            }
            level.swap(up);
            plainLevel.swap(plainUp);
        }
        root_ = level.at(0);
        plainRoot_ = plainLevel.at(0);
    }

    std::size_t numLeaves() const { return leaves_.size(); }
    /// Nodes of each tree, leaves included.
    std::size_t numNodes() const { return plain_.size(); }

    /// Sets leaf i of the expression tree to its value of `round`.
    void setLeaf(unsigned i, std::uint64_t round) { Recipe::setLeaf(*leaves_[i], i, round); }
    /// Solves the expression tree's root.
    double solve() { return Recipe::rootValue(*root_); }

    /// Sets leaf i of the plain tree and marks the nodes above it.
    void setPlainLeaf(unsigned i, std::uint64_t round) {
        PlainNode* leaf = plainLeaves_[i];
        Recipe::setPlainLeaf(leaf->value, i, round);
        for (PlainNode* n = leaf->parent; n && !n->dirty; n = n->parent) n->dirty = true;
    }
    /// Recomputes the marked nodes of the plain tree.
    double solvePlain() {
        solveDirty(*plainRoot_);
        return Recipe::plainRootValue(plainRoot_->value);
    }
    /// Sets leaf i of the plain tree without marking.
    void setPlainValue(unsigned i, std::uint64_t round) { Recipe::setPlainLeaf(plainLeaves_[i]->value, i, round); }
    /// Recomputes the whole plain tree recursively, marks or not.
    double evalPlain() {
        eval(*plainRoot_);
        return Recipe::plainRootValue(plainRoot_->value);
    }

private:
    PlainNode& newPlain() { return plain_.emplace_back(); }

    void wrap(const UnaryStep& step, Ref& node, PlainNode*& plain) {
        node = step.make(node);
        PlainNode& n = newPlain();
        n.a = plain;
        plain->parent = &n;
        n.compute = step.plain;
        plain = &n;
    }

    static void solveDirty(PlainNode& n) {
        if (!n.dirty) return;
        solveDirty(*n.a);
        if (n.b) solveDirty(*n.b);
        n.compute(n);
        n.dirty = false;
    }

    static void eval(PlainNode& n) {
        if (!n.a) return;
        eval(*n.a);
        if (n.b) eval(*n.b);
        n.compute(n);
    }

    std::vector<Ref> leaves_;
    Ref root_;
    std::deque<PlainNode> plain_; // stable addresses
    std::vector<PlainNode*> plainLeaves_;
    PlainNode* plainRoot_ = nullptr;
};

} // namespace koBench
