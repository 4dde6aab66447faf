// The GL view widget.
#include "koGLGUI/View.h"

#include <koUtil/TryCatch.h>

#include <QtGui/QOpenGLContext>
#include <QtGui/QPainter>
#include <QtGui/QSurfaceFormat>

#include <chrono>

namespace Ko::GL::GUI {

namespace {

/// The entry-point loader of koGL on Qt's current context.
void* getQtProcAddress(const char* name) {
    QOpenGLContext* const context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

/// The application's default format raised to OpenGL 3.3 in the
/// compatibility profile: the drawing needs quads and luminance textures,
/// which a core profile refuses.
QSurfaceFormat makeViewFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    if (format.majorVersion() < 3 || (format.majorVersion() == 3 && format.minorVersion() < 3)) format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    // Without it Qt asks GLX for a forward-compatible context, which Mesa
    // makes a core profile whatever profile was asked for.
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    return format;
}

} // namespace

View::View(QWidget* parent) : QOpenGLWidget(parent), timeRender(*this, Time()) { setFormat(makeViewFormat()); }

View::~View() {
    releaseGL();
    QObject::disconnect(contextConnection_);
}

void View::releaseGL() {
    if (!isValid()) return;
    QObject::disconnect(contextConnection_);
    QOpenGLContext* const own = context();
    QOpenGLContext* const previous = QOpenGLContext::currentContext();
    QSurface* const previousSurface = previous ? previous->surface() : nullptr;
    const bool madeCurrent = previous != own;
    if (madeCurrent) makeCurrent();
    // Restores the earlier state also when onRelease throws.
    struct Restore {
        View& view;
        bool madeCurrent;
        QOpenGLContext* previous;
        QSurface* previousSurface;
        ~Restore() {
            if (!madeCurrent) return;
            view.doneCurrent();
            if (previous && previousSurface) previous->makeCurrent(previousSurface);
        }
    } restore{*this, madeCurrent, previous, previousSurface};
    onRelease();
}

void View::onInit() {}

void View::onRelease() {}

void View::onResize(int, int) {}

void View::onPaint(QPainter&) {}

void View::onPaint() {}

Time View::getNow() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return Time(Time::InitNS, ns.count());
}

QSize View::getViewportSize() const {
    // As Qt sizes the widget's frame buffer, so the viewport covers it also
    // at a fractional ratio (at an integer one, the truncated product).
    return size() * devicePixelRatioF();
}

void View::initializeGL() {
    QOpenGLWidget::initializeGL();
    // Takes effect at the first Ko::GL::init of the process.
    Ko::GL::setProcAddressLoader(&getQtProcAddress);
    QObject::disconnect(contextConnection_);
    contextConnection_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { releaseGL(); });
    onInit();
}

void View::resizeGL(int w, int h) {
    Ko::tryCatch("Ko::GL::GUI::View::resizeGL()", [&] { onResize(w, h); });
}

void View::paintGL() {
    QPainter painter(this);
    painter.beginNativePainting();
    const Time t0 = getNow();
    const QSize device = getViewportSize();
    glViewport(0, 0, device.width(), device.height());
    Ko::tryCatch("Ko::GL::GUI::View::paintGL()", [&] { onPaint(); });
    timeRender.set(getNow() - t0);
    painter.endNativePainting();
    Ko::tryCatch("Ko::GL::GUI::View::paintGL()", [&] { onPaint(painter); });
}

} // namespace Ko::GL::GUI
