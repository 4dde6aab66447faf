// The 3-D view: camera, projection, light and background.
#include "koGLGUI/View3d.h"

#include "Navigation.h"

#include <koGLGUI/DrawCoordSys.h>
#include <koImage/Object.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Mesh.h>

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Ko::GL::GUI {

namespace {

// Whether a property really changed: component by component, a NaN
// counting as different.
bool differs(bool a, bool b) { return a != b; }
bool differs(int a, int b) { return a != b; }
template <class T>
bool differs(const T& a, const T& b, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (!(a[i] == b[i])) return true;
    return false;
}
bool differs(const Vector3T<float>& a, const Vector3T<float>& b) { return differs(a, b, 3); }
bool differs(const Vector4T<float>& a, const Vector4T<float>& b) { return differs(a, b, 4); }
bool differs(const Matrix4x4T<double>& a, const Matrix4x4T<double>& b) { return differs(a, b, 16); }

/// Deletes a GL name of the given kind when it exists and clears it.
template <class Delete>
void deleteName(GLuint& name, Delete del) {
    if (name == 0) return;
    del(1, &name);
    name = 0;
}

/// The pixel format of an image of `components` bytes per pixel.
GLenum getPixelFormat(Image::Components components) {
    switch (components) {
        case Image::Components::Grey: return GL_LUMINANCE;
        case Image::Components::GreyAlpha: return GL_LUMINANCE_ALPHA;
        case Image::Components::RGB: return GL_RGB;
        default: return GL_RGBA;
    }
}

/// Whether the 8-bit value of a colour component is 255.
bool isOpaque(float alpha) { return alpha * 255.0f >= 254.5f; }

/// The luma squared of the anti-aliasing filter, of a colour clamped to 0 … 1.
double lumaSq(const Vector4T<float>& c) {
    const auto unit = [](float v) { return std::clamp(static_cast<double>(v), 0.0, 1.0); };
    return 0.299 * unit(c.x) + 0.587 * unit(c.y) + 0.114 * unit(c.z);
}

/// Whether the anti-aliasing filter gives the background alone back as it
/// is, `rows` device pixels high: an opaque solid colour always; an opaque
/// gradient when the lumas of neighbouring rows differ by less than the
/// filter's least edge threshold (0.0156), so that it finds no edge
/// anywhere. The bound takes each component's step per row plus one level of
/// rounding; a sky box is a picture that the filter changes.
bool filterKeepsBackground(int mode, const Vector4T<float>& top, const Vector4T<float>& bottom, int rows) {
    if (mode == View3d::SkyBox || !isOpaque(top.w)) return false;
    if (mode != View3d::Gradient) return true;
    if (!isOpaque(bottom.w)) return false;
    const double perRow = 1.0 / std::max(rows, 1);
    const double weights[3] = {0.299, 0.587, 0.114};
    double stepSq = 0;
    for (int i = 0; i < 3; ++i)
        stepSq += weights[i] *
                  (std::abs(std::clamp(double(bottom[i]), 0.0, 1.0) - std::clamp(double(top[i]), 0.0, 1.0)) * perRow +
                   1.0 / 255.0);
    // Rounding lowers a row's luma squared by at most half a level.
    const double leastSq = std::max(0.0, std::min(lumaSq(top), lumaSq(bottom)) - 0.5 / 255.0);
    double step = std::sqrt(stepSq);
    if (leastSq > 0) step = std::min(step, stepSq / (2.0 * std::sqrt(leastSq)));
    return step < 0.0156;
}

} // namespace

View3d::View3d(QWidget* parent)
    : View(parent),
      showCoordSys(*this, true),
      fxaa(*this, true),
      clearMode(*this, Gradient),
      clearColor0(*this, Vector4T<float>(0.525f, 0.733f, 0.851f, 1.0f)),
      clearColor1(*this, Vector4T<float>(1.0f, 1.0f, 1.0f, 1.0f)),
      lightMode(*this, Head),
      colorAmbientLight(*this, Vector3T<float>(0.4f, 0.4f, 0.4f)),
      colorDiffuseLight(*this, Vector3T<float>(0.6f, 0.6f, 0.6f)),
      colorSpecularLight(*this, Vector3T<float>(0.8f, 0.8f, 0.4f)),
      dirLight(*this, Vector3T<float>(-1, -1, -1)),
      matCam(*this, Matrix4x4T<double>()),
      matView(*this, Matrix4x4T<double>()),
      matProj(*this, Matrix4x4T<double>()),
      centerOrbit(*this, Vector3T<double>()),
      speedPanZoom(*this, 10.0f),
      speedRotKbd(*this, 15.0f),
      speedKbd(*this, 1.0f),
      swapOrbitPan(*this, false),
      timeZoomTo(*this, 1.0),
      fxaaTech_(getViewportSize().width(), getViewportSize().height()),
      skyBoxMat_(Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 0, 0), DegreeT<double>(90))) {
    zoomTimer_.setInterval(50);
    kbdNavTimer_.setInterval(50);
    // Every handler repaints only on a real change; the handles are dropped,
    // which leaves the slots connected for the view's life.
    auto repaintOn = [this](auto& prop) {
        using Data = typename std::remove_reference_t<decltype(prop)>::SigSetData;
        prop.sigSet.connect([this, &prop](const Data& d) {
            if (differs(d.oldValue, prop.get())) update();
        });
    };
    repaintOn(fxaa);
    repaintOn(clearMode);
    repaintOn(clearColor0);
    repaintOn(clearColor1);
    repaintOn(lightMode);
    repaintOn(colorAmbientLight);
    repaintOn(colorDiffuseLight);
    repaintOn(colorSpecularLight);
    repaintOn(dirLight);
    matCam.sigSet.connect(
        [this](const PropT<Matrix4x4T<double>>::SigSetData& d) { onMatSigSet(d.oldValue, matCam.get(), matView); });
    matView.sigSet.connect(
        [this](const PropT<Matrix4x4T<double>>::SigSetData& d) { onMatSigSet(d.oldValue, matView.get(), matCam); });
    repaintOn(matProj);
    setFocusPolicy(Qt::StrongFocus);
    connect(&kbdNavTimer_, &QTimer::timeout, this, [this] { onQTimerKbdNavSigTimeout(); });
}

View3d::~View3d() {
    releaseGL();
    QObject::disconnect(zoomConnection_);
}

void View3d::onMatSigSet(const Matrix4x4T<double>& oldValue, const Matrix4x4T<double>& value,
                         PropT<Matrix4x4T<double>>& other) {
    if (syncing_) return;
    const bool before = syncing_;
    syncing_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{syncing_, before};
    if (!differs(oldValue, value)) return;
    other.set(detail::rigidInverse(value));
    update();
}

void View3d::onRender() {}

bool View3d::isSceneEmpty() const { return false; }

void View3d::onInit() {
    const Vector4T<float>& c = clearColor0.get();
    glClearColor(c.x, c.y, c.z, c.w);
}

void View3d::onRelease() {
    gradientTech_.release();
    deleteName(gradientVAO_, Ko::glDeleteVertexArrays);
    deleteName(gradientVBO_, Ko::glDeleteBuffers);
    skyBoxTech_.release();
    deleteName(skyBoxTex_, [](GLsizei n, const GLuint* names) { glDeleteTextures(n, names); });
    deleteName(skyBoxVAO_, Ko::glDeleteVertexArrays);
    deleteName(skyBoxVBO_, Ko::glDeleteBuffers);
    deleteName(skyBoxIBO_, Ko::glDeleteBuffers);
    fxaaTech_.release();
}

void View3d::onReleaseGL() { releaseGL(); }

void View3d::onPaint() {
    // The widget's frame buffer of this frame: Qt makes a new one at every
    // resize, and its name may change.
    defaultFBO_ = defaultFramebufferObject();
    const QSize size = getViewportSize();
    const bool smooth = fxaa.get() && !(isSceneEmpty() && filterKeepsBackground(clearMode.get(), clearColor0.get(),
                                                                                clearColor1.get(), size.height()));
    if (smooth && !fxaaTech_.isInitialized()) {
        // A failed init leaves its program to the context unless released.
        fxaaTech_.release();
        // The targets are made once, at the size they are drawn at.
        fxaaTech_.resizeFBO(size.width(), size.height());
        fxaaTech_.init();
    }
    if (!smooth || !fxaaTech_.isInitialized()) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        clearView();
        onRender();
        return;
    }
    // In device pixels, as the viewport: at a ratio of 2 a target of the
    // widget's size would hold a quarter of the scene.
    fxaaTech_.resizeFBO(size.width(), size.height());
    fxaaTech_.startFXAA(false);
    defaultFBO_ = fxaaTech_.getInternalFBO();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    clearView();
    onRender();
    fxaaTech_.finalizeFXAA();
    defaultFBO_ = fxaaTech_.getOutputFBO();
}

void View3d::clearView() {
    switch (clearMode.get()) {
        case Gradient: drawGradient(); break;
        case SkyBox: drawSkyBox(); break;
        default: {
            const Vector4T<float>& c = clearColor0.get();
            glClearColor(c.x, c.y, c.z, c.w);
            glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
    }
}

void View3d::drawGradient() {
    if (gradientTech_.getProgram() == 0) {
        gradientTech_.init();
        gradientTech_.use();
        Ko::glGenVertexArrays(1, &gradientVAO_);
        Ko::glBindVertexArray(gradientVAO_);
        Ko::glGenBuffers(1, &gradientVBO_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, gradientVBO_);
        static const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        Ko::glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        gradientTech_.use();
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        gradientTech_.use();
        Ko::glBindVertexArray(gradientVAO_);
    }
    GLint depthFunc = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    gradientTech_.setColors(clearColor0.get(), clearColor1.get());
    glDrawArrays(GL_QUADS, 0, 4);
    Ko::glBindVertexArray(0);
    glDepthFunc(GLenum(depthFunc));
}

void View3d::drawSkyBox() {
    if (skyBoxTech_.getProgram() == 0) {
        skyBoxTech_.init();
        skyBoxTech_.use();
        skyBoxTech_.setTextureUnit(0);
        const auto& mesh = getSphereMesh(3);
        Ko::glGenVertexArrays(1, &skyBoxVAO_);
        Ko::glBindVertexArray(skyBoxVAO_);
        Ko::glGenBuffers(1, &skyBoxVBO_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, skyBoxVBO_);
        Ko::glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(mesh.vertices[0])),
                         mesh.vertices.data(), GL_STATIC_DRAW);
        Ko::glGenBuffers(1, &skyBoxIBO_);
        Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, skyBoxIBO_);
        Ko::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(mesh.indices[0])),
                         mesh.indices.data(), GL_STATIC_DRAW);
        skyBoxCount_ = GLsizei(mesh.indices.size());
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
    } else {
        skyBoxTech_.use();
        Ko::glBindVertexArray(skyBoxVAO_);
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT); // seen from inside
    GLint depthFunc = GL_LESS;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    glDepthFunc(GL_LEQUAL);
    // A sphere of radius 5 centred on the camera.
    Matrix4x4T<double> s = matView.get() * Matrix4x4T<double>(5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1);
    s.setTranslation(Vector3T<double>());
    skyBoxTech_.setVPMatrix(Matrix4x4T<float>(matProj.get() * s * skyBoxMat_));
    Ko::glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, skyBoxTex_);
    glDrawElements(GL_TRIANGLES, skyBoxCount_, GL_UNSIGNED_INT, nullptr);
    Ko::glBindVertexArray(0);
    glDepthFunc(GLenum(depthFunc));
}

void View3d::onPaint(QPainter& painter) {
    if (!showCoordSys.get()) return;
    const Matrix4x4T<float> view(matView.get());
    const QFont savedFont = painter.font();
    const QPen savedPen = painter.pen();
    QFont font(savedFont);
    font.setBold(true);
    painter.setFont(font);
    const QFontMetrics metrics(painter.font());
    const int wY = metrics.horizontalAdvance(QLatin1Char('Y'));
    const int wS = metrics.horizontalAdvance(QLatin1Char(' '));
    const int h = metrics.height();
    QPen pen(savedPen);
    pen.setWidth(2);
    painter.setPen(pen);
    drawLabeledCoordSys(painter, wY + 2 * wS + 20, h + 2 * wS + 20, view, DrawCoordSys::labelsDefault,
                        DrawCoordSys::colorsDefault, 1, 1, 1);
    painter.setPen(savedPen);
    painter.setFont(savedFont);
}

void View3d::loadSkyBox(const RefT<Image::Object> images[6]) {
    if (!isValid()) return;
    makeCurrent();
    if (skyBoxTex_ == 0) {
        glGenTextures(1, &skyBoxTex_);
        glBindTexture(GL_TEXTURE_CUBE_MAP, skyBoxTex_);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_CUBE_MAP, skyBoxTex_);
    }
    static const GLenum faces[6] = {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                    GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
    GLint savedAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
    bool uploaded = false;
    for (int i = 0; i < 6; ++i) {
        if (!images[i] || !images[i]->getData()) continue;
        uploaded = true;
        const Image::Object* image = images[i].get();
        // GL reads rows padded to the unpack alignment: with the image's own
        // it never reads past the buffer; other paddings go through a copy.
        std::optional<Image::Object> realigned;
        unsigned alignment = image->getRowAlignment();
        if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) {
            realigned.emplace(*image);
            realigned->setRowAlignment(4);
            image = &*realigned;
            alignment = 4;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, GLint(alignment));
        glTexImage2D(faces[i], 0, GL_RGB, GLsizei(image->getWidth()), GLsizei(image->getHeight()), 0,
                     getPixelFormat(image->getType()), GL_UNSIGNED_BYTE, image->getData());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
    doneCurrent();
    // Nothing else changes on screen when a folder is chosen: the new faces
    // would wait for the next camera move.
    if (uploaded) update();
}

void View3d::unloadSkyBox() {
    if (!isValid() || skyBoxTex_ == 0) return;
    makeCurrent();
    glDeleteTextures(1, &skyBoxTex_);
    skyBoxTex_ = 0;
    doneCurrent();
    update();
}

} // namespace Ko::GL::GUI
