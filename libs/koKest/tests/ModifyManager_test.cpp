/*
 * Attaches a ModifyManager to small Node trees, makes one change at a time and checks which
 * changes set its modified flag and send sigChange. The flag stays set until clearModified(), so a
 * test clears it before each change whose own effect it wants to see. The cases go from single
 * field values to whole trees: objects referenced from the root, fields added or removed, roots
 * that are destroyed, and a manager that is a member of the object it watches.
 */
#include "support/Model.h"

#include <koKest/ModifyManager.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

using namespace KestTest;
using Ko::PtrT;
using Ko::RefT;

namespace {

struct Watched {
    RefT<Node> root{new Node};
    int changes = 0; // declared before the manager: its slot outlives it
    ModifyManager manager;

    Watched() {
        // The slot holds this, so a Watched must stay where it was built. It is connected before
        // set(), which means a signal sent by set() itself would be counted too.
        manager.sigChange.connect([this](const Ko::SigVoidData&) { ++changes; });
        manager.set(RefT<Object>(root), false);
    }
    bool modified() const { return manager.getModified(); }
};

} // namespace

TEST(ModifyManager, ValueChangesTable) {
    struct Case {
        const char* what;
        // Runs before the manager is attached, so what it does never counts as a modification;
        // null where a fresh Node will do.
        std::function<void(Node&)> prepare;
        std::function<void(Node&)> change;
        // Serves as the expected flag and, read as 1 or 0, as the expected number of signals.
        bool marks;
    } cases[] = {
        {"int same", nullptr, [](Node& n) { n.i.set(0); }, false},
        {"int other", nullptr, [](Node& n) { n.i.set(1); }, true},
        {"bool same", nullptr, [](Node& n) { n.b.set(false); }, false},
        {"string same", [](Node& n) { n.s.set("a"); }, [](Node& n) { n.s.set(std::string("a")); }, false},
        {"string other", nullptr, [](Node& n) { n.s.set("b"); }, true},
        {"real NaN to NaN", [](Node& n) { n.r.set(std::nan("")); }, [](Node& n) { n.r.set(std::nan("")); }, true},
        {"pointer same", nullptr, [](Node& n) { n.p.set(PtrT<Object>()); }, false},
        {"pointer other", nullptr, [](Node& n) { n.p.set(PtrT<Object>(n)); }, true},
        {"bools equal",
         [](Node& n) {
             n.bs.set(std::vector<Ko::Bool>{true, false});
         },
         [](Node& n) {
             n.bs.set(std::vector<Ko::Bool>{true, false});
         },
         false},
        {"bools 2 by 3",
         [](Node& n) {
             n.bs.set(std::vector<Ko::Bool>{true, false});
         },
         [](Node& n) {
             // The first two values match the prepared ones, so only the length tells the lists
             // apart; comparing just the common part would miss this change.
             n.bs.set(std::vector<Ko::Bool>{true, false, true});
         },
         true},
        {"nothing by nothing", nullptr, [](Node& n) { n.is.replace(0, 0, 0, nullptr); }, false},
        {"transient", nullptr, [](Node& n) { n.note.set("x"); }, false},
        {"matrix value", nullptr, [](Node& n) { n.mat.set(2, 1.0); }, true},
        {"dynamic field added", nullptr, [](Node& n) { new FieldInt(n, "extra"); }, true},
        {"transient field added", nullptr, [](Node& n) { new FieldInt(n, "extra", Field::FlagTransient); }, false},
        {"dynamic field removed", [](Node& n) { new FieldInt(n, "extra"); },
         [](Node& n) { n.removeField(n.getNumFields() - 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<Node> root(new Node);
        if (c.prepare) c.prepare(*root);
        int changes = 0;
        ModifyManager manager;
        manager.sigChange.connect([&](const Ko::SigVoidData&) { ++changes; });
        manager.set(RefT<Object>(root), false);
        c.change(*root);
        EXPECT_EQ(manager.getModified(), c.marks);
        EXPECT_EQ(changes, c.marks ? 1 : 0);
        // The flag is not cleared in between, so a row that marks again, such as NaN by NaN, must
        // still stay silent.
        c.change(*root);
        EXPECT_EQ(changes, c.marks ? 1 : 0); // no second signal
    }
}

TEST(ModifyManager, SetAndClear) {
    Watched w;
    EXPECT_EQ(w.changes, 0);
    // Clearing a flag that is already clear sends nothing; a signal goes with a flip of the flag
    // in either direction, hence 0, then 1 for setting and 2 for clearing.
    w.manager.clearModified();
    EXPECT_EQ(w.changes, 0);
    w.manager.setModified(true);
    EXPECT_EQ(w.changes, 1);
    w.manager.clearModified();
    EXPECT_EQ(w.changes, 2);
    EXPECT_EQ(w.manager.getObj().get(), w.root.get());
}

TEST(ModifyManager, FollowsReferencedObjects) {
    Watched w;
    RefT<Node> child(new Node);
    w.root->refs.add(child);
    // Adding the reference is a modification in itself, so the flag is cleared before the child's
    // own change is tried.
    EXPECT_TRUE(w.modified());
    w.manager.clearModified();
    child->i.set(3);
    EXPECT_TRUE(w.modified());

    // Moved out of the tree: let go.
    w.root->refs.clear();
    w.manager.clearModified();
    child->i.set(4);
    EXPECT_FALSE(w.modified());
}

// The child hangs on the root by two paths. Dropping one of them must not end the watch, dropping
// the second must.
TEST(ModifyManager, ObjectReachedTwice) {
    Watched w;
    RefT<Node> child(new Node);
    w.root->ref.set(child);
    w.root->refs.add(child);
    w.root->ref.set(RefT<Object>());
    w.manager.clearModified();
    child->i.set(1);
    EXPECT_TRUE(w.modified());
    w.root->refs.clear();
    w.manager.clearModified();
    child->i.set(2);
    EXPECT_FALSE(w.modified());
}

TEST(ModifyManager, RecordsStayParallelToFields) {
    Watched w;
    // Stands ahead of the watched field, so its removal shifts that field down by one index; a
    // manager whose records did not shift along would look at the wrong field.
    new FieldInt(*w.root, "skipped", Field::FlagTransient);
    auto* watched = new FieldInt(*w.root, "watched");
    w.manager.clearModified();
    // Removing the unwatched field marks nothing ...
    w.root->removeField(*w.root->findField("skipped"));
    EXPECT_FALSE(w.modified());
    // ... and the watched field behind it is still followed.
    watched->set(9);
    EXPECT_TRUE(w.modified());
    w.manager.clearModified();
    w.root->i.set(1);
    EXPECT_TRUE(w.modified());
}

TEST(ModifyManager, LostPointerMarksNothing) {
    Watched w;
    {
        Object target;
        w.root->p.set(PtrT<Object>(target));
        w.root->ps.add(PtrT<Object>(target));
        // Cleared while the target still lives, which leaves its destruction at the closing brace
        // as the only event that could mark anything.
        w.manager.clearModified();
    }
    EXPECT_FALSE(w.modified());
}

TEST(ModifyManager, ResidentRootDestroyed) {
    int changes = 0;
    ModifyManager manager;
    manager.sigChange.connect([&](const Ko::SigVoidData&) { ++changes; });
    {
        // An optional lets reset() end the root at a chosen moment, whatever references to it
        // exist.
        std::optional<Node> root;
        root.emplace();
        RefT<Node> child(new Node);
        root->refs.add(child);
        manager.set(RefT<Object>(&*root), false);
        root.reset();
        child->i.set(5); // no longer watched
    }
    EXPECT_FALSE(manager.getObj());
    // Unlike a lost pointer target, the end of the root counts as a modification and sends one
    // signal.
    EXPECT_TRUE(manager.getModified());
    EXPECT_EQ(changes, 1);
}

TEST(ModifyManager, KeepsHeapRootAlive) {
    PtrT<Object> watched;
    {
        ModifyManager manager;
        {
            RefT<Object> root(new Node);
            watched = root;
            manager.set(root, true);
        }
        // The local reference is gone by now, so the manager's own is what keeps the object alive;
        // setting an empty one releases it.
        EXPECT_TRUE(watched);
        manager.set(RefT<Object>(), false);
        EXPECT_FALSE(watched);
    }
}

TEST(ModifyManager, MaskSelectsFields) {
    RefT<Node> root(new Node);
    auto* flagged = new FieldInt(*root, "flagged", 4);
    ModifyManager manager(4, 4);
    manager.set(RefT<Object>(root), false);
    // The same change marks under a default manager, as the table above shows; here the field
    // lacks flag 4 and is passed over.
    root->i.set(1);
    EXPECT_FALSE(manager.getModified());
    flagged->set(1);
    EXPECT_TRUE(manager.getModified());
}

namespace {

// An object that watches its own tree from its constructor.
struct SelfWatching : Node {
    // As a member it is destroyed before the Node base, so it is gone before the fields it
    // watches.
    ModifyManager manager;
    // A counted reference to the object from its own member would keep the count above zero and
    // the object would never be freed; setOwner() watches without counting.
    SelfWatching() { manager.setOwner(*this, false); }
};

} // namespace

TEST(ModifyManager, OwnerWatchedWithoutBeingCounted) {
    PtrT<Object> watched, watchedChild;
    {
        RefT<SelfWatching> owner(new SelfWatching);
        watched = owner;
        EXPECT_EQ(owner->getNumRefs(), 1u);
        EXPECT_EQ(owner->manager.getObj().getClass(), owner.getClass());
        owner->i.set(1);
        EXPECT_TRUE(owner->manager.getModified());

        owner->manager.clearModified();
        RefT<Node> child(new Node);
        watchedChild = child;
        owner->refs.add(child);
        owner->manager.clearModified();
        child->i.set(2);
        EXPECT_TRUE(owner->manager.getModified());

        // Watching another tree lets go of the owner's, and back again.
        RefT<Node> other(new Node);
        owner->manager.set(RefT<Object>(other), false);
        owner->i.set(3);
        EXPECT_FALSE(owner->manager.getModified());
        owner->manager.setOwner(*owner, false);
        other->i.set(4);
        EXPECT_FALSE(owner->manager.getModified());
        // The child is still in the owner's refs, so setOwner() has to pick up the whole tree
        // again and not just the owner's own fields.
        child->i.set(5);
        EXPECT_TRUE(owner->manager.getModified());
    }
    EXPECT_FALSE(watched);
    EXPECT_FALSE(watchedChild);

    // On the stack no reference holds the object at all, and watching works the same.
    SelfWatching local;
    local.i.set(6);
    EXPECT_TRUE(local.manager.getModified());
}
