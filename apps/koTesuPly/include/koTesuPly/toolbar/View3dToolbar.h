// The control strip above the player's 3-D view: zoom to fit, hiding, what
// is drawn, lighting, the mouse binding, the transparency passes, and one of
// seven rows of further settings chosen on demand. Every setting is a
// property of the bound simulation view; the toolbar keeps none of its own.
#pragma once

#include <koTesuPly/CheckBoxT.h>
#include <koTesuPly/PropActionT.h>
#include <koTesuPly/PropSliderT.h>
#include <koTesuPly/PropWidgetT.h>
#include <koTesuPly/toolbar/Bindings.h>
#include <koTesuPly/toolbar/SliderT.h>

#include <koGUI/FilePathEdit.h>
#include <koGUI/LineEdit.h>
#include <koGUI/SpinBox.h>
#include <koMath3d/Degree.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3dGUI/ComboBoxT.h>
#include <koTesuSimGUI/View3d.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolBar>

#include <string>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Image {
class Object;
}

namespace Ko::Tesu::Sim::GUI {

/// Bound to one View3d at a time (set); unbound, its property controls are
/// disabled and its commands do nothing, while the page chooser and the
/// pages still work. Only the user's choice in the page chooser shows a
/// page. The tool bar is open to the owner, which may insert actions of its
/// own. Members are built in the order declared and never deleted through a
/// Qt parent. GUI thread only.
class View3dToolbar : public QGroupBox {
public:
    using DrawModes = Ko::Tesu::Kest::GUI::View3d::DrawModes;
    using LightMode = Ko::GL::GUI::View3d::LightMode;
    using ClearMode = Ko::GL::GUI::View3d::ClearMode;
    using DrawModeToggle = Ko::GUI::PropMaskActionT<Ko::GUI::ToggleActionT<DrawModes>, DrawModes>;
    using CheckBox = Ko::GUI::PropWidgetT<Ko::GUI::CheckBoxT<bool, bool, false, true>, bool>;
    using FloatEdit = Ko::GUI::PropWidgetT<Ko::GUI::LineEdit, float>;
    using FloatSlider = Ko::GUI::PropSliderT<Ko::GUI::SliderT<float, QSlider>, float>;

    /// The face names of the sky box, in the order of View3d::loadSkyBox.
    static const char* const skyBoxFaces[6];

    /// Builds every control, binds nothing and hides every page.
    View3dToolbar();
    ~View3dToolbar() override;
    View3dToolbar(const View3dToolbar&) = delete;
    View3dToolbar& operator=(const View3dToolbar&) = delete;

    /// Unbinds every control, then binds them to `view`; an empty reference
    /// (a reference to an object that is no View3d converts to one) leaves
    /// the toolbar unbound. The view's deletion unbinds it.
    void set(const Ko::RefT<View3d>& view);

    /// The image of the first entry of `dir`, in the listing's (name) order,
    /// whose name begins with `face` and that an image importer plug-in
    /// accepts and loads; empty when there is none or `dir` is empty. A file
    /// that fails to load adds its error to `errors` and the search goes on;
    /// a Ko::Abort leaves.
    static Ko::RefT<Ko::Image::Object> loadSkyBoxFace(const std::string& dir, const std::string& face,
                                                      Ko::ErrorManager& errors, Ko::Progress& progress);

    // ---- members, in the order of construction ----
    Ko::PtrT<View3d> view; //!< null when unbound
    QHBoxLayout outerLayout;
    QVBoxLayout columnLayout;
    QToolBar toolBar;
    QAction actZoomToFit, actHideSelected, actToggleVisibility;
    DrawModeToggle tglBodies, tglTracks, tglJoints;
    Ko::GUI::PropMaskActionT<Ko::GUI::MenuActionT<DrawModes>, DrawModes> menuCoordSys; //!< bits 8 and 16
    DrawModeToggle tglCSJoints, tglBuffers, tglSensors;
    Ko::GUI::PropActionT<Ko::GUI::MenuActionT<LightMode>, LightMode> menuLightMode;
    Ko::GUI::PropActionT<Ko::GUI::ToggleAction, bool> tglOrbitPan;
    QLabel lblTransparency;
    Ko::GUI::PropWidgetT<Ko::GUI::SpinBox, unsigned char> spinTransparency;
    QWidget spacer;
    QLabel lblPage;
    Ko::GUI::ComboBoxT<QWidget*, 0> pageChooser;

    Ko::GUI::PropWidgetT<Ko::GUI::Matrix4x4CoordViewT<Ko::Matrix4x4T<double>, 3>, Ko::Matrix4x4T<double>>
        pageViewCoords;

    struct NavSpeedPage : QWidget {
        NavSpeedPage();
        QHBoxLayout layout;
        QLabel lblSpeed;
        FloatEdit editSpeed;
        FloatSlider sliderSpeed;
        CheckBox chkAutoSpeed;
    } pageNavSpeed;

    struct OrbitPage : QWidget {
        OrbitPage();
        QHBoxLayout layout;
        QLabel lblOrbit;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector3EditT<double>, Ko::Vector3T<double>> editCenter;
        CheckBox chkOnFit, chkOnSelect, chkOnRMB;
    } pageOrbit;

    struct HUDPage : QWidget {
        HUDPage();
        QHBoxLayout layout;
        QLabel lblHUD, lblGripSize;
        FloatEdit editGripSize;
        FloatSlider sliderGripSize;
        QLabel lblLenAxis;
        FloatEdit editLenAxis;
        FloatSlider sliderLenAxis;
    } pageHUD;

    struct FrustumPage : QWidget {
        FrustumPage();
        QHBoxLayout layout;
        QLabel lblFrustum, lblFoV;
        Ko::GUI::PropWidgetT<Ko::GUI::LineEdit, Ko::DegreeT<float>> editFoV;
        QLabel lblNear;
        FloatEdit editNear;
        QLabel lblFar;
        FloatEdit editFar;
    } pageFrustum;

    struct BackgroundPage : QWidget {
        BackgroundPage();
        QHBoxLayout layout;
        QLabel lblBackground;
        Ko::GUI::PropWidgetT<Ko::GUI::ComboBoxT<ClearMode, 0>, ClearMode> comboClearMode;
        QLabel lblColor0;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector4ColorButtonT<float>, Ko::Vector4T<float>> btnColor0;
        QLabel lblColor1;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector4ColorButtonT<float>, Ko::Vector4T<float>> btnColor1;
        QLabel lblSkyBoxDir;
        Ko::GUI::FilePathEdit editSkyBoxDir;
    } pageBackground;

    struct LightingPage : QWidget {
        LightingPage();
        QHBoxLayout layout;
        QLabel lblLight, lblAmbient;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector3ColorButtonT<float>, Ko::Vector3T<float>> btnAmbient;
        QLabel lblDiffuse;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector3ColorButtonT<float>, Ko::Vector3T<float>> btnDiffuse;
        QLabel lblSpecular;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector3ColorButtonT<float>, Ko::Vector3T<float>> btnSpecular;
        Ko::GUI::PropWidgetT<Ko::GUI::Vector3AzimElevEditT<float>, Ko::Vector3T<float>> editDir;
        QPushButton btnGetDir;
        QFrame line;
        CheckBox chkShadow;
    } pageLighting;

    /// Indexed like the page chooser; entry 0 (hidden) has no page.
    QWidget* pages[8];
    Ko::Signal::Connection connViewDelete, connClearMode, connSkyBoxDir;

    // ---- commands ----
    void onCmdZoomToFit();
    void onCmdHideSelected();
    void onCmdToggleVisibility();
    /// "Get Dir.": the view's line of sight (column 2 of the view matrix,
    /// not normalised) becomes the sun's direction.
    void onCmdGetSunDir();

private:
    /// Binds every control to its property of `v`; null unbinds them.
    void bindControls(View3d* v);
    /// Shows page `index` of the chooser alone (0: none).
    void showPage(int index);
    /// A change of the clear mode from `previous`; none when it equals the
    /// current one.
    void onClearModeSigSet(ClearMode previous);
    /// Offers the controls of the current clear mode: the first colour below
    /// the sky box, the second with the gradient, the folder with the sky
    /// box.
    void applyClearMode();
    void onSkyBoxDirSigConfirm();
};

} // namespace Ko::Tesu::Sim::GUI
