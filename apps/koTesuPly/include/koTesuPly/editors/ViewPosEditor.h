// The view-position editor: the name, the camera matrix as position and
// Euler-angle direction, and copy and paste of its translation, rotation
// and whole matrix; and the dialog around it.
#pragma once

#include <koTesuPly/editors/AnnotationDialog.h>
#include <koTesuPly/editors/MFieldActionT.h>
#include <koTesuPly/editors/Mat4x4WidgetT.h>
#include <koTesuPly/editors/MenuButton.h>

#include <koGUI/LineEdit.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKestGUI/FieldLineEdit.h>
#include <koKestGUI/ObjsManager.h>
#include <koMath3dGUI/EulerAngleMenu.h>

#include <QtWidgets/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <vector>

namespace Ko::Tesu::Trace::Kest::GUI {

/// Copy callbacks of the matrix menus; each acts only on 16 values (a
/// matrix row by row) and puts the part on the clipboard in the 3-D math
/// forms: the translation (values 3, 7, 11) as a vector, the rotation
/// block as a quaternion, the whole matrix (tolerance 1e-10).
void copyTranslation(const std::vector<double>& mat);
void copyRotation(const std::vector<double>& mat);
void copyMatrix(const std::vector<double>& mat);

/// Edits "name" and "mat" of the view positions in its list. Every part,
/// the actions included, shares the editor's list; one setObjs on the
/// editor re-targets them all. Install the grid in a widget that outlives
/// the editor.
class ViewPos : public QGridLayout, public Ko::Kest::GUI::ObjsManager {
public:
    using NameEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::LineEdit>;
    using PosEdit = Ko::Kest::GUI::Mat4x4PosEditT<1>;
    using DirEdit = Ko::Kest::GUI::Mat4x4DirEditT<1>;
    using CopyAction = Ko::Kest::GUI::MFieldCopyActionT<Ko::Kest::MFieldReals>;
    using PasteAction = Ko::Kest::GUI::MFieldPasteActionT<Ko::Kest::MFieldReals>;

    /// With a list of its own.
    ViewPos();
    /// Sharing the list of `owner` (the dialog's).
    explicit ViewPos(Ko::Kest::GUI::ObjsManager& owner);
    ~ViewPos() override;

protected:
    /// Re-targets the name, position, translation Copy and Paste, direction,
    /// rotation Copy and Paste, matrix Copy and Paste, in this order.
    void onSetObjs() override;

private:
    /// Both public constructors: sharing the owner's list, or with a list of
    /// its own when `owner` is null.
    explicit ViewPos(Ko::Kest::GUI::ObjsManager* owner);
    void init();

public:
    QLabel nameLabel;
    NameEdit name;
    QLabel posLabel;
    QLabel dirLabel;
    QHBoxLayout poseRow;
    QVBoxLayout poseColumn;
    QHBoxLayout posRow;
    PosEdit pos;
    Ko::GUI::MenuButton posButton;
    QMenu posMenu;
    CopyAction posCopy;
    PasteAction posPaste;
    QHBoxLayout dirRow;
    DirEdit dir;
    Ko::GUI::MenuButton dirButton;
    QMenu dirMenu;
    QAction rotationAxes;
    Ko::GUI::EulerAngleMenu eulerMenu;
    CopyAction dirCopy;
    PasteAction dirPaste;
    Ko::GUI::MenuButton matButton;
    QMenu matMenu;
    CopyAction matCopy;
    PasteAction matPaste;
};

/// The non-modal dialog of the view-position editor, titled
/// "TesuTraceViewPos".
class ViewPosDialog : public AnnotationDialogT<ViewPos> {
public:
    explicit ViewPosDialog(QWidget* parent = nullptr);
};

} // namespace Ko::Tesu::Trace::Kest::GUI
