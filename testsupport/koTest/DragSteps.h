// Drives a platform drag from a timer.
//
//     KoTest::DragSteps::Steps moves = {[&] { QTest::mouseMove(to, pos); }, ...};
//     KoTest::DragSteps steps(std::move(moves), to);
//     drag->exec(...); // or the mouse move that starts the drag
//     EXPECT_EQ(steps.done(), steps.size());
//
// A drag runs its own event loop inside exec: the window events that carry
// it come from a timer, one per tick, each tick after the previous one was
// handled. Past the last step the drag is cancelled with Escape, after a
// long grace, so that a drag the platform does not end cannot hang the
// test.
#pragma once

#include <QtCore/QTimer>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace KoTest {

class DragSteps {
public:
    using Steps = std::vector<std::function<void()>>;

    /// Starts the timer; `cancel` is the window that gets the Escape.
    DragSteps(Steps steps, QWindow* cancel) : steps_(std::move(steps)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, cancel] {
            if (next_ < steps_.size())
                steps_[next_++]();
            else if (++idle_ == 1000)
                QTest::keyClick(cancel, Qt::Key_Escape);
        });
        timer_.start();
    }

    size_t size() const { return steps_.size(); }
    /// The steps run so far.
    size_t done() const { return next_; }

private:
    Steps steps_;
    size_t next_ = 0;
    int idle_ = 0;
    QTimer timer_;
};

} // namespace KoTest
