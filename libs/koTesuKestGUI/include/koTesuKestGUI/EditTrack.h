// Ko::Tesu::Kest::GUI::EditTrack: the tool of the 3-D editor view that
// edits one track in place.
//
// While focused it hides the track's own drawer and draws the track line,
// grips at the start, at every segment end, at arc centres and Bézier
// control points, construction lines and the up-vector arrows. The user
// drags points (on the cartesian grid, or along the tangent lines with
// Shift), appends a line by clicking on the grid, removes the segment that
// ends at a point (Ctrl-click), splits the track at a point (Shift-click) or
// a segment on its curve (click), converts the segment under the pointer
// through a menu (Ctrl-click on the curve) and turns up vectors on a polar
// grid. Every edit is written at once into the model; Escape during a drag
// writes back what the press saved, Escape while idle ends the tool.
//
//     RefT<EditTrack> tool(new EditTrack);
//     tool->setInputManager(view.getInputManager());
//     tool->setTrack(track);
//     view.getInputManager()->focus(*tool);
//
// GUI thread only.
#pragma once

#include <koMath3d/BBox.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/edit/SplitTrack.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/ClassId.h>
#include <koTesuKestGL/Grid.h>
#include <koTesuKestGUI/HUDLineBuffer.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuKestGUI/View3d.h>
#include <koUtil/Prop.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class QMenu;

namespace Ko::GUI {
class Action;
}

namespace Ko::Tesu::Kest {
class Class;
}

namespace Ko::Tesu::Kest::GUI {

/// The track's geometry as a press found it, written back by Escape.
struct TrackGeoBackup {
    Matrix4x4T<double> trackMat;
    std::size_t segCount = 0;
    /// Per segment: "pos", then "center", "ctrlPos" or "ctrlPos0" and
    /// "ctrlPos1" by kind.
    std::vector<Vector3T<double>> points;
    /// Entry k belongs to track point k: the track's "normal", then each
    /// segment's.
    std::vector<Vector3T<double>> normals;
    /// The tangent at the start, then each segment's end tangent.
    std::vector<Vector3T<double>> tangents;
    /// Per arc, in segment order: its "angle" and "height". An arc derives
    /// them anew when its end is written, so the points alone would not
    /// bring it back.
    std::vector<std::pair<double, double>> arcParams;

    void clear();
};

class EditTrack : public InputHandler {
public:
    /// What the last press hit.
    enum Mode : int {
        None = 0,
        MoveStart = 1,
        MovePos = 2,
        MoveArcCenter = 3,
        MoveCtrlPos = 4,
        MoveCtrlPos0 = 5,
        MoveCtrlPos1 = 6,
        RemoveSegment = 7,
        SplitAtPos = 8,
        SplitSegment = 9,
        SegmentMenu = 10,
        RotateStartNormal = 11,
        RotateNormal = 12
    };

    EditTrack();
    /// Restores neither the drawer nor the grid: unfocus the tool first.
    ~EditTrack() override;
    EditTrack(const EditTrack&) = delete;
    EditTrack& operator=(const EditTrack&) = delete;

    /// Binds a track that belongs to a project; anything else unbinds.
    /// Leaving a track with extrudes or repeats regenerates its prototype.
    void setTrack(const RefT<Track>& track);
    const RefT<Track>& getTrack() const noexcept { return track; }

    /// Frees the four line buffers on the view's GL context.
    void releaseGL(View3d& view) override;

    PropT<bool> snapToFrames;             //!< grid picking snaps onto model frames first; F toggles
    PropT<SplitTrack::JoinMode> joinMode; //!< how a split joins the two tracks
    PropT<bool> viewNormals;              //!< up-vector arrows drawn and pickable

protected:
    void onFocus() override;
    void onUnfocus() override;
    bool onMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onKeyPress(View3d& view, QKeyEvent& e) override;
    bool onDrawHUD(View3d& view, GL::Context& ctx) override;

private:
    friend struct EditTrackAccess; // the tests' look inside

    struct UpVecGrid {
        std::vector<Vector3T<double>> handles; //!< world tips as last drawn: start, then segment ends
        Matrix4x4T<double> origA;
        Matrix4x4T<double> origB;
        RefT<GL::Grid> grid;
        View3d::UniqueGLAuxSceneKey key;
        DegreeT<double> angleA;
        DegreeT<double> angleB;
    };

    // Binding.
    void setView3d(const PtrT<View3d>& view);
    void setGridOrig(const Matrix4x4T<double>& mat);
    void updateTrackBBox();
    void setDrawerVisible(View3d& view, bool visible);
    void onRefTrackSigGeo();
    void onRefTrackProjectSigSet();
    void onViewNormalsSigSet();
    void takePressRefs();
    void removeSelf();

    // Picking and snapping.
    Mode pick(QMouseEvent& e, MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local);
    std::pair<std::size_t, Vector3T<double>> pickEdges(MouseContext& ctx, std::size_t first, std::size_t last);
    bool pickTrackPos(MouseContext& ctx, std::size_t i, Vector3T<double>& world, Vector3T<double>& local);
    bool pickTrackPos(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local);
    std::pair<bool, double> pickTrackSeg(MouseContext& ctx, std::size_t i, Vector3T<double>& world,
                                         Vector3T<double>& local);
    std::pair<bool, double> pickTrackSeg(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local);
    bool pickGrid(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& gridLocal);
    RefT<Kest::Class> isectFrames(MouseContext& ctx, Matrix4x4T<double>& mat, Matrix4x4T<double>& gridMat);
    bool pickTangents(MouseContext& ctx, Vector3T<double>& world, Vector3T<double>& local);
    void makeUpVecGrid(View3d& view, const Matrix4x4T<double>& g);
    std::pair<bool, DegreeT<double>> pickUpVecGrid(View3d& view, const Segment3T<double>& seg);
    void releaseUpVecGrid(View3d& view);
    /// The up-vector handle of track point k and the box of the polar grid.
    void placeUpVecGrid(const Matrix4x4T<double>& orig, std::size_t k);
    void pressUpVecGrid(QMouseEvent& e, MouseContext& ctx, const Matrix4x4T<double>& g);
    void dragUpVecGrid(QMouseEvent& e, MouseContext& ctx);

    // Segment commands and the saved state.
    void backupTrackGeo();
    void recoverTrackGeo();
    void updateTrackGeo();
    void updateNormal(std::size_t k);
    void updateNormals(std::size_t k);
    void onGUICmdToLineSigConfirm(const SigVoidData& data);
    void onGUICmdToArcSigConfirm(const SigVoidData& data);
    void onGUICmdToBezier2SigConfirm(const SigVoidData& data);
    void onGUICmdToBezier3SigConfirm(const SigVoidData& data);
    /// Replaces segment `index` by what `make` builds from its start, end
    /// and up vector; `make` may refuse with an empty reference.
    template <class F>
    void replaceSegment(ClassId kind, F&& make);

    // Display.
    void updateGeo();
    void updateDeco();
    void updateTans(bool rebuild);

    RefT<Track> track;
    BBoxT<double> trackBox;
    Mode mode = None;
    std::size_t index = 0;
    Vector3T<double> pos0, pos1;
    Vector3T<double> tanPrev, tan0, tan1, tanNext;
    TrackGeoBackup backup;
    UpVecGrid upVecGrid;
    HUDLineBuffer trackLine; //!< a line strip
    std::vector<std::size_t> segRanges;
    HUDLineBuffer decoLines;   //!< lines
    HUDLineBuffer normalArrow; //!< lines
    HUDLineBuffer tanLines;    //!< lines
    bool geoDirty = true;
    bool decoDirty = true;
    bool showTans = false;
    PtrT<View3d> view;
    std::unique_ptr<QMenu> menu;
    Ko::GUI::Action* cmdToLine = nullptr; // owned by menu
    Ko::GUI::Action* cmdToArc = nullptr;
    Ko::GUI::Action* cmdToBezier2 = nullptr;
    Ko::GUI::Action* cmdToBezier3 = nullptr;
    Signal::Connection trackGeoConnection;
    Signal::Connection trackProjectConnection;
    std::vector<Signal::Connection> ownConnections;
};

} // namespace Ko::Tesu::Kest::GUI
