// A context with a trace of three tracks loaded, recorded at test time: 2, 3
// and 1 seconds, one frame every 20 ms, so that they span [0.02, 2],
// [2.02, 5] and [5.02, 6].
#pragma once

#include "../../core/support/PlyTraces.h"
#include "PlyApp.h"

#include <koKest/Path.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace PlyTest {

class ThreeTracks : public ::testing::Test {
protected:
    /// `fileName`: the trace's name in the scratch folder.
    explicit ThreeTracks(const char* fileName) : path(recordTurning(dir, fileName, {2, 3, 1})) {}

    /// Loads the trace; a derived SetUp calls it first and returns on a
    /// fatal failure.
    void SetUp() override {
        ctx.runCmd([&] { ctx.loadFile(path); });
        project = ctx.project.get();
        ASSERT_TRUE(project);
        ASSERT_TRUE(ctx.simManager.get());
        ASSERT_EQ(project->tracks.getNum(), 3u);
        ASSERT_EQ(ctx.simManager.get()->trackRanges.size(), 3u);
    }

    Ko::RefT<Ko::Tesu::Trace::Kest::Track> track(std::uint64_t i) const { return project->tracks.getRef(i); }
    Ko::RefT<Ko::Tesu::Trace::Kest::ViewPos> viewPos(std::uint64_t i) const { return project->viewPoses.getRef(i); }

    /// Selects exactly these rows of the tree.
    void select(const std::vector<Ko::Kest::Path>& paths) {
        ctx.treeView.setSel(paths);
        std::vector<Ko::Kest::Path> shown;
        ctx.treeView.getSel(shown);
        ASSERT_EQ(shown.size(), paths.size()) << "a path selects no row";
    }

    /// Types `text` at the end of track `i`'s name in the side panel,
    /// without confirming it.
    void typeName(std::uint64_t i, const char* text) {
        Ko::Kest::Path row(*project);
        row.pushValue(project->tracks, i);
        select({row});
        typeInto(ctx.mainWindow, ctx.trackEditor.name, text);
    }

    /// Types `text` at the end of `edit` in `window`, which has the focus
    /// then, without confirming it.
    static void typeInto(QWidget& window, QLineEdit& edit, const char* text) {
        window.activateWindow();
        edit.setFocus();
        ASSERT_TRUE(spinUntil([&] { return edit.hasFocus(); }));
        edit.end(false);
        QTest::keyClicks(&edit, text);
    }

    /// The names of the project's tracks, in list order.
    std::vector<std::string> namesNow() const {
        std::vector<std::string> names;
        for (std::uint64_t i = 0; i < project->tracks.getNum(); ++i) names.push_back(track(i)->name.get());
        return names;
    }

    ScratchDir dir;
    const std::string path;
    App app;
    Ko::Tesu::AppContext& ctx = *app.ctx;
    Ko::RefT<Ko::Tesu::Trace::Kest::Project> project;
};

} // namespace PlyTest
