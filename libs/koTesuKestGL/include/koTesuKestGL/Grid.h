// Ko::Tesu::Kest::GL::Grid: the placing grid of the 3-D editor, a drawer
// without a model object.
//
// It shows either a rectangular (cartesian) grid or a polar grid in a plane
// of its frame `orig` (grid to world coordinates, rigid) and intersects pick
// rays with that plane, snapping to the grid's cells or to an angle step.
// The plane is normal to one axis of the frame (u, v and the normal follow
// each other cyclically: normal z gives the x–y plane). The cartesian grid
// lies at the pivot's height along the normal and covers the box's extent
// with a border of one unit that fades out, lines every d units; the polar
// grid is a disc through the frame's origin whose radius is the box's
// diagonal. The grid is drawn in the glyph pass whatever the draw mode; the
// setters repaint nothing themselves.
#pragma once

#include <koGL/Grid.h>
#include <koGL/PolarGrid.h>
#include <koMath3d/BBox.h>
#include <koMath3d/Degree.h>
#include <koMath3d/EulerAngle.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koTesuKestGL/DataClass.h>

#include <utility>

namespace Ko::Tesu::Kest::GL {

class Grid : public DataClass {
public:
    enum Type : std::uint32_t { TypeNone = 0, TypeCart = 1, TypePolar = 2 };

    /// No grid, normal z, cell size 1, identity frame, pivot at the origin,
    /// an empty box. No GL.
    explicit Grid(ClassMap& map);
    ~Grid() override;

    Type getType() const { return type_; }
    AxisId getNormal() const { return normal_; }
    AxisId getUAxis() const { return Ko::GL::Grid::getUAxis(normal_); }
    AxisId getVAxis() const { return Ko::GL::Grid::getVAxis(normal_); }
    double getD() const { return d_; }
    const BBoxT<double>& getBox() const { return box_; }
    const Matrix4x4T<double>& getOrig() const { return orig_; }
    const Vector3T<double>& getPivot() const { return pivot_; }

    /// The setters other than setOrig have the cartesian geometry rebuilt at
    /// the next draw (the frame only places it).
    void setType(Type type);
    /// 0, 1 or 2.
    void setNormal(AxisId normal);
    /// The cell size of the cartesian grid.
    void setD(double d);
    /// The extent in grid coordinates; an empty box shows nothing.
    void setBox(const BBoxT<double>& box);
    void setOrig(const Matrix4x4T<double>& orig);
    /// Its component along the normal is the cartesian plane's height.
    void setPivot(const Vector3T<double>& pivot);

    /// The segment against the cartesian plane: on a hit the grid point
    /// (with `snap` each in-plane component rounded to a multiple of `step`,
    /// halves away from zero; `step` positive) and the same point in world
    /// coordinates.
    bool isectCart(const Segment3T<double>& seg, bool snap, double step, Vector3T<double>& worldPoint,
                   Vector3T<double>& gridPoint) const;
    /// The segment against the plane through the grid origin: whether it
    /// hit and the hit's angle from the u axis towards the v axis in
    /// [−180, 180] (with `snap` rounded to a multiple of `step`, positive).
    std::pair<bool, DegreeT<double>> isectPolar(const Segment3T<double>& seg, bool snap, DegreeT<double> step) const;

    /// The grid is never highlighted.
    void setHighlight(HLMode mode, bool on, bool recursive) override;
    /// The grid of the type, blended over the scene.
    void renderHUD(Context& ctx) override;
    /// The unbounded cartesian plane (for either type), unsnapped: the hit
    /// is the world point with a zero normal and mode HLModeNone; segment and
    /// frustum stay. Neither the draw mode nor the pick's mode count.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Deletes both geometries; they are made again at the next draw.
    void release() override;

private:
    void update();

    Type type_ = TypeNone;
    Ko::GL::Grid cart_;
    Ko::GL::PolarGrid polar_;
    bool cartInitPending_ = true;
    bool polarInitPending_ = true;
    bool updatePending_ = true;
    AxisId normal_ = AxisZ;
    double d_ = 1.0;
    Matrix4x4T<double> orig_;
    Vector3T<double> pivot_;
    BBoxT<double> box_;
};

} // namespace Ko::Tesu::Kest::GL
