// Ko::Tesu::Kest::GL::Project: the drawer of a model project, and so of a
// whole cell: its body prototypes, bodies, joints and sensors.
//
// The solid passes go through the body prototype drawers, which draw every
// body that shows them; the bodies take part in the glyph passes, in picking
// and in the bounding sphere. Object.h describes what the container drawers
// share.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/DataClass.h>

#include <vector>

namespace Ko::Tesu::Kest {
class Project;
}

namespace Ko::Tesu::Kest::GL {

class Body;
class BodyProto;
class Joint;
class Sensor;

class Project : public Class {
public:
    /// Made by the registry; fills the lists from "bodyProtos", "bodies",
    /// "joints" and "sensors".
    Project(ClassMap& map, Kest::Project& model);
    ~Project() override;

    PtrT<Kest::Project> get() const;
    const std::vector<RefT<BodyProto>>& getBodyProtos() const { return bodyProtos_; }
    const std::vector<RefT<Body>>& getBodies() const { return bodies_; }
    const std::vector<RefT<Joint>>& getJoints() const { return joints_; }
    const std::vector<RefT<Sensor>>& getSensors() const { return sensors_; }

    /// Modes 0 and 1; false for any other.
    bool isHighlighted(HLMode mode) const { return (hlFlags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1; with `recursive` the prototypes, bodies, joints and
    /// sensors.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// The body prototypes (0x01).
    void render(Context& ctx) override;
    void renderHL(Context& ctx) override;
    void renderHLMask(Context& ctx) override;
    /// Bodies (any of 0x9A), joints (any of 0x24), sensors (0x40).
    void renderHUD(Context& ctx) override;
    void renderHUDHL(Context& ctx) override;
    void renderHUDHLMask(Context& ctx) override;
    /// Glyphs (sensors 0x40, joints 0x24, bodies 0x9A, each last first),
    /// then, when none was hit, the bodies' solids (0x01).
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// The prototypes' spheres under the solid bits (0x301), then the
    /// bodies' under the glyph bits (0x2FE), the joints' and the sensors'.
    BSphereT<double> getBSphere(Context& ctx, unsigned drawMode, unsigned drawModeHL1, unsigned drawModeHL0) override;
    /// Holds no GL object.
    void release() override;

private:
    /// The bodies, joints and sensors, as the draw mode asks for them.
    void renderGlyphLists(Context& ctx, void (DataClass::*slot)(Context&));

    std::vector<RefT<BodyProto>> bodyProtos_;
    std::vector<RefT<Body>> bodies_;
    std::vector<RefT<Joint>> joints_;
    std::vector<RefT<Sensor>> sensors_;
    std::uint32_t hlFlags_ = 0;
    Ko::Kest::ScopedConnection bodyProtosConn_;
    Ko::Kest::ScopedConnection bodiesConn_;
    Ko::Kest::ScopedConnection jointsConn_;
    Ko::Kest::ScopedConnection sensorsConn_;
    std::vector<Ko::Kest::ScopedConnection> bodyProtoConns_;
    std::vector<Ko::Kest::ScopedConnection> bodyConns_;
    std::vector<Ko::Kest::ScopedConnection> jointConns_;
    std::vector<Ko::Kest::ScopedConnection> sensorConns_;
};

} // namespace Ko::Tesu::Kest::GL
