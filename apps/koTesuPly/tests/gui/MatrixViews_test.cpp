// The position and direction views of a matrix, and the Euler-angle
// decomposition behind the direction view, checked against Eigen's.
#include <koTesuPly/editors/Matrix4x4ViewT.h>

#include <koMath3d/EulerAngle.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koUtil/Numeric.h>
#include <koUtil/String.h>

#include "support/MatrixEdits.h"

#include <koTest/QtApp.h>

#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionFrame>

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using M = Ko::Matrix4x4T<double>;
using D = Ko::DegreeT<double>;
using PosView = Ko::GUI::Matrix4x4PosViewT<double, 1>;
using DirView = Ko::GUI::Matrix4x4DirViewT<double, 1>;

// Six orders use three different axes and six repeat the first axis as the third. The two kinds
// degenerate at different middle angles (90 degrees either way against 0 and 180), so the tests
// need both.
const Ko::EulerAngle AllOrders[] = {Ko::RotXYX, Ko::RotXYZ, Ko::RotXZX, Ko::RotXZY, Ko::RotYXY, Ko::RotYXZ,
                                    Ko::RotYZX, Ko::RotYZY, Ko::RotZXY, Ko::RotZXZ, Ko::RotZYX, Ko::RotZYZ};

// The matrix lies row after row, four values to a row, so element (i, j) is m[4 * i + j]. The
// translation in m[3], m[7] and m[11] is left out.
Eigen::Matrix3d rotationBlock(const M& m) {
    Eigen::Matrix3d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m.m[4 * i + j];
    return r;
}

using PlyGUITest::maxDifference;
using PlyGUITest::typeInto;

QString labels(DirView& view) { return view.getLabel(0).text() + view.getLabel(1).text() + view.getLabel(2).text(); }

// The separator shows which edit differs when a comparison fails; three empty edits read "||".
QString texts(Ko::GUI::detail::Matrix4x4EditRow& view) {
    return view.getEdit(0).text() + "|" + view.getEdit(1).text() + "|" + view.getEdit(2).text();
}

/// The width of an edit's text area, as QLineEdit lays its text out: the
/// style's contents rectangle less the text margins and two pixels a side.
int textWidth(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    // The style works out the contents rectangle from this option, so the frame width and the
    // sunken state have to be filled in first.
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    return contents.width() - margins.left() - margins.right() - 4;
}

// Counts calls of the overridden hook, to be set against sigChange: a typed edit reaches both,
// setValue neither.
struct ChangeCount : PosView {
    int hooks = 0;
    void onChange() override { ++hooks; }
};

} // namespace

TEST(EulerAngles, RoundTripAndEigenAgreeForEveryOrder) {
    for (const Ko::EulerAngle order : AllOrders) {
        const int axes[3] = {Ko::getEulerAxis0(order), Ko::getEulerAxis1(order), Ko::getEulerAxis2(order)};
        // Nine values an angle, so 729 triples an order. 42.5 has no rounding error in binary, so
        // the loops do reach 0 and 170; a middle angle of 0 is the degenerate case of the orders
        // that repeat an axis.
        for (double a0 = -170; a0 <= 170; a0 += 42.5)
            for (double a1 = -170; a1 <= 170; a1 += 42.5)
                for (double a2 = -170; a2 <= 170; a2 += 42.5) {
                    const M m = M::makeEulerRot(order, D(a0), D(a1), D(a2));
                    const Ko::Vector3T<double> r = m.getEulerAngles(axes[0], axes[1], axes[2]);
                    // The angles come back in radians. The rotations are compared and not the
                    // triples, because several triples give one rotation and the one put in need
                    // not be the one returned.
                    const M back =
                        M::makeEulerRot(order, D(r[0] * Ko::RadToDeg), D(r[1] * Ko::RadToDeg), D(r[2] * Ko::RadToDeg));
                    ASSERT_LE(maxDifference(back, m), 1e-9) << order << " " << a0 << " " << a1 << " " << a2;
                    const Eigen::Vector3d e = rotationBlock(m).eulerAngles(axes[0], axes[1], axes[2]);
                    // There is no allowance for a full turn: of the triples that give the same
                    // rotation, getEulerAngles has to pick the one Eigen picks.
                    for (unsigned k = 0; k < 3; ++k)
                        ASSERT_NEAR(r[k], e[int(k)], 1e-9) << order << " " << a0 << " " << a1 << " " << a2;
                }
    }
}

TEST(EulerAngles, IdentityIsZeroAndQuaternions) {
    for (const Ko::EulerAngle order : AllOrders) {
        // For an order that repeats an axis, 30, 0, -30 is the identity too; the decomposition
        // must still settle on zeros.
        const Ko::Vector3T<double> r = M().getEulerAngles(order);
        for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(std::fabs(r[k]), 0.0) << order; // -0 allowed
    }
    const Ko::QuaternionT<double> id = M().getQuat();
    EXPECT_EQ(id.w, 1);
    EXPECT_EQ(id.x, 0);
    // A half turn has w = cos 90 = 0 and x = sin 90 = 1, the case in which a conversion that
    // divides by w breaks down. The sine and cosine are rounded, hence the tolerance.
    const Ko::QuaternionT<double> x180 = M::makeRot({1, 0, 0}, D(180)).getQuat();
    EXPECT_NEAR(x180.w, 0, 1e-15);
    EXPECT_NEAR(x180.x, 1, 1e-15);
    EXPECT_NEAR(x180.y, 0, 1e-15);
    EXPECT_NEAR(x180.z, 0, 1e-15);
}

TEST(MatrixPosView, ShowsAndEditsTheTranslationOnly) {
    KoTest::qtApp();
    ChangeCount view;
    int changes = 0;
    view.sigChange.connect([&](const Ko::SigVoidData&) { ++changes; });
    EXPECT_EQ(view.getLabel(0).text(), "X:");
    view.precision = 3;
    view.setValue(M());
    EXPECT_EQ(texts(view), "0.000|0.000|0.000");

    // The rotation is there to be preserved: the comparisons of whole matrices below fail if an
    // edit of the translation touches it.
    M m = M::makeRot({0, 1, 0}, D(30));
    m.m[3] = 1.5;
    m.m[7] = -2;
    m.m[11] = 0.25;
    view.setValue(m);
    EXPECT_EQ(texts(view), "1.500|-2.000|0.250");
    EXPECT_EQ(changes, 0) << "showing emits nothing";

    view.show();
    typeInto(view.getEdit(1), "7.125");
    M expected = m;
    expected.m[7] = 7.125;
    EXPECT_EQ(view.getValue(), expected);
    EXPECT_EQ(view.hooks, 1);
    EXPECT_EQ(changes, 1);

    typeInto(view.getEdit(0), "abc");
    expected.m[3] = 0;
    EXPECT_EQ(view.getValue(), expected) << "text that does not parse is 0";
    EXPECT_EQ(changes, 2);

    view.precision = 0;
    // 17 significant digits are enough to tell any two doubles apart, so this text reads back as
    // the same value.
    m.m[11] = 0.1;
    view.setValue(m);
    EXPECT_EQ(view.getEdit(2).text(), "0.10000000000000001") << "precision 0: 17 significant digits";
}

TEST(MatrixDirView, KeepsTypedAnglesWhileTheyFit) {
    KoTest::qtApp();
    DirView view;
    view.show();
    EXPECT_EQ(view.order, Ko::RotZYX);
    EXPECT_EQ(labels(view), "Z:Y:X:");
    view.setValue(M());
    EXPECT_EQ(texts(view), "0.0|0.0|0.0") << "empty edits count as 0, which fits the identity";

    // The translation is not shown by this view; it has to survive the edits of the angles.
    M moved;
    moved.m[3] = 4;
    moved.m[7] = 5;
    moved.m[11] = 6;
    view.setValue(moved);
    typeInto(view.getEdit(0), "90");
    M expected = M::makeRot({0, 0, 1}, D(90));
    expected.m[3] = 4;
    expected.m[7] = 5;
    expected.m[11] = 6;
    EXPECT_LE(maxDifference(view.getValue(), expected), 1e-15);

    // 0, 180, 180 is the rotation of 180 degrees about Z, which decomposes
    // into 180, 0, 0: the typed triple stays.
    typeInto(view.getEdit(0), "0");
    // Half turns about Y and X are diag(-1, 1, -1) and diag(1, -1, -1); their product diag(-1, -1,
    // 1) is the half turn about Z.
    typeInto(view.getEdit(1), "180");
    typeInto(view.getEdit(2), "180");
    EXPECT_LE(maxDifference(view.getValue(),
                            [] {
                                M z = M::makeRot({0, 0, 1}, D(180));
                                z.m[3] = 4, z.m[7] = 5, z.m[11] = 6;
                                return z;
                            }()),
              1e-12);
    // Handing the view its own matrix is where a view that decomposes each time would replace the
    // typed triple.
    view.setValue(view.getValue());
    EXPECT_EQ(texts(view), "0.0|180.0|180.0");

    // A rotation the typed angles do not give is decomposed.
    view.setValue(M::makeEulerRot(Ko::RotZYX, D(10), D(20), D(30)));
    EXPECT_EQ(texts(view), "10.0|20.0|30.0");

    view.setOrder(Ko::RotZXY);
    EXPECT_EQ(labels(view), "Z:X:Y:");
    const M stored = M::makeEulerRot(Ko::RotZYX, D(10), D(20), D(30));
    const Ko::Vector3T<double> r = stored.getEulerAngles(Ko::RotZXY);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(view.getEdit(i).text().toStdString(), Ko::doubleToStr(r[i] * Ko::RadToDeg, 1)) << i;
    // Equality is exact, so the matrix cannot have been rebuilt from the edits, whose texts are
    // rounded to one decimal.
    EXPECT_EQ(view.getValue(), stored) << "an order change keeps the matrix";

    view.clear();
    EXPECT_EQ(texts(view), "||");
}

TEST(MatrixViews, SqueezedTheyStillShowTheirNumbersFromTheStart) {
    KoTest::qtApp();
    QWidget window;
    QVBoxLayout layout(&window);
    // The layout makes the views children of the window. Declared after it, they are destroyed
    // first and leave its list of children; the other way round the window would delete objects on
    // the stack.
    PosView pos;
    DirView dir;
    layout.addWidget(&pos);
    layout.addWidget(&dir);
    pos.precision = 3;
    M m = M::makeEulerRot(Ko::RotZYX, D(170.5), D(-45), D(-12.5));
    m.m[3] = -12.345;
    m.m[7] = 1.5;
    m.m[11] = -1234.5;
    pos.setValue(m);
    dir.setValue(m);
    // The narrowest the layout allows.
    window.resize(1, 1);
    window.show();
    // The widths below mean something only after the layout has been applied to the shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (Ko::GUI::detail::Matrix4x4EditRow* view : {static_cast<Ko::GUI::detail::Matrix4x4EditRow*>(&pos),
                                                    static_cast<Ko::GUI::detail::Matrix4x4EditRow*>(&dir)}) {
        for (unsigned i = 0; i < 3; ++i) {
            Ko::GUI::LineEdit& edit = view->getEdit(i);
            SCOPED_TRACE(edit.text().toStdString());
            // Seven characters are sure to fit. "-1234.500" has nine and may be cut off, which is
            // why the cursor has to stand at the start.
            EXPECT_GE(textWidth(edit), edit.fontMetrics().horizontalAdvance("-12.345"));
            // Too long a number loses its last digits, not its sign.
            EXPECT_EQ(edit.cursorPosition(), 0);
        }
    }
    EXPECT_EQ(texts(pos).toStdString(), "-12.345|1.500|-1234.500");
    EXPECT_EQ(texts(dir).toStdString(), "170.5|-45.0|-12.5");
}
