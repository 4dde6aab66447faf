// The help dialog, the about box and the window title of the application
// context, and the handlers that keep title and commands current.
#include <koTesuPly/AppContext.h>
#include <koTesuPly/WindowTitle.h>

#include "LocText.h"

#include <koGUI/AppHelpers.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <utility>

namespace Ko::Tesu {

namespace {

using Ko::GUI::detail::locText;

const char* const _HelpDlgTitle = "[Ko::Tesu::HelpDlgTitle]Help dialog";
const char* const _AboutDlgTitle = "[Ko::Tesu::AboutDlgTitle]About Ko::TesuPly";
const char* const _AboutDlgText_1_2_3 =
    "[Ko::Tesu::AboutDlgText_1_2_3]<b>%1</b> <i>(%2)</i><br><br>Build %3<br><br>the koTesu developers, "
    "2024<br><small>Copyright (C) 2024 the koTesu developers</small>";
const char* const _AboutDlg64Bit = "[Ko::Tesu::AboutDlg64Bit] 64 Bit";

constexpr const char* SectionHelp = "app-settings";
constexpr const char* EntryShowHelp = "show-help-dialog";

/// The mouse and key actions of the 3-D view: action, then key.
const std::pair<const char*, const char*> HelpRows[] = {
    {"[Ko::Tesu::HelpDlgLblAction]<u><b>Action</b></u>", "[Ko::Tesu::HelpDlgLblKey]<u><b>Key</b></u>"},
    {"[Ko::Tesu::HelpDlgLblOrbitAroundObject]Orbit Around Object", "[Ko::Tesu::HelpDlgLblRBM]Right Mouse Button"},
    {"[Ko::Tesu::HelpDlgLblOrbitZoomOut]Orbit Zoom Out", "[Ko::Tesu::HelpDlgLblMouseWheelDown]Mouse Wheel Down"},
    {"[Ko::Tesu::HelpDlgLblOrbitZoomIn]Orbit Zoom In", "[Ko::Tesu::HelpDlgLblMouseWheelUp]Mouse Wheel Up"},
    {"[Ko::Tesu::HelpDlgLblRotateView]Rotate View", "[Ko::Tesu::HelpDlgLblRBM]Right Mouse Button"},
    {"[Ko::Tesu::HelpDlgLblTranslateView]Translate View",
     "[Ko::Tesu::HelpDlgLblTranslateViewKey]Ctrl + Right Mouse Button + Mouse Move"},
    {"[Ko::Tesu::HelpDlgLblSelection]Selection", "[Ko::Tesu::HelpDlgLblLMB]Left Mouse Button"},
    {"[Ko::Tesu::HelpDlgLblZoomOrbitInOut]Zoom Orbit In/Out",
     "[Ko::Tesu::HelpDlgLblZoomOrbitInOutKey]Shift + Right Mouse Button + Mouse Move"},
};

/// Rows the logo spans, from the table's first.
constexpr int LogoRows = 10;
constexpr int LogoSize = 256;

} // namespace

void AppContext::initHelpDialog() {
    // A missing entry, or one that is no integer, shows the dialog.
    int show = 2;
    try {
        show = config.getInt(SectionHelp, EntryShowHelp);
    } catch (const Ko::ErrorConfig&) {}
    chkShowHelp.setValue(show != 0);

    helpButtons.addWidget(&chkShowHelp);
    helpButtons.addStretch();
    helpButtons.addWidget(&btnCloseHelp);

    // The labels belong to the dialog once its layout is set.
    int row = 1;
    for (const auto& [action, key] : HelpRows) {
        helpGrid.addWidget(new QLabel(locText(action)), row, 1, Qt::AlignRight);
        helpGrid.addWidget(new QLabel(locText(key)), row, 2, Qt::AlignLeft);
        ++row;
    }
    auto* logo = new QLabel();
    // A logo that cannot be loaded leaves the label empty.
    const QPixmap pixmap = Ko::GUI::loadAppIcon("koTesu.svg").pixmap(LogoSize, LogoSize);
    if (!pixmap.isNull()) logo->setPixmap(pixmap);
    helpGrid.addWidget(logo, 1, 0, LogoRows, 1, Qt::AlignCenter);
    helpGrid.setHorizontalSpacing(30);
    helpGrid.setVerticalSpacing(10);

    helpLayout.addLayout(&helpGrid);
    helpLayout.addLayout(&helpButtons);
    helpLayout.setContentsMargins(20, 5, 20, 10);
    helpDialog.setWindowTitle(locText(_HelpDlgTitle));
    helpDialog.setLayout(&helpLayout);
    helpDialog.setParent(&mainWindow, Qt::Dialog);

    // Connected once the box shows the stored choice, so that only the
    // user's changes are written.
    QObject::connect(&chkShowHelp, &QCheckBox::stateChanged, [this](int) { onHelpShowSigChanged(); });
    QObject::connect(&btnCloseHelp, &QAbstractButton::clicked, [this] { onHelpCloseSigPressed(); });
    QObject::connect(&actHelp, &QAction::triggered, [this] { onCmdHelp(); });
    QObject::connect(&actAbout, &QAction::triggered, [this] { onCmdAbout(); });
}

void AppContext::onCmdHelp() {
    if (helpDialog.isVisible())
        helpDialog.raise();
    else
        helpDialog.show();
}

void AppContext::onHelpShowSigChanged() { config.set(SectionHelp, EntryShowHelp, chkShowHelp.isChecked()); }

void AppContext::onHelpCloseSigPressed() {
    if (helpDialog.isVisible()) helpDialog.hide();
}

void AppContext::onCmdAbout() {
    const std::string text = Ko::compose(Ko::getLocText(_AboutDlgText_1_2_3), Ko::getLocText(_AppTitle),
                                         Ko::getLocText(_AboutDlg64Bit), buildText);
    QMessageBox::about(&mainWindow, locText(_AboutDlgTitle), QString::fromUtf8(text.c_str()));
}

void AppContext::updateTitle() {
    TitleState state;
    state.hasTrace = bool(simManager.get());
    state.isProjectModified = isProjectModified.get();
    state.isTraceModified = isTraceModified.get();
    state.filePath = filePath.get();
    mainWindow.setWindowTitle(QString::fromUtf8(makeWindowTitle(state).c_str()));
}

void AppContext::onFilePathSigSet(const Ko::PropT<std::string>::SigSetData& data) {
    if (filePath.get() == data.oldValue) return;
    updateTitle();
    // The new title shows while a long command still runs.
    processPendingEvents();
}

void AppContext::onModifiedSigSet() {
    updateTitle();
    updateActions();
    // The events may paint the slider: markers that a Delete keeps waiting
    // must be those of their view times first.
    refillHeldMarkers();
    // The user's input waits for the event loop: the first edit comes in
    // the middle of a command, which a click handled here would interrupt.
    processPendingEvents(QEventLoop::ExcludeUserInputEvents);
}

void AppContext::onSavingSigSet() {
    updateActions();
    processPendingEvents();
}

void AppContext::processPendingEvents(QEventLoop::ProcessEventsFlags flags) {
    // A press that moves the focus confirms the edit that the focus leaves,
    // which changes these states while the press is still on its way to
    // its button. A release already waiting would reach the button first,
    // and the click would be lost: the events come from the event loop
    // then, in their order.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) return;
    QCoreApplication::processEvents(flags);
}

} // namespace Ko::Tesu
