// The view toolbar's value widgets and their bindings to properties (the
// conversions behind them are tested with the player's core).
#include <koTesuPly/PropSliderT.h>
#include <koTesuPly/ValueConversions.h>
#include <koTesuPly/toolbar/Bindings.h>
#include <koTesuPly/toolbar/SliderT.h>

#include <koMath3d/EulerAngle.h>
#include <koMath3d/Matrix4x4.h>

#include <koUtil/Prop.h>

#include <koTest/QtApp.h>

#include <QtTest/QTest>
#include <QtWidgets/QSlider>

#include <cmath>
#include <vector>

namespace {

using Ko::Vector3T;
using Ko::GUI::PropWidgetT;

// The starting values are part of the tests' arithmetic: modes 27 is 16 + 8 + 2 + 1, and
// transparency 1 is the lower limit of the slider bound to it.
struct Settings : Ko::Object {
    Ko::PropT<unsigned> modes{*this, 27};
    Ko::PropT<float> transparency{*this, 1.0f};
    Ko::PropT<Vector3T<float>> colour{*this, Vector3T<float>(0.5f, 0.25f, 1.0f)};
    Ko::PropT<Vector3T<double>> offset{*this, Vector3T<double>(1, 2, 3)};
    Ko::PropT<Vector3T<float>> light{*this, Vector3T<float>(-1, -1, -1)};
};

// Counts how often a signal is raised while the counter lives. The handler captures this, so a
// counter must not be copied or moved, and it is declared after the object whose signal it
// watches, to be gone first.
struct Counter {
    int count = 0;
    Ko::Signal::Connection conn;
    explicit Counter(Ko::SignalT<Ko::SigVoidData>& sig) {
        conn = sig.connect([this](const Ko::SigVoidData&) { ++count; });
    }
    ~Counter() { conn.disconnect(); }
};

} // namespace

TEST(MenuActionT, ShowsTheItemOfItsValue) {
    KoTest::qtApp();
    Ko::GUI::MenuActionT<unsigned> action;
    EXPECT_EQ(action.addItem(QIcon(), "None", 0), 0u);
    EXPECT_EQ(action.addItem(QIcon(), "Eight", 8), 1u);
    EXPECT_EQ(action.addItem(QIcon(), "Twenty-four", 24), 2u);
    // Two items may have the same value. Both are kept, each with its own index.
    EXPECT_EQ(action.addItem(QIcon(), "Eight again", 8), 3u);
    // No item has the value 16, so the action shows neither text nor icon instead of keeping an
    // earlier item's.
    action.setValue(16);
    EXPECT_TRUE(action.text().isEmpty());
    EXPECT_TRUE(action.icon().isNull());
    Counter confirms(action.sigConfirm);
    action.getItem(1)->trigger();
    EXPECT_EQ(action.text(), "Eight");
    EXPECT_EQ(confirms.count, 1);
    unsigned value = 0;
    EXPECT_TRUE(action.getValue(value));
    EXPECT_EQ(value, 8u);
    // Items 1 and 3 both have the value 8 and both get the check mark, while the action's text
    // comes from the lower index.
    action.setValue(8);
    EXPECT_EQ(action.text(), "Eight") << "the lowest item of a value";
    EXPECT_TRUE(action.getItem(1)->isChecked());
    EXPECT_TRUE(action.getItem(3)->isChecked());
    action.clear();
    EXPECT_FALSE(action.QAction::isEnabled());
    EXPECT_TRUE(action.text().isEmpty());
}

// Only the bits of the mask are compared and written. 27 & 24 is 24, which selects the item "24".
// Choosing "8" gives (27 & ~24) | 8 = 11, so the bits 1 and 2 survive. 16 + 3 shows as "16" for
// the same reason.
TEST(MenuActionT, MaskedMenuEditsItsBits) {
    KoTest::qtApp();
    Settings settings;
    Ko::GUI::PropMaskActionT<Ko::GUI::MenuActionT<unsigned>, unsigned> action;
    for (unsigned v : {0u, 8u, 16u, 24u}) action.addItem(QIcon(), std::to_string(v), v);
    action.setMask(24);
    action.setProp(&settings.modes);
    EXPECT_EQ(action.text(), "24");
    action.getItem(1)->trigger();
    EXPECT_EQ(settings.modes.get(), 11u);
    EXPECT_EQ(action.text(), "8");
    settings.modes.set(16 + 3);
    EXPECT_EQ(action.text(), "16");
}

TEST(SliderT, PlacesAndCommits) {
    KoTest::qtApp();
    Ko::GUI::SliderT<float, QSlider> slider;
    slider.setValueMin(0.001f);
    slider.setValueMax(1000);
    slider.setLogarithmic(true);
    Counter changes(slider.sigChange), confirms(slider.sigConfirm);
    slider.setValue(10);
    // The range 0.001 to 1000 spans six powers of ten over the positions 0 to 99. 10 is four
    // powers above the minimum, so it sits at 4 / 6 * 99 = 66.
    EXPECT_EQ(slider.QSlider::value(), 66);
    EXPECT_EQ(changes.count + confirms.count, 0) << "placing raises nothing";

    slider.QSlider::setValue(33); // as the keyboard would
    // Position 33 is a third of the way, two powers of ten above 0.001, which is 0.1.
    EXPECT_NEAR(slider.getValue(), 0.1f, 1e-6);
    EXPECT_EQ(changes.count, 1);
    EXPECT_EQ(confirms.count, 1);

    // With tracking off, each move of the held slider still raises sigChange, so the count goes
    // from 1 to 3. sigConfirm waits for setSliderDown(false), and the value then is that of the
    // last position, 60.
    slider.setTracking(false);
    slider.setSliderDown(true);
    slider.setSliderPosition(50);
    slider.setSliderPosition(60);
    EXPECT_EQ(changes.count, 3);
    EXPECT_EQ(confirms.count, 1) << "a drag without tracking waits for the release";
    slider.setSliderDown(false);
    EXPECT_EQ(confirms.count, 2);
    EXPECT_NEAR(slider.getValue(), Ko::GUI::sliderValueOfPos(60, 0.001f, 1000, 0, 99, true), 1e-6);
}

TEST(SliderT, BoundToAProperty) {
    KoTest::qtApp();
    Settings settings;
    Ko::GUI::PropSliderT<Ko::GUI::SliderT<float, QSlider>, float> slider;
    slider.setValueMin(1);
    slider.setValueMax(100);
    // Without limit properties the range set above stays in force. It spans 99 units over 99
    // steps, so the position is the value minus 1: 1 is at 0, 7 at 6 and 100 at 99.
    slider.setProps(&settings.transparency, nullptr, nullptr);
    slider.show();
    EXPECT_EQ(slider.QSlider::value(), 0);
    settings.transparency.set(7);
    EXPECT_EQ(slider.QSlider::value(), 6);
    slider.QSlider::setValue(99);
    EXPECT_NEAR(settings.transparency.get(), 100.0f, 1e-4);
}

TEST(ToolbarWidgets, ColorButtonWritesFloatFractions) {
    KoTest::qtApp();
    Settings settings;
    PropWidgetT<Ko::GUI::Vector3ColorButtonT<float>, Vector3T<float>> button;
    button.setProp(&settings.colour);
    button.show();
    const QColor color = button.getColor();
    // The tolerance is tighter than 8-bit channels allow: 128 / 255 differs from 0.5 by about
    // 0.002. The fractions must therefore not pass through whole numbers from 0 to 255.
    EXPECT_NEAR(color.redF(), 0.5, 1e-4);
    EXPECT_NEAR(color.greenF(), 0.25, 1e-4);
    EXPECT_NEAR(color.blueF(), 1.0, 1e-4);
    button.setColor(QColor::fromRgbF(0.0, 1.0, 0.5));
    button.confirm();
    EXPECT_NEAR(settings.colour.get().x, 0.0f, 1e-4);
    EXPECT_NEAR(settings.colour.get().y, 1.0f, 1e-4);
    EXPECT_NEAR(settings.colour.get().z, 0.5f, 1e-4);
    // Unbinding disables the button and drops its icon, so that no colour of the former property
    // stays visible.
    button.setProp(nullptr);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.icon().isNull());
}

TEST(ToolbarWidgets, Vector3EditWritesTheConfirmedComponent) {
    KoTest::qtApp();
    Settings settings;
    PropWidgetT<Ko::GUI::Vector3EditT<double>, Vector3T<double>> edit;
    edit.setProp(&settings.offset);
    edit.show();
    EXPECT_EQ(edit.getEdit(1).text(), "2");
    // Setting the text alone commits nothing. The confirm() of that one edit writes its component
    // and leaves the other two as they are in the property.
    edit.getEdit(1).QLineEdit::setText("2.5");
    edit.getEdit(1).confirm();
    EXPECT_EQ(settings.offset.get().y, 2.5);
    edit.getEdit(2).QLineEdit::setText("abc");
    edit.getEdit(2).confirm();
    EXPECT_EQ(settings.offset.get().x, 1.0);
    EXPECT_EQ(settings.offset.get().z, 0.0) << "text that is no number gives 0";
    edit.setProp(nullptr);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(edit.getEdit(0).text().isEmpty());
}

TEST(ToolbarWidgets, AzimuthElevationEditWritesAUnitVector) {
    KoTest::qtApp();
    Settings settings;
    PropWidgetT<Ko::GUI::Vector3AzimElevEditT<float>, Vector3T<float>> edit(QStringLiteral("Azim.:"),
                                                                            QStringLiteral("Elev.:"));
    edit.setProp(&settings.light);
    edit.show();
    // The azimuth of (-1, -1) is 180 + 45 = 225 degrees. The elevation is counted from +z, not
    // from the horizontal plane: acos(-1 / sqrt(3)) is about 125.264 degrees.
    EXPECT_NEAR(edit.getAzimuthEdit().guiClock.getAngle().value, 225.0, 1e-4);
    EXPECT_NEAR(edit.getElevationEdit().guiClock.getAngle().value, 125.26439, 1e-4);
    // Confirming an unchanged angle still rewrites the vector from the two angles. Its length of
    // sqrt(3) is lost and each component becomes -1 / sqrt(3), about -0.57735.
    edit.getAzimuthEdit().confirm();
    const Vector3T<float> v = settings.light.get();
    for (float c : {v.x, v.y, v.z}) EXPECT_NEAR(c, -0.57735f, 1e-4);

    settings.light.set(Vector3T<float>(0, 0, 0));
    edit.getElevationEdit().confirm();
    EXPECT_NEAR(settings.light.get().z, 1.0f, 1e-6) << "(0, 0, 0) shows 0, 0 and confirms as +z";
}

namespace {

using Mat = Ko::Matrix4x4T<double>;
using MatView = PropWidgetT<Ko::GUI::Matrix4x4CoordViewT<Mat, 3>, Mat>;

struct Camera : Ko::Object {
    Ko::PropT<Mat> mat{*this, Mat()};
};

// The angles come in the order of the rows, which is the current rotation order and not always x,
// y, z. Index 0 is the angle about Z while the order is ZXY.
std::vector<double> shownAngles(MatView& view) {
    std::vector<double> angles;
    for (unsigned i = 0; i < 3; ++i) angles.push_back(view.getAngleEdit(i).guiClock.getAngle().value);
    return angles;
}

QStringList axisLabels(MatView& view) {
    QStringList labels;
    for (unsigned i = 0; i < 3; ++i) labels << view.getAxisLabel(i).text();
    return labels;
}

// Here too the text is only taken over by the confirm() that follows. i is the row, so its axis
// depends on the chosen order.
void typeAngle(MatView& view, unsigned i, const char* degrees) {
    view.getAngleEdit(i).guiLEdit.QLineEdit::setText(degrees);
    view.getAngleEdit(i).guiLEdit.confirm();
}

} // namespace

TEST(Matrix4x4CoordViewT, IdentityAndTranslation) {
    KoTest::qtApp();
    Camera camera;
    MatView view;
    view.setProp(&camera.mat);
    view.show();
    EXPECT_EQ(axisLabels(view), (QStringList{"Z:", "X:", "Y:"})) << "the order starts at ZXY";
    EXPECT_EQ(shownAngles(view), (std::vector<double>{0, 0, 0}));
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(view.getTranslationEdit(i).text(), "0");

    view.getTranslationEdit(2).QLineEdit::setText("5");
    view.getTranslationEdit(2).confirm();
    Mat expected;
    expected(2, 3) = 5;
    // All 16 entries are compared exactly: a translation edit must not recompute the rotation and
    // so bring in rounding.
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(camera.mat.get().m[i], expected.m[i]) << i;

    // An angle edit rebuilds the rotation and keeps the translation.
    typeAngle(view, 0, "90");
    // Row 0 is the angle about Z. 90 degrees puts cos 90 at (0, 0) and sin 90 at (1, 0), which are
    // only near 0 and 1 because they are computed. The translation is copied, so it must be
    // exactly 5.
    const Mat& m = camera.mat.get();
    EXPECT_NEAR(m(0, 0), 0, 1e-12);
    EXPECT_NEAR(m(1, 0), 1, 1e-12);
    EXPECT_EQ(m(2, 3), 5);
}

// Half turns about X and then Y equal one half turn about Z, so the matrix alone could as well be
// read as 180, 0, 0. The view keeps the angles it shows as long as they still give the matrix, or
// the user's entries would jump to other ones.
TEST(Matrix4x4CoordViewT, ShownAnglesStayWhileTheyGiveTheRotation) {
    KoTest::qtApp();
    Camera camera;
    MatView view;
    view.setProp(&camera.mat);
    view.show();
    typeAngle(view, 1, "180");
    typeAngle(view, 2, "180");
    EXPECT_EQ(shownAngles(view), (std::vector<double>{0, 180, 180}));
    camera.mat.set(camera.mat.get()); // shown again
    EXPECT_EQ(shownAngles(view), (std::vector<double>{0, 180, 180}));

    // Another rotation: the angles come from the matrix.
    camera.mat.set(Mat::makeEulerRot(int(Ko::EulerAngle::RotZXY), Ko::DegreeT<double>(30), Ko::DegreeT<double>(20),
                                     Ko::DegreeT<double>(10)));
    // The angles 0, 180, 180 do not give this matrix, so they are replaced by the ones it was
    // built from, in the order Z, X, Y.
    const std::vector<double> angles = shownAngles(view);
    EXPECT_NEAR(angles[0], 30, 1e-9);
    EXPECT_NEAR(angles[1], 20, 1e-9);
    EXPECT_NEAR(angles[2], 10, 1e-9);
}

TEST(Matrix4x4CoordViewT, AnotherOrderShowsTheSameRotation) {
    KoTest::qtApp();
    Camera camera;
    MatView view;
    view.setProp(&camera.mat);
    view.show();
    auto& chooser = view.getOrderChooser();
    // Raised as for a choice by the user. It relabels the rows and recomputes their angles.
    chooser.activated(int(chooser.getItemIndex(Ko::EulerAngle::RotXYZ)));
    EXPECT_EQ(axisLabels(view), (QStringList{"X:", "Y:", "Z:"}));
    EXPECT_EQ(shownAngles(view), (std::vector<double>{0, 0, 0})) << "the identity keeps 0, 0, 0";

    // The only turn is 90 degrees about Z, the last axis of XYZ. After the change to ZXY the same
    // turn must appear in the first row.
    camera.mat.set(Mat::makeEulerRot(int(Ko::EulerAngle::RotXYZ), Ko::DegreeT<double>(0), Ko::DegreeT<double>(0),
                                     Ko::DegreeT<double>(90)));
    chooser.activated(int(chooser.getItemIndex(Ko::EulerAngle::RotZXY)));
    const std::vector<double> angles = shownAngles(view);
    EXPECT_NEAR(angles[0], 90, 1e-9);
    EXPECT_NEAR(angles[1], 0, 1e-9);
    EXPECT_NEAR(angles[2], 0, 1e-9);
}
