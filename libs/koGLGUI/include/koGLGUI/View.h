// Ko::GL::GUI::View: the Qt widget that hosts an OpenGL drawing surface.
//
// A QOpenGLWidget and a Ko::Object (for its properties). It turns Qt's
// initializeGL, resizeGL and paintGL into the hooks below, reports what the
// resize and paint hooks throw on the standard error stream (Ko::tryCatch)
// and goes on, times the GL drawing, and frees the GL objects of a deriving
// class while their context still exists:
//
//     class MyView : public Ko::GL::GUI::View {
//         void onInit() override;      // create GL objects (or lazily)
//         void onRelease() override;   // free them; may run repeatedly
//         void onPaint() override;     // the scene, viewport set
//         void onPaint(QPainter& p) override; // 2-D overlay
//     public:
//         ~MyView() override { releaseGL(); }
//     };
//
// Qt creates the GL context when the widget is first shown and may replace
// it (a new top-level window): onRelease runs before each context dies and
// onInit on every new one. The widget asks for OpenGL 3.3 in the
// compatibility profile (the drawing uses quads and luminance textures).
// GUI thread only.
#pragma once

// Before Qt's GL headers, whose own glext.h would otherwise hide the system's.
#include <koGL/GL.h>

#include <koUtil/Prop.h>
#include <koUtil/Time.h>

#include <QtCore/QMetaObject>
#include <QtWidgets/QOpenGLWidget>

class QPainter;

namespace Ko::GL::GUI {

class View : public QOpenGLWidget, public Ko::Object {
public:
    /// No GL call: the context does not exist yet.
    explicit View(QWidget* parent = nullptr);
    /// releaseGL; by now only View's own onRelease is reached, so a deriving
    /// class that owns GL objects calls releaseGL first in its destructor.
    ~View() override;

    /// Calls onRelease with the widget's context current, then restores the
    /// context that was current before (also when onRelease throws; the
    /// exception goes on to the caller). Nothing while the widget has no
    /// valid context. Cuts the link that calls it when the context dies.
    void releaseGL();

    /// Duration of the last onPaint() (monotonic clock), set once per frame,
    /// also when onPaint() threw.
    PropT<Time> timeRender;

protected:
    /// At the end of every initializeGL (once per context), context current.
    virtual void onInit();
    /// Inside releaseGL, context current. Not guarded.
    virtual void onRelease();
    /// On every resizeGL with Qt's size, context current; no viewport is set.
    virtual void onResize(int w, int h);
    /// After the GL drawing of a frame, with the painter open on the widget.
    virtual void onPaint(QPainter& painter);
    /// The GL drawing of a frame: viewport (0, 0, W, H) in device pixels,
    /// the widget's frame buffer bound.
    virtual void onPaint();

    /// Now on the monotonic clock: the time of timeRender and of the
    /// navigation's timing. A test view replaces it.
    virtual Time getNow() const;

    /// The widget's size in device pixels, rounded as Qt sizes its frame
    /// buffer: the viewport of onPaint().
    QSize getViewportSize() const;

private:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    QMetaObject::Connection contextConnection_; //!< aboutToBeDestroyed → releaseGL
};

} // namespace Ko::GL::GUI
