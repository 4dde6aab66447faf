// The track editor and its dialog.
#include "koTesuPly/editors/TrackEditor.h"

#include "AnnotationTexts.h"
#include "LocText.h"

#include <koTesuTrace/Track.h>

namespace Ko::Tesu::Trace::Kest::GUI {

namespace {

// Builds a form for a track's name, view position and comment, and a dialog around it. Both
// constructors end in init(), which binds the name and comment fields and lays out the grid. When
// the edited objects change, onSetObjs() passes them on to the three fields.
const char* const _TrackName = "[Ko::Tesu::TrackName]Name:";
const char* const _TrackComment = "[Ko::Tesu::TrackComment]Comment:";

} // namespace

const char* const detail::_ViewTimeViewPos = "[Ko::Tesu::ViewTimeViewPos]View Pos.:";

Track::Track()
    : name(static_cast<ObjsManager&>(*this), nullptr),
      viewPos(*this, Ko::GUI::detail::locText(detail::_ViewTimeViewPos)),
      comment(static_cast<ObjsManager&>(*this), nullptr) {
    init();
}

// Used inside another manager, the form takes the shared-actions variant of the view-position
// field; the rest is built the same way.
Track::Track(ObjsManager& owner)
    : ObjsManager(owner),
      name(static_cast<ObjsManager&>(*this), nullptr),
      viewPos(*this, ViewPosField::SharedActions(), Ko::GUI::detail::locText(detail::_ViewTimeViewPos)),
      comment(static_cast<ObjsManager&>(*this), nullptr) {
    init();
}

Track::~Track() = default;

void Track::init() {
    nameLabel.setText(Ko::GUI::detail::locText(_TrackName));
    addWidget(&nameLabel, 0, 0);
    name.setField(Kest::Track::FieldName);
    addWidget(&name, 0, 1);
    addWidget(&viewPos.label, 1, 0);
    addLayout(&viewPos.layout, 1, 1);
    commentLabel.setText(Ko::GUI::detail::locText(_TrackComment));
    addWidget(&commentLabel, 2, 0, 1, 2);
    comment.setField(Kest::Track::FieldComment);
    addWidget(&comment, 3, 0, 1, 2);
    // Row 3 and column 1 take the spare space, so the comment edit, which spans both columns,
    // grows with the form.
    setRowStretch(3, 1);
    setColumnStretch(1, 1);
}

void Track::onSetObjs() {
    const Objs& objs = getObjs();
    name.setObjs(objs);
    viewPos.setObjs(objs);
    comment.setObjs(objs);
}

TrackDialog::TrackDialog(QWidget* parent) : AnnotationDialogT(parent, Kest::Track::classInfo.name) {}

} // namespace Ko::Tesu::Trace::Kest::GUI
