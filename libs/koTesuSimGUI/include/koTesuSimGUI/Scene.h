// The 2-D scene of the simulation view: one node per product or resource
// body (its snap mark) and per buffer (its labelled box), painted with a
// QPainter over the 3-D picture and picked by window pixel. The scene
// mirrors one simulation project and follows it by a linear merge on every
// tick of the view. Everything here runs on the GUI thread and takes no
// lock; the mirrored project must not change while the scene reads it.
#pragma once

#include <koMath3d/BSphere.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/project/NodeList.h>
#include <koUtil/Class.h>
#include <koUtil/Ptr.h>

#include <QtGui/QColor>
#include <QtGui/QPen>

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

class QPainter;

namespace Ko::Kest {
class Object;
}
namespace Ko::Tesu::Kest::GUI {
class View3d;
}
namespace Ko::Tesu::Sim {
class Body;
class Node;
class Project;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::GUI {

class Body;
class Buffer;
class Context;
class Node;
class Project;

/// The view the scene paints into: the editor view's settings (label sizes,
/// highlight colours, draw modes, snap icon, icon table, camera) are all it
/// reads, so the simulation view passes itself as one.
using SceneView = Ko::Tesu::Kest::GUI::View3d;
/// The highlight modes: 0 selection, 1 hover.
using HLMode = Ko::Tesu::Kest::GL::HLMode;
using NodeHits = std::vector<RefT<Node>>;

namespace Pick {

/// One pick: the camera of the view and the nodes already reported, so that
/// several passes through one context report each node once.
class Context {
public:
    /// Buffers and snap marks picked as the view's draw modes show them.
    explicit Context(const SceneView& view);
    Context(const SceneView& view, bool buffers, bool snapMarks);
    ~Context();

    const SceneView& view;
    Matrix4x4T<float> mat; //!< world to normalised device coordinates
    Matrix4x4T<float> matWindow;
    Matrix4x4T<float> matFull; //!< world to window pixels
    bool pickBuffers;
    bool pickSnapMarks;
    int hlMode = -1; //!< −1: the normal pass
    std::set<RefT<Node>> picked;

    /// Appends `node` to `hits` unless this context reported it already.
    void hit(const Node& node, NodeHits& hits);
};

} // namespace Pick

/// One paint pass over the view.
class Context {
public:
    /// `mat` maps world to normalised device coordinates; bits 64 and 1024 of
    /// `drawModes` show buffers and snap marks.
    Context(SceneView& view, QPainter& painter, const Matrix4x4T<float>& mat, unsigned drawModes);
    /// The same with the view's current draw modes.
    Context(SceneView& view, QPainter& painter, const Matrix4x4T<float>& mat);
    ~Context();

    int getHLMode() const noexcept { return hlMode; }
    void setHLMode(int mode) noexcept { hlMode = mode; }
    bool isHighlight() const noexcept { return highlight; }
    /// Entry `index` (0–2) of the current mode's colours; only while the mode
    /// is 0 or 1.
    QColor getHLQColor(int index) const;

    SceneView& view;
    QPainter& painter;
    const Matrix4x4T<float>& mat;
    Matrix4x4T<float> matWindow;
    Matrix4x4T<float> matFull;
    bool drawBuffers;
    bool drawSnapMarks;
    std::uint8_t hlColors[2][3][4]; //!< RGBA per mode and entry
    QPen pen;
    QPen penWide;
    int hlMode = -1;
    bool highlight = false;
};

/// A world point in window pixels through `matFull`: (X, Y, W) of rows 0, 1
/// and 3. W ≤ 0 means behind the viewer.
struct WindowPoint {
    float x;
    float y;
    float w;
    bool isInFront() const noexcept { return w > 0; }
    /// The pixel that painting uses: the quotient plus one half, truncated.
    int pixelX() const noexcept { return static_cast<int>(x / w + 0.5f); }
    int pixelY() const noexcept { return static_cast<int>(y / w + 0.5f); }
};
WindowPoint projectToWindow(const Matrix4x4T<float>& matFull, const Vector3T<double>& p);
/// Normalised device coordinates to pixels of a `width` × `height` widget.
Matrix4x4T<float> makeWindowMatrix(int width, int height);

/// A 2-D element of one simulation node. Made only by the scene's update.
class Node : public Ko::Class {
public:
    /// The model object the simulation node was compiled from; may be empty.
    const RefT<Ko::Kest::Object>& getKestObject() const;
    const RefT<Sim::Node>& getSimNode() const noexcept { return simNode; }
    Project& getScene() const noexcept { return *scene; }
    const Step& getStep() const noexcept { return step; }
    const Step& getStepName() const noexcept { return stepName; }
    std::uint32_t getHLModes() const noexcept { return hlModes; }

    bool isHighlighted() const noexcept { return hlModes != 0; }
    bool isHighlighted(int mode) const noexcept { return (hlModes & bitOf(mode)) != 0; }
    /// Sets or clears the bit of `mode` (modulo 32); repaints nothing.
    void setHighlight(int mode, bool on) noexcept;

    virtual void paint(Context& ctx) = 0;
    virtual void paintHL(Context& ctx) = 0;
    virtual void pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const = 0;
    virtual BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) = 0;

    static std::uint32_t bitOf(int mode) noexcept { return 1u << (static_cast<unsigned>(mode) & 31u); }

protected:
    Node(Project& scene, Sim::Node& simNode);
    ~Node() override;

    /// Takes note of a newer name state; false when the simulation node has
    /// not changed since (the node's own step is never advanced, so any step
    /// past 0 counts as a change).
    bool update();

    Project* const scene;
    const RefT<Sim::Node> simNode;
    Step step;
    Step stepName;
    std::uint32_t hlModes = 0;
};

/// The snap mark of a product or resource body.
class Body : public Node {
public:
    Body(Project& scene, Sim::Body& body);
    ~Body() override;

    const RefT<Body>& getNext() const noexcept { return next_; }
    const PtrT<Body>& getPrev() const noexcept { return prev_; }
    const Step& getStepJoints() const noexcept { return stepJoints; }
    Sim::Body& getSimBody() const noexcept;

    /// Node::update, then a newer joints state.
    bool update();

    void paint(Context& ctx) override;
    /// The snap mark has no highlighted look.
    void paintHL(Context& ctx) override;
    void pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const override;
    /// Always invalid: snap marks take no part in zoom to fit.
    BSphereT<double> getBSphere(Context& ctx, bool all, bool sel, bool hover) override;

private:
    template <class, class>
    friend class Sim::NodeListT;

    RefT<Body> next_;
    PtrT<Body> prev_;
    Step stepJoints;
};

/// The scene: the 2-D mirror of one simulation project.
class Project {
public:
    using Removed = std::vector<RefT<Node>>;
    using Added = std::vector<RefT<Node>>;

    Project();
    ~Project();
    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    const PtrT<Sim::Project>& get() const noexcept { return project; }
    const Sim::NodeListT<Body>& getBodyList() const noexcept { return bodies; }
    const Sim::NodeListT<Buffer>& getBufferList() const noexcept { return buffers; }

    /// Binds `project`; another one (or none) empties the scene at once and
    /// reports nothing: the next update reports every node as added.
    void set(const RefT<Sim::Project>& project);
    /// Brings both lists up to the project's in one merge each, without
    /// searching ahead; returns the nodes removed and those made, in order.
    std::pair<Removed, Added> update();
    /// The scene node of `simNode`, or empty (also for null).
    RefT<Node> find(const Sim::Node* simNode) const;

    /// Snap marks first, then buffers, each list from head to tail.
    void paint(Context& ctx);
    /// Topmost first: buffers from tail to head, then snap marks likewise.
    void pick(int x, int y, Pick::Context& ctx, NodeHits& hits) const;
    /// With `all`, sets or clears bit `mode` of every node; else nothing.
    void setHighlight(int mode, bool on, bool all);

private:
    friend class Body;
    friend class Buffer;

    void clear();

    PtrT<Sim::Project> project;
    Sim::NodeListT<Body> bodies;
    Sim::NodeListT<Buffer> buffers;
    std::map<const Sim::Node*, Node*> nodeMap;
};

} // namespace Ko::Tesu::Sim::GUI
