// Process-wide helpers of the widget library.
#include "koGUI/AppHelpers.h"

#include "AppHelpersDetail.h"
#include "platform/TitleBar.h"

#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtGui/QBitmap>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

namespace Ko {

QColor lerp(const QColor& a, const QColor& b, float t) {
    const double s = t;
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * s, a.greenF() + (b.greenF() - a.greenF()) * s,
                            a.blueF() + (b.blueF() - a.blueF()) * s, a.alphaF() + (b.alphaF() - a.alphaF()) * s);
}

namespace GUI {

namespace {

std::string& appIconDir() {
    static std::string dir;
    return dir;
}

std::string& appThemeDir() {
    static std::string dir;
    return dir;
}

/// The icons loaded while one application lives, by path. Qt parses an SVG
/// file as soon as an icon is made of it, and a window puts the same few
/// icons on many actions and editors. The icons go with the application.
class AppIconCache : public QObject {
public:
    using QObject::QObject;
    QHash<QString, QIcon> icons;
};

/// The application's cache, or null without an application or off its
/// thread (a QObject belongs to one thread, and icons to the GUI's).
AppIconCache* appIconCache() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) return nullptr;
    static QPointer<AppIconCache> cache;
    if (!cache || cache->parent() != app) cache = new AppIconCache(app);
    return cache;
}

} // namespace

const std::string& getAppIconDir() { return appIconDir(); }

void setAppIconDir(const char* dir) { appIconDir() = dir ? dir : ""; }

namespace detail {
std::string makeAppIconPath(const std::string& dir, const char* fileName) {
    return catFilePaths(dir.c_str(), fileName ? fileName : "", '/');
}
} // namespace detail

QIcon loadAppIcon(const char* fileName) {
    const QString path = imageFilePath(detail::makeAppIconPath(appIconDir(), fileName));
    if (path.isEmpty()) return QIcon();
    AppIconCache* cache = appIconCache();
    if (!cache) return QIcon(path);
    const auto found = cache->icons.constFind(path);
    if (found != cache->icons.constEnd()) return *found;
    const QIcon icon(path);
    cache->icons.insert(path, icon);
    return icon;
}

QString imageFilePath(const std::string& path) {
    // A test of the name, never an open: that is what a FIFO would block. A
    // missing file fails Qt's open at once.
    const bool other = fileTest(path.c_str(), FileTest::Exists) && !fileTest(path.c_str(), FileTest::IsRegular);
    return other ? QString() : QString::fromStdString(path);
}

const std::string& getAppThemeDir() { return appThemeDir(); }

void setAppThemeDir(const char* dir) { appThemeDir() = dir ? dir : ""; }

const QString& getCustomMimeType() {
    static const QString type = [] {
        QMimeData data;
        data.setData(QStringLiteral("Test"), QByteArray());
        const QStringList formats = data.formats();
        for (const QString& format : formats) {
            if (format.startsWith(QLatin1String("application/x-qt"), Qt::CaseSensitive))
                return format.left(format.indexOf(QLatin1Char(';')));
        }
        return QString();
    }();
    return type;
}

namespace detail {

bool fitGeometry(std::vector<int>& geometry, const QRect* desktop) {
    if (geometry.size() < 4 || geometry[2] <= 0 || geometry[3] <= 0) return false;
    if (!desktop) return true;
    const std::int64_t left = desktop->x(), top = desktop->y();
    const std::int64_t deskWidth = desktop->width(), deskHeight = desktop->height();
    std::int64_t x = geometry[0], y = geometry[1];
    const std::int64_t width = std::min<std::int64_t>(geometry[2], deskWidth);
    const std::int64_t height = std::min<std::int64_t>(geometry[3], deskHeight);
    if (x < left)
        x = left;
    else if (x + width > left + deskWidth)
        x = left + deskWidth - width;
    if (y < top)
        y = top;
    else if (y + height > top + deskHeight)
        y = top + deskHeight - height;
    geometry[0] = static_cast<int>(x);
    geometry[1] = static_cast<int>(y);
    geometry[2] = static_cast<int>(width);
    geometry[3] = static_cast<int>(height);
    return true;
}

QRect makeRect(int x, int y, int width, int height) {
    const auto farEdge = [](int from, int size) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t(from) + size - 1, INT_MIN, INT_MAX));
    };
    return QRect(QPoint(x, y), QPoint(farEdge(x, width), farEdge(y, height)));
}

} // namespace detail

bool validateGeometry(std::vector<int>& geometry) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return detail::fitGeometry(geometry, nullptr);
    const QRect desktop = screen->virtualGeometry();
    return detail::fitGeometry(geometry, &desktop);
}

bool setFocusIn(QWidget& widget) {
    if (widget.focusPolicy() != Qt::NoFocus) {
        widget.setFocus();
        return true;
    }
    QWidget* next = widget.nextInFocusChain();
    if (!next) return false;
    for (QWidget* w = next; w; w = w->parentWidget()) {
        if (w == &widget) {
            next->setFocus();
            return true;
        }
    }
    return false;
}

void setTitleBarTheme(QWidget* widget) {
    if (!widget) return;
    const auto* app = qobject_cast<const QApplication*>(QCoreApplication::instance());
    detail::setWindowDarkTitleBar(widget, app && !app->styleSheet().isEmpty());
}

namespace {

// A 32 x 32 cursor picture drawn pixel by pixel: 0 transparent, 1 white,
// 2 black.
class CursorPicture {
public:
    void set(int x, int y, std::uint8_t value) {
        if (x >= 0 && x < 32 && y >= 0 && y < 32) pixels_[std::size_t(y * 32 + x)] = value;
    }
    std::uint8_t get(int x, int y) const {
        return x >= 0 && x < 32 && y >= 0 && y < 32 ? pixels_[std::size_t(y * 32 + x)] : 0;
    }
    /// Every transparent pixel next to a black one (eight neighbours) becomes
    /// white: the one-pixel outline.
    void outline() {
        CursorPicture out = *this;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (get(x, y) != 0) continue;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (get(x + dx, y + dy) == 2) out.set(x, y, 1);
            }
        *this = out;
    }
    /// The picture as bitmap and mask in QImage::Format_MonoLSB: black where
    /// both bits are set, white where only the mask's is.
    QCursor makeCursor(int hotX, int hotY) const {
        std::array<uchar, 128> bits{}, mask{};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const std::uint8_t v = get(x, y);
                const std::size_t byte = std::size_t(y * 4 + x / 8);
                const auto bit = static_cast<uchar>(1u << (x % 8));
                if (v != 0) mask[byte] |= bit;
                if (v == 2) bits[byte] |= bit;
            }
        return QCursor(QBitmap::fromData(QSize(32, 32), bits.data(), QImage::Format_MonoLSB),
                       QBitmap::fromData(QSize(32, 32), mask.data(), QImage::Format_MonoLSB), hotX, hotY);
    }

private:
    std::array<std::uint8_t, 32 * 32> pixels_{};
};

// The double arrow with its bar of the grid cursors, horizontal; `swap`
// mirrors it at the diagonal for the vertical one.
QCursor makeGridCursor(bool swap) {
    CursorPicture picture;
    const auto black = [&](int x, int y) { swap ? picture.set(y, x, 2) : picture.set(x, y, 2); };
    for (int x = 1; x <= 14; ++x) {
        black(x, 7);
        black(x, 8);
    }
    for (int i = 0; i < 4; ++i) // arrowheads: columns 1..4 and 14..11, growing by one row each side
        for (int y = 7 - i; y <= 8 + i; ++y) {
            black(1 + i, y);
            black(14 - i, y);
        }
    for (int y = 1; y <= 14; ++y) {
        black(7, y);
        black(8, y);
    }
    picture.outline();
    return picture.makeCursor(7, 7);
}

template <class Make>
const QCursor& sharedCursor(std::unique_ptr<QCursor>& cursor, Make make) {
    // Not a function-local static object: a creation that throws is tried
    // again on the next call.
    if (!cursor) cursor = std::make_unique<QCursor>(make());
    return *cursor;
}

std::unique_ptr<QCursor> cursorX, cursorRotate, cursorGridHor, cursorGridVert;

} // namespace

const QCursor& makeCursorX() {
    return sharedCursor(cursorX, [] {
        CursorPicture picture;
        for (int i = 0; i < 15; ++i)
            for (int d = -1; d <= 1; ++d) {
                picture.set(i + d, i, 2);
                picture.set(14 - i + d, i, 2);
            }
        // Keep the cross inside its 15 x 15 square; the outline frames it.
        for (int y = 0; y < 15; ++y) {
            picture.set(-1, y, 0);
            picture.set(15, y, 0);
        }
        picture.outline();
        return picture.makeCursor(7, 7);
    });
}

const QCursor& makeCursorRotate() {
    return sharedCursor(cursorRotate, [] {
        // A band of radius 8.5 to 13 round (16, 18) over three quarters of a
        // circle: from the left side at row 18 down, round the bottom, up the
        // right side and over the top, where a left-pointing head ends it.
        std::array<bool, 32 * 32> shape{};
        const auto inside = [&](int x, int y) {
            return x >= 0 && x < 32 && y >= 0 && y < 32 && shape[std::size_t(y * 32 + x)];
        };
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const double dx = x - 16, dy = y - 18;
                const double r = std::sqrt(dx * dx + dy * dy);
                const bool upperLeft = x < 16 && y < 18;
                bool on = r >= 8.5 && r <= 13.0 && !upperLeft;
                // The head: tip at (7, 7), base on column 16 from row 0 to 14.
                if (x >= 7 && x <= 16) {
                    const double half = (x - 7) * 7.0 / 9.0;
                    if (y >= 7 - half && y <= 7 + half) on = true;
                }
                shape[std::size_t(y * 32 + x)] = on;
            }
        CursorPicture picture;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                if (!inside(x, y)) continue;
                const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
                picture.set(x, y, edge ? 2 : 1);
            }
        return picture.makeCursor(16, 18);
    });
}

const QCursor& makeCursorMoveGridHor() {
    return sharedCursor(cursorGridHor, [] { return makeGridCursor(false); });
}

const QCursor& makeCursorMoveGridVert() {
    return sharedCursor(cursorGridVert, [] { return makeGridCursor(true); });
}

} // namespace GUI
} // namespace Ko
