// A file or folder path, typed or picked in a file dialog.
#include "koGUI/FilePathEdit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QStyle>

#include <utility>

namespace Ko::GUI {

FilePathEdit::FilePathEdit(std::string dialogTitle, std::string initialDir, QWidget* parent)
    : QGroupBox(parent), dialogTitle_(std::move(dialogTitle)), initialDir_(std::move(initialDir)) {
    qBtn.setIcon(qBtn.style()->standardIcon(QStyle::SP_DirOpenIcon));
    layout_.setContentsMargins(0, 0, 0, 0);
    setLayout(&layout_);
    // The edit takes all spare width; the button keeps its own.
    layout_.addWidget(&guiLineEdit, 1);
    layout_.addWidget(&qBtn, 0);
    buttonConnection_ = QObject::connect(
        &qBtn, &QAbstractButton::clicked, this, [this](bool checked) { onQBtnSigClicked(checked); },
        Qt::DirectConnection);
    lineEditConnection_ = guiLineEdit.sigConfirm.connect(*this, &FilePathEdit::onGUILineEditSigConfirm);
}

FilePathEdit::~FilePathEdit() {
    // Cut before the members go, so that no late signal reaches a handler of a half-destroyed
    // object.
    lineEditConnection_.disconnect();
    QObject::disconnect(buttonConnection_);
}

void FilePathEdit::setFilters(std::string filter) {
    // Adds to the earlier filters, in the form Qt's file dialogs expect: "Images (*.png)" and then
    // "All (*)" give "Images (*.png);;All (*)".
    if (!filters_.empty()) filters_ += ";;";
    filters_ += filter;
}

void FilePathEdit::setFilters(const QString& filter) { setFilters(filter.toStdString()); }

std::string FilePathEdit::getFilePath() const { return guiLineEdit.text().toStdString(); }

void FilePathEdit::setFilePath(const QString& path) {
    guiLineEdit.setValue(path);
    // The text now leads: update() derives the absolute path from it.
    absIsCurrent_ = false;
    update();
}

void FilePathEdit::setFilePath(const std::string& path) { setFilePath(QString::fromStdString(path)); }

void FilePathEdit::setAbsFilePath(const QString& path) { setAbsFilePath(path.toStdString()); }

void FilePathEdit::setAbsFilePath(const std::string& path) {
    absFilePath_ = path;
    absIsCurrent_ = true;
    update();
}

bool FilePathEdit::getValue(QString& path) const { return guiLineEdit.getValue(path); }

bool FilePathEdit::getValue(std::string& path) const { return guiLineEdit.getValue(path); }

// Changes the text alone; unlike setFilePath, it leaves absFilePath_ and absIsCurrent_ as they
// were.
void FilePathEdit::setValue(const QString& path) { guiLineEdit.setValue(path); }

void FilePathEdit::setValue(const std::string& path) { guiLineEdit.setValue(path); }

void FilePathEdit::clear() { guiLineEdit.clear(); }

void FilePathEdit::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void FilePathEdit::update() {
    if (!manageBoth_) return;
    const QDir current(QDir::currentPath());
    if (absIsCurrent_)
        guiLineEdit.setValue(current.relativeFilePath(QString::fromStdString(absFilePath_)));
    else
        absFilePath_ = QFileInfo(current, guiLineEdit.text()).canonicalFilePath().toStdString();
}

void FilePathEdit::onQBtnSigClicked(bool) {
    QString path;
    if (mode_ == ModeFile)
        path = QFileDialog::getOpenFileName(this, QString::fromStdString(dialogTitle_),
                                            QString::fromStdString(initialDir_), QString::fromStdString(filters_));
    else if (mode_ == ModeDir)
        path = QFileDialog::getExistingDirectory(this, QString::fromStdString(dialogTitle_),
                                                 QString::fromStdString(initialDir_), QFileDialog::ShowDirsOnly);
    else
        return;
    // A cancelled dialog gives an empty path: nothing changes and nothing is confirmed.
    if (path.isEmpty()) return;
    absFilePath_ = path.toStdString();
    absIsCurrent_ = true;
    // Comes before confirm(), so that onConfirm and the listeners of sigConfirm run after the
    // paths are brought into line.
    update();
    confirm();
}

void FilePathEdit::onGUILineEditSigConfirm(const Ko::SigVoidData&) {
    absIsCurrent_ = false;
    update();
    confirm();
}

} // namespace Ko::GUI
