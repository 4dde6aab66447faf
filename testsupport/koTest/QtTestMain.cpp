// The main of the Qt test programs: runs the tests, then destroys the
// application while Qt's own statics are still there.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

#include <cstring>

#include <dlfcn.h>
#include <link.h>

#if defined(__SANITIZE_ADDRESS__)
// Qt's libraries have no frame pointers: the fast unwinder stops at their
// first frame, and a leak suppression naming a Qt function further up the
// allocation's stack (scripts/lsan.supp) would never match. ASAN_OPTIONS
// still override this.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace {

// Mesa's GLX unloads its DRI driver when Qt closes the X display, before the
// leak check at exit: what the driver keeps for the process would then read
// as leaked, from a module that no suppression can name. The drivers loaded
// by then stay loaded to the end, as they would without the close.
void keepDRIDriversLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const char* const name = info->dlpi_name;
            const size_t n = name ? std::strlen(name) : 0;
            if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0)
                dlopen(name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keepDRIDriversLoaded();
        // Made by KoTest::qtApp or by a test that needed its own subclass.
        delete app;
    }
    return result;
}
