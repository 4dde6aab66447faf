// The matrix pastes against each clipboard form: dry runs, the parts they
// replace, and the values they refuse with the caller's vector untouched.
#include <koKest3dGUI/Clipboard.h>

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>
#include <koMath3dGUI/MathMimeData.h>
#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

namespace Clip = Ko::Kest::GUI::Clipboard;
using Paste = std::function<bool(std::vector<double>&)>;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Failure messages print a form as its number, so the order here matters when reading them: 3 is
// Quaternion, 7 is Matrix.
enum class Form { Nothing, Text, Vector, Quaternion, ZeroQuaternion, NaNQuaternion, NaNVector, Matrix, NaNMatrix };

// A matrix that is not a rigid motion, so that only the matrix forms are
// written, not those of its translation and rotation.
Ko::Matrix4x4T<double> sheared() {
    Ko::Matrix4x4T<double> m;
    // The values run from 1 to 8.5 in steps of 0.5, all different, so a swapped or transposed
    // element would show in a comparison.
    for (int i = 0; i < 16; ++i) m.m[i] = 0.5 * i + 1;
    return m;
}

void setClipboard(Form form) {
    // The application object must exist before QGuiApplication::clipboard() is used below.
    KoTest::qtApp();
    auto* data = new QMimeData;
    switch (form) {
        case Form::Nothing: break;
        case Form::Text: data->setText(QStringLiteral("hello")); break;
        case Form::Vector: Ko::GUI::addFormats(*data, Ko::Vector3T<double>(1, 2, 3)); break;
        case Form::NaNVector: Ko::GUI::addFormats(*data, Ko::Vector3T<double>(1, NaN, 3)); break;
        // 180 degrees about X, not normalised: the paste normalises it.
        case Form::Quaternion: Ko::GUI::addFormats(*data, Ko::QuaternionT<double>(0, 2, 0, 0)); break;
        case Form::ZeroQuaternion: Ko::GUI::addFormats(*data, Ko::QuaternionT<double>(0, 0, 0, 0)); break;
        case Form::NaNQuaternion: Ko::GUI::addFormats(*data, Ko::QuaternionT<double>(NaN, 1, 0, 0)); break;
        case Form::Matrix: Ko::GUI::addFormats(*data, sheared(), 1e-10); break;
        case Form::NaNMatrix: {
            Ko::Matrix4x4T<double> m = sheared();
            // Element 5 is row 1, column 1. The other 15 stay finite, so a single bad element has
            // to be enough for the matrix paste to refuse.
            m.m[5] = NaN;
            Ko::GUI::addFormats(*data, m, 1e-10);
            break;
        }
    }
    // The clipboard takes ownership of data. Form::Nothing also gets here, with an empty object,
    // so it replaces whatever the previous case left behind.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// Sixteen values from 100 to 115, each telling its own index. No test form pastes numbers that
// large, so a kept element can't be mistaken for a replaced one.
std::vector<double> marker() {
    std::vector<double> v(16);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = 100.0 + double(i);
    return v;
}

// The flags are the expected dry-run results of pasteMat4x4T, pasteMat4x4R and pasteMat4x4TR, in
// that order.
struct DryCase {
    Form form;
    bool t, r, tr;
};

} // namespace

TEST(Kest3dClipboard, DryRunTellsWhichFormIsThere) {
    // The Vector and Quaternion rows expect false for the whole matrix although the matrix reader
    // accepts both: they fill only a part, and the NaN left in the rest makes readMatrix refuse.
    const DryCase cases[] = {
        {Form::Nothing, false, false, false},        {Form::Text, false, false, false},
        {Form::Vector, true, false, false},          {Form::Quaternion, false, true, false},
        {Form::ZeroQuaternion, false, false, false}, {Form::NaNQuaternion, false, false, false},
        {Form::NaNVector, false, false, false},      {Form::Matrix, false, false, true},
        {Form::NaNMatrix, false, false, false},
    };
    for (const DryCase& c : cases) {
        setClipboard(c.form);
        // Empty vectors ask for a dry run; they must still be empty afterwards, whatever the
        // answer.
        std::vector<double> t, r, tr;
        EXPECT_EQ(Clip::pasteMat4x4T(t), c.t) << int(c.form);
        EXPECT_EQ(Clip::pasteMat4x4R(r), c.r) << int(c.form);
        EXPECT_EQ(Clip::pasteMat4x4TR(tr), c.tr) << int(c.form);
        EXPECT_TRUE(t.empty() && r.empty() && tr.empty());
    }
}

TEST(Kest3dClipboard, RigidMatrixOffersAllThreeParts) {
    KoTest::qtApp();
    auto* data = new QMimeData;
    // A quarter turn about Z with translation (4, 5, 6) is a rigid motion, so unlike sheared() it
    // is also written in its partial forms, and the translation paste can read it.
    Ko::Matrix4x4T<double> m = Ko::Matrix4x4T<double>::makeRot({0, 0, 1}, Ko::DegreeT<double>(90));
    m.m[3] = 4;
    m.m[7] = 5;
    m.m[11] = 6;
    Ko::GUI::addFormats(*data, m, 1e-10);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);

    std::vector<double> t = marker(), tr = marker();
    ASSERT_TRUE(Clip::pasteMat4x4T(t));
    EXPECT_EQ(t[3], 4);
    EXPECT_EQ(t[7], 5);
    EXPECT_EQ(t[11], 6);
    // Still the marker value: the translation paste leaves the rotation block alone even when the
    // clipboard holds a whole matrix.
    EXPECT_EQ(t[0], 100);
    ASSERT_TRUE(Clip::pasteMat4x4TR(tr));
    EXPECT_EQ(tr, std::vector<double>(m.m, m.m + 16));
}

TEST(Kest3dClipboard, PasteReplacesOnlyItsPart) {
    setClipboard(Form::Vector);
    std::vector<double> v = marker();
    ASSERT_TRUE(Clip::pasteMat4x4T(v));
    std::vector<double> expected = marker();
    expected[3] = 1;
    expected[7] = 2;
    expected[11] = 3;
    // Comparing the whole vector also checks the 13 elements that must keep their marker values.
    EXPECT_EQ(v, expected);

    setClipboard(Form::Quaternion);
    v = marker();
    ASSERT_TRUE(Clip::pasteMat4x4R(v));
    // The quaternion (0, 2, 0, 0) has length 2 and becomes (0, 1, 0, 0), which keeps X and negates
    // Y and Z. This table has three values a row and the pasted vector four, so row 1, column 1 is
    // element 4 here and element 5 there.
    const double rotX180[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[std::size_t(4 * r + c)], rotX180[3 * r + c], 1e-15);
        EXPECT_EQ(v[std::size_t(4 * r + 3)], 100.0 + 4 * r + 3); // translation kept
    }
    // The bottom row, 112 to 115, lies outside the 3x3 block and is kept too.
    for (std::size_t i = 12; i < 16; ++i) EXPECT_EQ(v[i], 100.0 + double(i));

    setClipboard(Form::Matrix);
    v = marker();
    ASSERT_TRUE(Clip::pasteMat4x4TR(v));
    const Ko::Matrix4x4T<double> m = sheared();
    EXPECT_EQ(v, std::vector<double>(m.m, m.m + 16));
}

TEST(Kest3dClipboard, WrongLengthOrUnusableValueChangesNothing) {
    const Paste pastes[] = {Clip::pasteMat4x4T, Clip::pasteMat4x4R, Clip::pasteMat4x4TR};
    // Paired by index with pastes: each paste finds the form it accepts, so the length is the only
    // reason left to refuse.
    const Form usable[] = {Form::Vector, Form::Quaternion, Form::Matrix};
    for (int p = 0; p < 3; ++p) {
        setClipboard(usable[p]);
        // Lengths 0 and 16 are absent because they are the two accepted ones, the dry run and the
        // real paste. 15 and 17 sit on either side of the limit, and 32 shows that a multiple of
        // 16 is no better.
        for (const std::size_t n : {1u, 3u, 4u, 9u, 15u, 17u, 32u}) {
            std::vector<double> v(n, 7.0);
            EXPECT_FALSE(pastes[p](v)) << p << " " << n;
            EXPECT_EQ(v, std::vector<double>(n, 7.0));
        }
    }
    // Now the length is right and the clipboard is at fault. Vector, Quaternion and Matrix are
    // left out, as each of them is accepted by one of the pastes.
    for (const Form form :
         {Form::Nothing, Form::Text, Form::NaNVector, Form::ZeroQuaternion, Form::NaNQuaternion, Form::NaNMatrix}) {
        setClipboard(form);
        for (const Paste& paste : pastes) {
            // A fresh marker for each paste, so a change made by one can't be blamed on the next.
            std::vector<double> v = marker();
            EXPECT_FALSE(paste(v)) << int(form);
            EXPECT_EQ(v, marker());
        }
    }
}
