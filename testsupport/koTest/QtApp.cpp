// The Qt application of a widget test program.
#include "koTest/QtApp.h"
#include "koTest/Sanitizers.h"

#include <koUtil/Process.h>

#include <QtGui/QFont>
#include <QtGui/QFontInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(KO_TEST_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace KoTest {

namespace {

char programName[] = "koTestQt";
char* programArgv[] = {programName, nullptr};
int programArgc = 1;

void stop(const std::string& message) {
    std::fprintf(stderr, "koTestQt: %s\n", message.c_str());
    std::fflush(stderr);
    // The tests' expectations would fail for the wrong reason: stop at once,
    // without running the destructors of a half-made application.
    std::_Exit(2);
}

void setUp(QApplication& app) {
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style) stop("the Qt style Fusion is missing");
    QApplication::setStyle(style);
    QFont font(QString::fromLatin1(FontFamily), 9);
    QApplication::setFont(font);
    const QString resolved = QFontInfo(font).family();
    if (resolved != QLatin1String(FontFamily))
        stop("fontconfig resolves \"" + std::string(FontFamily) + "\" to \"" + resolved.toStdString() +
             "\"; install fonts-dejavu-core (scripts/deps.sh)");
    app.setQuitOnLastWindowClosed(false);
#if defined(KO_TEST_ASAN)
    // Qt 5.15's offscreen platform never frees its screens and their cursor
    // (its integration's destructor is empty): what they hold is the
    // platform's, not a leak of the test. The leak check treats them as
    // reachable, and with them only what they reach.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        for (QScreen* screen : QGuiApplication::screens()) {
            __lsan_ignore_object(screen);
            __lsan_ignore_object(screen->handle());
        }
    }
#endif
}

} // namespace

int& appArgc() { return programArgc; }

char** appArgv() { return programArgv; }

QApplication& qtApp(double scale) {
    static QApplication* ready = nullptr;
    if (ready && ready == QCoreApplication::instance()) return *ready;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        if (QCoreApplication::instance()) stop("the test program's application is not a QApplication");
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (scale != 1) {
            char text[32];
            *std::to_chars(text, text + sizeof text - 1, scale).ptr = '\0';
            ::setenv("QT_SCALE_FACTOR", text, 1);
        }
        // Owned by the test main, which destroys the application after the
        // last test.
        app = new QApplication(appArgc(), appArgv());
    }
    setUp(*app);
    ready = app;
    return *app;
}

void keepDRIDriversLoaded() { Ko::keepLibrariesLoaded("_dri.so"); }

} // namespace KoTest
