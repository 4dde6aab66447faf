// Zoom to fit of the simulation view: on request, and driven by the
// simulation's zoom-to-fit port drivers at every tick.
#include "koTesuSimGUI/View3d.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/Project.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace Ko::Tesu::Sim::GUI {

namespace {

bool isFinite(const Vector3T<double>& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Walks the matrix as a flat array, so a single bad element in any row rejects it.
bool isFinite(const Matrix4x4T<double>& m) {
    for (double v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

bool isFinite(const BSphereT<double>& s) { return isFinite(s.centre) && std::isfinite(s.radius); }

/// Drivers' vectors come from the simulation or a trace: anything that is
/// not a number counts as zero, that is "keep the current one".
Vector3T<double> finiteOrZero(const Vector3T<double>& v) { return isFinite(v) ? v : Vector3T<double>(0, 0, 0); }

/// The sphere around a body's prototype box where the body stands now; empty
/// without a prototype, a valid box or finite numbers.
BSphereT<double> sphereOf(const Sim::Body& body) {
    const RefT<Ko::Tesu::Kest::BodyProto>& proto = body.getProto();
    if (!proto) return BSphereT<double>();
    const BBoxT<float>& box = proto->getBBox();
    if (!box.valid) return BSphereT<double>();
    const Vector3T<double> lo(box.min.x, box.min.y, box.min.z);
    const Vector3T<double> hi(box.max.x, box.max.y, box.max.z);
    const Matrix4x4T<double>& mat = body.getStateMat().getValue();
    if (!isFinite(lo) || !isFinite(hi) || !isFinite(mat)) return BSphereT<double>();
    // Centre and half the diagonal of the box: from (0, 0, 0) to (2, 4, 4) the diagonal is 6, so
    // the sphere has centre (1, 2, 2) and radius 3.
    const BSphereT<double> local((lo + hi) * 0.5, (hi - lo).getLength() / 2);
    return local.getTransformed(mat);
}

} // namespace

void View3d::zoomToFit3D(const BSphereT<double>& sphere, const Time& time) { EditorView::zoomToFit3D(sphere, time); }

void View3d::zoomToFit3D(const Time& time) {
    if (!sim.get()) {
        EditorView::zoomToFit3D(time);
        return;
    }
    Ko::Tesu::Kest::GL::Context& ctx = getGLRenderContext();
    BSphereT<double> s;
    s.add(glProject.getBSphere(ctx, 0, 0, getGLDrawMode(DrawModes(drawModes.get() | drawModesHL2.get()))));
    // Falls through to the plain drawModes mask when the first query gives no sphere. The second
    // result is passed on even if it is empty too.
    if (s.valid) {
        zoomToFit3D(s, time);
        return;
    }
    s.add(glProject.getBSphere(ctx, getGLDrawMode(drawModes.get()), 0, 0));
    zoomToFit3D(s, time);
}

void View3d::updateZoomToFit(Sim::Project& project) {
    // Gathering: a body named by several drivers counts once, keyed by the
    // simulation node an image copy stands for.
    std::map<const void*, Sim::Body*> bodies;
    std::set<std::tuple<double, double, double>> points;
    // Ends as the last driver in the list that is on, which supplies the line of sight and the up
    // vector; bodies and points come from all that are on. While it is null both collections are
    // empty, so the return below comes before it is used.
    Sim::PortDrvZoomToFit* current = nullptr;
    for (Sim::PortDrv* drv = std::as_const(project).getPortDrvs().getFirst().get(); drv; drv = drv->getNext().get()) {
        auto* zoom = dynamic_cast<Sim::PortDrvZoomToFit*>(drv);
        if (!zoom || !zoom->getStateOn().getValue()) continue;
        current = zoom;
        for (const PtrT<Sim::Body>& body : zoom->getStateBodies().getValues())
            if (body) bodies.emplace(body->getImgOrigKey(), body.get());
        for (const Vector3T<double>& p : zoom->getStatePoints().getValues())
            if (isFinite(p)) points.emplace(p.x, p.y, p.z);
    }

    BSphereT<double> s;
    for (const auto& entry : bodies) s.add(sphereOf(*entry.second));
    for (const auto& [x, y, z] : points) s.add(Vector3T<double>(x, y, z));
    if (!s.valid || !isFinite(s)) {
        // Forgetting the sphere makes the next valid one count as changed, even if it equals the
        // one before the gap.
        zoomSphere = BSphereT<double>();
        return;
    }
    // A single point has radius 0; the floor gives the fit a sphere of some size.
    if (s.radius < 1.0) s.radius = 1.0;
    bool changed = !(zoomSphere.valid && zoomSphere.centre == s.centre && zoomSphere.radius == s.radius);

    Matrix4x4T<double> cam = matCam.get();
    const Vector3T<double> los = finiteOrZero(current->getStateLOS().getValue());
    changed |= !(los == zoomLOS);
    // Stores the driver's own value, before normalising and before the camera's axis replaces a
    // zero vector. Turning the camera therefore does not count as a change of the drivers.
    zoomLOS = los;
    // The camera looks along its negative z axis, so the fallback is the negated third column.
    Vector3T<double> d = los.getLength() < 1e-10 ? Vector3T<double>(-cam(0, 2), -cam(1, 2), -cam(2, 2)) : los;
    d.tryNormalize(1e-10);
    Vector3T<double> u = finiteOrZero(current->getStateUp().getValue());
    changed |= !(u == zoomUp);
    zoomUp = u;
    if (u.getLength() < 1e-10) u = Vector3T<double>(cam(0, 1), cam(1, 1), cam(2, 1));
    u.tryNormalize(1e-10);
    const Vector3T<double> x = d % u;
    // With the line of sight parallel to the up vector there is no sideways axis, and the camera
    // keeps its orientation.
    if (x.getLength() >= 1e-10) {
        const Vector3T<double> X = x / x.getLength();
        // Recomputed from X and d, so an up vector that is not perpendicular to the line of sight
        // still yields right angles. With d = (0, 0, -1) and u = (0, 1, 0) the axes come out as
        // the unit axes.
        const Vector3T<double> Y = X % d;
        const Vector3T<double> Z = -d;
        for (unsigned row = 0; row < 3; ++row) {
            cam(row, 0) = X[row];
            cam(row, 1) = Y[row];
            cam(row, 2) = Z[row];
        }
    }

    const std::optional<Vector3T<double>> eye = getFitPosition(s, cam, matProj.get());
    if (eye) {
        cam.setTranslation(*eye);
    } else {
        const Matrix4x4T<double>& p = matProj.get();
        cam.setTranslation(Vector3T<double>(0, 0, -1) * (p.m[11] / (p.m[10] - 1)));
    }
    // Moves the camera just when the sphere or a driver vector changed, so a view the user has
    // turned stays put while the drivers repeat the same values.
    if (changed && isFinite(cam)) zoomTo(cam);
    zoomSphere = s;
}

} // namespace Ko::Tesu::Sim::GUI
