// Libraries: the folder tree and its derived library, copying a whole
// library into an empty one, and importing one entry into a project.
#include "CopyFixtures.h"

#include <koKest/Error.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/edit/ImportLibEntry.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;
using SceneObject = Ko::Tesu::Kest::Object;

TEST(LibraryTree, NodesFollowTheLibraryAtTheRoot) {
    RefT<Library> lib(new Library("lib"));
    RefT<LibFolder> top(new LibFolder("top")), sub(new LibFolder("sub"));
    RefT<LibEntry> entry(new LibEntry("e"));
    sub->entries.add(ptr(entry));
    top->folders.add(ptr(sub));
    // The tree is built from the inside out, so at this point the entry hangs two folders deep
    // under a root that is in no library yet.
    EXPECT_FALSE(entry->library.get());
    // Adding the outermost folder is enough: the library has to reach the inner folder and its
    // entry too, not just the node that was added.
    lib->folders.add(ptr(top));
    EXPECT_EQ(entry->library.get(), ptr(lib));
    EXPECT_EQ(entry->getProject(), RefT<DataClass>(lib));
    EXPECT_EQ(sub->library.get(), ptr(lib));
    // Clearing works the same way in reverse, and the entry loses its library although its own
    // folder still holds it.
    lib->folders.clear();
    EXPECT_FALSE(entry->library.get());
}

TEST(LibraryTree, PreviewImagePathsFollowTheLibraryFolder) {
    RefT<Library> lib(new Library());
    lib->fileDir.set("/libs/a");
    RefT<LibEntry> entry(new LibEntry());
    // The relative path is set before the entry has a library. The absolute one is checked after
    // the entry joined, when "/libs/a" and "img/p.png" give "/libs/a/img/p.png".
    entry->imageFilePath.set("img/p.png");
    lib->entries.add(ptr(entry));
    EXPECT_EQ(entry->imageAbsFilePath.get(), "/libs/a/img/p.png");
    // Writing the absolute path sets the relative one: "/libs/a/q.png" without the folder
    // "/libs/a" leaves "q.png".
    entry->imageAbsFilePath.set("/libs/a/q.png");
    EXPECT_EQ(entry->imageFilePath.get(), "q.png");
    // When the library folder changes, the image stays where it is and the relative path is worked
    // out again: "/libs/a/q.png" seen from "/libs" is "a/q.png".
    lib->fileDir.set("/libs");
    EXPECT_EQ(entry->imageAbsFilePath.get(), "/libs/a/q.png");
    EXPECT_EQ(entry->imageFilePath.get(), "a/q.png");
}

TEST(LibraryTree, LibFilePathIsWrittenOnlyThroughItsSetter) {
    RefT<Library> lib(new Library());
    RefT<LibFilePath> path(new LibFilePath("x.lib"));
    // The field refuses a direct write with an error, so code that has a new path must go through
    // setLibFilePath().
    EXPECT_THROW(lib->libFilePath.set(ptr(path)), Ko::Kest::ErrorFieldLocked);
    lib->setLibFilePath(path);
    EXPECT_EQ(lib->libFilePath.get(), ptr(path));
}

/// A library with a material, two bodies, a scene object offered as a
/// resource and as a product, a process, a port driver and a folder tree.
struct LibFixture {
    // Each object is also held by a reference of the fixture, so tests can compare copies with
    // their sources by identity. The library comes first and is therefore destroyed last.
    RefT<Library> lib{new Library("src")};
    RefT<Material> mat{new Material()};
    RefT<Body> b1{new Body()}, b2{new Body()};
    RefT<SceneObject> res{new SceneObject()}, prod{new SceneObject()};
    RefT<Process> proc{new Process()};
    RefT<PortDrvUI> drv{new PortDrvUI()};
    RefT<LibFolder> folder{new LibFolder("f")};
    // One entry goes into the folder and the other directly under the library, so that both places
    // are covered by a copy.
    RefT<LibEntry> entry{new LibEntry("e")}, loose{new LibEntry("top")};
    RefT<LibFilePath> used{new LibFilePath("other.lib")};

    LibFixture() {
        lib->materials.add(ptr(mat));
        lib->bodies.add(ptr(b1));
        lib->bodies.add(ptr(b2));
        lib->objects.add(ptr(res));
        lib->objects.add(ptr(prod));
        // Only `b1` belongs to a scene object. `b2` is in the library's list and nowhere else,
        // which lets the import test tell used bodies from unused ones.
        res->bodies.add(ptr(b1));
        lib->operations.add(ptr(proc));
        lib->portDrvs.add(ptr(drv));
        lib->libFilePaths.add(ptr(used));
        // The entry links to objects that the library's own lists hold already. A copied entry
        // must therefore link to the copies in the new lists.
        entry->resources.add(ptr(res));
        entry->products.add(ptr(prod));
        entry->processes.add(ptr(proc));
        folder->entries.add(ptr(entry));
        lib->folders.add(ptr(folder));
        lib->entries.add(ptr(loose));
    }
};

TEST(CopyLibrary, IntoAProjectCopiesNothing) {
    LibFixture f;
    RefT<Project> p(new Project());
    // A library is not an object that a plain project can take in, so the result is empty and
    // there is no error.
    EXPECT_TRUE(copyObjectsAndFinish({ref(f.lib)}, p).empty());
    // The counts are unsigned and small, so their sum is zero only if each of the three lists is
    // empty.
    EXPECT_EQ(p->bodies.getNum() + p->objects.getNum() + p->materials.getNum(), 0u);
}

TEST(CopyLibrary, IntoAnEmptyLibraryGivesTheSameTree) {
    LibFixture f;
    RefT<Library> dst(new Library("dst"));
    Objects r = copyObjectsAndFinish({ref(f.lib)}, dst);
    ASSERT_EQ(r.size(), 1u);
    // The answer for a copied library is the target itself, filled with the contents, and not a
    // third library.
    EXPECT_EQ(r[0], ref(dst));
    ASSERT_EQ(dst->bodies.getNum(), 2u);
    ASSERT_EQ(dst->objects.getNum(), 2u);
    EXPECT_NE(dst->bodies.get(0), ref(f.b1));
    EXPECT_EQ(dst->materials.getNum(), 1u);
    EXPECT_EQ(dst->operations.getNum(), 1u);
    // The source has one port driver, yet none arrives: port drivers are left out when a library
    // is copied.
    EXPECT_EQ(dst->portDrvs.getNum(), 0u);
    // The lists keep their order, so position 0 is the copy of `res` and position 1 that of
    // `prod`. The checks of the entry below rely on this.
    RefT<SceneObject> cres{dst->objects.get(0)};
    ASSERT_EQ(cres->bodies.getNum(), 1u);
    // The scene object must share the body in the target's list. A separate copy would leave it
    // with a body that the library does not know.
    EXPECT_EQ(cres->bodies.get(0), PtrT<KObject>(dst->bodies.get(0)));
    // The library files named by the source are named by the copy too.
    ASSERT_EQ(dst->libFilePaths.getNum(), 1u);
    RefT<LibFilePath> cp{dst->libFilePaths.get(0)};
    ASSERT_TRUE(cp);
    EXPECT_NE(cp, f.used);
    EXPECT_EQ(cp->filePath.get(), "other.lib");
    // Folder tree and entries, pointing at the copies.
    ASSERT_EQ(dst->folders.getNum(), 1u);
    RefT<LibFolder> cf{dst->folders.get(0)};
    EXPECT_EQ(cf->name.get(), "f");
    EXPECT_EQ(cf->library.get(), ptr(dst));
    ASSERT_EQ(cf->entries.getNum(), 1u);
    RefT<LibEntry> ce{cf->entries.get(0)};
    EXPECT_EQ(ce->resources.get(), (Ptrs{ptr(cres)}));
    EXPECT_EQ(ce->products.get(), (Ptrs{PtrT<KObject>(dst->objects.get(1))}));
    EXPECT_EQ(ce->processes.get(), (Ptrs{PtrT<KObject>(dst->operations.get(0))}));
    ASSERT_EQ(dst->entries.getNum(), 1u);
    EXPECT_EQ(RefT<LibEntry>(dst->entries.get(0))->name.get(), "top");
    // The source keeps everything.
    EXPECT_EQ(f.entry->resources.get(), (Ptrs{ptr(f.res)}));
}

TEST(CopyLibrary, AnEntryReachedTwiceIsCopiedOnce) {
    LibFixture f;
    CopyPtrMap map;
    DeferredActions actions;
    // The folder brings its entry along, and the entry is then asked for again by itself. The
    // second request has to find the first copy in the map.
    Objects r = copyObjects({ref(f.folder), ref(f.entry)}, {}, map, actions);
    ASSERT_EQ(r.size(), 2u);
    RefT<LibFolder> cf{r[0]};
    ASSERT_EQ(cf->entries.getNum(), 1u);
    // Identity matters here: the returned entry is the very one inside the copied folder.
    EXPECT_EQ(cf->entries.get(0), r[1]);
}

TEST(ImportLibEntry, CopiesTheEntryObjectsIntoTheProject) {
    LibFixture f;
    RefT<Project> p(new Project());
    importLibEntry(*p, *f.entry, {}, {}, {});
    ASSERT_EQ(p->resources.getNum(), 1u);
    ASSERT_EQ(p->products.getNum(), 1u);
    ASSERT_EQ(p->processes.getNum(), 1u);
    EXPECT_NE(p->resources.get(0), ptr(f.res));
    // One resource and one product make two scene objects. They are stored in the project's object
    // list and linked from `resources` and `products`.
    EXPECT_EQ(p->objects.getNum(), 2u);
    EXPECT_EQ(p->bodies.getNum(), 1u); // the resource's body, not the library's other one
    // The process is stored once, among the operations, and `processes` links to that same object.
    EXPECT_EQ(p->operations.get(0), RefT<KObject>(p->processes.get(0)));
    // Nothing that the entry reaches uses the library's material, so it stays behind.
    EXPECT_EQ(p->materials.getNum(), 0u);
    // The library keeps its own.
    EXPECT_EQ(f.lib->objects.getNum(), 2u);
    EXPECT_EQ(f.entry->resources.get(), (Ptrs{ptr(f.res)}));
}

} // namespace
