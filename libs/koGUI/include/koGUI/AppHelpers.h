// Process-wide helpers of the widget library: the application's icon and
// theme folders, a colour blend, the prefix of custom clipboard formats,
// fitting a stored window rectangle to the desktop, handing the focus into a
// composite widget, the title-bar theme and four custom cursors. GUI thread
// only; the process-wide values are made on first use.
#pragma once

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QCursor>
#include <QtGui/QIcon>

#include <string>
#include <vector>

class QWidget;

namespace Ko {

/// The colour between a and b: red, green, blue and alpha each as
/// a + (b - a) * t in [0, 1] components. t is not clamped; values outside
/// [0, 1] extrapolate and are left to QColor::fromRgbF.
QColor lerp(const QColor& a, const QColor& b, float t);

namespace GUI {

/// The folder of the application's icons (UTF-8), empty until set.
const std::string& getAppIconDir();
void setAppIconDir(const char* dir);
/// The icon of the file in the icon folder (joined with '/'), or of the bare
/// file name when no folder is set. A missing file, or one that is no
/// regular file (imageFilePath), gives an icon that shows nothing; it is not
/// reported. On the application's thread a file is read once while the
/// application lives: later loads of the same path share that icon, and a
/// change of the file after it is not seen.
QIcon loadAppIcon(const char* fileName);
/// `path` (UTF-8), or an empty string when it names something that is no
/// regular file (followed through links): Qt opens the icons and images it
/// is given by name, on the thread that draws them, where a FIFO would
/// block for good and a device feed it without end. For every file name
/// handed to Qt to load.
QString imageFilePath(const std::string& path);

/// The application's theme folder (UTF-8), empty until set. Offered to
/// callers; the library does not use it.
const std::string& getAppThemeDir();
void setAppThemeDir(const char* dir);

/// The platform's prefix of custom clipboard formats ("application/x-qt..."
/// up to its first ';'), or an empty text where Qt adds none (Linux).
/// Computed on the first call.
const QString& getCustomMimeType();

/// Makes the rectangle {x, y, width, height, ...} fit the desktop in place:
/// width and height at most the desktop's, then moved inside it; values
/// behind the fourth are kept. False, changing nothing, for fewer than four
/// values or a width or height that is not positive. Without a screen the
/// values stay and the result is true.
bool validateGeometry(std::vector<int>& geometry);

/// Gives the keyboard focus to the widget when it takes focus, else to the
/// next widget of the focus chain when that lies inside it. False, with the
/// focus left where it was, when neither applies.
bool setFocusIn(QWidget& widget);

/// Dark title bar for the widget's window exactly when the application has a
/// style sheet, light otherwise. The desktop theme draws title bars on Linux,
/// so nothing is changed on screen there.
void setTitleBarTheme(QWidget* widget);

/// Shared cursors, made on first use: a diagonal cross (hot spot at its
/// centre), a circular arrow turning counter-clockwise, and a double arrow
/// across a bar for moving a grid line horizontally or vertically.
const QCursor& makeCursorX();
const QCursor& makeCursorRotate();
const QCursor& makeCursorMoveGridHor();
const QCursor& makeCursorMoveGridVert();

} // namespace GUI
} // namespace Ko
