// A command of a tool bar clicked while a name typed into the side panel is
// not yet confirmed: the press moves the focus, which confirms the
// name and marks the annotations modified; the release that came with the
// press must still find the button pressed, or the command is lost.
#include "support/PlayerProcess.h"
#include "support/ThreeTracks.h"

#include <koTesuTrace/Track.h>

#include <QtTest/QTest>
#include <QtWidgets/QToolBar>

#include <functional>
#include <string>
#include <vector>

namespace {

class PendingEditClick : public PlyTest::ThreeTracks {
protected:
    PendingEditClick() : ThreeTracks("click.tesu.trace") {}

    PlyTest::XServer x;
};

TEST_F(PendingEditClick, TheCommandRunsWithTheNameConfirmed) {
    ASSERT_TRUE(x.connected());
    struct Case {
        const char* what;
        QToolBar& bar;
        Ko::GUI::Action& action;
        std::function<bool()> done;
    };
    const Case cases[] = {
        {"Delete", ctx.treeToolBar, ctx.actDelete, [&] { return project->tracks.getNum() == 2; }},
        {"Edit", ctx.treeToolBar, ctx.actEdit, [&] { return ctx.trackDialog.isVisible(); }},
        {"Start", ctx.toolBar, ctx.actStart,
         [&] { return ctx.simManager.get()->standingCommand() == Ko::Tesu::PlyReadManager::Command::Play; }},
    };
    ctx.mainWindow.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ctx.runCmd([&] { ctx.loadFile(path); });
        project = ctx.project.get();
        ASSERT_TRUE(project);
        ASSERT_FALSE(ctx.isProjectModified.get());
        typeName(1, "X");
        std::vector<std::string> renamed = namesNow();
        renamed[1] += "X";

        QWidget* button = c.bar.widgetForAction(&c.action);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        const QPoint at = button->mapTo(&ctx.mainWindow, button->rect().center());
        x.click(xcb_window_t(ctx.mainWindow.winId()), std::int16_t(at.x()), std::int16_t(at.y()));
        EXPECT_TRUE(PlyTest::spinUntil(c.done));
        if (project->tracks.getNum() == 2) {
            renamed.erase(renamed.begin() + 1);
            EXPECT_EQ(namesNow(), renamed);
        } else {
            EXPECT_EQ(namesNow(), renamed);
        }
        ctx.trackDialog.hide();
        ctx.runCmd([&] { ctx.onCmdPause(); });
        ctx.isProjectModified.set(false);
        ctx.isTraceModified.set(false);
    }
}

} // namespace
