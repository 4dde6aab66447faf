// The scene of the simulation view: nodes, contexts, the merge and the snap
// marks.
#include <koTesuSimGUI/Buffer.h>
#include <koTesuSimGUI/Scene.h>

#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/Project.h>

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Sim::GUI {

namespace {

// The product is formed first and narrowed to float afterwards, so rounding to float happens once,
// on the finished matrix.
Matrix4x4T<float> worldToNDC(const SceneView& view) {
    return Matrix4x4T<float>(view.matProj.get() * view.matView.get());
}

// Truncates rather than rounds: 0.5 gives 127.5 and so 127, and only 1.0 or more gives 255. Both
// limits are tested before the cast because converting a float outside the byte's range is
// undefined behaviour.
std::uint8_t colorByte(float c) {
    const float v = std::trunc(c * 255.0f);
    if (!(v > 0.0f)) return 0; // also NaN
    return v >= 255.0f ? 255 : static_cast<std::uint8_t>(v);
}

/// Walks the simulation list `s` against the scene list `g`, keeping the
/// scene nodes that mirror it in order; `make` appends a node for one
/// simulation node.
template <class SimX, class X, class Qualifies, class Make>
void mergeList(const RefT<SimX>& first, Sim::NodeListT<X>& list, std::map<const Sim::Node*, Node*>& nodeMap,
               Project::Removed& removed, Project::Added& added, Qualifies qualifies, Make make) {
    // Both lists are walked once, front to back, so only nodes in the same relative order are
    // kept. With simulation nodes A, B, C and scene nodes A, C, node A matches, C is dropped while
    // looking for B, and then B and C are both made anew. A node can therefore appear in `removed`
    // and in `added` of the same call, and its new scene node starts without the old one's
    // highlight bits.
    const SimX* s = first.get();
    RefT<X> g = list.getFirst();
    auto drop = [&] {
        // The reference in `removed` keeps the node alive for the caller after the list lets go of
        // it. The map entry must go too, since the map holds a plain pointer.
        removed.push_back(RefT<Node>(g));
        nodeMap.erase(g->getSimNode().get());
        g = list.remove(g);
    };
    while (s) {
        if (!qualifies(*s)) {
            s = s->getNext().get();
            continue;
        }
        while (g && g->getSimNode().get() != s) drop();
        // Leaves `s` on the node that found no partner, so the loop at the end starts with exactly
        // that one.
        if (!g) break;
        g = g->getNext();
        s = s->getNext().get();
    }
    while (g) drop();
    // Does work only when the scene list ran out first; otherwise `s` is already null. The cast is
    // needed because the list is read as const while a scene node takes a mutable simulation node.
    for (; s; s = s->getNext().get()) {
        if (!qualifies(*s)) continue;
        RefT<X> node = make(const_cast<SimX&>(*s));
        nodeMap[s] = node.get();
        added.push_back(RefT<Node>(node));
    }
}

} // namespace

// Maps normalized device coordinates to window pixels. For 800 x 600, x from -1 to 1 becomes 0 to
// 800, and y is negated because window rows grow downward: y = 1 becomes 0 and y = -1 becomes 600.
// The entries not set here stay as the default constructor left them.
Matrix4x4T<float> makeWindowMatrix(int width, int height) {
    const float hw = static_cast<float>(width) / 2.0f;
    const float hh = static_cast<float>(height) / 2.0f;
    Matrix4x4T<float> m;
    m(0, 0) = hw;
    m(1, 1) = -hh;
    m(0, 3) = hw;
    m(1, 3) = hh;
    return m;
}

// Returns x, y and w before the perspective division; depth is not computed. Callers must check
// isInFront() before dividing: x = 800 with w = 2 means pixel 400, but a point behind the eye
// would give a meaningless position.
WindowPoint projectToWindow(const Matrix4x4T<float>& m, const Vector3T<double>& p) {
    const float x = static_cast<float>(p.x);
    const float y = static_cast<float>(p.y);
    const float z = static_cast<float>(p.z);
    return {m(0, 0) * x + m(0, 1) * y + m(0, 2) * z + m(0, 3), m(1, 0) * x + m(1, 1) * y + m(1, 2) * z + m(1, 3),
            m(3, 0) * x + m(3, 1) * y + m(3, 2) * z + m(3, 3)};
}

// Pick context

namespace Pick {

Context::Context(const SceneView& aView)
    : Context(aView, (aView.drawModes.get() & SceneView::DrawModeBuffers) != 0,
              (aView.drawModes.get() & SceneView::DrawModeSnapIcons) != 0) {}

// matFull is built from mat and matWindow, so both must be declared before it in the class:
// members are initialised in declaration order, whatever the order written here.
Context::Context(const SceneView& aView, bool buffers, bool snapMarks)
    : view(aView),
      mat(worldToNDC(aView)),
      matWindow(makeWindowMatrix(aView.width(), aView.height())),
      matFull(matWindow * mat),
      pickBuffers(buffers),
      pickSnapMarks(snapMarks) {}

Context::~Context() = default;

// Reports a node once per context, however often it is hit. A view that tests the selected nodes
// first and then the whole scene thus gets a selected node only at its earlier place. The set
// stores its own copy, so the reference can still be moved into `hits`.
void Context::hit(const Node& node, NodeHits& hits) {
    RefT<Node> ref(const_cast<Node*>(&node));
    if (picked.insert(ref).second) hits.push_back(std::move(ref));
}

} // namespace Pick

// Paint context

Context::Context(SceneView& aView, QPainter& aPainter, const Matrix4x4T<float>& aMat, unsigned drawModes)
    : view(aView),
      painter(aPainter),
      mat(aMat),
      matWindow(makeWindowMatrix(aView.width(), aView.height())),
      matFull(matWindow * aMat),
      drawBuffers((drawModes & SceneView::DrawModeBuffers) != 0),
      drawSnapMarks((drawModes & SceneView::DrawModeSnapIcons) != 0) {
    // Row 0 holds colorHL2 and row 1 colorHL1, the order getHLQColor() relies on. The three
    // entries of a row start out with the same colour.
    const Vector4T<float> colors[2] = {aView.colorHL2.get(), aView.colorHL1.get()};
    for (int mode = 0; mode < 2; ++mode)
        for (int entry = 0; entry < 3; ++entry) {
            hlColors[mode][entry][0] = colorByte(colors[mode].x);
            hlColors[mode][entry][1] = colorByte(colors[mode].y);
            hlColors[mode][entry][2] = colorByte(colors[mode].z);
            hlColors[mode][entry][3] = colorByte(colors[mode].w);
        }
    if (aPainter.isActive()) {
        pen.setWidth(2);
        penWide.setWidth(10);
        penWide.setCapStyle(Qt::RoundCap);
    }
}

Context::Context(SceneView& aView, QPainter& aPainter, const Matrix4x4T<float>& aMat)
    : Context(aView, aPainter, aMat, aView.drawModes.get()) {}

Context::~Context() = default;

// Only the lowest bit of hlMode picks the row, and the index is clamped to 0..2, so no argument
// can read outside the table; a mode of -1 selects row 1.
QColor Context::getHLQColor(int index) const {
    const std::uint8_t* c = hlColors[hlMode & 1][std::clamp(index, 0, 2)];
    return QColor(c[0], c[1], c[2], c[3]);
}

// Node

Node::Node(Project& aScene, Sim::Node& aSimNode) : scene(&aScene), simNode(&aSimNode) {}

Node::~Node() = default;

const RefT<Ko::Kest::Object>& Node::getKestObject() const { return simNode->getSrcRef().object; }

// Modes are separate bits, so switching one off leaves the others as they are.
void Node::setHighlight(int mode, bool on) noexcept {
    if (on)
        hlModes |= bitOf(mode);
    else
        hlModes &= ~bitOf(mode);
}

// Returns false when the simulation node has no newer step, which lets derived classes skip their
// own comparisons. stepName only moves forward.
bool Node::update() {
    if (!step.isOlderThan(simNode->getStep())) return false;
    const Step& name = simNode->getStateName().getStep();
    if (stepName.isOlderThan(name)) stepName = name;
    return true;
}

// Body

Body::Body(Project& aScene, Sim::Body& body) : Node(aScene, body) { aScene.bodies.add(RefT<Body>(this)); }

Body::~Body() = default;

// The cast holds because the constructor accepts nothing but a Sim::Body.
Sim::Body& Body::getSimBody() const noexcept { return static_cast<Sim::Body&>(*simNode); }

bool Body::update() {
    if (!Node::update()) return false;
    const Step& joints = getSimBody().getStateJoints().getStep();
    if (stepJoints.isOlderThan(joints)) stepJoints = joints;
    return true;
}

void Body::paint(Context& ctx) {
    const Sim::Body& body = getSimBody();
    if (!ctx.drawSnapMarks || !body.canSnap()) return;
    const WindowPoint p = projectToWindow(ctx.matFull, body.getStateMat().getValue().getTranslation());
    if (!p.isInFront()) return;
    const int s = ctx.view.labelIconSize.get();
    const int half = s / 2;
    ctx.view.iconSnap.paint(&ctx.painter, QRect(p.pixelX() - half, p.pixelY() - half, s, s), Qt::AlignCenter,
                            QIcon::Normal, QIcon::Off);
}

void Body::paintHL(Context&) {}

// Tests a square of the icon's size around the projected origin, closed at the lower edge and open
// at the upper one. With a 16 pixel icon at window x = 100, sx is 100.5 and hx is x + 8, so x from
// 93 to 108 hits.
void Body::pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const {
    const Sim::Body& body = getSimBody();
    if (!ctx.pickSnapMarks || !body.canSnap()) return;
    const WindowPoint p = projectToWindow(ctx.matFull, body.getStateMat().getValue().getTranslation());
    if (!p.isInFront()) return;
    const float sx = p.x / p.w + 0.5f;
    const float sy = p.y / p.w + 0.5f;
    const int s = ctx.view.labelIconSize.get();
    const float hx = static_cast<float>(s / 2 + x);
    const float hy = static_cast<float>(s / 2 + y);
    if (hx >= sx && hx < sx + static_cast<float>(s) && hy >= sy && hy < sy + static_cast<float>(s))
        ctx.hit(*this, hits);
}

BSphereT<double> Body::getBSphere(Context&, bool, bool, bool) { return BSphereT<double>(); }

// Scene

Project::Project() = default;

Project::~Project() {
    clear();
    project.reset();
}

// The map goes first because it points at nodes that the two lists keep alive.
void Project::clear() {
    nodeMap.clear();
    buffers.clear();
    bodies.clear();
}

// Setting the same project again keeps the scene nodes and their highlights. Another project, or
// null, empties the scene at once; new nodes appear only with the next update().
void Project::set(const RefT<Sim::Project>& aProject) {
    if (project && project.get() == aProject.get()) {
        project = aProject;
        return;
    }
    clear();
    project = aProject;
}

std::pair<Project::Removed, Project::Added> Project::update() {
    std::pair<Removed, Added> result;
    const Sim::Project* p = project.get();
    // Without a project the walk starts at null, so all scene nodes are dropped. The role is
    // checked anew on each call: a body that falls below 2 loses its node, and one that rises to 2
    // gains one.
    mergeList(
        p ? p->getBodies().getFirst() : RefT<Sim::Body>(), bodies, nodeMap, result.first, result.second,
        [](const Sim::Body& s) { return s.getStateRole().getValue() >= 2; },
        [this](Sim::Body& s) { return RefT<Body>(new Body(*this, s)); });
    mergeList(
        p ? p->getBufs().getFirst() : RefT<Sim::Buffer>(), buffers, nodeMap, result.first, result.second,
        [](const Sim::Buffer&) { return true; }, [this](Sim::Buffer& s) { return RefT<Buffer>(new Buffer(*this, s)); });
    // Runs after both merges, so nodes made just now are brought up to date in the same call.
    for (Body* b = bodies.getFirst().get(); b; b = b->getNext().get()) b->update();
    for (Buffer* b = buffers.getFirst().get(); b; b = b->getNext().get()) b->update();
    return result;
}

RefT<Node> Project::find(const Sim::Node* simNode) const {
    if (!simNode) return RefT<Node>();
    const auto it = nodeMap.find(simNode);
    return it == nodeMap.end() ? RefT<Node>() : RefT<Node>(it->second);
}

void Project::paint(Context& ctx) {
    for (Body* b = bodies.getFirst().get(); b; b = b->getNext().get()) b->paint(ctx);
    for (Buffer* b = buffers.getFirst().get(); b; b = b->getNext().get()) b->paint(ctx);
}

// Goes through the lists in the reverse of the paint order, so what was painted last, and lies on
// top, comes first in `hits`.
void Project::pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const {
    for (const Buffer* b = buffers.getLast().get(); b; b = b->getPrev().get()) b->pick(x, y, ctx, hits);
    for (const Body* b = bodies.getLast().get(); b; b = b->getPrev().get()) b->pick(x, y, ctx, hits);
}

void Project::setHighlight(int mode, bool on, bool all) {
    if (!all) return;
    for (Body* b = bodies.getFirst().get(); b; b = b->getNext().get()) b->setHighlight(mode, on);
    for (Buffer* b = buffers.getFirst().get(); b; b = b->getNext().get()) b->setHighlight(mode, on);
}

} // namespace Ko::Tesu::Sim::GUI
