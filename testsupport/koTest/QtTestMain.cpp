// The main of the Qt test programs: runs the tests, then destroys the
// application while Qt's own statics are still there.
#include "koTest/QtApp.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#if defined(__SANITIZE_ADDRESS__)
// Qt's libraries have no frame pointers: the fast unwinder stops at their
// first frame, and a leak suppression naming a Qt function further up the
// allocation's stack (scripts/lsan.supp) would never match. ASAN_OPTIONS
// still override this.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KoTest::keepDRIDriversLoaded();
        // Made by KoTest::qtApp or by a test that needed its own subclass.
        delete app;
    }
    return result;
}
