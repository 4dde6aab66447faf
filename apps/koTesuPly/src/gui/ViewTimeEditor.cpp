// The view-time editor and its dialog.
#include "koTesuPly/editors/ViewTimeEditor.h"

#include "AnnotationTexts.h"
#include "LocText.h"

#include <koTesuTrace/ViewTime.h>

namespace Ko::Tesu::Trace::Kest::GUI {

namespace {

const char* const _ViewTimeName = "[Ko::Tesu::ViewTimeName]Name:";
const char* const _ViewTimeTime = "[Ko::Tesu::ViewTimeTime]Time:";
const char* const _ViewTimeComment = "[Ko::Tesu::ViewTimeComment]Comment:";

} // namespace

// Without an owner, viewPos is built with the constructor that gives its Copy and Paste actions no
// manager. The other constructor passes the SharedActions tag, so there they get this editor.
ViewTime::ViewTime()
    : name(static_cast<ObjsManager&>(*this), nullptr),
      time(static_cast<ObjsManager&>(*this), nullptr),
      viewPos(*this, Ko::GUI::detail::locText(detail::_ViewTimeViewPos)),
      comment(static_cast<ObjsManager&>(*this), nullptr) {
    init();
}

ViewTime::ViewTime(ObjsManager& owner)
    : ObjsManager(owner),
      name(static_cast<ObjsManager&>(*this), nullptr),
      time(static_cast<ObjsManager&>(*this), nullptr),
      viewPos(*this, ViewPosField::SharedActions(), Ko::GUI::detail::locText(detail::_ViewTimeViewPos)),
      comment(static_cast<ObjsManager&>(*this), nullptr) {
    init();
}

ViewTime::~ViewTime() = default;

void ViewTime::init() {
    nameLabel.setText(Ko::GUI::detail::locText(_ViewTimeName));
    addWidget(&nameLabel, 0, 0);
    name.setField(Kest::ViewTime::FieldName);
    addWidget(&name, 0, 1);
    timeLabel.setText(Ko::GUI::detail::locText(_ViewTimeTime));
    addWidget(&timeLabel, 1, 0);
    time.setField(Kest::ViewTime::FieldTime);
    addWidget(&time, 1, 1);
    // The view-position row is placed as two parts, its label and its layout, so that it lines up
    // with the label and value columns of the rows above.
    addWidget(&viewPos.label, 2, 0);
    addLayout(&viewPos.layout, 2, 1);
    commentLabel.setText(Ko::GUI::detail::locText(_ViewTimeComment));
    // The comment's label and its editor each span both columns, the editor on a row of its own
    // below the label.
    addWidget(&commentLabel, 3, 0, 1, 2);
    comment.setField(Kest::ViewTime::FieldComment);
    addWidget(&comment, 4, 0, 1, 2);
    // The other rows and column 0 keep Qt's default stretch of 0, so spare height goes to the
    // comment and spare width to the value column.
    setRowStretch(4, 1);
    setColumnStretch(1, 1);
}

// Passes the new objects to each field editor; viewPos hands them on to its view and its two
// actions.
void ViewTime::onSetObjs() {
    const Objs& objs = getObjs();
    name.setObjs(objs);
    time.setObjs(objs);
    viewPos.setObjs(objs);
    comment.setObjs(objs);
}

ViewTimeDialog::ViewTimeDialog(QWidget* parent) : AnnotationDialogT(parent, Kest::ViewTime::classInfo.name) {}

} // namespace Ko::Tesu::Trace::Kest::GUI
