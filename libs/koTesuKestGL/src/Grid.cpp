// The editor grid drawer.
#include <koTesuKestGL/Grid.h>

#include <koGL/GL.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Isect.h>
#include <koUtil/Check.h>
#include <koUtil/Numeric.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace Ko::Tesu::Kest::GL {

namespace {

// Draws a Cartesian or polar grid in a plane across one axis of a movable frame, and finds where a
// segment meets that plane. The setters record values and, where the Cartesian geometry depends on
// them, mark it pending. renderHUD makes the GL objects at the first draw of each kind, then has
// the pending geometry rebuilt before drawing it. The intersection methods first take the segment
// into the frame, where the plane is a single coordinate value. After release the grid counts as
// unbuilt, so the next draw starts over.
constexpr double gridEps = 1e-10;

/// The parameter at which the segment from `a` to `b` meets the plane where
/// component `axis` is `height`, clamped to [0, 1]; a segment lying in the
/// plane meets it at its start. False when it misses within its length.
bool meetPlane(const Vector3T<double>& a, const Vector3T<double>& b, AxisId axis, double height, double& t) {
    // With a at 2, b at -2 and height 1, den is -4 and t is (1 - 2) / -4 = 0.25. A den near zero
    // means the segment runs parallel to the plane, and dividing by it would blow up.
    const double den = b[axis] - a[axis];
    if (std::fabs(den) > gridEps) {
        t = (height - a[axis]) / den;
        // The tolerance accepts an end that misses the plane by rounding alone; the clamp below
        // then brings t back onto the segment.
        if (t < -gridEps || t > 1 + gridEps) return false;
    } else {
        if (std::fabs(a[axis] - height) > gridEps) return false;
        t = 0;
    }
    t = std::clamp(t, 0.0, 1.0);
    return true;
}

/// Turns the polar quad (in its own x–y plane) into the plane of each
/// normal.
const Matrix4x4T<double>& getPolarOrientation(AxisId normal) {
    static const std::array<Matrix4x4T<double>, 3> table = {
        Matrix4x4T<double>::makeRotation({0, 1, 0}, DegreeT<double>(90)),
        Matrix4x4T<double>::makeRotation({1, 0, 0}, DegreeT<double>(90)),
        Matrix4x4T<double>(),
    };
    return table[normal];
}

} // namespace

Grid::Grid(ClassMap& map) : DataClass(map) {}

Grid::~Grid() = default;

void Grid::setType(Type type) {
    type_ = type;
    updatePending_ = true;
}

void Grid::setNormal(AxisId normal) {
    // The normal later indexes vectors and the three-entry orientation table, so a value outside
    // the three axes must be stopped here.
    KO_CHECK(normal >= AxisX && normal <= AxisZ);
    normal_ = normal;
    updatePending_ = true;
}

void Grid::setD(double d) {
    d_ = d;
    updatePending_ = true;
}

void Grid::setBox(const BBoxT<double>& box) {
    box_ = box;
    updatePending_ = true;
}

// The frame is applied as a matrix at each draw and pick and is not baked into the vertices, so no
// rebuild is marked.
void Grid::setOrig(const Matrix4x4T<double>& orig) { orig_ = orig; }

void Grid::setPivot(const Vector3T<double>& pivot) {
    pivot_ = pivot;
    updatePending_ = true;
}

// Gives the hit twice: gridPoint in the frame's coordinates, worldPoint after the frame is applied
// again. On a miss both outputs are left as they were.
bool Grid::isectCart(const Segment3T<double>& seg, bool snap, double step, Vector3T<double>& worldPoint,
                     Vector3T<double>& gridPoint) const {
    // The frame is rigid: its inverse keeps w at 1.
    const Matrix4x4T<double> inv = orig_.invertTR();
    const Vector3T<double> a = inv.transformAffPos(seg.p0), b = inv.transformAffPos(seg.p1);
    double t = 0;
    if (!meetPlane(a, b, normal_, pivot_[normal_], t)) return false;
    Vector3T<double> p = a + (b - a) * t;
    if (snap) {
        KO_CHECK(step > 0);
        // Only the two in-plane coordinates snap; the one along the normal stays on the plane.
        // With step 0.5, 1.3 becomes round(2.6) * 0.5 = 1.5.
        for (const AxisId axis : {getUAxis(), getVAxis()}) p[axis] = std::round(p[axis] / step) * step;
    }
    gridPoint = p;
    worldPoint = orig_.transformAffPos(p);
    return true;
}

// The plane here passes through the frame's origin. The angle runs from the u axis, positive
// towards v; a hit almost at the origin has no direction and counts as 0.
std::pair<bool, DegreeT<double>> Grid::isectPolar(const Segment3T<double>& seg, bool snap, DegreeT<double> step) const {
    const Matrix4x4T<double> inv = orig_.invertTR();
    const Vector3T<double> a = inv.transformAffPos(seg.p0), b = inv.transformAffPos(seg.p1);
    double t = 0;
    if (!meetPlane(a, b, normal_, 0, t)) return {false, DegreeT<double>(0)};
    const Vector3T<double> p = a + (b - a) * t;
    const double qx = p[getUAxis()], qy = p[getVAxis()];
    const double length = std::sqrt(qx * qx + qy * qy);
    double angle = 0;
    if (length >= gridEps) {
        // Rounding may carry the cosine a hair beyond ±1.
        angle = std::acos(std::clamp(qx / length, -1.0, 1.0)) * RadToDeg;
        // The arc cosine covers 0 to 180 degrees, so the side comes from v: the point (0, -1)
        // gives 90, then -90.
        if (qy < 0) angle = -angle;
        angle = std::clamp(angle, -180.0, 180.0);
    }
    if (snap) {
        KO_CHECK(step.value > 0);
        // With a step of 15, an angle of 50 gives round(3.33) = 3 steps, so 45.
        angle = step.value * std::round(angle / step.value);
    }
    return {true, DegreeT<double>(angle)};
}

void Grid::setHighlight(HLMode, bool, bool) {}

void Grid::update() {
    if (!updatePending_) return;
    // Without a valid box or a Cartesian type there is nothing to build. Dropping the request
    // loses nothing, since setBox and setType each raise it again.
    if (!box_.valid || type_ != TypeCart) {
        updatePending_ = false;
        return;
    }
    const AxisId u = getUAxis(), v = getVAxis();
    Vector3T<double> c;
    // The centre comes from the box in the plane, but from the pivot along the normal. A box from
    // 2 to 6 along u gives 2 + 4 * 0.5 = 4.
    c[u] = box_.min[u] + (box_.max[u] - box_.min[u]) * 0.5;
    c[v] = box_.min[v] + (box_.max[v] - box_.min[v]) * 0.5;
    c[normal_] = pivot_[normal_];
    // A failed update (no buffer, or no mapping) is tried again at the next
    // draw.
    const float d = static_cast<float>(d_);
    if (cart_.update(Vector3T<float>(c), normal_, static_cast<float>(box_.max[u] - box_.min[u]),
                     static_cast<float>(box_.max[v] - box_.min[v]), 1.0f, d, d))
        updatePending_ = false;
}

void Grid::renderHUD(Context& ctx) {
    if (type_ == TypeNone || !box_.valid) return;
    if (type_ != TypeCart && type_ != TypePolar) return;
    ::glEnable(GL_BLEND);
    ::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    ::glDisable(GL_CULL_FACE);
    ctx.disableHUDRescale();
    ctx.applyHUDColors({1, 1, 1, 0.5f}, 0.0f);
    if (type_ == TypeCart) {
        // GL objects need a current context, so they are made at the first draw and not in the
        // constructor. This must come before update, which fills them.
        if (cartInitPending_) {
            cart_.init();
            cartInitPending_ = false;
            regRelease();
        }
        update();
        ctx.applyHUDTex(cart_.getTex(), Ko::GL::HUDTechnique::TexModeModulate);
        // The overall colour times the vertex colours, whose alpha fades the
        // outer ring.
        ctx.applyHUDColors(-1.0f);
        ctx.applyMats(orig_);
        cart_.render();
        ctx.disableHUDTex();
    } else {
        if (polarInitPending_) {
            polar_.init();
            polarInitPending_ = false;
            regRelease();
        }
        ctx.applyHUDTex(polar_.getTex(), Ko::GL::HUDTechnique::TexModeModulate);
        const double s = (box_.max - box_.min).getLength();
        Matrix4x4T<double> scale;
        scale(0, 0) = scale(1, 1) = scale(2, 2) = s;
        // The product acts from right to left: the quad is scaled by the box diagonal, turned to
        // face the normal, then placed by the frame. A box of 3 by 4 by 0 gives a scale of 5.
        ctx.applyMats(orig_ * getPolarOrientation(normal_) * scale);
        polar_.render();
        ctx.disableHUDTex();
    }
    ::glDisable(GL_BLEND);
}

bool Grid::isect(Segment3T<double>& seg, FrustumT<double>&, Isect::Context& ctx, Isect::Hit& hit) {
    if (type_ == TypeNone || !ctx.check(*this)) return false;
    Vector3T<double> world, grid;
    if (!isectCart(seg, false, d_, world, grid)) return false;
    hit.pos = world;
    hit.normal = Vector3T<double>();
    hit.dataClass = RefT<DataClass>(this);
    hit.hlMode = HLModeNone;
    return true;
}

void Grid::release() {
    // Without GL there is nothing that could be deleted, so the pending flags stay untouched as
    // well.
    if (!Ko::GL::isInited()) return;
    cart_.release();
    polar_.release();
    // Drawn again, the grid makes and places its geometry anew.
    cartInitPending_ = polarInitPending_ = updatePending_ = true;
}

} // namespace Ko::Tesu::Kest::GL
