// 3-D vectors, quaternions and 4x4 matrices on the clipboard or in a drag.
#include "koMath3dGUI/MathMimeData.h"

#include <koGUI/ValueArrayMime.h>
#include <koUtil/String.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace Ko::GUI {

// Writers and readers find each other by these names, so changing one cuts off exchange with
// programs that use the old name.
const char* const TargetVector3F = "Ko::Vector3F";
const char* const TargetVector3D = "Ko::Vector3D";
const char* const TargetQuaternionF = "Ko::QuaternionF";
const char* const TargetQuaternionD = "Ko::QuaternionD";
const char* const TargetMatrix4x4F = "Ko::Matrix4x4F";
const char* const TargetMatrix4x4D = "Ko::Matrix4x4D";

// setRaw and getRaw copy whole objects byte by byte. Padding or an extra member would silently
// change the exchanged format, so the build stops instead.
static_assert(sizeof(Vector3T<float>) == 12 && sizeof(Vector3T<double>) == 24);
static_assert(sizeof(QuaternionT<float>) == 16 && sizeof(QuaternionT<double>) == 32);
static_assert(sizeof(Matrix4x4T<float>) == 64 && sizeof(Matrix4x4T<double>) == 128);

namespace {

// Ties a precision to its three format names; Other lets a reader look up the names of the
// opposite precision. The general template has no body, so only float and double compile.
template <class T>
struct MathFormats;
template <>
struct MathFormats<float> {
    using Other = double;
    static const char* vector() { return TargetVector3F; }
    static const char* quaternion() { return TargetQuaternionF; }
    static const char* matrix() { return TargetMatrix4x4F; }
};
template <>
struct MathFormats<double> {
    using Other = float;
    static const char* vector() { return TargetVector3D; }
    static const char* quaternion() { return TargetQuaternionD; }
    static const char* matrix() { return TargetMatrix4x4D; }
};

template <class V>
void setRaw(QMimeData& mimeData, const char* format, const V& value) {
    // This QByteArray constructor copies the bytes, so a temporary value is fine here.
    mimeData.setData(QString::fromLatin1(format), QByteArray(reinterpret_cast<const char*>(&value), int(sizeof(V))));
}

/// Reads the raw form of `format` into `value` when it holds at least its
/// size; shorter data counts as absent.
template <class V>
bool getRaw(const QMimeData& mimeData, const char* format, V& value) {
    const QString name = QString::fromLatin1(format);
    if (!mimeData.hasFormat(name)) return false;
    const QByteArray bytes = mimeData.data(name);
    if (bytes.size() < int(sizeof(V))) return false;
    // Copied rather than cast, since the byte buffer need not be aligned for V. Bytes beyond the
    // size of V are ignored.
    std::memcpy(&value, bytes.constData(), sizeof(V));
    return true;
}

/// The raw form of the value's own precision, else that of the other one,
/// converted.
template <template <class> class V, class T>
bool getRawEither(const QMimeData& mimeData, const char* own, const char* other, V<T>& out) {
    V<T> value;
    if (getRaw(mimeData, own, value)) {
        out = value;
        return true;
    }
    // Holds the opposite precision, which is the narrower one when T is double.
    V<typename MathFormats<T>::Other> wide;
    if (!getRaw(mimeData, other, wide)) return false;
    out = V<T>(wide);
    return true;
}

void setLatin1Text(QMimeData& mimeData, const std::string& text) {
    mimeData.setText(QString::fromLatin1(text.data(), int(text.size())));
}

template <class T>
void addVectorFormats(QMimeData& mimeData, const Vector3T<T>& v) {
    setRaw(mimeData, MathFormats<T>::vector(), v);
    const T values[3] = {v.x, v.y, v.z};
    addFormats(mimeData, 3, values);
    std::string text;
    for (const T x : values) text += Ko::doubleToStr(double(x), 0, false) + '\n';
    // Set last, so this text replaces any plain text already in the data.
    setLatin1Text(mimeData, text);
}

template <class T>
void addQuaternionFormats(QMimeData& mimeData, const QuaternionT<T>& q) {
    setRaw(mimeData, MathFormats<T>::quaternion(), q);
    // w comes first, as in the raw form; readQuaternion unpacks the numbers in the same order.
    const T values[4] = {q.w, q.x, q.y, q.z};
    addFormats(mimeData, 4, values);
}

/// Whether `m` is a rotation followed by a translation within `t`: an
/// affine bottom row, unit columns, and a right-handed frame (a mirror
/// fails).
template <class T>
bool isRigid(const Matrix4x4T<T>& m, T t) {
    // The comparisons are written as "not within" so that a NaN element fails too.
    if (!(std::abs(m.m[12]) <= t && std::abs(m.m[13]) <= t && std::abs(m.m[14]) <= t && std::abs(m.m[15] - 1) <= t))
        return false;
    // A column of length 1 + t has the squared length (1 + t)², so this is the matching bound on
    // squares: t = 0.01 gives 0.0201.
    const T r = (t + 1) * (t + 1) - 1;
    Vector3T<T> c[3];
    for (int j = 0; j < 3; ++j) {
        c[j] = {m.m[j], m.m[4 + j], m.m[8 + j]};
        if (!(std::abs(c[j].x * c[j].x + c[j].y * c[j].y + c[j].z * c[j].z - 1) <= r)) return false;
    }
    // The cross product of the first two columns minus the third, near zero only for a
    // right-handed perpendicular frame. A mirrored frame has the third column reversed, which
    // gives a difference of length 2 and fails.
    const Vector3T<T> d{c[0].y * c[1].z - c[0].z * c[1].y - c[2].x, c[0].z * c[1].x - c[0].x * c[1].z - c[2].y,
                        c[0].x * c[1].y - c[0].y * c[1].x - c[2].z};
    return d.x * d.x + d.y * d.y + d.z * d.z <= t * t;
}

template <class T>
void addMatrixFormats(QMimeData& mimeData, const Matrix4x4T<T>& m, T tolerance) {
    setRaw(mimeData, MathFormats<T>::matrix(), m);
    // Only a rigid motion is fully described by a translation and a rotation; a scaled or sheared
    // matrix would lose that part in a reader that takes the smaller forms.
    if (isRigid(m, tolerance)) {
        addVectorFormats(mimeData, m.getTranslation());
        addQuaternionFormats(mimeData, QuaternionT<T>(m));
    }
    // The matrix's own forms follow the vector and quaternion ones, so that the plain text left in
    // the data is the four-row one and not the three lines of the translation.
    addFormats(mimeData, 16, m.m);
    std::string text;
    for (int i = 0; i < 16; ++i) text += Ko::doubleToStr(double(m.m[i]), 0, false) + (i % 4 == 3 ? '\n' : '\t');
    setLatin1Text(mimeData, text);
}

template <class T>
bool readVector(const QMimeData& mimeData, Vector3T<T>& out) {
    using O = typename MathFormats<T>::Other;
    // Raw forms go first because they name the type; three plain numbers could be anything.
    if (getRawEither(mimeData, MathFormats<T>::vector(), MathFormats<O>::vector(), out)) return true;
    T values[3];
    if (!getFromMimeData(mimeData, 3, values)) return false;
    out = {values[0], values[1], values[2]};
    return true;
}

template <class T>
bool readQuaternion(const QMimeData& mimeData, QuaternionT<T>& out) {
    using O = typename MathFormats<T>::Other;
    if (getRawEither(mimeData, MathFormats<T>::quaternion(), MathFormats<O>::quaternion(), out)) return true;
    // A four-component vector may carry the four-number forms too.
    if (mimeData.hasFormat(QStringLiteral("Ko::Vector4D")) || mimeData.hasFormat(QStringLiteral("Ko::Vector4F")))
        return false;
    T values[4];
    if (!getFromMimeData(mimeData, 4, values)) return false;
    out.w = values[0];
    out.x = values[1];
    out.y = values[2];
    out.z = values[3];
    return true;
}

template <class T>
bool readMatrix(const QMimeData& mimeData, Matrix4x4T<T>& out, T tolerance) {
    using O = typename MathFormats<T>::Other;
    // The order runs from the whole matrix to its parts. A rigid matrix is written with vector and
    // quaternion forms as well, so trying those first would take over only a piece of it.
    if (getRawEither(mimeData, MathFormats<T>::matrix(), MathFormats<O>::matrix(), out)) return true;
    T values[16];
    if (getFromMimeData(mimeData, 16, values)) {
        std::memcpy(out.m, values, sizeof values);
        return true;
    }
    Vector3T<T> v;
    if (readVector(mimeData, v)) {
        // Elements 3, 7 and 11 end the first three rows and hold the translation; the rest of out
        // keeps its values, so the caller must pass in an initialised matrix.
        out.m[3] = v.x;
        out.m[7] = v.y;
        out.m[11] = v.z;
        return true;
    }
    QuaternionT<T> q;
    if (!readQuaternion(mimeData, q)) return false;
    const T n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // With a tolerance of 0.001 a length of 1.002 is refused and out stays as it was. Written
    // negated, the test refuses NaN as well.
    if (!(n - 1 >= -tolerance && n - 1 <= tolerance)) return false;
    const Matrix4x4T<T> rotation(q);
    // Index 4 * r + c walks the rows: r = 1, c = 2 is element 6. Column 3 and the bottom row are
    // left out, so the translation survives.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[4 * r + c] = rotation.m[4 * r + c];
    return true;
}

} // namespace

// The public overloads only pick the precision; the templates behind them stay local to this
// source.
void addFormats(QMimeData& mimeData, const Vector3T<float>& v) { addVectorFormats(mimeData, v); }
void addFormats(QMimeData& mimeData, const Vector3T<double>& v) { addVectorFormats(mimeData, v); }
void addFormats(QMimeData& mimeData, const QuaternionT<float>& q) { addQuaternionFormats(mimeData, q); }
void addFormats(QMimeData& mimeData, const QuaternionT<double>& q) { addQuaternionFormats(mimeData, q); }
void addFormats(QMimeData& mimeData, const Matrix4x4T<float>& m, float tolerance) {
    addMatrixFormats(mimeData, m, tolerance);
}
void addFormats(QMimeData& mimeData, const Matrix4x4T<double>& m, double tolerance) {
    addMatrixFormats(mimeData, m, tolerance);
}

bool getFromMimeData(const QMimeData& mimeData, Vector3T<float>& out) { return readVector(mimeData, out); }
bool getFromMimeData(const QMimeData& mimeData, Vector3T<double>& out) { return readVector(mimeData, out); }
bool getFromMimeData(const QMimeData& mimeData, QuaternionT<float>& out) { return readQuaternion(mimeData, out); }
bool getFromMimeData(const QMimeData& mimeData, QuaternionT<double>& out) { return readQuaternion(mimeData, out); }
// The tolerance matters only when a quaternion is the form found; the matrix, number and vector
// forms are taken without a check.
bool getFromMimeData(const QMimeData& mimeData, Matrix4x4T<float>& out, float tolerance) {
    return readMatrix(mimeData, out, tolerance);
}
bool getFromMimeData(const QMimeData& mimeData, Matrix4x4T<double>& out, double tolerance) {
    return readMatrix(mimeData, out, tolerance);
}

} // namespace Ko::GUI
