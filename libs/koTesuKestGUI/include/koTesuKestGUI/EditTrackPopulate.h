// Ko::Tesu::Kest::GUI::EditTrackPopulate: the tool of the 3-D editor view
// that edits how a populate (an extrude or a repeat) lies along its track.
//
// While bound it hides the track's own drawer, shows a preview body with the
// populate's prototype at the populate's placement and draws the track
// line, the footprint square, the rotation circle and grips. The user drags
// the placement over the grid (`place`), moves a pivot and rotates the
// placement about it (`rotate`), and slides the two handles where the
// population begins and ends along the track. Placement and rotation write
// the populate's "mat" once, on release; the handles write "offsetBegin" or
// "offsetEnd" on every move. Escape cancels a drag, and ends the tool while
// idle. Keys: P `place`, R `rotate`, F `alignGrid`, O `orient`.
//
//     RefT<EditTrackPopulate> tool(new EditTrackPopulate);
//     tool->setInputManager(view.getInputManager());
//     tool->setTrackPopulate(populate);
//     view.getInputManager()->focus(*tool);
//
// An offset whose sign bit is set (negative, or −0.0) counts back from the
// track's end; the tool writes an offset in the form it has.
//
// GUI thread only.
#pragma once

#include <koMath3d/BBox.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKestGUI/HUDLineBuffer.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koUtil/Prop.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtCore/QPoint>

#include <cstddef>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest::GL {
class BodyProto;
}

namespace Ko::Tesu::Kest::GUI {

class EditTrackPopulate : public InputHandler {
public:
    enum Mode : int {
        None = 0,
        PlaceGrip = 1,
        Place = 2,
        PivotGrip = 3,
        MovePivot = 4,
        Rotate = 5,
        BeginGrip = 6,
        MoveBegin = 7,
        EndGrip = 8,
        MoveEnd = 9
    };

    EditTrackPopulate();
    /// Restores neither the drawer nor the grid and leaves the preview in
    /// the view: unfocus the tool first.
    ~EditTrackPopulate() override;
    EditTrackPopulate(const EditTrackPopulate&) = delete;
    EditTrackPopulate& operator=(const EditTrackPopulate&) = delete;

    /// Binds a populate whose track belongs to a project; anything else
    /// unbinds. Letting go of a populate regenerates its track's prototype.
    void setTrackPopulate(const RefT<TrackPopulate>& populate);
    const RefT<TrackPopulate>& getTrackPopulate() const noexcept { return trackPopulate; }

    /// Frees the three line buffers on the view's GL context.
    void releaseGL(View3d& view) override;

    PropT<bool> place;     //!< the placement can be dragged; footprint square
    PropT<bool> rotate;    //!< pivot, rotation circle and handle
    PropT<bool> alignGrid; //!< the grid follows the frame under the pointer
    PropT<bool> orient;    //!< a dragged placement takes the grid's orientation

    /// Where an offset lies on a track of length `length`: measured back
    /// from the end when its sign bit is set, clamped to the track.
    static double resolveOffset(double offset, double length);
    /// The value to write for position `pos` into an offset that now holds
    /// `current`: end-relative when `current` is.
    static double offsetForm(double current, double pos, double length);

protected:
    void onFocus() override;
    void onUnfocus() override;
    bool onMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onKeyPress(View3d& view, QKeyEvent& e) override;
    bool onDrawHUD(View3d& view, GL::Context& ctx) override;

private:
    friend struct EditTrackPopulateAccess; // the tests' look inside

    // Binding (EditTrackPopulate.cpp).
    Track* getTrack() const;
    void setView3d(const PtrT<View3d>& view);
    Matrix4x4T<double> getTrackOrig() const;
    Matrix4x4T<double> getBodyProtoMat() const;
    void setTrackDrawerVisible(View3d& view, Track& track, bool visible);
    void connectModel();
    void disconnectModel();
    void removeSelf();
    void onRefTrackProjectSigSet();
    void onRefTrackMatSigReplace();
    void onRefTrackSigGeo();
    void onRefTrackPopulateBodyProtoSigSet();
    void onPlaceSigSet();
    void onRotateSigSet();
    void setPreviewMat(const Matrix4x4T<double>& mat);
    Matrix4x4T<double> getPreviewMat() const;
    /// The resolved offset and its world point; false on a track without
    /// segments, which has no points.
    bool offsetPoint(double offset, double& pos, Vector3T<double>& world) const;
    void writeOffset(bool end, double pos);

    // Display (EditTrackPopulateDraw.cpp).
    BBoxT<double> getBodyProtoBBox() const;
    void updateGeo();
    void updateBodyProto(const RefT<BodyProto>& proto);

    // Gestures (EditTrackPopulateGestures.cpp).
    Mode pick(QMouseEvent& e, MouseContext& ctx, Vector3T<double>& pos);
    void setGridOrig(const Matrix4x4T<double>& mat);
    void setGridBox(const BBoxT<double>& box);
    void setGridBox(const Matrix4x4T<double>& mat, const BBoxT<double>& box);
    void setTrackGridOrig(double x);
    void updateGrid(MouseContext& ctx);
    bool pickPlace(MouseContext& ctx, Matrix4x4T<double>& world, Matrix4x4T<double>& local);
    bool isectGrid(MouseContext& ctx, Matrix4x4T<double>& world, Matrix4x4T<double>& local);
    void updateTrackGrid(MouseContext& ctx);
    std::pair<std::size_t, Vector3T<double>> isectEdges(MouseContext& ctx, std::size_t first, std::size_t last);
    std::pair<bool, double> pickTrackPos(MouseContext& ctx, Matrix4x4T<double>& world, Matrix4x4T<double>& local);
    bool snapping() const;
    bool shiftHeld() const;
    /// The placement or pivot drag of a move; false when it did not start.
    bool beginDrag(QMouseEvent& e, Mode next);
    /// Whether the segment crosses the cartesian grid's plane after its
    /// start: a ray along the plane meets it nowhere, or only at the eye.
    bool crossesGridPlane(const Segment3T<double>& seg) const;
    void dragFrame(MouseContext& ctx, bool movePreview);
    void endGesture(View3d& view);
    /// The grid type that goes with the mode and the two switches.
    void updateGridType();

    RefT<TrackPopulate> trackPopulate;
    /// The track whose drawer the tool hid and whose prototype it rebuilds
    /// on letting go: by then the populate may sit on another track or none.
    PtrT<Track> boundTrack;
    Mode mode = None;
    QPoint pressPos;
    Segment3T<double> pressSegment;
    double trackGridOrig = 0;
    Matrix4x4T<double> pressMat;
    Matrix4x4T<double> dragMat;
    double pressTrackPos = 0;
    Matrix4x4T<double> pivotMat;
    Vector3T<double> rotHandlePos;
    double rotAngle0 = 0;
    double rotAngle = 0;
    HUDLineBuffer trackLine;  //!< a line strip
    HUDLineBuffer squareLine; //!< a line strip
    HUDLineBuffer circleLine; //!< a line strip
    std::vector<std::size_t> segRanges;
    bool geoDirty = false;
    PtrT<View3d> view;
    Kest::Body previewBody;
    RefT<GL::BodyProto> bodyProtoDrawer;
    std::vector<Signal::Connection> modelConnections; //!< the eleven to the model
    std::vector<Signal::Connection> ownConnections;
};

} // namespace Ko::Tesu::Kest::GUI
