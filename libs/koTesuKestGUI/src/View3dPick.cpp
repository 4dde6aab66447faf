// The 3-D editor view: mouse context, picking of drawers and mirrors, the
// grid and grip hits.
#include <koTesuKestGUI/View3d.h>

#include <koMath3d/Error.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>

#include <cmath>

namespace Ko::Tesu::Kest::GUI {

// Turns a pointer position into pick geometry and tests it against drawers, painted mirrors, grid
// and grips. makeMouseContext() builds on this frustum, which follows the formula of
// updateProjMat(), and yields a segment for surfaces and a thin frustum for points and lines. The
// pick methods pass that context from one test to the next and shorten it at a hit, so a later
// test can only win by being nearer. A context is therefore used up by a pick.
FrustumT<double> View3d::makeViewFrust() const {
    const double n = dNear.get();
    const double t = 2.0 * n * std::tan(fov.get().value * static_cast<float>(DegToRad) / 2.0f);
    const double r = t * width() / std::max(height(), 1);
    return FrustumT<double>(-r, r, -t, t, n, dFar.get(), matCam.get());
}

MouseContext View3d::makeMouseContext(const QPoint& pos) const {
    const double w = std::max(width(), 1);
    const double h = std::max(height(), 1);
    const double xn = pos.x() / w;
    // Qt counts y downwards, the view upwards. In a view of 800 by 600, the pixel (200, 150) gives
    // xn = 0.25 and yn = 0.75.
    const double yn = 1.0 - pos.y() / h;
    const FrustumT<double> v = makeViewFrust();
    const Matrix4x4T<double>& cam = matCam.get();
    const double l = v.left, r = v.right, b = v.bottom, t = v.top, n = v.znear, f = v.zfar;
    // The far window is the near one scaled by this ratio, as both are seen from the same eye
    // point; near 0.1 and far 1000 give 10000.
    const double k = f / n;
    constexpr double eps = 1e-10;
    const Vector3T<double> nbl = cam.transformPos({l, b, -n}, eps), nbr = cam.transformPos({r, b, -n}, eps),
                           ntr = cam.transformPos({r, t, -n}, eps), fbl = cam.transformPos({l * k, b * k, -f}, eps),
                           fbr = cam.transformPos({r * k, b * k, -f}, eps),
                           ftr = cam.transformPos({r * k, t * k, -f}, eps);
    // Runs from the near to the far window at the same fractions xn and yn. Three corners of each
    // window are enough, since one edge gives the way across and another the way up.
    const Segment3T<double> seg(nbl + (nbr - nbl) * xn + (ntr - nbr) * yn, fbl + (fbr - fbl) * xn + (ftr - fbr) * yn);
    // Half the grip size as a fraction of the view, so that the frustum is one grip wide around
    // the pointer: 7 pixels in a width of 800 give 0.004375 to each side.
    const double dx = gripSize.get() / (2.0 * w);
    const double dy = gripSize.get() / (2.0 * h);
    const auto mix = [](double a, double c, double s) { return (1.0 - s) * a + s * c; };
    const FrustumT<double> frust(mix(l, r, xn - dx), mix(l, r, xn + dx), mix(b, t, yn - dy), mix(b, t, yn + dy), n, f,
                                 cam);
    return MouseContext(Vector2T<double>(xn, yn), seg, frust);
}

// Collects the drawers that stand for an object. Its own drawer is enough if it has one; otherwise
// a group is searched through its bodies, sensors and, by recursion, its children. Results are
// appended, so the caller clears the list.
void View3d::collectGLDataClasses(const RefT<Kest::DataClass>& object, std::vector<RefT<GL::DataClass>>& out) const {
    if (!object) return;
    if (RefT<GL::DataClass> drawer = kestGLMap_.find(object); drawer) {
        out.push_back(std::move(drawer));
        return;
    }
    auto* group = dynamic_cast<Kest::Object*>(object.get());
    if (!group) return;
    const auto addClass = [&](const RefT<Kest::DataClass>& element) {
        RefT<GL::DataClass> drawer = kestGLMap_.find(element);
        if (drawer && dynamic_cast<GL::Class*>(drawer.get())) out.push_back(std::move(drawer));
    };
    for (std::uint64_t i = 0; i < group->bodies.getNum(); ++i) addClass(RefT<Kest::DataClass>(group->bodies.get(i)));
    for (std::uint64_t i = 0; i < group->sensors.getNum(); ++i) addClass(RefT<Kest::DataClass>(group->sensors.get(i)));
    for (std::uint64_t i = 0; i < group->children.getNum(); ++i)
        collectGLDataClasses(RefT<Kest::DataClass>(group->children.get(i)), out);
}

namespace {
GL::Isect::Context::Filter toIsectFilter(const View3d::PickFilter& filter) {
    // An empty filter has to stay empty: wrapped in the lambda it would pass for a set one and be
    // called.
    if (!filter) return {};
    return [filter](GL::DataClass& drawer) { return filter(drawer); };
}
} // namespace

bool View3d::pickSel(MouseContext& ctx, unsigned modes, const PickFilter& filter, GL::Isect::Hit& hit) {
    // Only modes enabled for the selection can be hit; if none is left, the drawers are not even
    // collected.
    const unsigned e = getGLDrawMode(DrawModes(drawModesHL2.get() & modes));
    if (e == 0) return false;
    GL::Isect::Context ictx(GL::HLModeSel, e, GL::Isect::FlagsNone, toIsectFilter(filter));
    bool found = false;
    std::vector<RefT<GL::DataClass>> drawers;
    for (const SelEntry& entry : selection_) {
        drawers.clear();
        collectGLDataClasses(RefT<Kest::DataClass>(entry.first), drawers);
        // The loop does not stop at a hit, as a later drawer may be nearer.
        for (const RefT<GL::DataClass>& drawer : drawers)
            if (drawer && drawer->isect(ctx.seg, ctx.frust, ictx, hit)) found = true;
    }
    return found;
}

// Tests the main scene only; auxiliary drawers and the grid cannot be picked here.
bool View3d::pickScene(MouseContext& ctx, unsigned modes, const PickFilter& filter, GL::Isect::Hit& hit) {
    const unsigned e = getGLDrawMode(DrawModes(drawModes.get() & modes));
    if (e == 0) return false;
    GL::Isect::Context ictx(GL::HLModeNone, e, GL::Isect::FlagsNone, toIsectFilter(filter));
    bool found = false;
    for (const RefT<GL::DataClass>& drawer : glScene_)
        if (drawer && drawer->isect(ctx.seg, ctx.frust, ictx, hit)) found = true;
    return found;
}

namespace {
View3d::PickResult makeResult(GL::Isect::Hit& hit) {
    RefT<Kest::DataClass> object;
    if (hit.dataClass) object = RefT<Kest::DataClass>(hit.dataClass->get());
    return {hit, object};
}
} // namespace

// Tries everything but mode bit 0 first, in the selection and then in the scene, and the first hit
// ends the search even if a body lies in front of it. Only then does bit 0 get its turn. If the
// caller leaves bit 0 out, the last two tests return at once.
View3d::PickResult View3d::pickGL(MouseContext& ctx, DrawModes modes, const PickFilter& filter) {
    GL::Isect::Hit hit;
    const unsigned m = modes;
    if (pickSel(ctx, m & ~1u, filter, hit) || pickScene(ctx, m & ~1u, filter, hit)) return makeResult(hit);
    pickSel(ctx, m & 1u, filter, hit);
    if (hit.dataClass) {
        // An unselected body in front of the selected one wins only when it
        // lies before 99.9 % of the depth up to that hit.
        FrustumT<double>& f = ctx.frust;
        // With the near plane at 0.1 and a hit at depth 100, the far plane moves to 99.9001.
        f.setFar(f.znear + 0.999 * (f.zfar - f.znear));
        const PlaneT<double>& plane = f.getPlane(FrustumT<double>::Far);
        const Vector3T<double> d = ctx.seg.p1 - ctx.seg.p0;
        const double denom = plane.n * d;
        // The segment has to end at the same plane as the frustum. A denominator of 0 means that
        // it runs parallel to the plane and has no point to cut at; the clamp removes the rounding
        // that the tolerance lets through.
        if (denom != 0.0) {
            const double t = -plane.getDistance(ctx.seg.p0) / denom;
            if (t >= -1e-10 && t <= 1.0 + 1e-10) ctx.seg.p1 = ctx.seg.p0 + d * std::clamp(t, 0.0, 1.0);
        }
    }
    // The result can be ignored: without a nearer body, hit still holds the selected one.
    pickScene(ctx, m & 1u, filter, hit);
    return makeResult(hit);
}

View3d::PickResult View3d::pickGL(MouseContext& ctx) { return pickGL(ctx, DrawModeAll, PickFilter()); }

// Leaves the selection test out, so selected objects get no preference; bit 0 again comes last.
View3d::PickResult View3d::pickGLUnsel(MouseContext& ctx, DrawModes modes, const PickFilter& filter) {
    GL::Isect::Hit hit;
    const unsigned m = modes;
    if (!pickScene(ctx, m & ~1u, filter, hit)) pickScene(ctx, m & 1u, filter, hit);
    return makeResult(hit);
}

std::vector<RefT<DataClass>> View3d::pick(int x, int y) const {
    Pick::Context ctx(*this);
    std::vector<RefT<DataClass>> hits;
    // The selection pass comes first and the list is walked backwards, the reverse of the order in
    // paintScene(), so what was painted on top leads the result.
    for (GL::HLMode mode : {GL::HLModeSel, GL::HLModeNone}) {
        ctx.hlMode = mode;
        for (auto it = guiScene_.rbegin(); it != guiScene_.rend(); ++it)
            if (*it) (*it)->pick(x, y, ctx, hits);
    }
    return hits;
}

namespace {
// The getters below return references, so the values for a view without a grid must outlive the
// call.
const BBoxT<double> noBox;
const Matrix4x4T<double> noOrig;
const Vector3T<double> noPivot;
} // namespace

GL::Grid::Type View3d::getGridType() const { return grid_ ? grid_->getType() : GL::Grid::TypeNone; }
AxisId View3d::getGridNormal() const { return grid_ ? grid_->getNormal() : AxisZ; }
AxisId View3d::getGridUAxis() const { return grid_ ? grid_->getUAxis() : AxisX; }
AxisId View3d::getGridVAxis() const { return grid_ ? grid_->getVAxis() : AxisY; }
const BBoxT<double>& View3d::getGridBox() const { return grid_ ? grid_->getBox() : noBox; }
const Matrix4x4T<double>& View3d::getGridOrig() const { return grid_ ? grid_->getOrig() : noOrig; }
const Vector3T<double>& View3d::getGridPivot() const { return grid_ ? grid_->getPivot() : noPivot; }

// The grid exists only between onInit() and onRelease(). Outside that span this and the other grid
// setters drop the value instead of keeping it for later.
void View3d::setGridType(GL::Grid::Type type) {
    if (!grid_) return;
    grid_->setType(type);
    repaint();
}

void View3d::setGridBox(const BBoxT<double>& box) {
    if (!grid_) return;
    grid_->setBox(box);
    repaint();
}

void View3d::setGridOrig(const Matrix4x4T<double>& orig) {
    if (!grid_) return;
    grid_->setOrig(orig);
    repaint();
}

void View3d::setGridPivot(const Vector3T<double>& pivot) {
    if (!grid_) return;
    grid_->setPivot(pivot);
    repaint();
}

bool View3d::isectGrid(const Segment3T<double>& seg, Vector3T<double>& worldPoint, Vector3T<double>& gridPoint) const {
    if (!grid_) return false;
    // Ctrl inverts the snap option while it is held: it switches snapping off where it is on, and
    // on where it is off.
    const bool snap = snapGrid.get() != getKeyboardModifiers().testFlag(Qt::ControlModifier);
    return grid_->isectCart(seg, snap, dGrid.get(), worldPoint, gridPoint);
}

std::pair<bool, DegreeT<double>> View3d::isectPolarGrid(const Segment3T<double>& seg) const {
    if (!grid_) return {false, DegreeT<double>(0.0)};
    const bool snap = snapGrid.get() != getKeyboardModifiers().testFlag(Qt::ControlModifier);
    return grid_->isectPolar(seg, snap, dPolarGrid.get());
}

// Tests a grip's position against the thin frustum around the pointer. A null vector error in the
// test counts as a miss and does not reach the caller.
bool View3d::pickGrip(MouseContext& ctx, const Vector3T<double>& pos) const {
    try {
        if (!ctx.frust.isInside(pos)) return false;
    } catch (const ErrorBadNullVector&) {
        return false;
    }
    // A hit leaves the context without depth, so that objects behind the grip are not picked with
    // it afterwards.
    ctx.frust.setFar(ctx.frust.znear);
    ctx.seg.p1 = ctx.seg.p0;
    return true;
}

} // namespace Ko::Tesu::Kest::GUI
