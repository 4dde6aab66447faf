// The view toolbar: its controls, their bindings to the simulation view, the
// clear-mode rule and the sky box.
#include "koTesuPly/toolbar/View3dToolbar.h"

#include "LocText.h"

#include <koGUI/AppHelpers.h>
#include <koImage/Importer.h>
#include <koImage/Object.h>
// Completes the class that the simulation view's header compares.
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QSizePolicy>

#include <vector>

namespace Ko::Tesu::Sim::GUI {

namespace {

using Ko::GUI::detail::locText;

// Builds the view toolbar and keeps its controls bound to one simulation view at a time. The
// constructor puts a tool bar above seven pages, of which showPage() shows at most one. set()
// rebinds the controls to another view through bindControls(), or unbinds them on null, which also
// happens when the view is deleted. Bound controls work on the view's properties directly. The
// toolbar itself acts only for the commands, for the rule that matches the background controls to
// the clear mode, and for loading a sky box from a folder.
const char* const _CmdZoomToFit = "[Ko::Tesu::CmdZoomToFit]Zoom to Fit";
// These texts carry a bracketed key before the words, so they go through locText() or
// Ko::getLocText() before they reach a widget.
const char* const _CmdZoomToFitTooltip = "[Ko::Tesu::CmdZoomToFitTooltip]moves camera to fit selection into view.";
const char* const _CmdHideSelected = "[Ko::Tesu::CmdHideSelected]Hide";
const char* const _CmdHideSelectedTooltip =
    "[Ko::Tesu::CmdHideSelectedTooltip]hides selected bodies and all children bodies in 3d view.";
const char* const _CmdToggleVisibility = "[Ko::Tesu::CmdToggleVisibility]Toggle Visibility";
const char* const _CmdToggleVisibilityTooltip =
    "[Ko::Tesu::CmdToggleVisibilityTooltip]toggles visibility of all bodies in 3d view.";
const char* const _View3dDrawModeBodies = "[Ko::Tesu::View3dDrawModeBodies]Show Bodies";
const char* const _View3dDrawModeBodiesTooltip =
    "[Ko::Tesu::View3dDrawModeBodiesTooltip]enables/disables rendering of bodies.";
const char* const _View3dDrawModeTracks = "[Ko::Tesu::View3dDrawModeTracks]Show Tracks";
const char* const _View3dDrawModeTracksTooltip =
    "[Ko::Tesu::View3dDrawModeTracksTooltip]enables/disables rendering of tracks.";
const char* const _View3dDrawModeJoints = "[Ko::Tesu::View3dDrawModeJoints]Show Joints";
const char* const _View3dDrawModeJointsTooltip =
    "[Ko::Tesu::View3dDrawModeJointsTooltip]enables/disables rendering of joints.";
const char* const _View3dDrawModeCSTooltip =
    "[Ko::Tesu::View3dDrawModeCSTooltip]defines rendering of coordinate systems.";
const char* const _View3dDrawModeCSJoints = "[Ko::Tesu::View3dDrawModeCSJoints]Show Coord. Sys. for Joints";
const char* const _View3dDrawModeCSJointsTooltip =
    "[Ko::Tesu::View3dDrawModeCSJointsTooltip]enables/disables rendering of coordinate systems for joints.";
const char* const _View3dDrawModeBuffers = "[Ko::Tesu::View3dDrawModeBuffers]Show Buffers";
const char* const _View3dDrawModeBuffersTooltip =
    "[Ko::Tesu::View3dDrawModeBuffersTooltip]enables/disables rendering of buffers.";
const char* const _View3dDrawModeSensors = "[Ko::Tesu::View3dDrawModeSensors]Show Sensors";
const char* const _View3dDrawModeSensorsTooltip =
    "[Ko::Tesu::View3dDrawModeSensorsTooltip]enables/disables rendering of sensors.";
const char* const _View3dDrawModeCS0 = "[Ko::Tesu::View3dDrawModeCS0]Hide Coord. Sys.";
const char* const _View3dDrawModeCSEmptyBodies =
    "[Ko::Tesu::View3dDrawModeCSEmptyBodies]Show Coord. Sys. for Empty Bodies";
const char* const _View3dDrawModeCSAllBodies = "[Ko::Tesu::View3dDrawModeCSAllBodies]Show Coord. Sys. for All Bodies";
const char* const _View3dLightModeOff = "[Ko::Tesu::View3dLightModeOff]No Lighting";
const char* const _View3dLightModeSun = "[Ko::Tesu::View3dLightModeSun]Global Light (Sun)";
const char* const _View3dLightModeHead = "[Ko::Tesu::View3dLightModeHead]Head Light";
const char* const _CmdTglOrbitPan =
    "[Ko::Tesu::CmdTglOrbitPan]swaps key/mouse button combination for orbit and pan.\nUnchecked: Right Mouse Button: "
    "Orbit, Ctrl + Right Mouse Button: Pan\nChecked: Right Mouse Button: Pan, Ctrl + Right Mouse Button: Orbit";
const char* const _View3dLblTransparency = "[Ko::Tesu::View3dLblTransparency]Transparency:";
const char* const _View3dLblSubBar = "[Ko::Tesu::View3dLblSubBar]More Settings:";
// The order is that of `pages`: text i names pages[i], and text 0 stands for no page. A new page
// needs an entry at the same place in both.
const char* const _View3dLblSubBars[8] = {
    "[Ko::Tesu::View3dLblSubBar0](Hidden)",        "[Ko::Tesu::View3dLblSubBar1]View Coordinates",
    "[Ko::Tesu::View3dLblSubBar2]Nav. Speed",      "[Ko::Tesu::View3dLblSubBar3]Orbit Center",
    "[Ko::Tesu::View3dLblSubBar4]Head-Up Display", "[Ko::Tesu::View3dLblSubBar5]View Frustum",
    "[Ko::Tesu::View3dLblSubBar6]Background",      "[Ko::Tesu::View3dLblSubBar7]Lighting",
};
const char* const _View3dLblNavSpeed = "[Ko::Tesu::View3dLblNavSpeed]Nav. Speed:";
const char* const _View3dLblAutoSpeedPanZoom = "[Ko::Tesu::View3dLblAutoSpeedPanZoom]Auto Adjust.";
const char* const _View3dTooltipAutoSpeedPanZoom =
    "[Ko::Tesu::View3dTooltipAutoSpeedPanZoom]locks/unlocks the auto adjustment of navigation speed.\nWhen box is "
    "checked the navigation speed is auto adjusted when selection is zoomed into view.";
const char* const _View3dLblOrbit = "[Ko::Tesu::View3dLblOrbit]Orbit Center:";
const char* const _View3dLblOrbitOnFit = "[Ko::Tesu::View3dLblOrbitOnFit]Auto Adjust On Fit";
const char* const _View3dTooltipOrbitOnFit =
    "[Ko::Tesu::View3dTooltipOrbitOnFit]enables/disables the auto adjustment of orbit center when selection is zoomed "
    "into view.";
const char* const _View3dLblOrbitOnSelect = "[Ko::Tesu::View3dLblOrbitOnSelect]Auto Adjust On Select";
const char* const _View3dTooltipOrbitOnSelect =
    "[Ko::Tesu::View3dTooltipOrbitOnSelect]enables/disables the auto adjustment of orbit center when an object has "
    "been selected.";
const char* const _View3dLblOrbitOnRMB = "[Ko::Tesu::View3dLblOrbitOnRMB]Auto Adjust On RMB";
const char* const _View3dTooltipOrbitOnRMB =
    "[Ko::Tesu::View3dTooltipOrbitOnRMB]enables/disables the auto adjustment of orbit center when right mouse button "
    "has been pressed.";
const char* const _View3dLblHUD = "[Ko::Tesu::View3dLblHUD]Head-Up Display:";
const char* const _View3dLblGripSize = "[Ko::Tesu::View3dLblGripSize]Grip Size:";
const char* const _View3dLblLenAxis = "[Ko::Tesu::View3dLblLenAxis]Unit Axis Length:";
const char* const _View3dLblViewFrustum = "[Ko::Tesu::View3dLblViewFrustum]View Frustum:";
const char* const _View3dLblViewFrustumFoV = "[Ko::Tesu::View3dLblViewFrustumFoV]Vert. Field of View:";
const char* const _View3dLblViewFrustumDNear = "[Ko::Tesu::View3dLblViewFrustumDNear]Near Clip Distance:";
const char* const _View3dLblViewFrustumDFar = "[Ko::Tesu::View3dLblViewFrustumDFar]Far Clip Distance:";
const char* const _View3dLblBackground = "[Ko::Tesu::View3dLblBackground]Background:";
const char* const _View3dLblClearModeSolid = "[Ko::Tesu::View3dLblClearModeSolid]Solid";
const char* const _View3dLblClearModeGradient = "[Ko::Tesu::View3dLblClearModeGradient]Gradient";
const char* const _View3dLblClearModeSkyBox = "[Ko::Tesu::View3dLblClearModeSkyBox]Sky Box";
const char* const _View3dLblClearColor0 = "[Ko::Tesu::View3dLblClearColor0]1. Clear Color:";
const char* const _View3dLblClearColor1 = "[Ko::Tesu::View3dLblClearColor1]2. Clear Color:";
const char* const _View3dLblSkyBoxDir = "[Ko::Tesu::View3dLblSkyBoxDir]Load Sky Box:";
const char* const _View3dSkyBoxDirTitle = "[Ko::Tesu::View3dSkyBoxDirTitle]Select Sky Box Folder";
const char* const _View3dLblLight = "[Ko::Tesu::View3dLblLight]Light:";
const char* const _View3dLblAmbientColor = "[Ko::Tesu::View3dLblAmbientColor]Ambient Color:";
const char* const _View3dTooltipAmbientColor =
    "[Ko::Tesu::View3dTooltipAmbientColor]shows/sets the current ambient color.";
const char* const _View3dLblDiffuseColor = "[Ko::Tesu::View3dLblDiffuseColor]Diffuse Color:";
const char* const _View3dTooltipDiffuseColor =
    "[Ko::Tesu::View3dTooltipDiffuseColor]shows/sets the current diffuse color.";
const char* const _View3dLblSpecularColor = "[Ko::Tesu::View3dLblSpecularColor]Specular Color:";
const char* const _View3dTooltipSpecularColor =
    "[Ko::Tesu::View3dTooltipSpecularColor]shows/sets the current specular color.";
const char* const _View3dLblAzim = "[Ko::Tesu::View3dLblAzim]Azim.:";
const char* const _View3dLblElev = "[Ko::Tesu::View3dLblElev]Elev.:";
const char* const _View3dLblGetSunDir = "[Ko::Tesu::View3dLblGetSunDir]Get Dir.";
const char* const _View3dTooltipGetSunDir =
    "[Ko::Tesu::View3dTooltipGetSunDir]retrieves the current line of sight\nand sets it as sun light direction.";
const char* const _View3dLblShadow = "[Ko::Tesu::View3dLblShadow]Shadow";
const char* const _View3dTooltipShadowTgl =
    "[Ko::Tesu::View3dTooltipShadowTgl]enables/disables shadow casting.\nThis feature is effective only for Global "
    "Light (Sun).";

using DrawModes = View3dToolbar::DrawModes;
using LightMode = View3dToolbar::LightMode;
using ClearMode = View3dToolbar::ClearMode;

QIcon icon(const char* fileName) { return Ko::GUI::loadAppIcon(fileName); }

/// A label that takes the rest of a row's width; the row's widget owns it.
void addTrailingLabel(QHBoxLayout& layout) { layout.addWidget(new QLabel(), 1); }

// The range is set once here and does not follow the view; bindControls() later binds only the
// slider's value.
void initSlider(View3dToolbar::FloatSlider& slider, float lo, float hi, bool logarithmic) {
    slider.setOrientation(Qt::Horizontal);
    slider.setValueMin(lo);
    slider.setValueMax(hi);
    slider.setLogarithmic(logarithmic);
}

void initCheckBox(View3dToolbar::CheckBox& box, const char* toolTip) { box.setToolTip(locText(toolTip)); }

} // namespace

// File names are matched against these in loadSkyBoxFace(), and loadSkyBox() gets the images in
// the same order. Reordering the names would hand images over in the place of other faces.
const char* const View3dToolbar::skyBoxFaces[6] = {"top", "front", "right", "back", "left", "bottom"};

// The layout is installed on the page before any widget is added, so each added widget becomes a
// child of the page right away. The other pages built here do the same.
View3dToolbar::NavSpeedPage::NavSpeedPage()
    : layout(this), lblSpeed(locText(_View3dLblNavSpeed)), chkAutoSpeed(locText(_View3dLblAutoSpeedPanZoom)) {
    layout.addWidget(&lblSpeed);
    editSpeed.setMinWidth(10);
    layout.addWidget(&editSpeed);
    // The range spans six powers of ten. On a linear scale about 99.9 percent of the travel would
    // lie above 1; on a logarithmic one, 1 sits in the middle.
    initSlider(sliderSpeed, 0.001f, 1000, true);
    layout.addWidget(&sliderSpeed, 1);
    initCheckBox(chkAutoSpeed, _View3dTooltipAutoSpeedPanZoom);
    layout.addWidget(&chkAutoSpeed);
}

View3dToolbar::OrbitPage::OrbitPage()
    : layout(this),
      lblOrbit(locText(_View3dLblOrbit)),
      editCenter(1),
      chkOnFit(locText(_View3dLblOrbitOnFit)),
      chkOnSelect(locText(_View3dLblOrbitOnSelect)),
      chkOnRMB(locText(_View3dLblOrbitOnRMB)) {
    layout.addWidget(&lblOrbit);
    layout.addWidget(&editCenter);
    initCheckBox(chkOnFit, _View3dTooltipOrbitOnFit);
    initCheckBox(chkOnSelect, _View3dTooltipOrbitOnSelect);
    initCheckBox(chkOnRMB, _View3dTooltipOrbitOnRMB);
    for (CheckBox* box : {&chkOnFit, &chkOnSelect, &chkOnRMB}) layout.addWidget(box);
    // No other widget in this row has a stretch, so the empty label takes the spare width and
    // keeps them together at the left.
    addTrailingLabel(layout);
}

View3dToolbar::HUDPage::HUDPage()
    : layout(this),
      lblHUD(locText(_View3dLblHUD)),
      lblGripSize(locText(_View3dLblGripSize)),
      lblLenAxis(locText(_View3dLblLenAxis)) {
    layout.addWidget(&lblHUD);
    layout.addWidget(&lblGripSize);
    editGripSize.setMinWidth(10);
    layout.addWidget(&editGripSize);
    initSlider(sliderGripSize, 1, 100, false);
    layout.addWidget(&sliderGripSize, 1);
    layout.addWidget(&lblLenAxis);
    editLenAxis.setMinWidth(10);
    layout.addWidget(&editLenAxis);
    initSlider(sliderLenAxis, 1, 1000, false);
    layout.addWidget(&sliderLenAxis, 1);
}

View3dToolbar::FrustumPage::FrustumPage()
    : layout(this),
      lblFrustum(locText(_View3dLblViewFrustum)),
      lblFoV(locText(_View3dLblViewFrustumFoV)),
      lblNear(locText(_View3dLblViewFrustumDNear)),
      lblFar(locText(_View3dLblViewFrustumDFar)) {
    layout.addWidget(&lblFrustum);
    layout.addWidget(&lblFoV);
    layout.addWidget(&editFoV);
    layout.addWidget(&lblNear);
    layout.addWidget(&editNear);
    layout.addWidget(&lblFar);
    layout.addWidget(&editFar);
    addTrailingLabel(layout);
}

View3dToolbar::BackgroundPage::BackgroundPage()
    : layout(this),
      lblBackground(locText(_View3dLblBackground)),
      comboClearMode(std::vector<std::pair<std::string, ClearMode>>{
          {Ko::getLocText(_View3dLblClearModeSolid), ClearMode::Solid},
          {Ko::getLocText(_View3dLblClearModeGradient), ClearMode::Gradient},
          {Ko::getLocText(_View3dLblClearModeSkyBox), ClearMode::SkyBox}}),
      lblColor0(locText(_View3dLblClearColor0)),
      lblColor1(locText(_View3dLblClearColor1)),
      lblSkyBoxDir(locText(_View3dLblSkyBoxDir)),
      editSkyBoxDir(Ko::getLocText(_View3dSkyBoxDirTitle), std::string()) {
    layout.addWidget(&lblBackground);
    layout.addWidget(&comboClearMode);
    layout.addWidget(&lblColor0);
    layout.addWidget(&btnColor0);
    layout.addWidget(&lblColor1);
    layout.addWidget(&btnColor1);
    layout.addWidget(&lblSkyBoxDir);
    // The edit picks a folder, not a file: the six faces are found by name inside it.
    editSkyBoxDir.setMode(Ko::GUI::FilePathEdit::ModeDir);
    editSkyBoxDir.manageBothPaths(true);
    layout.addWidget(&editSkyBoxDir);
}

View3dToolbar::LightingPage::LightingPage()
    : layout(this),
      lblLight(locText(_View3dLblLight)),
      lblAmbient(locText(_View3dLblAmbientColor)),
      lblDiffuse(locText(_View3dLblDiffuseColor)),
      lblSpecular(locText(_View3dLblSpecularColor)),
      editDir(locText(_View3dLblAzim), locText(_View3dLblElev)),
      btnGetDir(locText(_View3dLblGetSunDir)),
      chkShadow(locText(_View3dLblShadow)) {
    layout.addWidget(&lblLight);
    lblAmbient.setToolTip(locText(_View3dTooltipAmbientColor));
    layout.addWidget(&lblAmbient);
    layout.addWidget(&btnAmbient);
    lblDiffuse.setToolTip(locText(_View3dTooltipDiffuseColor));
    layout.addWidget(&lblDiffuse);
    layout.addWidget(&btnDiffuse);
    lblSpecular.setToolTip(locText(_View3dTooltipSpecularColor));
    layout.addWidget(&lblSpecular);
    layout.addWidget(&btnSpecular);
    layout.addWidget(&editDir);
    // Here the empty label stands in mid-row and pushes the direction button, the dividing line
    // and the shadow box to the right end.
    addTrailingLabel(layout);
    btnGetDir.setToolTip(locText(_View3dTooltipGetSunDir));
    layout.addWidget(&btnGetDir);
    line.setFrameShape(QFrame::VLine);
    layout.addWidget(&line);
    initCheckBox(chkShadow, _View3dTooltipShadowTgl);
    layout.addWidget(&chkShadow);
}

// The draw-mode toggles are given the same icon twice, whereas tglOrbitPan gets one for orbit and
// one for pan. `pages` starts with null for the hidden entry, which is why the loops that touch
// the pages themselves run from 1 to 7.
View3dToolbar::View3dToolbar()
    : QGroupBox(),
      actZoomToFit(icon("zoom-fit-best.svg"), locText(_CmdZoomToFit), nullptr),
      actHideSelected(icon("edit-hide.svg"), locText(_CmdHideSelected), nullptr),
      actToggleVisibility(icon("edit-hide-show.svg"), locText(_CmdToggleVisibility), nullptr),
      tglBodies(icon("drawModeBodies.svg"), icon("drawModeBodies.svg"), locText(_View3dDrawModeBodies),
                locText(_View3dDrawModeBodies), QString(), nullptr),
      tglTracks(icon("drawModeTracks.svg"), icon("drawModeTracks.svg"), locText(_View3dDrawModeTracks),
                locText(_View3dDrawModeTracks), QString(), nullptr),
      tglJoints(icon("drawModeJoints.svg"), icon("drawModeJoints.svg"), locText(_View3dDrawModeJoints),
                locText(_View3dDrawModeJoints), QString(), nullptr),
      tglCSJoints(icon("drawModeCSJoints.svg"), icon("drawModeCSJoints.svg"), locText(_View3dDrawModeCSJoints),
                  locText(_View3dDrawModeCSJoints), QString(), nullptr),
      tglBuffers(icon("TesuBuffer.svg"), icon("TesuBuffer.svg"), locText(_View3dDrawModeBuffers),
                 locText(_View3dDrawModeBuffers), QString(), nullptr),
      tglSensors(icon("TesuSensor.svg"), icon("TesuSensor.svg"), locText(_View3dDrawModeSensors),
                 locText(_View3dDrawModeSensors), QString(), nullptr),
      tglOrbitPan(icon("nav3d-orbit.svg"), icon("nav3d-pan.svg"), locText(_CmdTglOrbitPan), nullptr),
      lblTransparency(locText(_View3dLblTransparency)),
      lblPage(QStringLiteral(" ") + locText(_View3dLblSubBar) + QStringLiteral(" ")),
      pages{nullptr,  &pageViewCoords, &pageNavSpeed,   &pageOrbit,
            &pageHUD, &pageFrustum,    &pageBackground, &pageLighting} {
    // The masks hold every bit until their actions join the tool bar.
    DrawModeToggle* const toggles[] = {&tglBodies, &tglTracks, &tglJoints, &tglCSJoints, &tglBuffers, &tglSensors};
    for (DrawModeToggle* toggle : toggles) toggle->setMask(DrawModes::DrawModeAll);
    menuCoordSys.setMask(DrawModes::DrawModeAll);

    setContentsMargins(0, 0, 0, 0);
    outerLayout.setContentsMargins(4, 4, 4, 4);
    columnLayout.setContentsMargins(0, 0, 0, 0);

    actZoomToFit.setToolTip(locText(_CmdZoomToFitTooltip));
    actHideSelected.setToolTip(locText(_CmdHideSelectedTooltip));
    actToggleVisibility.setToolTip(locText(_CmdToggleVisibilityTooltip));
    toolBar.addAction(&actZoomToFit);
    toolBar.addAction(&actHideSelected);
    toolBar.addAction(&actToggleVisibility);
    toolBar.addSeparator();
    // A toggle stands for one bit: off is no bits, on is `bit`. The mask limits it to that bit, so
    // that several toggles can share the view's drawModes; switching the tracks off, for example,
    // leaves the bit for the bodies as it was.
    const auto addToggle = [this](DrawModeToggle& toggle, DrawModes bit, const char* toolTip) {
        toggle.setToolTip(locText(toolTip));
        toggle.setValues(DrawModes(0), bit);
        toggle.setMask(bit);
        toolBar.addAction(&toggle);
    };
    addToggle(tglBodies, DrawModes::DrawModeBodies, _View3dDrawModeBodiesTooltip);
    addToggle(tglTracks, DrawModes::DrawModeTracks, _View3dDrawModeTracksTooltip);
    addToggle(tglJoints, DrawModes::DrawModeJoints, _View3dDrawModeJointsTooltip);
    menuCoordSys.setToolTip(locText(_View3dDrawModeCSTooltip));
    menuCoordSys.addItem(icon("drawModeCSOff.svg"), Ko::getLocText(_View3dDrawModeCS0), DrawModes(0));
    menuCoordSys.addItem(icon("drawModeCSEmptyBodies.svg"), Ko::getLocText(_View3dDrawModeCSEmptyBodies),
                         DrawModes::DrawModeCSEmptyBodies);
    // All bodies includes the bit for the empty ones, so the menu's three values are no bit, one
    // bit and both bits.
    menuCoordSys.addItem(icon("drawModeCSAllBodies.svg"), Ko::getLocText(_View3dDrawModeCSAllBodies),
                         DrawModes(DrawModes::DrawModeCSEmptyBodies | DrawModes::DrawModeCSAllBodies));
    // The mask covers both bits, so a choice replaces the former one as a whole: going from all
    // bodies to empty bodies also clears the bit for all bodies.
    menuCoordSys.setMask(DrawModes(DrawModes::DrawModeCSEmptyBodies | DrawModes::DrawModeCSAllBodies));
    toolBar.addAction(&menuCoordSys);
    addToggle(tglCSJoints, DrawModes::DrawModeCSJoints, _View3dDrawModeCSJointsTooltip);
    addToggle(tglBuffers, DrawModes::DrawModeBuffers, _View3dDrawModeBuffersTooltip);
    addToggle(tglSensors, DrawModes::DrawModeSensors, _View3dDrawModeSensorsTooltip);
    // The light mode is a value of its own, not a set of bits in drawModes, so this menu needs no
    // mask.
    menuLightMode.addItem(icon("LightModeOff.svg"), Ko::getLocText(_View3dLightModeOff), LightMode::Off);
    menuLightMode.addItem(icon("LightModeSun.svg"), Ko::getLocText(_View3dLightModeSun), LightMode::Sun);
    menuLightMode.addItem(icon("LightModeHead.svg"), Ko::getLocText(_View3dLightModeHead), LightMode::Head);
    toolBar.addAction(&menuLightMode);
    toolBar.addSeparator();
    toolBar.addAction(&tglOrbitPan);
    toolBar.addWidget(&lblTransparency);
    spinTransparency.setRange(0, 8);
    spinTransparency.setSingleStep(1);
    toolBar.addWidget(&spinTransparency);
    spacer.setContentsMargins(0, 0, 0, 0);
    // The expanding spacer takes the bar's spare width and pushes the page label and the chooser
    // to the right end.
    spacer.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar.addWidget(&spacer);
    toolBar.addWidget(&lblPage);
    // Text and page are taken from the same index, so choosing entry i means pages[i]. showPage()
    // relies on this, as it is given only the index.
    for (int i = 0; i < 8; ++i) pageChooser.addItem(Ko::getLocText(_View3dLblSubBars[i]), pages[i]);
    toolBar.addWidget(&pageChooser);

    columnLayout.addWidget(&toolBar);
    for (int i = 1; i < 8; ++i) columnLayout.addWidget(pages[i]);
    outerLayout.addLayout(&columnLayout, 1);
    // Installing the outer layout gives the tool bar and the pages this widget as parent. It has
    // to come before a page is shown, because a Qt widget shown without a parent becomes a window
    // of its own.
    setLayout(&outerLayout);

    set(Ko::RefT<View3d>());
    // Entry 0 as the chooser's value, so that it still shows after the
    // chooser lost the focus.
    pageChooser.setValue(pages[0]);
    // Hidden widgets take no room in a Qt layout, so the toolbar starts as the bar alone and grows
    // when a page is chosen.
    for (int i = 1; i < 8; ++i) pages[i]->hide();

    // These connections come last, so none of the handlers runs while the controls are still being
    // set up.
    QObject::connect(&actZoomToFit, &QAction::triggered, this, [this] { onCmdZoomToFit(); });
    QObject::connect(&actHideSelected, &QAction::triggered, this, [this] { onCmdHideSelected(); });
    QObject::connect(&actToggleVisibility, &QAction::triggered, this, [this] { onCmdToggleVisibility(); });
    // Qt sends `activated` when the user picks an entry, not when code sets the value, so putting
    // the chooser on an entry from code does not switch the page.
    QObject::connect(&pageChooser, qOverload<int>(&QComboBox::activated), this, [this](int i) { showPage(i); });
    QObject::connect(&pageLighting.btnGetDir, &QPushButton::clicked, this, [this] { onCmdGetSunDir(); });
}

// The handlers capture `this`, and the view may live longer than the toolbar; left connected, its
// signals would call into a destroyed object.
View3dToolbar::~View3dToolbar() {
    connViewDelete.disconnect();
    connClearMode.disconnect();
    connSkyBoxDir.disconnect();
}

void View3dToolbar::set(const Ko::RefT<View3d>& aView) {
    // The former connections go first so that none is made twice. The path edit belongs to the
    // toolbar and stays the same across views, so without this a second call would make one
    // confirmed folder load the sky box twice.
    connViewDelete.disconnect();
    connClearMode.disconnect();
    connSkyBoxDir.disconnect();
    View3d* v = aView.get();
    // Only this action follows the view; the other two commands stay enabled and do nothing
    // without one.
    actZoomToFit.setEnabled(v != nullptr);
    // The controls let go of the former view even when another follows, so a switch starts from
    // cleared widgets. When the view is being deleted, this step keeps them from holding pointers
    // into it.
    bindControls(nullptr);
    view = v;
    if (!v) return;
    bindControls(v);
    // The signal connected below reports only later changes, so the rule is applied once for the
    // mode the view already has. It follows the binding because it updates the colour buttons,
    // which have their new properties by then.
    applyClearMode();
    connViewDelete = v->sigDelete.connect([this](const Ko::SigVoidData&) { set(Ko::RefT<View3d>()); });
    connClearMode = v->clearMode.sigSet.connect(
        [this](const Ko::PropT<ClearMode>::SigSetData& d) { onClearModeSigSet(d.oldValue); });
    connSkyBoxDir =
        pageBackground.editSkyBoxDir.sigConfirm.connect([this](const Ko::SigVoidData&) { onSkyBoxDirSigConfirm(); });
}

// Points each control at its property of `v`, or at none on null. The member pointers let one
// helper serve controls and properties of different types. A control that is added to a page and
// should follow the view needs a line here.
void View3dToolbar::bindControls(View3d* v) {
    // The control gets the address of a property inside the view, which is valid only while the
    // view lives. The sigDelete handler in set() therefore unbinds everything in time.
    const auto bindAction = [v](auto& action, auto member) { action.setProp(v ? &(v->*member) : nullptr); };
    // A widget that is not shown only forgets its property; updating it
    // anyway clears and disables it, so that no page shows a former view's
    // values, or takes edits that go nowhere, when it is shown next.
    const auto bindWidget = [v](auto& widget, auto member) {
        widget.setProp(v ? &(v->*member) : nullptr);
        if (!v) widget.update();
    };
    // A slider takes its value at once, shown or not.
    const auto bindSlider = [v](FloatSlider& slider, Ko::PropT<float> View3d::*member) {
        if (v) {
            slider.setProps(&(v->*member), nullptr, nullptr);
            slider.setValue((v->*member).get());
        } else {
            slider.setProps(nullptr, nullptr, nullptr);
            slider.setEnabled(false);
        }
    };
    // These toggles and the coordinate-system menu are bound to the same drawModes property; their
    // masks keep them apart.
    for (DrawModeToggle* toggle : {&tglBodies, &tglTracks, &tglJoints}) bindAction(*toggle, &View3d::drawModes);
    bindAction(menuCoordSys, &View3d::drawModes);
    for (DrawModeToggle* toggle : {&tglCSJoints, &tglBuffers, &tglSensors}) bindAction(*toggle, &View3d::drawModes);
    bindAction(menuLightMode, &View3d::lightMode);
    bindAction(tglOrbitPan, &View3d::swapOrbitPan);
    bindWidget(spinTransparency, &View3d::transparency);
    // This page is itself the control for the camera matrix and is bound as a whole, unlike the
    // other pages, whose inner controls are bound one by one.
    bindWidget(pageViewCoords, &View3d::matCam);
    // Edit and slider share one property, so the view holds the only speed and neither needs to
    // know the other. Grip size and axis length work the same way.
    bindWidget(pageNavSpeed.editSpeed, &View3d::speedPanZoom);
    bindSlider(pageNavSpeed.sliderSpeed, &View3d::speedPanZoom);
    bindWidget(pageNavSpeed.chkAutoSpeed, &View3d::autoSpeedPanZoom);
    bindWidget(pageOrbit.editCenter, &View3d::centerOrbit);
    bindWidget(pageOrbit.chkOnFit, &View3d::orbitOnFit);
    bindWidget(pageOrbit.chkOnSelect, &View3d::orbitOnSelect);
    bindWidget(pageOrbit.chkOnRMB, &View3d::orbitOnRMB);
    bindWidget(pageHUD.editGripSize, &View3d::gripSize);
    bindSlider(pageHUD.sliderGripSize, &View3d::gripSize);
    bindWidget(pageHUD.editLenAxis, &View3d::lenAxis);
    bindSlider(pageHUD.sliderLenAxis, &View3d::lenAxis);
    bindWidget(pageFrustum.editFoV, &View3d::fov);
    bindWidget(pageFrustum.editNear, &View3d::dNear);
    bindWidget(pageFrustum.editFar, &View3d::dFar);
    // A choice in the combo box changes the view's clearMode, and that property's signal leads to
    // applyClearMode(); no handler on the combo box is needed.
    bindWidget(pageBackground.comboClearMode, &View3d::clearMode);
    bindWidget(pageBackground.btnColor0, &View3d::clearColor0);
    bindWidget(pageBackground.btnColor1, &View3d::clearColor1);
    bindWidget(pageLighting.btnAmbient, &View3d::colorAmbientLight);
    bindWidget(pageLighting.btnDiffuse, &View3d::colorDiffuseLight);
    bindWidget(pageLighting.btnSpecular, &View3d::colorSpecularLight);
    bindWidget(pageLighting.editDir, &View3d::dirLight);
    bindWidget(pageLighting.chkShadow, &View3d::shadow);
}

// Index 0 matches none of the pages, so the hidden entry closes whichever was open; index 6 shows
// the background page and hides the others.
void View3dToolbar::showPage(int index) {
    for (int i = 1; i < 8; ++i) pages[i]->setVisible(i == index);
}

// Compares the mode from before the set with the one the view holds now. Setting the same mode
// again leaves the page as it is.
void View3dToolbar::onClearModeSigSet(ClearMode previous) {
    const View3d* v = view.get();
    if (v && previous != v->clearMode.get()) applyClearMode();
}

// Enables just what the mode uses: solid takes the first colour, gradient both colours, and the
// sky box only the folder.
void View3dToolbar::applyClearMode() {
    const View3d* v = view.get();
    if (!v) return;
    const int mode = v->clearMode.get();
    BackgroundPage& page = pageBackground;
    // The test goes by the order of the enum: a mode placed below SkyBox gets the first colour
    // without a change here, one placed above it does not.
    page.lblColor0.setEnabled(mode < ClearMode::SkyBox);
    page.btnColor0.setEditable(mode < ClearMode::SkyBox);
    page.btnColor0.update();
    page.lblColor1.setEnabled(mode == ClearMode::Gradient);
    page.btnColor1.setEditable(mode == ClearMode::Gradient);
    page.btnColor1.update();
    page.lblSkyBoxDir.setEnabled(mode == ClearMode::SkyBox);
    page.editSkyBoxDir.setEnabled(mode == ClearMode::SkyBox);
}

void View3dToolbar::onCmdZoomToFit() {
    if (View3d* v = view.get()) v->zoomToFit3D(Ko::Time(v->timeZoomTo.get()));
}

void View3dToolbar::onCmdHideSelected() {
    if (View3d* v = view.get()) v->setVisibleSelected(false);
}

void View3dToolbar::onCmdToggleVisibility() {
    if (View3d* v = view.get()) v->toggleVisibility();
}

void View3dToolbar::onCmdGetSunDir() {
    View3d* v = view.get();
    if (!v) return;
    const Ko::Matrix4x4T<double>& m = v->matView.get();
    // Elements 2, 6 and 10 are the third entries of the first three groups of four. If the matrix
    // is stored column by column, they form the third row of its rotation part, which is the
    // view's depth axis in world coordinates. The translation is not read, so moving the camera
    // without turning it gives the same light direction.
    v->dirLight.set(Ko::Vector3T<float>(float(m.m[2]), float(m.m[6]), float(m.m[10])));
}

// Tries the six faces one after the other and hands them to the view in a single call. The view is
// not touched until each face has been tried, so an abort halfway leaves no mix of old and new
// faces.
void View3dToolbar::onSkyBoxDirSigConfirm() {
    View3d* v = view.get();
    if (!v) return;
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress(std::string(), false);
    // Connected before the first file is read, so that messages are printed as they are logged.
    Ko::Signal::Connection printing = log.sigAdd.connect(&Ko::onLogSigAddPrint);
    try {
        const std::string dir = pageBackground.editSkyBoxDir.getAbsFilePath();
        Ko::RefT<Ko::Image::Object> faces[6];
        // A face that is not found or cannot be loaded leaves a null reference in its place, and
        // the loop goes on to the next face.
        for (int i = 0; i < 6; ++i) faces[i] = loadSkyBoxFace(dir, skyBoxFaces[i], errors, progress);
        v->loadSkyBox(faces);
    } catch (const Ko::Abort&) {
        // cancelled: nothing is loaded
    }
    // Reached both after the load and after a caught abort.
    printing.disconnect();
}

// Returns the first entry of the folder that starts with the face's name, has an importer and
// loads. For `top`, a top.txt for which no importer is found is passed over without a message, a
// damaged top.png is recorded as an error, and a good image listed after it is still used. With
// several good candidates, the order of the listing decides.
Ko::RefT<Ko::Image::Object> View3dToolbar::loadSkyBoxFace(const std::string& dir, const std::string& face,
                                                          Ko::ErrorManager& errors, Ko::Progress& progress) {
    // An empty folder (nothing chosen, or a path that names nothing) would
    // list the current directory.
    if (dir.empty()) return {};
    Ko::Dir listing(dir);
    // An empty name marks the end of the listing.
    for (std::string name = listing.getNext(); !name.empty(); name = listing.getNext()) {
        // Tests for a prefix: for `top`, both top.png and top_old.png match, while desktop.png
        // does not. Case counts, so Top.png does not match either. A name shorter than the face's
        // is no problem, as compare() cuts the range to the name's length.
        if (name.compare(0, face.size(), face) != 0) continue;
        const std::string path = Ko::catFilePaths(dir.c_str(), name.c_str(), '/');
        const Ko::RefT<Ko::Image::Importer> importer = Ko::Image::Importer::find(path);
        if (!importer) continue;
        // Each attempt gets a new image, so nothing from a failed load is carried into the next
        // one.
        Ko::RefT<Ko::Image::Object> image(new Ko::Image::Object(4, Ko::Image::ScanlineOrder::TopDown));
        try {
            importer->open()->load(*image, path, errors, progress);
            return image;
        } catch (const Ko::Abort&) {
            // An abort is passed on to onSkyBoxDirSigConfirm(), where it ends the whole load;
            // recorded like a failed file, it would only move the search on to the next name. Its
            // handler stands before the one for Ko::Error so that it is still chosen if the one
            // type derives from the other.
            throw;
        } catch (const Ko::Error& error) {
            errors.add(error);
        }
    }
    // Null tells the caller that no entry gave an image.
    return {};
}

} // namespace Ko::Tesu::Sim::GUI
