// Library: the modified flag that follows every stored change in the
// library's tree, and the life of libraries that watch themselves.
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Ko::PtrT;
using Ko::RefT;
using namespace Ko::Tesu::Kest;
using KObject = Ko::Kest::Object;

// A library with a folder two levels below its top.
struct Tree {
    // The handles keep every level reachable, and alive, after a test detaches it from the
    // library.
    RefT<Library> lib{new Library("lib")};
    RefT<LibFolder> top{new LibFolder("top")};
    RefT<LibFolder> deep{new LibFolder("deep")};
    RefT<LibEntry> entry{new LibEntry("entry")};

    // Links the tree from the deepest folder up, so the library receives top with everything
    // already below it.
    Tree() {
        deep->entries.add(PtrT<KObject>(entry));
        top->folders.add(PtrT<KObject>(deep));
        lib->folders.add(PtrT<KObject>(top));
        // Adding top is itself a stored change, so the flag is cleared last; otherwise every test
        // would start from a library already marked as modified.
        lib->modified.set(false);
    }
};

TEST(LibraryModified, StartsFalse) {
    RefT<Library> lib(new Library("lib"));
    EXPECT_FALSE(lib->modified.get());
    Library local;
    EXPECT_FALSE(local.modified.get());
}

TEST(LibraryModified, ChangesInTheTreeSetIt) {
    struct Case {
        const char* what;
        void (*change)(Tree&);
    };
    const Case cases[] = {
        {"deep folder name", [](Tree& t) { t.deep->name.set("renamed"); }},
        {"entry comment", [](Tree& t) { t.entry->comment.set("c"); }},
        {"library name", [](Tree& t) { t.lib->name.set("other"); }},
        {"top-level entry added", [](Tree& t) { t.lib->entries.add(PtrT<KObject>(RefT<LibEntry>(new LibEntry))); }},
        {"deep folder removed", [](Tree& t) { t.top->folders.clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh tree, because a flag left set by one change would let the next
        // case pass without doing anything.
        Tree t;
        ASSERT_FALSE(t.lib->modified.get());
        c.change(t);
        EXPECT_TRUE(t.lib->modified.get());
    }
}

TEST(LibraryModified, SameValueAndTransientFieldsLeaveItAlone) {
    Tree t;
    // The folder already bears this name, so the write changes no stored value.
    t.deep->name.set("deep");
    t.lib->setLibFilePath(RefT<LibFilePath>(new LibFilePath("lib.xml"))); // not saved
    EXPECT_FALSE(t.lib->modified.get());
}

TEST(LibraryModified, WritingFalseClearsAndTheNextChangeCounts) {
    Tree t;
    t.deep->name.set("renamed");
    ASSERT_TRUE(t.lib->modified.get());
    t.lib->modified.set(false);
    EXPECT_FALSE(t.lib->modified.get());
    t.deep->name.set("again");
    EXPECT_TRUE(t.lib->modified.get());
}

TEST(LibraryModified, WritingTheFlagAloneNeverSetsItAgain) {
    Tree t;
    t.lib->modified.set(true);
    EXPECT_TRUE(t.lib->modified.get());
    t.lib->modified.set(false);
    EXPECT_FALSE(t.lib->modified.get());
    t.lib->modified.set(false);
    EXPECT_FALSE(t.lib->modified.get());
    // A folder moved out of the library is no longer watched.
    RefT<LibFolder> gone = t.top;
    // The clearing is a stored change of its own and sets the flag, hence the reset before the
    // rename. The handle in gone keeps the folder alive to be renamed.
    t.lib->folders.clear();
    t.lib->modified.set(false);
    gone->name.set("outside");
    EXPECT_FALSE(t.lib->modified.get());
}

TEST(LibraryModified, CopyKeepsTheValueAndWatchesItself) {
    for (bool value : {false, true}) {
        SCOPED_TRACE(value);
        Library src("src");
        src.modified.set(value);
        RefT<Library> copy(new Library(src));
        EXPECT_EQ(bool(copy->modified.get()), value);
        copy->modified.set(false);
        copy->name.set("copy");
        EXPECT_TRUE(copy->modified.get());
        EXPECT_EQ(bool(src.modified.get()), value);

        // The rename above left the flag of copy true, so this second copy must start true
        // whatever value the loop is at.
        Library onStack(*copy);
        EXPECT_TRUE(onStack.modified.get());
        onStack.modified.set(false);
        onStack.comment.set("x");
        EXPECT_TRUE(onStack.modified.get());
    }
}

TEST(LibraryLife, HeldLibrariesDieWithTheirLastReference) {
    // Declared outside the block, these pointers do not keep their targets alive and can be asked
    // afterwards whether the objects are gone.
    PtrT<KObject> watchedLib, watchedFolder;
    {
        Tree t;
        watchedLib = PtrT<KObject>(t.lib);
        watchedFolder = PtrT<KObject>(t.deep);
        RefT<KObject> clone = t.lib->clone();
        EXPECT_TRUE(clone);
    }
    EXPECT_FALSE(watchedLib);
    EXPECT_FALSE(watchedFolder);
}

TEST(LibraryLife, ConstructedAndDestroyedEveryWay) {
    PtrT<KObject> watched;
    {
        // Built and dropped without ever being held.
        RefT<Library>(new Library("held for a moment"));
        // The optional lets a library that no reference holds be built and destroyed at chosen
        // points.
        std::optional<Library> local;
        local.emplace("local");
        local->folders.add(PtrT<KObject>(RefT<LibFolder>(new LibFolder("f"))));
        RefT<KObject> held(local->clone());
        watched = PtrT<KObject>(held);
        RefT<KObject> again(held);
        // This drops one of two references to the clone, so it must survive through again. The
        // original is then destroyed first, and the clone goes at the end of the block.
        held.reset();
        EXPECT_TRUE(watched);
        local.reset();
    }
    EXPECT_FALSE(watched);
}

} // namespace
