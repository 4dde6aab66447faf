/*
 * Builds small graphs of Node and Object, pushes field and value steps onto Paths, and checks what
 * the paths reach, whether they validate and what getObjs, remove and removeObjs make of them. A
 * removal is judged by the fields left behind and, in the later tests, by the signals sent on the
 * way. The recurring rule is order: later positions go before earlier ones and longer paths before
 * shorter, so that one removal does not shift or cut off another still waiting.
 */
#include "support/Model.h"

#include <koKest/Path.h>
#include <koKest/ScopedConnection.h>

#include <gtest/gtest.h>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

TEST(Path, BuildAndValidate) {
    Path empty;
    EXPECT_TRUE(empty.validate());
    Node root;
    Path rootOnly(static_cast<const Object&>(root));
    EXPECT_TRUE(rootOnly.validate());
    EXPECT_EQ(rootOnly.getObj().get(), &root);

    RefT<Node> child(new Node);
    root.refs.add(child);
    Path path;
    path.pushValue(root.refs, 0);
    EXPECT_EQ(path.getRootObj().get(), &root);
    EXPECT_EQ(path.getType(), Path::TypeValue);
    EXPECT_EQ(path.getObj().get(), child.get());
    // child->p is empty, so the path stays valid while getObj gives null: validate judges the
    // steps, not whether an object stands at the end.
    path.pushValue(child->p);
    EXPECT_TRUE(path.validate());
    EXPECT_FALSE(path.getObj());
    // Two value steps were pushed: the first pop leaves the step into root.refs, the second the
    // bare root, and the third finds no step and leaves the type as it is.
    path.pop();
    EXPECT_EQ(path.getType(), Path::TypeValue);
    path.pop();
    EXPECT_EQ(path.getType(), Path::TypeObject);
    path.pop();
    EXPECT_EQ(path.getType(), Path::TypeObject);

    // A step through a field of another object than the value reached.
    Node other;
    Path wrong;
    wrong.pushValue(root.refs, 0);
    wrong.pushField(other.i);
    EXPECT_FALSE(wrong.validate());

    // An index past the end.
    Path past;
    past.pushValue(root.refs, 3);
    EXPECT_FALSE(past.validate());
    EXPECT_FALSE(past.getObj());

    // No step after a value-type field.
    Path through;
    through.pushValue(root.i);
    through.pushField(child->i);
    EXPECT_FALSE(through.validate());

    // pushField on an object path takes the field's owner as root.
    Path rebased(other);
    rebased.pushField(root.i);
    EXPECT_EQ(rebased.getRootObj().get(), &root);
    EXPECT_EQ(rebased.getType(), Path::TypeField);
    rebased.clear();
    EXPECT_EQ(rebased.getType(), Path::TypeObject);
    EXPECT_EQ(rebased.getRootObj().get(), &root);
}

TEST(Path, GetObjs) {
    Node root;
    RefT<Node> child(new Node);
    root.ref.set(child);
    Path value, field, emptyValue;
    value.pushValue(root.ref);
    field.pushField(root.ref);
    emptyValue.pushValue(root.p);
    std::vector<RefT<Object>> objs;
    // Two of the four paths give an object: value reaches child, and Path(root) is root itself. A
    // field step ends at the field, not at what it refers to, and the empty pointer gives nothing.
    // The order of the paths is kept.
    getObjs({value, field, emptyValue, Path(root)}, objs);
    ASSERT_EQ(objs.size(), 2u);
    EXPECT_EQ(objs[0].get(), child.get());
    EXPECT_EQ(objs[1].get(), &root);
    std::vector<PtrT<Object>> ptrs;
    getObjs({value}, ptrs);
    EXPECT_EQ(ptrs.size(), 1u);
}

TEST(Path, RemoveObjsGoesFromTheBack) {
    Node root;
    std::vector<RefT<Object>> objs;
    for (int k = 0; k < 5; ++k) {
        objs.emplace_back(new Object);
        root.refs.add(objs.back());
    }
    Path at1, at3;
    at1.pushValue(root.refs, 1);
    at3.pushValue(root.refs, 3);
    // Position 3 goes first and then 1, leaving objects 0, 2 and 4. Taking 1 first would move
    // object 4 to position 3, and carrying out the repeated path twice would take object 2 as
    // well.
    removeObjs({at1, at3, at1});
    ASSERT_EQ(root.refs.getNum(), 3u);
    EXPECT_EQ(root.refs.get(0).get(), objs[0].get());
    EXPECT_EQ(root.refs.get(1).get(), objs[2].get());
    EXPECT_EQ(root.refs.get(2).get(), objs[4].get());
}

TEST(Path, RemoveObjsOnFixedSizeListEmptiesTheValue) {
    Object owner;
    Object a, b, c, d;
    std::vector<PtrT<Object>> values{PtrT<Object>(a), PtrT<Object>(b), PtrT<Object>(c), PtrT<Object>(d)};
    // FlagFix holds the count at four, so the removal can only put null at position 2, and d stays
    // at 3.
    MFieldPtrs fixed(owner, "fixed", Field::FlagFix, values);
    Path at2;
    at2.pushValue(fixed, 2);
    removeObjs({at2});
    ASSERT_EQ(fixed.getNum(), 4u);
    EXPECT_FALSE(fixed.get(2));
    EXPECT_EQ(fixed.get(3).get(), &d);

    // Value paths onto other field types are ignored.
    Node node;
    node.i.set(4);
    Path intValue;
    intValue.pushValue(node.i);
    removeObjs({intValue});
    EXPECT_EQ(node.i.get(), 4);
}

TEST(Path, RemoveFieldsAndValues) {
    Node node;
    addDynamicFields(node);
    node.s.set("text");
    node.mat.set(5, 2.0);
    node.is.set(std::vector<std::int32_t>{1, 2, 3});
    int removedFields = 0;
    node.sigRemoveField.connect([&](const auto&) { ++removedFields; });

    Path member, dynamic, text, matrixValue, intsValue;
    member.pushField(node.i);
    dynamic.pushField(*node.findField("d4"));
    text.pushValue(node.s);
    matrixValue.pushValue(node.mat, 5);
    intsValue.pushValue(node.is, 1);
    // Each path meets another rule: the class member i stays, the dynamic d4 goes, the text is
    // emptied, the matrix entry becomes 0 among its 16, and the value 2 leaves the list 1, 2, 3.
    // The path to the bare node names no field or value to remove.
    remove({member, dynamic, text, matrixValue, intsValue, Path(node)});
    EXPECT_EQ(removedFields, 1);
    EXPECT_FALSE(node.findField("d4"));
    EXPECT_TRUE(node.findField("i"));
    EXPECT_EQ(node.s.get(), "");
    EXPECT_EQ(node.mat.get(5), 0.0);
    EXPECT_EQ(node.mat.getNum(), 16u);
    EXPECT_EQ(node.is.get(), (std::vector<std::int32_t>{1, 3}));
}

TEST(Path, LongerPathsGoBeforeThePathsTheyExtend) {
    Node root;
    RefT<Node> child(new Node);
    child->s.set("x");
    root.refs.add(child);
    Path toChild, toChildText;
    toChild.pushValue(root.refs, 0);
    toChildText.pushValue(root.refs, 0);
    toChildText.pushValue(child->s);
    int textSets = 0;
    child->s.sigSet.connect([&](const auto&) { ++textSets; });
    // The shorter path comes first in the argument, so remove must order them itself. Once the
    // child had left root.refs, the longer path would lead through an entry that is gone.
    remove({toChild, toChildText});
    EXPECT_EQ(textSets, 1); // the child's text went before the child
    EXPECT_EQ(root.refs.getNum(), 0u);
}

namespace {

/// What a watcher of a list saw of one removal.
struct SeenRemoval {
    std::uint64_t index, numOld, numNew;
    // Compared by address only; null when the replacement took no value out.
    const Ko::Class* old;
    friend bool operator==(const SeenRemoval&, const SeenRemoval&) = default;
};

/// Watches a pointer or reference list through a run of removals: every
/// removal as its replace signal tells it, and whether, inside the slot,
/// every object still listed was found at its position and the removed one
/// nowhere.
template <class List>
struct RemovalWatch {
    List& list;
    std::vector<SeenRemoval> seen;
    bool foundWrong = false;
    ScopedConnection connection;

    explicit RemovalWatch(List& watched) : list(watched) {
        // The slot captures this, so a watch must stay where it was built, and the list must
        // outlive it.
        connection = list.sigReplace.connect([this](const typename List::SigReplaceData& d) {
            seen.push_back({d.index, d.numOld, d.numNew, d.numOld ? d.oldValues[0].getClass() : nullptr});
            for (std::uint64_t p = 0; p < list.getNum(); ++p)
                if (list.findIndex(list.get(p)) != p) foundWrong = true;
            if (d.numOld && list.findIndex(d.oldValues[0]) != NoIndex) foundWrong = true;
        });
    }
};

} // namespace

TEST(Path, RemoveObjsOfManyValuesTellsEachRemovalWithTheListAsItIsThen) {
    // One removal per path, later positions first, each with its own
    // signals; inside each, the list answers look-ups for its values as
    // they are then. A refusal leaves the paths before it carried out.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> positions; // removed, ascending
        std::uint64_t refuseAt;               // position whose removal is refused, or NoIndex
    };
    constexpr std::uint64_t Num = 120;
    std::vector<std::uint64_t> firstHalf, everyOther, scattered;
    for (std::uint64_t k = 0; k < Num / 2; ++k) firstHalf.push_back(k);
    for (std::uint64_t k = 0; k < Num; k += 2) everyOther.push_back(k);
    for (std::uint64_t k = 3; k < Num; k += 7) scattered.push_back(k);
    const Case cases[] = {
        {"the first half", firstHalf, NoIndex},
        {"every other one", everyOther, NoIndex},
        {"scattered", scattered, NoIndex},
        {"every other one, the removal of 40 refused", everyOther, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node root;
        std::vector<RefT<Object>> objs;
        for (std::uint64_t k = 0; k < Num; ++k) objs.emplace_back(new Object);
        root.refs.set(objs);
        // objs holds every object through the whole case, so leaving refs ends no object's life
        // and ps changes by its own removals alone.
        std::vector<PtrT<Object>> weak(objs.begin(), objs.end());
        root.ps.set(weak);
        RemovalWatch refsWatch(root.refs);
        RemovalWatch ptrsWatch(root.ps);
        ScopedConnection refuse;
        if (c.refuseAt != NoIndex)
            refuse = root.refs.sigCanReplace.connect([&](const MFieldRefs::SigCanReplaceData& d) {
                // Position 40 still means the object first put there, since only later ones have
                // gone by then. The exception travels out through removeObjs.
                if (d.index == c.refuseAt) throw ErrorTypeMismatch(root.refs);
            });
        std::vector<Path> paths;
        for (std::uint64_t p : c.positions)
            for (MField* list : {static_cast<MField*>(&root.refs), static_cast<MField*>(&root.ps)}) {
                paths.emplace_back(root);
                paths.back().pushValue(*list, p);
            }

        if (c.refuseAt != NoIndex)
            EXPECT_THROW(removeObjs(paths), ErrorTypeMismatch);
        else
            removeObjs(paths);

        // The paths' order puts one list's paths before the other's.
        Path refsPath(root), ptrsPath(root);
        refsPath.pushValue(root.refs, 0);
        ptrsPath.pushValue(root.ps, 0);
        // Removal starts from the greatest path, so the list whose path compares greater is worked
        // through first.
        const bool refsFirst = ptrsPath < refsPath;
        std::vector<SeenRemoval> expected;
        std::vector<const Ko::Class*> left(objs.size());
        for (std::size_t k = 0; k < objs.size(); ++k) left[k] = objs[k].getClass();
        // Replays the removals on a plain vector from the back, stopping before the refused one;
        // NoIndex matches no position, so then all are replayed. With 40 refused, 118 down to 42
        // go, 39 removals, and 81 values are left.
        for (auto it = c.positions.rbegin(); it != c.positions.rend() && *it != c.refuseAt; ++it) {
            expected.push_back({*it, 1, 0, left[*it]});
            left.erase(left.begin() + std::ptrdiff_t(*it));
        }
        EXPECT_EQ(refsWatch.seen, expected);
        EXPECT_FALSE(refsWatch.foundWrong);
        ASSERT_EQ(root.refs.getNum(), left.size());
        for (std::uint64_t p = 0; p < left.size(); ++p) {
            EXPECT_EQ(root.refs.get(p).getClass(), left[p]);
            EXPECT_EQ(root.refs.findIndex(root.refs.get(p)), p);
        }
        // The pointer list went whole unless the refusal came first.
        EXPECT_FALSE(ptrsWatch.foundWrong);
        // An exception from the reference list ends the run: the pointer list has lost all its
        // chosen values if its turn came first, otherwise none.
        const std::size_t ptrsRemoved = c.refuseAt == NoIndex || !refsFirst ? c.positions.size() : 0;
        EXPECT_EQ(ptrsWatch.seen.size(), ptrsRemoved);
    }
}
