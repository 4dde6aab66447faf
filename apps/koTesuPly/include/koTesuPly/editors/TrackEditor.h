// The track editor: name, view position and comment of the tracks in its
// list; and the dialog around it.
#pragma once

#include <koTesuPly/editors/AnnotationDialog.h>
#include <koTesuPly/editors/ViewPosField.h>

#include <koGUI/CodeEdit.h>
#include <koGUI/LineEdit.h>
#include <koKest/FieldT.h>
#include <koKestGUI/FieldLineEdit.h>
#include <koKestGUI/ObjsManager.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

class QAction;

namespace Ko::Tesu::Trace::Kest::GUI {

/// Every confirmed edit is written into all listed tracks at once. The
/// widgets share the editor's list; the view-position actions share it
/// when the editor shares an owner's list, else they hold a copy of their
/// own. Install the grid in a widget that outlives the editor.
class Track : public QGridLayout, public Ko::Kest::GUI::ObjsManager {
public:
    using NameEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::LineEdit>;
    using CommentEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::CodeEdit>;

    /// With a list of its own (the side panel's editor).
    Track();
    /// Sharing the list of `owner` (the dialog's editor).
    explicit Track(Ko::Kest::GUI::ObjsManager& owner);
    ~Track() override;

    /// Into the view-position menu before entry `index`, or at its end when
    /// there is no such entry.
    void insertViewPosAction(QAction* action, int index) { viewPos.insertViewPosAction(action, index); }

protected:
    /// Re-targets the name, the view-position row and the comment.
    void onSetObjs() override;

private:
    void init();

public:
    QLabel nameLabel;
    NameEdit name;
    ViewPosField viewPos; //!< label, row, view, "⋮" button, menu, Copy, Paste
    QLabel commentLabel;
    CommentEdit comment;
};

/// The non-modal dialog of the track editor, titled "TesuTraceTrack".
class TrackDialog : public AnnotationDialogT<Track> {
public:
    explicit TrackDialog(QWidget* parent = nullptr);
};

} // namespace Ko::Tesu::Trace::Kest::GUI
