// The matrix pastes: read one form of subsystem 31's clipboard readers and
// merge it into a copy, so that a refused value leaves the caller's values.
#include <koKest3dGUI/Clipboard.h>

#include <koGUI/MimeFormatsSnapshot.h>
#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>
#include <koMath3dGUI/MathMimeData.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <cmath>
#include <limits>
#include <optional>

namespace Ko::Kest::GUI::Clipboard {

namespace {

constexpr std::size_t MatrixSize = 16;

const QMimeData* clipboardMimeData() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

bool finite(double v) { return std::isfinite(v); }

std::optional<Vector3T<double>> readTranslation() {
    const QMimeData* data = clipboardMimeData();
    Vector3T<double> v;
    if (!data || !Ko::GUI::getFromMimeData(Ko::GUI::MimeFormatsSnapshot(*data), v)) return std::nullopt;
    if (!finite(v.x) || !finite(v.y) || !finite(v.z)) return std::nullopt;
    return v;
}

std::optional<QuaternionT<double>> readRotation() {
    const QMimeData* data = clipboardMimeData();
    QuaternionT<double> q;
    if (!data || !Ko::GUI::getFromMimeData(Ko::GUI::MimeFormatsSnapshot(*data), q)) return std::nullopt;
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // A NaN component makes the length NaN, which fails the test too.
    if (!(length > 0) || !finite(length)) return std::nullopt;
    return QuaternionT<double>(q.w / length, q.x / length, q.y / length, q.z / length);
}

std::optional<Matrix4x4T<double>> readMatrix() {
    const QMimeData* data = clipboardMimeData();
    if (!data) return std::nullopt;
    // The matrix reader also takes a vector or a quaternion into a part of
    // the matrix; starting from NaN tells a whole matrix from those.
    Matrix4x4T<double> m;
    for (double& e : m.m) e = std::numeric_limits<double>::quiet_NaN();
    if (!Ko::GUI::getFromMimeData(Ko::GUI::MimeFormatsSnapshot(*data), m, 1e-10)) return std::nullopt;
    for (const double e : m.m)
        if (!finite(e)) return std::nullopt;
    return m;
}

template <class V, class Read, class Merge>
bool pasteInto(std::vector<double>& values, Read read, Merge merge) {
    if (!values.empty() && values.size() != MatrixSize) return false;
    const std::optional<V> v = read();
    if (!v) return false;
    if (values.empty()) return true;
    merge(*v, values);
    return true;
}

} // namespace

bool pasteMat4x4T(std::vector<double>& values) {
    return pasteInto<Vector3T<double>>(values, readTranslation, [](const Vector3T<double>& t, auto& out) {
        out[3] = t.x;
        out[7] = t.y;
        out[11] = t.z;
    });
}

bool pasteMat4x4R(std::vector<double>& values) {
    return pasteInto<QuaternionT<double>>(values, readRotation, [](const QuaternionT<double>& q, auto& out) {
        const Matrix4x4T<double> rotation(q);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out[std::size_t(4 * r + c)] = rotation.m[4 * r + c];
    });
}

bool pasteMat4x4TR(std::vector<double>& values) {
    return pasteInto<Matrix4x4T<double>>(
        values, readMatrix, [](const Matrix4x4T<double>& m, auto& out) { out.assign(m.m, m.m + MatrixSize); });
}

} // namespace Ko::Kest::GUI::Clipboard
