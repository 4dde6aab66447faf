// Vectors, quaternions and matrices on MIME data: the writers' forms, the
// readers' order of forms and what a failed read leaves.
#include <koMath3dGUI/MathMimeData.h>

#include <koGUI/ValueArrayMime.h>
#include <koTest/QtApp.h>

#include <QtCore/QMimeData>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

template <class V>
QByteArray rawOf(const V& v) {
    return QByteArray(reinterpret_cast<const char*>(&v), int(sizeof(V)));
}

template <class V>
bool sameBytes(const V& a, const V& b) {
    return std::memcmp(&a, &b, sizeof(V)) == 0;
}

// A marker destination: a reader that fails must leave every element.
Ko::Matrix4x4T<double> marker() {
    Ko::Matrix4x4T<double> m;
    for (int i = 0; i < 16; ++i) m.m[i] = 100 + i;
    return m;
}

} // namespace

TEST(MathMimeData, VectorAndQuaternionWriters) {
    QMimeData data;
    Ko::GUI::addFormats(data, Ko::Vector3T<float>(0.5f, -1, 2));
    EXPECT_EQ(data.data("Ko::Vector3F"), rawOf(Ko::Vector3T<float>(0.5f, -1, 2)));
    EXPECT_EQ(data.data("Ko::float[3]").size(), 12);
    EXPECT_EQ(data.data("Ko::float[]").size(), 12);
    EXPECT_EQ(data.text(), "0.5\n-1\n2\n");

    QMimeData q;
    Ko::GUI::addFormats(q, Ko::QuaternionT<double>(1, 0.25, 0, 3));
    EXPECT_EQ(q.data("Ko::QuaternionD"), rawOf(Ko::QuaternionT<double>(1, 0.25, 0, 3)));
    EXPECT_EQ(q.data("Ko::double[4]").size(), 32);
    EXPECT_EQ(q.text(), "1\t0.25\t0\t3");
    EXPECT_FALSE(q.hasFormat("Ko::QuaternionF"));
}

TEST(MathMimeData, MatrixWriters) {
    // A rotation of 90 degrees about Z with a translation: rigid.
    const Ko::Matrix4x4T<double> rigid(0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1);
    QMimeData data;
    Ko::GUI::addFormats(data, rigid, 1e-10);
    EXPECT_EQ(data.data("Ko::Matrix4x4D"), rawOf(rigid));
    EXPECT_EQ(data.data("Ko::Vector3D"), rawOf(Ko::Vector3T<double>(1, 2, 3)));
    ASSERT_TRUE(data.hasFormat("Ko::QuaternionD"));
    EXPECT_TRUE(data.hasFormat("Ko::double[3]"));
    EXPECT_TRUE(data.hasFormat("Ko::double[4]"));
    EXPECT_EQ(data.data("Ko::double[16]").size(), 128);
    EXPECT_EQ(data.data("Ko::double[]").size(), 128);
    EXPECT_EQ(data.text(), "0\t-1\t0\t1\n1\t0\t0\t2\n0\t0\t1\t3\n0\t0\t0\t1\n");
    Ko::Vector3T<double> t;
    ASSERT_TRUE(Ko::GUI::getFromMimeData(data, t));
    EXPECT_TRUE(sameBytes(t, Ko::Vector3T<double>(1, 2, 3)));
    Ko::QuaternionT<double> q;
    ASSERT_TRUE(Ko::GUI::getFromMimeData(data, q));
    EXPECT_NEAR(q.w, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(q.z, std::sqrt(0.5), 1e-15);

    // The identity with tolerance 0 is rigid.
    QMimeData identity;
    Ko::GUI::addFormats(identity, Ko::Matrix4x4T<float>(), 0.0f);
    EXPECT_EQ(identity.data("Ko::Vector3F"), rawOf(Ko::Vector3T<float>(0, 0, 0)));
    EXPECT_EQ(identity.data("Ko::QuaternionF"), rawOf(Ko::QuaternionT<float>(1, 0, 0, 0)));

    // Neither a scale of 2 nor a mirror is rigid: no vector or quaternion
    // forms, and a vector reader finds nothing in 16 numbers of text.
    const Ko::Matrix4x4T<float> scaled(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    const Ko::Matrix4x4T<float> mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    for (const auto& m : {scaled, mirror}) {
        QMimeData d;
        Ko::GUI::addFormats(d, m, 1e-3f);
        EXPECT_TRUE(d.hasFormat("Ko::Matrix4x4F"));
        EXPECT_FALSE(d.hasFormat("Ko::Vector3F"));
        EXPECT_FALSE(d.hasFormat("Ko::QuaternionF"));
        EXPECT_FALSE(d.hasFormat("Ko::float[3]"));
        EXPECT_FALSE(d.hasFormat("Ko::float[4]"));
        Ko::Vector3T<float> v(7, 7, 7);
        EXPECT_FALSE(Ko::GUI::getFromMimeData(d, v));
        EXPECT_TRUE(sameBytes(v, Ko::Vector3T<float>(7, 7, 7)));
    }
}

TEST(MathMimeData, QuaternionOfEachBranch) {
    // One rotation per branch of the trace method: the identity (positive
    // trace) and 180 degrees about X, Y and Z.
    const struct {
        Ko::Matrix4x4T<double> m;
        Ko::QuaternionT<double> q;
    } cases[] = {
        {Ko::Matrix4x4T<double>(), {1, 0, 0, 0}},
        {Ko::Matrix4x4T<double>(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), {0, 1, 0, 0}},
        {Ko::Matrix4x4T<double>(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1), {0, 0, 1, 0}},
        {Ko::Matrix4x4T<double>(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        QMimeData data;
        Ko::GUI::addFormats(data, c.m, 0.0);
        Ko::QuaternionT<double> q(9, 9, 9, 9);
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, q));
        EXPECT_EQ(q.w, c.q.w);
        EXPECT_EQ(q.x, c.q.x);
        EXPECT_EQ(q.y, c.q.y);
        EXPECT_EQ(q.z, c.q.z);
    }
}

TEST(MathMimeData, ReaderOrder) {
    // The own precision before the other; empty and short raw forms are
    // absent.
    {
        QMimeData data;
        data.setData("Ko::Vector3F", rawOf(Ko::Vector3T<float>(1, 2, 3)));
        data.setData("Ko::Vector3D", rawOf(Ko::Vector3T<double>(4, 5, 6)));
        Ko::Vector3T<float> f;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, f));
        EXPECT_EQ(f.x, 1);
        Ko::Vector3T<double> d;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, d));
        EXPECT_EQ(d.x, 4);
        for (const QByteArray& bad : {QByteArray(), QByteArray(11, '\x01')}) {
            data.setData("Ko::Vector3F", bad);
            ASSERT_TRUE(Ko::GUI::getFromMimeData(data, f));
            EXPECT_EQ(f.x, 4);
        }
        // Longer raw data is read from its first bytes.
        data.setData("Ko::Vector3D", rawOf(Ko::Vector3T<double>(7, 8, 9)) + "xx");
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, d));
        EXPECT_EQ(d.z, 9);
    }
    // A four-component vector is not a quaternion, even with four numbers.
    {
        QMimeData data;
        const float four[4] = {1, 0, 0, 0};
        Ko::GUI::addFormats(data, 4, four);
        Ko::QuaternionT<float> q(5, 5, 5, 5);
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, q));
        EXPECT_EQ(q.w, 1);
        data.setData("Ko::Vector4F", QByteArray());
        q = {5, 5, 5, 5};
        EXPECT_FALSE(Ko::GUI::getFromMimeData(data, q));
        EXPECT_EQ(q.w, 5);
        Ko::Matrix4x4T<double> m = marker();
        EXPECT_FALSE(Ko::GUI::getFromMimeData(data, m, 0.1));
        EXPECT_TRUE(sameBytes(m, marker()));
    }
    // The single-precision readers never read the double arrays.
    {
        QMimeData data;
        const double three[3] = {1, 2, 3};
        Ko::GUI::addFormats(data, 3, three);
        data.setText(QString());
        Ko::Vector3T<float> f(7, 7, 7);
        EXPECT_FALSE(Ko::GUI::getFromMimeData(data, f));
        Ko::Vector3T<double> d;
        EXPECT_TRUE(Ko::GUI::getFromMimeData(data, d));
    }
}

TEST(MathMimeData, MatrixReader) {
    // A double matrix (as the object-field GUI writes it) into a single one.
    {
        QMimeData data;
        data.setData("Ko::Matrix4x4D", rawOf(marker()));
        Ko::Matrix4x4T<float> f;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, f, 0.0f));
        EXPECT_EQ(f.m[15], 115);
        Ko::Matrix4x4T<double> d;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, d, 0.0));
        EXPECT_TRUE(sameBytes(d, marker()));
    }
    // A double vector sets the translation alone.
    {
        QMimeData data;
        Ko::GUI::addFormats(data, Ko::Vector3T<double>(1, 2, 3));
        Ko::Matrix4x4T<double> m = marker();
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, m, 0.0));
        Ko::Matrix4x4T<double> expected = marker();
        expected.m[3] = 1;
        expected.m[7] = 2;
        expected.m[11] = 3;
        EXPECT_TRUE(sameBytes(m, expected));
    }
    // Three numbers of plain text from any program: a vector and a
    // translation.
    {
        QMimeData data;
        data.setText("1, 2; 3\n");
        Ko::Vector3T<float> v;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, v));
        EXPECT_EQ(v.y, 2);
        Ko::Matrix4x4T<float> m;
        ASSERT_TRUE(Ko::GUI::getFromMimeData(data, m, 0.0f));
        EXPECT_EQ(m.m[11], 3);
        EXPECT_EQ(m.m[0], 1);
    }
    // A quaternion: its length must be within the tolerance of 1; then
    // only the 3x3 block changes.
    {
        QMimeData far;
        Ko::GUI::addFormats(far, Ko::QuaternionT<double>(1.5, 0, 0, 0));
        Ko::Matrix4x4T<double> m = marker();
        EXPECT_FALSE(Ko::GUI::getFromMimeData(far, m, 0.1));
        EXPECT_TRUE(sameBytes(m, marker()));

        QMimeData near;
        const Ko::QuaternionT<double> q(0, 0, 0, 1.05);
        Ko::GUI::addFormats(near, q);
        ASSERT_TRUE(Ko::GUI::getFromMimeData(near, m, 0.1));
        const Ko::Matrix4x4T<double> rotation(q);
        Ko::Matrix4x4T<double> expected = marker();
        for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) expected.m[i] = rotation.m[i];
        EXPECT_TRUE(sameBytes(m, expected));
        EXPECT_EQ(m.m[0], 1 - 2 * 1.05 * 1.05);
    }
    // Nothing usable.
    {
        QMimeData data;
        data.setText("1 2");
        Ko::Matrix4x4T<double> m = marker();
        EXPECT_FALSE(Ko::GUI::getFromMimeData(data, m, 1.0));
        EXPECT_TRUE(sameBytes(m, marker()));
    }
}
