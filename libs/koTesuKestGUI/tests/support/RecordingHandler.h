// An input handler that records the calls it gets.
#pragma once

#include <koTesuKestGUI/InputHandler.h>
#include <koUtil/Error.h>

#include <string>
#include <vector>

namespace KoTesuKestGUITest {

// Stands in for a real input handler and writes a "name:event" entry for each hook called on it,
// such as "a:press" for a handler named a. Handlers given the same log show in what order they
// were called. The mouse, drag, drop and key hooks answer with consume, which a test can change
// between events; the focus hooks only record.
class RecordingHandler : public Ko::Tesu::Kest::GUI::InputHandler {
public:
    explicit RecordingHandler(std::string aName, std::vector<std::string>* aLog = nullptr)
        : name(std::move(aName)), log(aLog) {}

    std::string name;
    // Not owned, so it must outlive the handler; null turns recording off.
    std::vector<std::string>* log;
    bool consume = true;
    bool throwOnDrop = false;

protected:
    using View3d = Ko::Tesu::Kest::GUI::View3d;
    using MouseContext = Ko::Tesu::Kest::GUI::MouseContext;

    void record(const char* what) {
        if (log) log->push_back(name + ":" + what);
    }
    void onFocus() override { record("focus"); }
    void onUnfocus() override { record("unfocus"); }
    bool onMouseButtonPress(View3d&, QMouseEvent&, MouseContext&) override {
        record("press");
        return consume;
    }
    bool onMouseButtonRelease(View3d&, QMouseEvent&, MouseContext&) override {
        record("release");
        return consume;
    }
    bool onDragMove(View3d&, QDragMoveEvent&, MouseContext&) override {
        record("dragMove");
        return consume;
    }
    bool onDragLeave(View3d&, QDragLeaveEvent&) override {
        record("dragLeave");
        return consume;
    }
    bool onDrop(View3d&, QDropEvent&, MouseContext&) override {
        record("drop");
        // Thrown after recording, so the log shows the drop even when it fails.
        if (throwOnDrop) throw Ko::Error("drop refused");
        return consume;
    }
    bool onKeyPress(View3d&, QKeyEvent&) override {
        record("key");
        return consume;
    }
};

} // namespace KoTesuKestGUITest
