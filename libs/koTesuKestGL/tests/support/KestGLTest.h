// Shared pieces of the koTesuKestGL tests: model prototypes and bodies with
// given geometry, a drawer without GL of its own, pick rays straight down.
#pragma once

#include <koMath3d/Frustum.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuKestGL/Isect.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace KoKestGLTest {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace Vertex = Ko::Tesu::Vertex;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

/// Replaces a prototype's geometry in one commit.
void setGeometry(Kest::BodyProto& proto, const std::function<void(Kest::BodyProto::GeoManager&)>& edit);

/// A vertex of `layout`: position, then normal (0, 0, 1), colour and texture
/// coordinate (0, 0) as the layout has them.
void addVertex(std::vector<float>& v, Vertex::Type layout, float x, float y, float z,
               const std::array<float, 4>& color = {1, 1, 1, 1});
/// The square (x0, y0) … (x1, y1) at height z as four vertices of `layout`
/// (counter-clockwise from above) and the indices of its two triangles
/// (offset by `first`, the number of vertices before it).
void addQuad(std::vector<float>& v, std::vector<unsigned>& idcs, Vertex::Type layout, float x0, float y0, float x1,
             float y1, float z, unsigned first, const std::array<float, 4>& color = {1, 1, 1, 1});

/// A prototype with the unit square in z = 0 in `layout` under `gstate`.
RefT<Kest::BodyProto> makeSquareProto(Vertex::Type layout = Vertex::TypePos,
                                      const RefT<Kest::GState>& gstate = RefT<Kest::GState>());
/// A body showing `proto` at `mat`.
RefT<Kest::Body> makeBody(Kest::BodyProto& proto, const M& mat = M());
void setMat(Kest::Body& body, const M& mat);

/// A weak model pointer, as relation fields take them.
inline PtrT<Ko::Kest::Object> ptr(Ko::Kest::Object* object) { return PtrT<Ko::Kest::Object>(object); }
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& object) {
    return PtrT<Ko::Kest::Object>(object.get());
}
/// The registry's drawer of `model` as a D (empty when it is none).
template <class D>
RefT<D> drawerOf(KGL::ClassMap& map, const RefT<Kest::DataClass>& model) {
    return RefT<D>(map.get(model));
}
/// Writes a matrix into a field of 16 values.
void setMat(Ko::Kest::MFieldReals& field, const M& mat);
/// A frame of `body` at `matL`.
RefT<Kest::Frame> addFrame(Kest::Body& body, const M& matL = M());
/// A track of straight segments ending at the given points (from the
/// origin), in track coordinates.
RefT<Kest::Track> lineTrack(std::initializer_list<V> ends);

/// A graphics state and its front material (which the state's weak link
/// does not keep alive).
struct Appearance {
    RefT<Kest::GState> gstate;
    RefT<Kest::Material> material;
};
/// A graphics state with a front material of colour mode `colorMode`, alpha
/// `alpha`, emission `emission`, diffuse colour `diffuse` and no ambient or
/// specular colour, and lighting as given: lit, it shows its emission plus
/// the diffuse light.
Appearance makeGState(int colorMode, double alpha, bool lighting = false,
                      const Ko::Vector3T<double>& emission = {0, 0, 0},
                      const Ko::Vector3T<double>& diffuse = {0, 0, 0});

/// An orthographic camera at height 10 looking down −z over x0 … x1,
/// y0 … y1 (near 1, far 129): its pose and its projection × view.
struct Camera {
    M cameraMat;
    M viewProjMat;
};
Camera orthoCamera(double x0, double x1, double y0, double y1);

/// A pick straight down −z at (x, y) from height 10, near 1, far `far`,
/// with a small opening.
struct Pick {
    Ko::Segment3T<double> seg;
    Ko::FrustumT<double> frustum;

    Pick(double x, double y, double far = 100, double height = 10);
    /// Straight up +z from below, at height −height.
    static Pick fromBelow(double x, double y, double far = 100, double height = 10);
};

/// A drawer without GL objects of its own; counts its release calls and can
/// put itself into the release set.
class StubDrawer : public KGL::DataClass {
public:
    explicit StubDrawer(KGL::ClassMap& map) : DataClass(map) {}
    StubDrawer(KGL::ClassMap& map, Kest::DataClass& model) : DataClass(map, model) {}

    void setHighlight(KGL::HLMode, bool, bool) override {}
    bool isect(Ko::Segment3T<double>&, Ko::FrustumT<double>&, KGL::Isect::Context&, KGL::Isect::Hit&) override {
        return false;
    }
    void release() override { ++releases; }
    using DataClass::regRelease;

    int releases = 0;
};

/// Counts the update signals of a drawer while it lives.
class UpdateCounter {
public:
    explicit UpdateCounter(KGL::DataClass& drawer);
    UpdateCounter(const UpdateCounter&) = delete;
    UpdateCounter& operator=(const UpdateCounter&) = delete;
    ~UpdateCounter() { conn_.disconnect(); }
    int get() const { return n_; }
    int take() { return std::exchange(n_, 0); }

private:
    int n_ = 0;
    Ko::Signal::Connection conn_;
};

} // namespace KoKestGLTest
