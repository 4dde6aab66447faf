// Actions and action scripts: the path pair of a script file, unlinking
// when the project goes, and what a copy keeps.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;

// Checks both directions of the pair: writing either path updates the other, relative to the
// directory of the project.
TEST(ActionScriptFile, PathPairFollowsEachOtherInTheProjectsDirectory) {
    RefT<Project> p(new Project());
    p->fileDir.set("/cells/a");
    RefT<ActionScriptFile> s(new ActionScriptFile("scripts\\move.as"));
    // Without a project nothing is derived or normalised.
    EXPECT_EQ(s->filePath.get(), "scripts\\move.as");
    EXPECT_EQ(s->absFilePath.get(), "");

    // Joining the project triggers the first derivation: backslashes become slashes, and the
    // absolute path is built from the directory and the relative path.
    p->actions.add(ptr(s));
    EXPECT_EQ(s->filePath.get(), "scripts/move.as");
    EXPECT_EQ(s->absFilePath.get(), "/cells/a/scripts/move.as");

    struct Case {
        const char* absIn;
        const char* rel;
        const char* abs;
    };
    // A path below the project directory is shortened, so /cells/a/x/y.as becomes x/y.as. A path
    // outside it stays absolute in both fields. Backslashes are converted before the comparison,
    // which is why the last row is shortened too.
    const Case cases[] = {
        {"/cells/a/x/y.as", "x/y.as", "/cells/a/x/y.as"},
        {"/other/z.as", "/other/z.as", "/other/z.as"},
        {"\\cells\\a\\w.as", "w.as", "/cells/a/w.as"},
    };
    for (const Case& c : cases) {
        s->absFilePath.set(c.absIn);
        EXPECT_EQ(s->filePath.get(), c.rel) << c.absIn;
        EXPECT_EQ(s->absFilePath.get(), c.abs) << c.absIn;
    }

    s->filePath.set("k.as");
    // When the directory moves, the relative path is the one that stays and the absolute path is
    // rebuilt from it.
    p->fileDir.set("/moved/b");
    EXPECT_EQ(s->filePath.get(), "k.as");
    EXPECT_EQ(s->absFilePath.get(), "/moved/b/k.as");

    // Out of the project: no more derivation.
    p->actions.clear();
    // The absolute path keeps its last derived value here, since nothing updates or clears it
    // after the script has left.
    s->filePath.set("q\\r.as");
    EXPECT_EQ(s->filePath.get(), "q\\r.as");
    EXPECT_EQ(s->absFilePath.get(), "/moved/b/k.as");
}

// The local references keep the script and the define alive after the lists let go of them, so
// their links can still be inspected at the end.
TEST(Action, LeavingTheProjectUnlinksButMovingDoesNot) {
    RefT<Project> p1(new Project()), p2(new Project());
    RefT<Object> obj(new Object());
    p1->objects.add(ptr(obj));
    RefT<ActionScriptText> s(new ActionScriptText());
    RefT<ActionScriptDefineConst> d(new ActionScriptDefineConst());
    s->defines.add(ptr(d));
    p1->actions.add(ptr(s));
    // Adding the script to the object's list also sets the back link from the script to the
    // object.
    obj->actions.add(ptr(s));
    EXPECT_EQ(s->object.get().get(), obj.get());
    EXPECT_EQ(d->action.get().get(), s.get());
    EXPECT_EQ(d->getProject().get(), p1.get());

    // Setting the project moves the script between the two action lists in one step. The script is
    // never treated as having left, so its object link stays even though the object was added to
    // the first project.
    s->project.set(ptr(p2));
    EXPECT_EQ(s->object.get().get(), obj.get());
    EXPECT_EQ(p2->actions.getNum(), 1u);
    EXPECT_EQ(p1->actions.getNum(), 0u);

    // Now no project is left, so the script loses its object and its defines, and both sides of
    // each link are cleared.
    p2->actions.clear();
    EXPECT_FALSE(s->project.get());
    EXPECT_FALSE(s->object.get());
    EXPECT_EQ(obj->actions.getNum(), 0u);
    EXPECT_EQ(s->defines.getNum(), 0u);
    EXPECT_FALSE(d->action.get());
}

TEST(ActionScript, CopyHasNoDefinesAndSharesSourceLinks) {
    RefT<ActionScriptText> s(new ActionScriptText());
    s->text.set("a + >>>k<<<");
    s->disable.set(true);
    RefT<ActionScriptSrcLink> link(new ActionScriptSrcLink());
    link->name.set("k");
    s->links.add(ptr(link));
    s->defines.add(ptr(RefT<ActionScriptDefineConst>(new ActionScriptDefineConst())));
    RefT<ActionScriptText> c(s->clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text.get(), "a + >>>k<<<");
    EXPECT_TRUE(c->disable.get());
    EXPECT_EQ(c->defines.getNum(), 0u);
    ASSERT_EQ(c->links.getNum(), 1u);
    // The pointer comparison shows that the copy refers to the same link object, so a change to
    // that link is seen through both scripts.
    EXPECT_EQ(c->links.get(0).get(), link.get());
    EXPECT_EQ(c->getClassId(), ClassId::ActionScriptText);

    // A script is no define: refused, the list unchanged.
    EXPECT_THROW(s->defines.add(ptr(RefT<ActionScriptText>(new ActionScriptText()))), Ko::Kest::ErrorField);
    EXPECT_EQ(s->defines.getNum(), 1u);
    EXPECT_THROW(s->links.add(ptr(RefT<ActionScriptText>(new ActionScriptText()))), Ko::Kest::ErrorTypeMismatch);
}

} // namespace
