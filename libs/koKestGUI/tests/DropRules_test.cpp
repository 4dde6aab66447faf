// The drop rules of link fields.
#include <koKestGUI/DropRules.h>

#include <koTest/KestXmlClasses.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using namespace Ko::Kest::GUI;
using KestXmlTest::All;
using ObjList = std::vector<RefT<Object>>;

/// A fixed-size references field beside the fields of All.
class Target : public All {
public:
    MFieldRefs fixedRefs{*this, "fixedRefs", Field::FlagFix, 2, RefT<Object>()};
};

constexpr Qt::DropAction Copy = Qt::CopyAction, Move = Qt::MoveAction, Link = Qt::LinkAction;

} // namespace

TEST(DropRules, Table) {
    RefT<Target> target(new Target);
    const RefT<Object> a(new All), b(new All);
    // Three slots, the first pointing to b. Index 1 in the table thus lies inside the list, and
    // the count of 3 is checked again at the end to show that asking changed nothing.
    target->ps.set({PtrT<Object>(b), PtrT<Object>(), PtrT<Object>()});
    const ObjList none, one{a}, two{a, b}, twice{a, a};
    struct Case {
        const char* what;
        // A case only refers to its field and its object list, so target and the named lists above
        // must outlive the table.
        Field& field;
        std::vector<Qt::DropAction> actions;
        const ObjList& objs;
        std::size_t index;
        bool expected;
    };
    const std::vector<Qt::DropAction> all{Copy, Move, Link};
    // The single-valued fields p and r take exactly one object, while the list fields take several
    // and accept even index 99, past the end. A move that names the same object twice is refused.
    // The fixed-size field refuses copy and link, and the plain value fields refuse all three
    // actions.
    const Case cases[] = {
        {"none onto ptr", target->p, all, none, 0, false},
        {"two onto ptr", target->p, all, two, 0, false},
        {"none onto ref", target->r, all, none, 0, false},
        {"two onto ref", target->r, all, two, 0, false},
        {"one onto ptr", target->p, all, one, 0, true},
        {"one onto ref", target->r, all, one, 0, true},
        {"two into ptrs", target->ps, all, two, 1, true},
        {"two into refs past the end", target->rs, all, two, 99, true},
        {"ignore into ptrs", target->ps, {Qt::IgnoreAction, Qt::TargetMoveAction}, one, 0, false},
        {"ignore into refs", target->rs, {Qt::IgnoreAction}, one, 0, false},
        {"move naming an object twice", target->ps, {Move}, twice, 0, false},
        {"fixed size, copy or link", target->fixedRefs, {Copy, Link}, one, 0, false},
        {"bool", target->b, all, one, 0, false},
        {"int", target->i, all, one, 0, false},
        {"real", target->d, all, one, 0, false},
        {"string", target->s, all, one, 0, false},
        {"bools", target->bs, all, one, 0, false},
        {"ints", target->is, all, one, 0, false},
        {"reals", target->ds, all, one, 0, false},
        {"strings", target->ss, all, one, 0, false},
    };
    for (const Case& c : cases) {
        for (Qt::DropAction action : c.actions) {
            SCOPED_TRACE(std::string(c.what) + " action " + std::to_string(int(action)));
            EXPECT_EQ(canDrop(action, c.objs, RefT<Field>(&c.field), c.index), c.expected);
        }
    }
    EXPECT_FALSE(canDrop(Copy, one, RefT<Field>(), 0));
    // Nothing changed.
    EXPECT_EQ(target->ps.getNum(), 3u);
    // p was accepted as a target above and is still null: canDrop() only asks and sets nothing.
    EXPECT_FALSE(target->p.get());
}

TEST(DropRules, CopyAsksCanReplaceAtTheLoweredPosition) {
    RefT<All> target(new All);
    target->ps.set({PtrT<Object>(), PtrT<Object>(), PtrT<Object>()});
    std::vector<std::uint64_t> asked;
    std::vector<const Object*> offered;
    // The handler throws nothing, so it allows the change and only records what the field was
    // asked: position, number of old values, number of new ones, and the values themselves.
    auto connection = target->ps.sigCanReplace.connect([&](const MFieldPtrs::SigCanReplaceData& d) {
        asked.insert(asked.end(), {d.index, d.numOld, d.numNew});
        for (std::uint64_t k = 0; k < d.numNew; ++k) offered.push_back(RefT<Object>(d.values[k]).get());
    });
    const RefT<Object> a(new All), b(new All);
    // Position 10 is lowered to the list's size, 3. A copy inserts, so it replaces 0 old values by
    // 2 new ones, which gives {3, 0, 2}.
    EXPECT_TRUE(canDrop(Qt::CopyAction, {a, b}, RefT<Field>(&target->ps), 10));
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{3, 0, 2}));
    EXPECT_EQ(offered, (std::vector<const Object*>{a.get(), b.get()}));
    // A move keeps the position and asks for the rebuilt stretch.
    asked.clear();
    EXPECT_TRUE(canDrop(Qt::MoveAction, {a}, RefT<Field>(&target->ps), 10));
    ASSERT_FALSE(asked.empty());
    // The handler refers to asked and offered, which are destroyed before target; it must not stay
    // connected beyond them.
    connection.disconnect();
}

TEST(DropRules, RefusalsOfTheFieldAreFalse) {
    RefT<All> target(new All);
    // Throwing from the handler vetoes the change; canDrop() has to turn the exception into false
    // instead of passing it on.
    auto refusePtr = target->p.sigCanSet.connect([](const FieldPtr::SigCanSetData&) { throw Ko::Error("no"); });
    auto refuseRefs =
        target->rs.sigCanReplace.connect([](const MFieldRefs::SigCanReplaceData&) { throw Ko::Error("no"); });
    const ObjList one{RefT<Object>(new All)};
    for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction}) {
        EXPECT_FALSE(canDrop(action, one, RefT<Field>(&target->p), 0));
        EXPECT_FALSE(canDrop(action, one, RefT<Field>(&target->rs), 0));
        // r has no handler, so its yes shows that a veto counts just for the field that raised it.
        EXPECT_TRUE(canDrop(action, one, RefT<Field>(&target->r), 0));
    }
    refusePtr.disconnect();
    refuseRefs.disconnect();
    // With the handler gone the same drop is accepted, so the refusal above came from the veto
    // alone.
    EXPECT_TRUE(canDrop(Qt::CopyAction, one, RefT<Field>(&target->p), 0));
}
