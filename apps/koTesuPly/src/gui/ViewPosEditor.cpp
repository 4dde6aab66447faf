// The view-position editor and its dialog.
#include "koTesuPly/editors/ViewPosEditor.h"

#include "LocText.h"

#include <koGUI/Action.h>
#include <koGUI/AppHelpers.h>
#include <koKest3dGUI/Clipboard.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3dGUI/MathMimeData.h>
#include <koTesuTrace/ViewPos.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <memory>

namespace Ko::Tesu::Trace::Kest::GUI {

namespace {

const char* const _ViewPosName = "[Ko::Tesu::ViewPosName]Name:";
const char* const _ViewPosCoordPos = "[Ko::Tesu::ViewPosCoordPos]Pos.:";
const char* const _ViewPosCoordDir = "[Ko::Tesu::ViewPosCoordDir]Dir.:";
const char* const _EulerAngles = "[Ko::Tesu::EulerAngles]Rotation Axes";

using Ko::GUI::detail::locText;

/// The 16 values as a matrix; false for any other count.
bool matrixOf(const std::vector<double>& values, Ko::Matrix4x4T<double>& mat) {
    // The count is checked before the copy because mat.m has room for 16 values and a longer
    // vector would be written past its end. On false, mat is left as it was, so callers return
    // without using it.
    if (values.size() != 16) return false;
    std::copy(values.begin(), values.end(), mat.m);
    return true;
}

// Builds one fresh QMimeData, lets add fill it with formats, then replaces the clipboard's content
// with it. The unique_ptr frees the data if add throws.
template <class Add>
void putOnClipboard(Add add) {
    auto data = std::make_unique<QMimeData>();
    add(*data);
    // The clipboard takes ownership of the data, so it is released here and must not be used or
    // deleted afterwards.
    QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
}

ViewPos::CopyAction::CopyFunc copyOf(void (*fn)(const std::vector<double>&)) { return fn; }

} // namespace

// Any other count than 16 returns early and leaves the clipboard's current content in place;
// copyRotation and copyMatrix do the same.
void copyTranslation(const std::vector<double>& values) {
    Ko::Matrix4x4T<double> m;
    if (!matrixOf(values, m)) return;
    // With row r and column c at index 4 * r + c, the translation is the last column: 4 * 0 + 3 =
    // 3, 4 * 1 + 3 = 7 and 4 * 2 + 3 = 11.
    putOnClipboard([&](QMimeData& data) { Ko::GUI::addFormats(data, Ko::Vector3T<double>(m.m[3], m.m[7], m.m[11])); });
}

void copyRotation(const std::vector<double>& values) {
    Ko::Matrix4x4T<double> m;
    if (!matrixOf(values, m)) return;
    putOnClipboard([&](QMimeData& data) { Ko::GUI::addFormats(data, m.getQuat()); });
}

void copyMatrix(const std::vector<double>& values) {
    Ko::Matrix4x4T<double> m;
    if (!matrixOf(values, m)) return;
    putOnClipboard([&](QMimeData& data) { Ko::GUI::addFormats(data, m, 1e-10); });
}

// Expands to a whole constructor argument list, commas included, and uses this, so it fits only
// inside the constructor below. The copy and paste lists must stay parallel to the actions'
// constructor parameters.
#define KO_VIEWPOS_COPY(fn)                                                                                          \
    copyOf(fn), static_cast<ObjsManager&>(*this), Ko::GUI::loadAppIcon("edit-copy.svg"), locText(Ko::GUI::_CmdCopy), \
        locText(Ko::GUI::_CmdCopyTooltip), nullptr
#define KO_VIEWPOS_PASTE(fn)                                                                                   \
    fn, static_cast<ObjsManager&>(*this), Ko::GUI::loadAppIcon("edit-paste.svg"), locText(Ko::GUI::_CmdPaste), \
        locText(Ko::GUI::_CmdPasteTooltip), nullptr

ViewPos::ViewPos() : ViewPos(static_cast<ObjsManager*>(nullptr)) {}

ViewPos::ViewPos(ObjsManager& owner) : ViewPos(&owner) {}

// The other two constructors delegate here, a null owner standing for none, so init runs once per
// object. The children are given this editor as their manager, not the owner; the base is built
// before them, so the reference is already usable.
ViewPos::ViewPos(ObjsManager* owner)
    : ObjsManager(owner),
      name(static_cast<ObjsManager&>(*this), nullptr),
      pos(static_cast<ObjsManager&>(*this)),
      posCopy(KO_VIEWPOS_COPY(copyTranslation)),
      posPaste(KO_VIEWPOS_PASTE(Ko::Kest::GUI::Clipboard::pasteMat4x4T)),
      dir(static_cast<ObjsManager&>(*this)),
      eulerMenu(nullptr),
      dirCopy(KO_VIEWPOS_COPY(copyRotation)),
      dirPaste(KO_VIEWPOS_PASTE(Ko::Kest::GUI::Clipboard::pasteMat4x4R)),
      matCopy(KO_VIEWPOS_COPY(copyMatrix)),
      matPaste(KO_VIEWPOS_PASTE(Ko::Kest::GUI::Clipboard::pasteMat4x4TR)) {
    init();
}

#undef KO_VIEWPOS_COPY
#undef KO_VIEWPOS_PASTE

ViewPos::~ViewPos() = default;

void ViewPos::init() {
    // Unqualified, ViewPos is the editor in this namespace; Kest::ViewPos is the annotation object
    // whose fields it edits. Position, direction and the six actions all work on this one matrix
    // field.
    const char* const mat = Kest::ViewPos::FieldMat;
    nameLabel.setText(locText(_ViewPosName));
    addWidget(&nameLabel, 0, 0);
    name.setField(Kest::ViewPos::FieldName);
    addWidget(&name, 0, 1);

    posLabel.setText(locText(_ViewPosCoordPos));
    dirLabel.setText(locText(_ViewPosCoordDir));
    addWidget(&posLabel, 1, 0);
    addWidget(&dirLabel, 2, 0);

    // Copy then Paste of the matrix field at the menu's end; the button
    // opens the menu.
    const auto copyPaste = [mat](QMenu& menu, CopyAction& copy, PasteAction& paste, Ko::GUI::MenuButton& button) {
        copy.setField(mat);
        paste.setField(mat);
        menu.addAction(&copy);
        menu.addAction(&paste);
        button.setMenu(&menu);
    };

    pos.setField(mat);
    pos.precision = 3;
    pos.setValue(Ko::Matrix4x4T<double>());
    posRow.addWidget(&pos, 1);
    copyPaste(posMenu, posCopy, posPaste, posButton);
    posRow.addWidget(&posButton);
    poseColumn.addLayout(&posRow);

    dir.setField(mat);
    dirRow.addWidget(&dir, 1);
    rotationAxes.setText(locText(_EulerAngles));
    rotationAxes.setMenu(&eulerMenu);
    // The handler that passes the choice on to dir is connected at the end of init, so this first
    // choice does not go through it.
    eulerMenu.set(Ko::RotZYX);
    // The axes entry and the separator go in before copyPaste runs, which appends, so Copy and
    // Paste end up below them.
    dirMenu.addAction(&rotationAxes);
    dirMenu.addSeparator();
    copyPaste(dirMenu, dirCopy, dirPaste, dirButton);
    dirRow.addWidget(&dirButton);
    poseColumn.addLayout(&dirRow);
    poseRow.addLayout(&poseColumn, 1);

    copyPaste(matMenu, matCopy, matPaste, matButton);
    poseRow.addWidget(&matButton);
    // Starts at row 1, column 1 and spans two rows, next to the position and direction labels in
    // rows 1 and 2. The matrix button thus stands beside both rows.
    addLayout(&poseRow, 1, 1, 2, 1);

    // A confirmed choice changes only the order dir works with; nothing is written to the matrix
    // field here.
    eulerMenu.sigConfirm.connect([this](const Ko::SigVoidData&) { dir.setOrder(std::int32_t(eulerMenu.get())); });
}

// Hands the current objects to each child bound to a field. A new field editor or action must be
// added here as well as in init, or it would not receive them.
void ViewPos::onSetObjs() {
    const Objs& objs = getObjs();
    name.setObjs(objs);
    pos.setObjs(objs);
    posCopy.setObjs(objs);
    posPaste.setObjs(objs);
    dir.setObjs(objs);
    dirCopy.setObjs(objs);
    dirPaste.setObjs(objs);
    matCopy.setObjs(objs);
    matPaste.setObjs(objs);
}

ViewPosDialog::ViewPosDialog(QWidget* parent) : AnnotationDialogT(parent, Kest::ViewPos::classInfo.name) {}

} // namespace Ko::Tesu::Trace::Kest::GUI
