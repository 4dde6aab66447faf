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
#include <koMath3d/Vector.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKestGUI/HUDLineBuffer.h>
#include <koTesuKestGUI/InputHandler.h>
#include <koUtil/Prop.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtCore/QPoint>
#include <QtCore/QTimer>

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

protected:
    bool onKeyPress(View3d& view, QKeyEvent& e) override;

private:
    friend struct SelectAndPlaceAccess; // the tests' look inside

    /// Refuses every write of nRefCSDrag but the tool's own.
    void onNRefCSDragSigCanSet(const PropT<int>::SigCanSetData& data);
    /// Escape: the preview goes, the model stays.
    void cancel(View3d& view);

    int state = 0;
    QPoint pressPos;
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
    QTimer pickMenuScroll;
    Kest::Frame touchPoint;
    bool refCSLock = false;
    HUDLineBuffer footprintGeom; //!< a line strip
    HUDLineBuffer ringGeom;      //!< a line strip
    Signal::Connection nRefCSDragCanSet;
};

} // namespace Ko::Tesu::Kest::GUI
