// The node reference format: round trips, refused payloads and withdrawn
// lists.
#include "support/SimGUITest.h"

#include <koTesuSimGUI/Formats.h>
#include <koUtil/Process.h>

#include <gtest/gtest.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>

#include <cstdint>
#include <cstring>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace SG = Ko::Tesu::Sim::GUI;
using Ko::RefT;
using KoSimGUITest::Cell;
using Nodes = std::vector<RefT<Sim::Node>>;

// The list `before` holds b alone. Tests copy it into the output before a read, so a refused read
// must leave exactly [b] and an accepted one must replace it.
struct NodeFormat : ::testing::Test {
    Cell cell;
    RefT<Sim::Node> a{cell.body("a", Sim::RoleResource)};
    RefT<Sim::Node> b{cell.body("b", Sim::RoleProduct)};
    Nodes before{b};
    ~NodeFormat() override {}
};

// Builds a 16-byte payload by hand in the host's byte order: the process id in bytes 0 to 3, zeros
// in 4 to 7 and the key in 8 to 15.
QByteArray payload(std::int32_t pid, std::uint64_t key) {
    char bytes[16] = {};
    std::memcpy(bytes, &pid, 4);
    std::memcpy(bytes + 8, &key, 8);
    return QByteArray(bytes, 16);
}

TEST_F(NodeFormat, RoundTripsAndReplaces) {
    QMimeData mime;
    mime.setText("kept");
    const Nodes empty;
    SG::addFormats(mime, empty);
    // Starting from a list that isn't empty shows that reading an empty node list succeeds and
    // clears the output, which differs from a refusal.
    Nodes out = before;
    EXPECT_TRUE(SG::getFromMimeData(mime, out));
    EXPECT_TRUE(out.empty());

    const Nodes first{a};
    const Nodes second{b, a};
    SG::addFormats(mime, first);
    // The second call replaces the node payload of the first in the same mime object, so the read
    // gives {b, a} while the text set earlier stays.
    SG::addFormats(mime, second);
    EXPECT_TRUE(SG::getFromMimeData(mime, out));
    EXPECT_EQ(out, second);
    EXPECT_EQ(mime.text(), QString("kept"));
    const QByteArray bytes = mime.data(SG::TargetNodeRef);
    ASSERT_EQ(bytes.size(), 16);
    EXPECT_EQ(bytes.mid(4, 4), QByteArray(4, '\0'));

    SG::withdrawNodes(second);
    // The mime object still carries its 16 bytes here. Only the withdrawal makes the read fail,
    // and resetting the output first shows that the failed read doesn't touch it.
    out = before;
    EXPECT_FALSE(SG::getFromMimeData(mime, out));
    EXPECT_EQ(out, before);
    SG::withdrawNodes(first);
    SG::withdrawNodes(empty);
}

TEST_F(NodeFormat, RefusedPayloadsLeaveTheOutput) {
    const Nodes list{a};
    QMimeData mime;
    SG::addFormats(mime, list);
    const QByteArray good = mime.data(SG::TargetNodeRef);
    std::uint64_t key;
    std::memcpy(&key, good.constData() + 8, 8);
    const std::int32_t pid = Ko::getProcessId();
    // Each case spoils one thing: one byte too few, one too many, another process id, and a key
    // moved by 8. The last two have the right size, so they get past a mere length check.
    const QByteArray cases[] = {good.left(15), good + QByteArray(1, '\0'), payload(pid + 1, key),
                                payload(pid, key + 8)};
    for (const QByteArray& data : cases) {
        QMimeData other;
        other.setData(SG::TargetNodeRef, data);
        Nodes out = before;
        EXPECT_FALSE(SG::getFromMimeData(other, out)) << data.size();
        EXPECT_EQ(out, before);
    }
    QMimeData none;
    Nodes out = before;
    EXPECT_FALSE(SG::getFromMimeData(none, out));
    EXPECT_EQ(out, before);
    // Withdrawn only at the end: while the cases run the list is still on offer, so each refusal
    // comes from the payload itself.
    SG::withdrawNodes(list);
}

} // namespace
