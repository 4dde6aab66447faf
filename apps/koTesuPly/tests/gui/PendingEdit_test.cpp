// A name typed into an annotation editor and not yet confirmed when the user
// closes the trace from the tool bar, whose buttons take no focus, or closes
// the window: the name is part of what is asked about and saved.
#include "support/ThreeTracks.h"

#include <koTesuTrace/Track.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolBar>

#include <string>
#include <vector>

namespace {

class PendingEdit : public PlyTest::ThreeTracks {
protected:
    PendingEdit() : ThreeTracks("pending.tesu.trace") {}

    /// Types `text` at the end of track `i`'s name in the track dialog,
    /// opened for track `i` alone, without confirming it.
    void typeNameInDialog(std::uint64_t i, const char* text) {
        ctx.trackDialog.setObjs({Ko::PtrT<Ko::Kest::Object>(track(i).get())});
        ctx.trackDialog.show();
        typeInto(ctx.trackDialog, ctx.trackDialog.editor.name, text);
    }

    /// A press and its release as the window system hands them over (the
    /// test library's clicks make the window active, which confirms the
    /// edit on their own).
    void clickToolButton(QAction& action) {
        QWidget* button = ctx.toolBar.widgetForAction(&action);
        ASSERT_NE(button, nullptr);
        const QPoint at = button->rect().center();
        const QPoint global = button->mapToGlobal(at);
        QCoreApplication::postEvent(
            button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
        QCoreApplication::postEvent(
            button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {}));
    }

    /// A click whose release already waits while its press is handled, as
    /// a tap on a touchpad or a quick click gives it. The press comes from
    /// the window system and moves the focus from the edit, as a user's
    /// does; the last release, away from the button, ends what the press
    /// began without clicking.
    void tapToolButton(QAction& action) {
        QWidget* button = ctx.toolBar.widgetForAction(&action);
        ASSERT_NE(button, nullptr);
        const QPoint at = button->rect().center();
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, button->mapToGlobal(at),
                                                            Qt::LeftButton, Qt::NoButton, {}));
        QWindow* window = ctx.mainWindow.windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint inWindow = button->mapTo(&ctx.mainWindow, at);
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow);
        QCoreApplication::sendPostedEvents();
        QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow + QPoint(0, 300));
    }

    /// The names of the tracks as the annotation file beside the trace
    /// gives them.
    std::vector<std::string> savedNames() {
        ctx.runCmd([&] { ctx.loadFile(path); });
        std::vector<std::string> names;
        const Ko::RefT<Ko::Tesu::Trace::Kest::Project> loaded = ctx.project.get();
        if (!loaded) return names;
        for (std::uint64_t i = 0; i < loaded->tracks.getNum(); ++i)
            names.push_back(loaded->tracks.getRef(i)->name.get());
        return names;
    }
};

PlyTest::Modals::Step answerSave() {
    return [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << modal->windowTitle().toStdString();
        box->button(QMessageBox::Save)->click();
    };
}

TEST_F(PendingEdit, ClosingAsksAboutThePendingNameAndSavesIt) {
    enum class Leave { CloseButton, WindowClose };
    for (const Leave how : {Leave::CloseButton, Leave::WindowClose}) {
        SCOPED_TRACE(how == Leave::CloseButton ? "Close button" : "window close");
        if (!ctx.project.get()) ctx.runCmd([&] { ctx.loadFile(path); });
        project = ctx.project.get();
        ASSERT_TRUE(project);
        ASSERT_FALSE(ctx.isProjectModified.get());
        typeName(1, "X");
        std::vector<std::string> expected = namesNow();
        expected[1] += "X";
        PlyTest::Modals modals({answerSave()});
        if (how == Leave::CloseButton)
            clickToolButton(ctx.actCloseFile);
        else
            ctx.mainWindow.close();
        EXPECT_TRUE(PlyTest::spinUntil([&] { return !ctx.simManager.get(); }));
        EXPECT_EQ(modals.seen.size(), 1u);
        EXPECT_EQ(savedNames(), expected);
        if (how == Leave::WindowClose) ctx.mainWindow.show();
    }
}

TEST_F(PendingEdit, OneClickOnSaveSavesThePendingName) {
    struct Case {
        const char* what;
        bool inDialog;
        bool tap;
        std::uint64_t track;
    };
    const Case cases[] = {
        {"side panel, click", false, false, 1},
        {"track dialog, click", true, false, 2},
        {"side panel, tap", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project = ctx.project.get();
        ASSERT_TRUE(project);
        ASSERT_FALSE(ctx.isProjectModified.get());
        EXPECT_FALSE(ctx.actSaveFile.QAction::isEnabled());
        if (c.inDialog)
            typeNameInDialog(c.track, "Y");
        else
            typeName(c.track, "Y");
        std::vector<std::string> expected = namesNow();
        expected[c.track] += "Y";
        // Nothing reached the annotations yet, and Save is offered.
        EXPECT_TRUE(PlyTest::spinUntil([&] { return ctx.actSaveFile.QAction::isEnabled(); }));
        EXPECT_FALSE(ctx.isProjectModified.get());
        if (c.tap)
            tapToolButton(ctx.actSaveFile);
        else
            clickToolButton(ctx.actSaveFile);
        ASSERT_TRUE(PlyTest::spinUntil([&] { return namesNow() == expected && !ctx.isProjectModified.get(); }));
        ctx.trackDialog.hide();
        EXPECT_EQ(savedNames(), expected);
    }
}

} // namespace
