// Typing into a matrix view's edits and comparing matrices, for the matrix
// view and view-position editor tests.
#pragma once

#include <koGUI/LineEdit.h>
#include <koMath3d/Matrix4x4.h>

#include <QtTest/QTest>

#include <algorithm>
#include <cmath>

namespace PlyGUITest {

/// The largest difference of two elements at one position.
inline double maxDifference(const Ko::Matrix4x4T<double>& a, const Ko::Matrix4x4T<double>& b) {
    double d = 0;
    for (int i = 0; i < 16; ++i) d = std::max(d, std::fabs(a.m[i] - b.m[i]));
    return d;
}

/// Replaces the edit's text by typing and confirms it with Return.
inline void typeInto(Ko::GUI::LineEdit& edit, const char* text) {
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, text);
    QTest::keyClick(&edit, Qt::Key_Return);
}

} // namespace PlyGUITest
