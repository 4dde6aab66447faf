// The main of the Qt test programs: runs the tests, then destroys the
// application while Qt's own statics are still there.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Made by KoTest::qtApp or by a test that needed its own subclass.
        delete app;
    }
    return result;
}
