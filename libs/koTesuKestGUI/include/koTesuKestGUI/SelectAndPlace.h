// Ko::Tesu::Kest::GUI::SelectAndPlace: the default tool of the 3-D editor
// view. It selects model objects, rotates the selection with a manipulator
// and places objects by drag and drop.
//
// A host editor constructs it and focuses it on the view's input manager:
//
//     RefT<SelectAndPlace> tool(new SelectAndPlace);
//     view.getInputManager()->focus(*tool);
//
// Keys (letters regardless of Shift): P toggles `place`, R `rotate`, M
// `match`, F `alignGrid`, O `orient`; the digits pick the grab frame by its
// number (two digits run together while the result exists), Space steps to
// the next one and Shift+Space to the previous one; Escape drops the preview
// of a placement and returns to idle without touching the model.
//
// GUI thread only.
#pragma once

#include <koMath3d/BBox.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Segment.h>
#include <koMath3d/Vector.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/FrameMatchManager.h>
#include <koTesuKestGUI/HUDLineBuffer.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koTesuKestGUI/PickMenu.h>
#include <koTesuKestGUI/View3d.h>
#include <koUtil/Prop.h>
#include <koUtil/PropVector.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>
#include <koUtil/Time.h>
#include <koUtil/VecSetT.h>

#include <QtCore/QPoint>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace Ko::Kest {
class Object;
}

namespace Ko::Tesu::Kest {
class Class;
class CoordSys;
class DataClass;
class Library;
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class View3d;

/// "Touch Point": the name of the grab point of a drag of the selection.
extern const char* const _SelectAndPlaceTouchPoint;

class SelectAndPlace : public InputHandler {
public:
    /// Which coordinate systems of dragged objects become grab frames.
    enum FrameModes : int { EmptyBodies = 0x08, Bodies = 0x10, Joints = 0x20, Frames = 0x100 };

    SelectAndPlace();
    ~SelectAndPlace() override;
    SelectAndPlace(const SelectAndPlace&) = delete;
    SelectAndPlace& operator=(const SelectAndPlace&) = delete;

    /// Releases the footprint and ring geometry on the view's GL context.
    void releaseGL(View3d& view) override;

    PropT<bool> place;       //!< placement on the grid, footprint square
    PropT<bool> rotate;      //!< rotation manipulator
    PropT<bool> match;       //!< frame matching of the grab frames
    PropT<bool> matchMutual; //!< a match needs role entries on both frames
    PropT<bool> alignGrid;   //!< the grid origin follows the frame under the cursor
    PropT<bool> orient;      //!< the placement takes the target's orientation
    PropT<int> iRefCSDrag;   //!< index of the grab frame
    PropT<int> nRefCSDrag;   //!< number of grab frames; read-only from outside
    PropT<FrameModes> frameMode;

    /// One candidate grab frame of the dragged objects, with its label.
    struct RefCS {
        Matrix4x4T<double> mat; //!< world matrix
        RefT<Kest::Class> obj;  //!< frame, body, joint or the touch point
        unsigned index = 0;     //!< also the label's number
        bool visible = false;   //!< in front of the camera at the last layout
        QString text;
        Vector2T<float> anchor; //!< label centre computed at the last layout
        QRectF rect;            //!< label, widget pixels
        Vector2T<float> dir;    //!< unit vector parting coinciding labels
    };
    using CSSet = VecSetT<RefT<CoordSys>>;

    /// Copies of dragged library entries, kept in a private library, drawn
    /// as an auxiliary scene of the view and moved with the cursor. Empty
    /// while its library holds no entry.
    class DragPreview {
    public:
        /// A new empty library.
        DragPreview();
        DragPreview(DragPreview&& other) noexcept = default;
        /// The old auxiliary scene leaves its view.
        DragPreview& operator=(DragPreview&& other) = default;
        DragPreview(const DragPreview&) = delete;
        DragPreview& operator=(const DragPreview&) = delete;
        ~DragPreview();

        bool isEmpty() const;
        /// `mat` := d · the matrix from before the drag, for each system.
        void moveTo(const Matrix4x4T<double>& d);
        /// The matrices from before the drag.
        void restoreMats();
        /// A fresh empty preview; the copies leave the view.
        void clear();

        RefT<Kest::Library> library;
        CSSet coordSystems;
        std::vector<Matrix4x4T<double>> origMats; //!< one per coordinate system
        View3d::UniqueGLAuxSceneKey auxSceneKey;
    };

protected:
    void onFocus() override;
    void onUnfocus() override;
    /// Left button only: selection by click and pick menu, the grips of the
    /// manipulator, the drag of the selection.
    bool onMouseButtonPress(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseButtonRelease(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onMouseMove(View3d& view, QMouseEvent& e, MouseContext& ctx) override;
    bool onKeyPress(View3d& view, QKeyEvent& e) override;
    /// Drags of model objects over the view: the selection's own drag or
    /// objects dragged from elsewhere in the process, shown moved through
    /// the view's matHL2 and written at the drop.
    bool onDragEnter(View3d& view, QDragEnterEvent& e, MouseContext& ctx) override;
    bool onDragMove(View3d& view, QDragMoveEvent& e, MouseContext& ctx) override;
    bool onDragLeave(View3d& view, QDragLeaveEvent& e) override;
    bool onDrop(View3d& view, QDropEvent& e, MouseContext& ctx) override;
    /// Footprint, ring and grips; always true.
    bool onDrawHUD(View3d& view, GL::Context& ctx) override;
    /// Match icons, and the grab-frame labels while a drag is over the view.
    void onPaintHUD(View3d& view, Context& ctx) override;

    /// Later rebuilds draw the label directions from `seed` instead of the
    /// random device, so that a layout can be replayed.
    void setRandomSeed(std::uint32_t seed) { randomSeed = seed; }

private:
    friend struct SelectAndPlaceAccess; // the tests' look inside

    /// One grip of the HUD pass: position, fill and outline colour.
    struct Grip {
        Vector3T<double> pos;
        Vector4T<float> fill;
        Vector4T<float> outline;
    };

    void setView3d(View3d* view);
    void updateBBox();
    void updateDeco();
    void updateGridType();
    void setRotCenter(const Matrix4x4T<double>& m);
    /// The grips that the HUD pass draws in the current state.
    std::vector<Grip> getGrips() const;
    /// Model matrices of the footprint square and of the ring (the unit
    /// shapes scaled to half the box and laid into the grid plane).
    Matrix4x4T<double> getFootprintMat() const;
    Matrix4x4T<double> getRingMat() const;

    // Grab frames and frame matching.
    void makeRefCSes();
    void makeRefCSes(const CSSet& set);
    void addRefCS(const Matrix4x4T<double>& mat, const RefT<Kest::Class>& obj);
    bool isDuplicateRefCS(const Matrix4x4T<double>& mat) const;
    void makeMatches();
    RefT<Kest::FrameMatch> checkFrameMatch(const Kest::Frame& target) const;
    RefT<Kest::Class> isectMatchFrames(MouseContext& ctx, Matrix4x4T<double>& placed, Matrix4x4T<double>& local);
    /// One relaxation step of the labels; true while some label still moves
    /// by more than half a pixel in both directions.
    bool updateRefCSLabels();
    /// Lays the labels out at the previewed placement and paints them.
    void paintRefCSLabels(View3d& view, Context& ctx);

    // Mouse.
    RefT<PickMenu> makePickMenu(View3d& view, const std::vector<RefT<Kest::DataClass>>& objects, const QPoint& pos);
    RefT<PickMenu> makePickMenu(View3d& view, const RefT<Kest::DataClass>& object, const QPoint& pos);
    /// Starts a drag of the view's selection and runs it to its end.
    void dragSelection(View3d& view);
    /// Scrolls the pick menu so that `item` with a margin of its height
    /// comes inside the view, on the side of the cursor.
    void planPickMenuScroll(View3d& view, const QPoint& cursor, const PickMenuItem& item);
    void onQTimerPickMenuScrollSigTimeout(View3d& view, const Time& end, const QPoint& start, const QPoint& target);

    // Drag and drop.
    /// The coordinate systems of the objects, each once: bodies and joints
    /// themselves, the bodies (each with its joints) of group objects and
    /// of all their children, the resources and products of library
    /// entries.
    static CSSet collectCSes(const std::vector<RefT<Ko::Kest::Object>>& objects);
    /// Copies of the payload's library entries in the preview's library
    /// (the copies' deferred actions run); empty without entries.
    static std::vector<RefT<Ko::Kest::Object>> copyLibEntries(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                              DragPreview& preview);
    /// Moves the contents of the library's entries into the project.
    static void dropLibEntries(const RefT<Kest::Project>& project, Kest::Library& library);
    static RefT<Kest::Project> findProject(const View3d& view);
    void updateBBoxFromCSes(const CSSet& set);
    /// Ends a drag that is not completed as Escape does.
    void abortDrag(View3d& view);

    // Placement.
    void initPlace(const Matrix4x4T<double>& grab);
    std::pair<bool, RefT<Kest::Class>> pickPlace(MouseContext& ctx, Matrix4x4T<double>& placed,
                                                 Matrix4x4T<double>& local, bool useMatch);
    bool isectGrid(MouseContext& ctx, Matrix4x4T<double>& placed, Matrix4x4T<double>& local);
    void updateGrid(MouseContext& ctx);
    /// The rotation of the manipulator from rotAngle0 to rotAngle about the
    /// grid normal through rotCenter.
    Matrix4x4T<double> getRotation() const;
    /// Ends a rotation: every selected body and joint turned once.
    void commitRotation();
    /// `mat` := d · `mat` for each coordinate system, each once.
    static void transformCSes(const std::vector<RefT<CoordSys>>& cses, const Matrix4x4T<double>& d);
    bool isShiftHeld() const;

    // Handlers.
    void onNRefCSDragSigCanSet(const PropT<int>::SigCanSetData& data);
    void onPlaceSigSet();
    void onRotateSigSet();
    void onMatchSigSet();
    void onIRefCSDragSigSet();
    void onPtrGUIView3dSceneSigReplace(const PropVectorT<PtrT<Kest::DataClass>>::SigReplaceData& data);
    void onPtrGUIView3dSigSel();
    void onSelCSSigBoundSet() { updateBBox(); }
    void onSelCSMatSigReplace() { updateBBox(); }
    /// Escape: the preview goes, the model stays.
    void cancel(View3d& view);

    int state = 0;
    QPoint pressPos;
    Segment3T<double> pressSegment;
    BBoxT<double> box;
    Matrix4x4T<double> baseMat;
    Matrix4x4T<double> placeMat;
    Matrix4x4T<double> rotCenter;
    Vector3T<double> rotGripPos;
    DegreeT<double> rotAngle0;
    DegreeT<double> rotAngle;
    bool decoDirty = false;
    int lastUAxis = -1;
    int lastVAxis = -1;
    PtrT<View3d> view;
    RefT<PickMenu> pickMenu;
    const View3d* pickMenuView = nullptr; //!< only compared
    PtrT<PickMenuItem> hoverItem;
    QTimer pickMenuScroll;
    std::vector<RefT<Ko::Kest::Object>> dragObjs;
    std::vector<RefT<Ko::Kest::Object>> dragCopies;
    Kest::Frame touchPoint;
    std::vector<RefCS> refCSes;
    bool refCSLock = false;
    Kest::FrameMatchManager frameMatchManager;
    std::vector<RefT<Kest::Frame>> matchFrames;
    HUDLineBuffer footprintGeom; //!< a line strip
    HUDLineBuffer ringGeom;      //!< a line strip
    DragPreview dragPreview;
    std::optional<std::uint32_t> randomSeed;
    std::mt19937 labelRandom; //!< directions of the labels of one rebuild

    /// The two connections of a selected body or joint.
    struct SelConnections {
        Signal::Connection boundSet;
        Signal::Connection matReplace;
    };
    struct Connections {
        Signal::Connection place, rotate, match, iRefCSDrag;
        Signal::Connection scene, sel;
        /// Keyed by the object's address, which stays the same while it dies.
        std::map<const void*, SelConnections> selected;
        Signal::Connection nRefCSDragCanSet;
        QMetaObject::Connection scroll;
    } connections;
};

} // namespace Ko::Tesu::Kest::GUI
