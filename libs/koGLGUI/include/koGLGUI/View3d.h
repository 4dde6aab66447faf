// Ko::GL::GUI::View3d: the 3-D view that the editor, the simulation view and
// the player derive from.
//
// Holds the camera (matCam, camera to world, and matView, its inverse; set
// either and the other follows), the projection that a deriving view sets,
// the light settings that deriving views read, and the background: a solid
// colour, a vertical gradient or a sky box. It draws the background, runs
// the optional anti-aliasing pass around the scene of onRender() (on frames
// that have a scene, isSceneEmpty), paints the axis corner and navigates
// the camera:
//
//   right drag   orbit around centerOrbit (Ctrl or swapOrbitPan: pan,
//                both: orbit; Shift: dolly); X, Y, Z held lock the orbit
//                axis; a slow right click opens onOpenMenu; a right double
//                click toggles swapOrbitPan
//   wheel        dolly by a tenth of speedPanZoom per notch
//   W S A D      fly forward and back, turn left and right
//   arrows       move up, down, left and right
//   zoomTo       an animated move to a stored camera pose
//
//     class SceneView : public Ko::GL::GUI::View3d {
//         void onRender() override { ... } // depth cleared, background drawn
//     public:
//         ~SceneView() override { releaseGL(); }
//     };
//
// Properties repaint the view when their value really changes. GUI thread
// only.
#pragma once

#include <koGLGUI/View.h>

#include <koGL/FXAATechnique.h>
#include <koGL/GradientBgTechnique.h>
#include <koGL/SkyBoxTechnique.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>
#include <koUtil/Ptr.h>

#include <QtCore/QPoint>
#include <QtCore/QTimer>

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

namespace Ko::Image {
class Object;
}

namespace Ko::GL::GUI {

class View3d : public View {
public:
    /// The background; any other value draws like Solid.
    enum ClearMode : int {
        Solid = 0,    //!< clearColor0
        Gradient = 1, //!< clearColor0 at the top to clearColor1 at the bottom
        SkyBox = 2,   //!< the cube map of loadSkyBox
    };
    /// The light that the deriving views build.
    enum LightMode : int {
        Off = 0,  //!< none
        Sun = 1,  //!< along dirLight
        Head = 2, //!< along the camera's viewing direction
    };

    /// No GL call.
    explicit View3d(QWidget* parent = nullptr);
    /// releaseGL first, so that onRelease frees the view's GL objects.
    ~View3d() override;

    PropT<bool> showCoordSys;           //!< paint the axis corner (no repaint)
    PropT<bool> fxaa;                   //!< anti-aliasing pass
    PropT<ClearMode> clearMode;         //!< background
    PropT<Vector4T<float>> clearColor0; //!< solid colour; gradient top (RGBA)
    PropT<Vector4T<float>> clearColor1; //!< gradient bottom (RGBA)
    PropT<LightMode> lightMode;         //!< light of the deriving views
    PropT<Vector3T<float>> colorAmbientLight;
    PropT<Vector3T<float>> colorDiffuseLight;
    PropT<Vector3T<float>> colorSpecularLight;
    PropT<Vector3T<float>> dirLight;     //!< direction of the sun
    PropT<Matrix4x4T<double>> matCam;    //!< camera to world; looks along −Z
    PropT<Matrix4x4T<double>> matView;   //!< world to camera, matCam's inverse
    PropT<Matrix4x4T<double>> matProj;   //!< set by the deriving view
    PropT<Vector3T<double>> centerOrbit; //!< centre of the orbit (no repaint)
    PropT<float> speedPanZoom;           //!< world units per widget drag
    PropT<float> speedRotKbd;            //!< keyboard turn, degrees per second
    PropT<float> speedKbd;               //!< factor on speedPanZoom for keys
    PropT<bool> swapOrbitPan;            //!< right drag pans, Ctrl orbits
    PropT<double> timeZoomTo;            //!< default zoomTo duration, seconds

    /// Uploads the six faces top, front, right, back, left, bottom (+Y, +Z,
    /// +X, −Z, −X, −Y of the cube map); an empty reference or an image
    /// without pixels keeps that face. Nothing without a valid context: the
    /// sky box lives with the context and is loaded again after a new one.
    void loadSkyBox(const RefT<Image::Object> images[6]);
    /// Deletes the sky box (with a valid context).
    void unloadSkyBox();

    /// A mouse move at the cursor's position for onMouseMove, so that what
    /// the modifiers select follows a key at once; nothing when the cursor
    /// is outside the widget in both directions.
    void makeMouseMoveEvent();

    /// zoomTo over timeZoomTo seconds.
    void zoomTo(const Matrix4x4T<double>& target);
    /// Moves the camera to the pose `target` (camera to world) over
    /// `duration`, linear in time, one step per 50 ms; the last step is the
    /// target exactly (scale dropped). Stops a running move, starting from
    /// wherever it got. A target without a rotation throws, the running move
    /// going on.
    void zoomTo(const Matrix4x4T<double>& target, const Time& duration);

protected:
    /// The scene: depth cleared, background drawn, into getDefaultFBO().
    virtual void onRender();
    /// Whether onRender() will draw nothing over the background this frame.
    /// A frame of the background alone leaves the anti-aliasing pass out
    /// where the pass would give every pixel back as it is (an opaque solid
    /// colour, an opaque gradient too shallow for its edge test; not a sky
    /// box), and the pass's technique is made only for the first frame that
    /// needs it. False here: a deriving view that knows its scene is empty
    /// says so.
    virtual bool isSceneEmpty() const;
    /// The navigation hooks: true when they handled the event. Deriving
    /// views give their tools the events first and fall back to these.
    virtual bool onMouseMove(QMouseEvent* e);
    virtual bool onMouseButtonPress(QMouseEvent* e);
    virtual bool onMouseButtonDblClick(QMouseEvent* e);
    virtual bool onMouseButtonRelease(QMouseEvent* e);
    virtual bool onKeyPress(QKeyEvent* e);
    virtual bool onKeyRelease(QKeyEvent* e);
    /// A right click held longer than the double-click interval.
    virtual void onOpenMenu(QMouseEvent* e);

    void onInit() override;
    void onRelease() override;
    void onPaint(QPainter& painter) override;
    void onPaint() override;

    /// The frame buffer the scene draws into: during onRender with
    /// anti-aliasing the technique's own, else the widget's of this frame
    /// (also on a frame that leaves anti-aliasing out, see isSceneEmpty).
    GLuint getDefaultFBO() const { return defaultFBO_; }
    const Matrix4x4T<double>& getSkyBoxMat() const { return skyBoxMat_; }
    GLuint getSkyBoxTex() const { return skyBoxTex_; }

    /// What the navigation reads of the input devices; a test view replaces
    /// them (under X the server answers, and tests cannot set its keyboard).
    virtual Qt::KeyboardModifiers getKeyboardModifiers() const;
    virtual QPoint getCursorPos() const;
    virtual Qt::MouseButtons getMouseButtons() const;

    /// The animation and keyboard timers (tests fire them).
    QTimer& getZoomTimer() { return zoomTimer_; }
    QTimer& getKbdNavTimer() { return kbdNavTimer_; }

private:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    void makeMouseMoveEvent(const QKeyEvent& e);
    void makeKbdNavTimer();
    void onQTimerZoomToSigTimeout(const Time& t0, const Time& t1, const Vector3T<double>& p0,
                                  const Vector3T<double>& p1, const SlerpT<double>& slerp);
    void onQTimerKbdNavSigTimeout();
    void onMatSigSet(const Matrix4x4T<double>& oldValue, const Matrix4x4T<double>& value,
                     PropT<Matrix4x4T<double>>& other);
    void onReleaseGL();
    void clearView();
    void drawGradient();
    void drawSkyBox();

    bool locks_[3] = {true, true, true}; //!< orbit axis locks X, Y, Z
    bool syncing_ = false;               //!< matCam and matView being synchronised
    QPoint lastPos_;
    Time timeRightPress_;
    bool click_ = false;
    QTimer zoomTimer_;
    QMetaObject::Connection zoomConnection_;
    int kbdNavBits_ = 0;
    QTimer kbdNavTimer_;
    Time timeKbdNav_;
    GLuint defaultFBO_ = 0;
    FXAATechnique fxaaTech_;
    GradientBgTechnique gradientTech_;
    GLuint gradientVAO_ = 0;
    GLuint gradientVBO_ = 0;
    Matrix4x4T<double> skyBoxMat_;
    SkyBoxTechnique skyBoxTech_;
    GLuint skyBoxTex_ = 0;
    GLuint skyBoxVAO_ = 0;
    GLuint skyBoxVBO_ = 0;
    GLuint skyBoxIBO_ = 0;
    GLsizei skyBoxCount_ = 0;
};

} // namespace Ko::GL::GUI
