// The view's camera fitting and aligning, visibility, auxiliary scenes,
// drawer factories and drag pixmap.
#include <koTesuKestGUI/View3d.h>

#include <koKestGUI/ItemLabel.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Object.h>

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Ko::Tesu::Kest::GUI {

// ---- zoom to fit -------------------------------------------------------------

namespace {

// Moves the camera to fit or align with objects, switches bodies on and off, keeps extra drawer
// scenes and paints the drag pixmap. The fitting overloads gather one bounding sphere from the
// selection, the scene or given objects, getFitPosition turns it into an eye position by way of
// the projection matrix, and zoomTo goes there. An extra scene lives in a numbered slot owned by a
// key: destroying the key or assigning to it empties the slot, and an epoch number tells keys that
// outlived their slot's content.
struct SideFit {
    double s; //!< lateral offset of the centre
    double z; //!< depth of the centre
};

/// Where a circle of radius r touches, from inside, both side lines through
/// the eye and (a, n) and (b, n); none when a side line has no direction.
std::optional<SideFit> fitSides(double a, double b, double n, double r) {
    const double ea = std::sqrt(n * n + a * a);
    const double eb = std::sqrt(n * n + b * b);
    if (ea < 1e-10 || eb < 1e-10) return std::nullopt;
    // (u, v) is the normal of the first side line, r long. The centre is k * (a, n) - (u, v),
    // which lies r off that line whatever k is.
    const double u = -n * r / ea;
    const double v = a * r / ea;
    // This k puts the centre r off the second line too. With a = -1, b = 1, n = 1 and r = 1, u and
    // v are -0.707 and k is 0.707, so s = 0 and z = 1.414.
    const double k = ((-n * r / eb + u) * n - (b * r / eb + v) * b) / (a * n - b * n);
    return SideFit{k * a - u, k * n - v};
}

} // namespace

std::optional<Vector3T<double>> View3d::getFitPosition(const BSphereT<double>& sphere, const Matrix4x4T<double>& cam,
                                                       const Matrix4x4T<double>& proj) {
    const Vector3T<double> c = sphere.centre;
    const double r = sphere.radius;
    const Matrix4x4T<double>& p = proj;
    // Solves the depth row of a perspective matrix for its two planes: m[10] = -2 and m[11] = -3
    // give n = 1 and f = 3.
    const double n = p.m[11] / (p.m[10] - 1);
    const double f = p.m[11] / (p.m[10] + 1);
    // The sides are measured at depth n. A symmetric frustum has m[2] = 0, and m[0] = 1 with n = 1
    // then gives -1 and 1.
    const double left = n * (p.m[2] - 1) / p.m[0];
    const double right = n * (p.m[2] + 1) / p.m[0];
    const double bottom = n * (p.m[6] - 1) / p.m[5];
    const double top = n * (p.m[6] + 1) / p.m[5];
    const std::optional<SideFit> sx = fitSides(left, right, n, r);
    const std::optional<SideFit> sy = fitSides(bottom, top, n, r);
    if (!sx || !sy) return std::nullopt;
    const SideFit& fx = *sx;
    const SideFit& fy = *sy;
    double x = fx.s, y = fy.s, depth;
    // The fit farther from the eye wins, as the nearer one would let the sphere cross the other
    // pair of sides. The other offset grows along its ray: with fx at (0, 4) and fy at (0.5, 2),
    // depth is 4 and y becomes 0.5 * 4 / 2 = 1.
    if (fx.s * fx.s + fx.z * fx.z > fy.s * fy.s + fy.z * fy.z) {
        depth = fx.z;
        y = y * fx.z / fy.z;
    } else {
        depth = fy.z;
        x = x * fy.z / fx.z;
    }
    if (depth < r + n || depth > f - r) {
        // The sphere has to lie between the near and far planes. With n = 1, f = 11 and r = 2 the
        // depth is held within 3 to 9; with r = 6 the sphere is too thick (11 < 13) and its centre
        // goes halfway, to 6.
        const double target = f < 2 * r + n ? (n + f) / 2 : (depth < r + n ? r + n : f - r);
        const double scale = target / depth;
        // Scaling both offsets by the same factor keeps the centre on its line of sight.
        x *= scale;
        y *= scale;
        depth = target;
    }

    // The camera's axes are the matrix columns, and an OpenGL camera looks along its negative z.
    Vector3T<double> forward(-cam(0, 2), -cam(1, 2), -cam(2, 2));
    Vector3T<double> up(cam(0, 1), cam(1, 1), cam(2, 1));
    forward.normalize(1e-10);
    up.normalize(1e-10);
    const Vector3T<double> side = forward % up;
    return c - side * x - forward * depth - up * y;
}

void View3d::zoomToFit3D(const BSphereT<double>& sphere, const Time& time) {
    if (!sphere.valid) return;
    BSphereT<double> fit = sphere;
    const double dn = dNear.get();
    if (fit.radius < dn) {
        fit.radius = dn;
        fit.valid = dn >= 0;
    }
    // The orbit centre and the speed are set before the fit is tried, so they change even when no
    // eye position is found.
    if (orbitOnFit.get()) centerOrbit.set(fit.centre);
    if (autoSpeedPanZoom.get()) speedPanZoom.set(static_cast<float>(fit.radius));

    const Matrix4x4T<double>& cam = matCam.get();
    const std::optional<Vector3T<double>> eye = getFitPosition(fit, cam, matProj.get());
    // A degenerate frustum gives no place to fit into: the eye stays.
    if (!eye) return;
    Matrix4x4T<double> target = cam;
    // Only the position changes: the camera keeps its rotation, and the bottom row is made that of
    // an affine matrix.
    target.setTranslation(*eye);
    target(3, 0) = 0;
    target(3, 1) = 0;
    target(3, 2) = 0;
    target(3, 3) = 1;
    zoomTo(target, time);
}

void View3d::zoomToFit3D(const BSphereT<double>& sphere) { zoomToFit3D(sphere, Time(timeZoomTo.get())); }

void View3d::zoomToFit3D(const Time& time) {
    BSphereT<double> all;
    const auto unite = [&all](const BSphereT<double>& s) {
        if (s.valid) all.add(s);
    };
    // With no selection the visible modes count; with one they are 0, and the selected modes,
    // widened by drawModesHL2, count instead.
    const bool none = selection_.size() == 0;
    const unsigned visible = none ? getGLDrawMode(drawModes.get()) : 0u;
    const unsigned selected = none ? 0u : getGLDrawMode(DrawModes(drawModes.get() | drawModesHL2.get()));
    for (const RefT<GL::DataClass>& drawer : glScene_)
        if (drawer) unite(drawer->getBSphere(glRenderContext_, visible, 0, selected));
    // This painter has no device; it is there because Context is built from one.
    QPainter painter;
    const Matrix4x4T<double> vp = matProj.get() * matView.get();
    Matrix4x4T<float> vpf;
    for (int i = 0; i < 16; ++i) vpf.m[i] = static_cast<float>(vp.m[i]);
    Context ctx(*this, painter, vpf);
    for (const RefT<DataClass>& mirror : guiScene_)
        if (mirror) unite(mirror->getBSphere(ctx, none, !none, false));
    zoomToFit3D(all, time);
}

void View3d::zoomToFit3D(const std::vector<PtrT<Kest::DataClass>>& objects, const Time& time) {
    // The set counts a drawer once even when several of the objects lead to it.
    std::set<RefT<GL::DataClass>> drawers;
    for (const PtrT<Kest::DataClass>& object : objects) collectGLDataClasses(RefT<Kest::DataClass>(object), drawers);
    const unsigned visible = getGLDrawMode(drawModes.get());
    const unsigned selected = getGLDrawMode(DrawModes(drawModes.get() | drawModesHL2.get()));
    BSphereT<double> all;
    for (const RefT<GL::DataClass>& drawer : drawers) {
        const BSphereT<double> s = drawer->getBSphere(glRenderContext_, visible, 0, selected);
        if (s.valid) all.add(s);
    }
    zoomToFit3D(all, time);
}

void View3d::zoomToFit3D(const std::vector<PtrT<Kest::DataClass>>& objects) {
    zoomToFit3D(objects, Time(timeZoomTo.get()));
}

void View3d::collectGLDataClasses(const RefT<Kest::DataClass>& object, std::set<RefT<GL::DataClass>>& out) const {
    std::vector<RefT<GL::DataClass>> drawers;
    collectGLDataClasses(object, drawers);
    out.insert(drawers.begin(), drawers.end());
}

// ---- align ---------------------------------------------------------------------

namespace {

/// The axis of `axes` nearest to `dir` (ties go to the later axis), signed
/// to point its way; `taken` marks an axis already used, which counts as 0.
Vector3T<double> nearestAxis(const Vector3T<double> (&axes)[3], const Vector3T<double>& dir, int& taken) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = k == taken ? 0.0 : axes[k] * dir;
    const double a0 = std::abs(d[0]), a1 = std::abs(d[1]), a2 = std::abs(d[2]);
    // The first test is strict and the second starts with >=, so d = (0.5, 0.5, 0) fails a0 > a1
    // and picks axis 1.
    const int k = (a0 > a1 && a0 > a2) ? 0 : (a1 >= a0 && a1 > a2) ? 1 : 2;
    taken = k;
    return d[k] > 0 ? axes[k] : axes[k] * -1.0;
}

} // namespace

void View3d::align(const Matrix4x4T<double>& frame, const Time& time) {
    const Vector3T<double> axes[3] = {{frame(0, 0), frame(1, 0), frame(2, 0)},
                                      {frame(0, 1), frame(1, 1), frame(2, 1)},
                                      {frame(0, 2), frame(1, 2), frame(2, 2)}};
    const Matrix4x4T<double>& cam = matCam.get();
    const Vector3T<double> cx(cam(0, 0), cam(1, 0), cam(2, 0));
    const Vector3T<double> cy(cam(0, 1), cam(1, 1), cam(2, 1));
    int taken = -1;
    // The right axis is chosen first and then scores 0 in the choice of up.
    const Vector3T<double> right = nearestAxis(axes, cx, taken);
    const Vector3T<double> up = nearestAxis(axes, cy, taken);
    // The cross product makes the third axis, so the frame stays right-handed whatever signs were
    // chosen.
    const Vector3T<double> z = right % up;
    // rot has the new axes as columns and camRotT the old ones as rows, so their product turns the
    // old axes onto the new. This takes the transpose for an inverse, which needs a camera matrix
    // without scale.
    Matrix4x4T<double> rot(right.x, up.x, z.x, 0, right.y, up.y, z.y, 0, right.z, up.z, z.z, 0, 0, 0, 0, 1);
    Matrix4x4T<double> camRotT(cam(0, 0), cam(1, 0), cam(2, 0), 0, cam(0, 1), cam(1, 1), cam(2, 1), 0, cam(0, 2),
                               cam(1, 2), cam(2, 2), 0, 0, 0, 0, 1);
    const Vector3T<double> o = centerOrbit.get();
    // Turning about the orbit centre keeps the camera's distance to it.
    const Matrix4x4T<double> target =
        Matrix4x4T<double>::makeTranslation(o) * (rot * camRotT) * Matrix4x4T<double>::makeTranslation(o * -1.0) * cam;
    zoomTo(target, time);
}

// ---- visibility ----------------------------------------------------------------

void View3d::setVisible(const RefT<Kest::Body>& body, bool visible) {
    if (body) body->visible.set(visible);
}

void View3d::setVisible(const RefT<Kest::Object>& group, bool visible) {
    if (!group) return;
    // Child groups come first, by recursion, then the group's own bodies; nothing is written to
    // the group itself.
    for (std::uint64_t i = 0; i < group->children.getNum(); ++i)
        setVisible(RefT<Kest::Object>(group->children.get(i)), visible);
    for (std::uint64_t i = 0; i < group->bodies.getNum(); ++i)
        setVisible(RefT<Kest::Body>(group->bodies.get(i)), visible);
}

void View3d::setVisibleSelected(bool visible) {
    if (selection_.size() == 0) return;
    for (const SelEntry& entry : selection_) {
        const RefT<Kest::DataClass> object(entry.first);
        if (!object) continue;
        switch (object->getClassId()) {
            case ClassId::Body:
            // Bodies and tracks share the Body overload; classes not named in this switch are left
            // alone.
            case ClassId::Track: setVisible(RefT<Kest::Body>(object), visible); break;
            case ClassId::Object: setVisible(RefT<Kest::Object>(object), visible); break;
            default: break;
        }
    }
    repaint();
}

void View3d::toggleVisibility() {
    Kest::toggleVisibility(scene.get());
    repaint();
}

// ---- auxiliary scenes ------------------------------------------------------------

View3d::UniqueGLAuxSceneKey::UniqueGLAuxSceneKey(View3d& view, std::size_t index, std::uint64_t epoch)
    : view_(&view), index_(index), epoch_(epoch) {}

View3d::UniqueGLAuxSceneKey::UniqueGLAuxSceneKey(UniqueGLAuxSceneKey&& other) noexcept
    : view_(other.view_), index_(other.index_), epoch_(other.epoch_) {
    // Index 0 marks a key that owns nothing, as removeGLAuxScene returns at once for it. Without
    // this both keys would try to empty the slot.
    other.index_ = 0;
}

View3d::UniqueGLAuxSceneKey& View3d::UniqueGLAuxSceneKey::operator=(UniqueGLAuxSceneKey&& other) {
    if (this == &other) return *this;
    // The key's old scene goes first, as overwriting index_ would leave it without an owner. The
    // self-test above keeps a key assigned to itself from dropping its scene.
    if (const RefT<View3d> view = RefT<View3d>(view_)) view->removeGLAuxScene(*this);
    view_ = other.view_;
    index_ = other.index_;
    epoch_ = other.epoch_;
    other.index_ = 0;
    return *this;
}

View3d::UniqueGLAuxSceneKey::~UniqueGLAuxSceneKey() {
    if (View3d* view = view_.get()) view->removeGLAuxScene(*this);
}

View3d::UniqueGLAuxSceneKey View3d::addGLAuxScene(std::vector<RefT<GL::DataClass>>&& drawers) {
    if (drawers.empty()) return {};
    // Takes the first empty slot from 1 on and grows the lists when there is none: with slot 1 in
    // use and slot 2 empty, it is 2.
    std::size_t index = 1;
    while (index < glAuxScenes_.size() && !glAuxScenes_[index].empty()) ++index;
    if (index == glAuxScenes_.size()) {
        glAuxScenes_.emplace_back();
        glAuxSceneConnections_.emplace_back();
    }
    glAuxScenes_[index] = std::move(drawers);
    drawers.clear();
    std::vector<Signal::Connection>& connections = glAuxSceneConnections_[index];
    // There is one connection per drawer, null drawers included, so that the indexes agree.
    connections.resize(glAuxScenes_[index].size());
    for (std::size_t i = 0; i < glAuxScenes_[index].size(); ++i) {
        const RefT<GL::DataClass>& drawer = glAuxScenes_[index][i];
        if (!drawer) continue;
        drawer->incGLRef();
        connections[i] = drawer->sigUpdate.connect([this](const SigVoidData&) { update(); });
    }
    return UniqueGLAuxSceneKey(*this, index, glAuxSceneEpoch_);
}

void View3d::removeGLAuxScene(UniqueGLAuxSceneKey& key) {
    const std::size_t index = key.index_;
    if (index == 0 || index >= glAuxScenes_.size()) return;
    // The release emptied the key's slot; it may hold a newer scene now.
    if (key.epoch_ != glAuxSceneEpoch_) {
        key.index_ = 0;
        return;
    }
    for (Signal::Connection& c : glAuxSceneConnections_[index]) c.disconnect();
    glAuxSceneConnections_[index].clear();
    for (const RefT<GL::DataClass>& drawer : glAuxScenes_[index])
        if (drawer) drawer->decGLRef();
    // The slot is emptied, not erased, so the indexes in other keys stay valid and addGLAuxScene
    // can use it again.
    glAuxScenes_[index].clear();
    key.index_ = 0;
}

// ---- factories, drag pixmap ------------------------------------------------------

bool View3d::registerGLDataClass(const Ko::Kest::ClassInfo& info, GL::ClassMap::Factory factory) {
    return kestGLMap_.registerDataClass(info, std::move(factory));
}

bool View3d::unregisterGLDataClass(const Ko::Kest::ClassInfo& info) { return kestGLMap_.unregisterDataClass(info); }

QPixmap View3d::makeDragPixmap(const std::vector<RefT<Ko::Kest::Object>>& objects) const {
    // Only the first 16 objects are shown, however many are dragged.
    const std::vector<RefT<Ko::Kest::Object>> first(objects.begin(),
                                                    objects.begin() + std::min<std::size_t>(objects.size(), 16));
    const int mx = labelMarginX.get(), my = labelMarginY.get(), icon = labelIconSize.get();
    const QSize size =
        Ko::Kest::GUI::layoutItemList(first, fieldName.get(), typeName.get(), false, font(), mx, my, icon);
    QPixmap pixmap(size);
    QColor fill;
    // Light blue at about half opacity, as alpha is 0x8080 of 0xffff.
    fill.setRgba64(QRgba64::fromRgba64(0xc0c0, 0xe0e0, 0xffff, 0x8080));
    pixmap.fill(fill);
    {
        // The inner block ends the painter before the pixmap is returned. Items, margins and icon
        // size have to be those given to layoutItemList, or the list would not match the pixmap's
        // size.
        QPainter painter(&pixmap);
        painter.setFont(font());
        painter.setBackground(palette().brush(QPalette::Window));
        painter.setPen(palette().color(QPalette::Text));
        Ko::Kest::GUI::paintItemList(painter, first, refObjIconDB_, fieldName.get(), typeName.get(), false, mx, my,
                                     icon);
    }
    return pixmap;
}

} // namespace Ko::Tesu::Kest::GUI
