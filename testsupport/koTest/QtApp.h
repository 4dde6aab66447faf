// The Qt application of a widget test program.
//
//     TEST(LineEdit, ...) {
//         KoTest::qtApp();
//         Ko::GUI::LineEdit edit;
//         ...
//
// Every test that makes a widget calls qtApp() first. The application is made
// on first use, never during static initialisation, and the test main of the
// koTestQt library destroys it after the last test, before static
// destruction. Link koTestQt through ko_add_library(... TEST_LINKS koTestQt).
#pragma once

class QApplication;

namespace KoTest {

/// The one QApplication of the test program, made on first use: on the
/// platform that the test main chose (offscreen, or xcb from the Xvfb
/// runner) unless QT_QPA_PLATFORM names another, with QT_SCALE_FACTOR set when `scale` is not 1, the style
/// Fusion and the font DejaVu Sans. An application that exists already (a
/// test may construct its own QApplication subclass first, with appArgc and
/// appArgv) is used and given the same style and font; the scale then stays
/// as it was made. Stops the program with a message when fontconfig does not
/// resolve DejaVu Sans to that family, since every text expectation depends
/// on it.
QApplication& qtApp(double scale = 1);

/// Command-line arguments for a test's own application object: the program
/// name alone. They outlive every application.
int& appArgc();
char** appArgv();

/// Mesa's GLX unloads its DRI driver when Qt closes the X display, before
/// the leak check at exit: what the driver keeps for the process would then
/// read as leaked, from a module that no suppression can name. Called before
/// an application goes, it keeps the drivers loaded by then to the end, as
/// they would stay without the close.
void keepDRIDriversLoaded();

/// The family name of the harness font.
inline constexpr const char* FontFamily = "DejaVu Sans";

} // namespace KoTest
