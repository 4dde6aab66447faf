// The annotation dialogs' frame.
#include "koTesuPly/editors/AnnotationDialog.h"

#include <QtWidgets/QPushButton>

namespace Ko::Tesu::Trace::Kest::GUI {

AnnotationDialog::AnnotationDialog(QWidget* parent) : Ko::GUI::Dialog(parent) {}

AnnotationDialog::~AnnotationDialog() = default;

void AnnotationDialog::init(QLayout& editor, Ko::Kest::GUI::ObjsManager& editorObjs, const char* title) {
    editor_ = &editorObjs;
    setWindowTitle(QString::fromUtf8(title));
    layout.addLayout(&editor, 0);
    buttons.setStandardButtons(QDialogButtonBox::Close);
    layout.addWidget(&buttons);
    setLayout(&layout);
    QPushButton* close = buttons.button(QDialogButtonBox::Close);
    // Return confirms a line edit of the editor; as a dialog's default
    // button Close would take it too and empty the editor.
    close->setAutoDefault(false);
    close->setDefault(false);
    QObject::connect(close, &QPushButton::clicked, this, [this] { onClose(); });
}

void AnnotationDialog::onSetObjs() {
    if (editor_) editor_->setObjs(getObjs());
}

void AnnotationDialog::onClose() {
    setObjs({});
    hide();
}

} // namespace Ko::Tesu::Trace::Kest::GUI
