/*
 * Checks canMove() and move(), which gather given objects at one position of a pointer or
 * reference list. Objects are named by letters, so a list before and after a move reads as a short
 * string. One table of examples runs over both kinds of list; the other tests look at how much of
 * the list a move replaces and at the moves that are refused.
 */
#include "support/Model.h"

#include <koKest/Move.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

namespace {

/// Objects named by letters, and the letters of a list.
struct Letters {
    // The fields point into this array, so a Letters is declared before them and outlives them;
    // valid letters are A to G.
    std::array<Object, 7> objs;
    RefT<Object> operator[](char c) { return RefT<Object>(objs[c - 'A']); }
    template <class MF>
    std::string of(const MF& field) {
        std::string text;
        for (const auto& v : field.get()) {
            const Ko::Class* c = v.getClass();
            // The distance from the array's start gives the letter, so objs[2] reads as C; an
            // empty value reads as a dash.
            text += c ? char('A' + (static_cast<const Object*>(c) - objs.data())) : '-';
        }
        return text;
    }
    template <class MF>
    void fill(MF& field, const std::string& text) {
        for (char c : text) field.add(typename MF::Value((*this)[c]));
    }
};

} // namespace

template <class MF>
void checkMoves() {
    struct Case {
        const char* values;
        const char* moved;
        // Counts positions before anything is taken out: moving B to 4 in ABCDE leaves ACDE, the 4
        // becomes 3, and the result is ACDBE. An index past the end, like 100, means the end.
        std::uint64_t index;
        const char* result;
    } cases[] = {
        {"ABCDE", "B", 4, "ACDBE"}, {"ABCDE", "D", 1, "ADBCE"},   {"ABCDEF", "BE", 3, "ACBEDF"},
        {"ABC", "CA", 0, "CAB"},    {"ABCDE", "B", 100, "ACDEB"}, {"ABC", "F", 1, "AFBC"},
        {"ABAC", "A", 4, "BCA"},    {"ABC", "", 1, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values + std::string(" ") + c.moved);
        Letters l;
        Object owner;
        MF field(owner, "f");
        l.fill(field, c.values);
        std::vector<RefT<Object>> objs;
        for (const char* m = c.moved; *m; ++m) objs.push_back(l[*m]);
        int replaced = 0;
        field.sigReplace.connect([&](const auto&) { ++replaced; });
        EXPECT_TRUE(canMove(objs, field, c.index));
        move(objs, field, c.index);
        EXPECT_EQ(l.of(field), c.result);
        // Taking out and putting in happen as one replacement, even when nothing is moved.
        EXPECT_EQ(replaced, 1);
    }
}

TEST(Move, ExamplesOnPointerLists) { checkMoves<MFieldPtrs>(); }

TEST(Move, ExamplesOnReferenceLists) { checkMoves<MFieldRefs>(); }

TEST(Move, TouchesOnlyTheStretch) {
    Letters l;
    Object owner;
    MFieldPtrs field(owner, "f");
    l.fill(field, "ABCDEF");
    std::uint64_t index = 0, numOld = 0;
    field.sigCanReplace.connect([&](const MFieldPtrs::SigCanReplaceData& d) {
        index = d.index;
        numOld = d.numOld;
    });
    EXPECT_TRUE(canMove({l['B'], l['E']}, field, 3));
    // ABCDEF becomes ACBEDF, so only positions 1 to 4 are replaced; A and F stay out of it.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(numOld, 4u);
}

TEST(Move, RefusedMoves) {
    Letters l;
    Object owner;
    MFieldRefs field(owner, "f");
    l.fill(field, "ABC");
    EXPECT_FALSE(canMove({l['A'], l['A']}, field, 2));
    // Naming an object twice makes move() do nothing, whereas a value the field cannot take makes
    // it throw.
    move({l['A'], l['A']}, field, 2);
    EXPECT_EQ(l.of(field), "ABC");

    std::vector<RefT<Object>> values{l['A'], l['B'], l['C']};
    // The length is fixed at three: reordering C keeps it, while bringing in D would make it four.
    MFieldRefs fixed(owner, "fixed", Field::FlagFix, values);
    EXPECT_TRUE(canMove({l['C']}, fixed, 0));
    EXPECT_FALSE(canMove({l['D']}, fixed, 0));
    EXPECT_FALSE(canMove({RefT<Object>()}, fixed, 0));
    EXPECT_THROW(move({l['D']}, fixed, 0), ErrorTypeMismatch);
    move({l['C']}, fixed, 0);
    EXPECT_EQ(l.of(fixed), "CAB");

    MFieldPtrT<Node> typed(owner, "typed");
    EXPECT_FALSE(canMove({l['A']}, typed, 0));
    EXPECT_THROW(move({l['A']}, typed, 0), ErrorTypeMismatch);
}
