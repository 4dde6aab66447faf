// Plain graph nodes and a layout host over them for the tests of the links
// and the layered layout: no view, no painting.
#pragma once

#include <koKestGUI/GraphNode.h>
#include "graph/Hierarchy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KoTest {

using Ko::Kest::GUI::detail::GraphNode;
using Ko::Kest::GUI::detail::GraphNodeRef;
using Ko::Kest::GUI::detail::GraphNodeSet;

/// A node with a fixed box that counts its size updates.
class TestNode : public GraphNode {
public:
    TestNode(int32_t width, int32_t height) {
        w = width;
        h = height;
    }
    void updateGeometry() override { ++geometryUpdates; }
    int geometryUpdates = 0;
};

/// The link operations of the view without repaints; owns the nodes it
/// makes and unlinks them all at the end, which frees their split nodes.
class GraphHost : public Ko::Kest::GUI::detail::LayoutHost {
public:
    GraphHost() = default;
    GraphHost(const GraphHost&) = delete;
    GraphHost& operator=(const GraphHost&) = delete;
    ~GraphHost() override {
        for (const GraphNodeRef& node : nodes) Ko::Kest::GUI::detail::unlinkAllOf(*node);
    }

    GraphNode& add(int32_t width = 40, int32_t height = 20) {
        nodes.push_back(GraphNodeRef(new TestNode(width, height)));
        return *nodes.back();
    }
    /// n nodes in set order (the order they are made in).
    std::vector<GraphNode*> addSorted(std::size_t n, int32_t width = 40, int32_t height = 20) {
        std::vector<GraphNode*> made;
        for (std::size_t i = 0; i < n; ++i) made.push_back(&add(width, height));
        return made;
    }

    void link(GraphNode& a, GraphNode& b, uint32_t n) override { Ko::Kest::GUI::detail::linkNodes(a, b, n); }
    void unlink(GraphNode& a, GraphNode& b, uint32_t n) override { Ko::Kest::GUI::detail::unlinkNodes(a, b, n); }
    void revertLink(GraphNode& a, GraphNode& b) override { Ko::Kest::GUI::detail::revertNodeLink(a, b); }
    std::vector<GraphNodeRef> split(GraphNode& from, GraphNode& to, uint32_t n) override {
        return Ko::Kest::GUI::detail::splitNodeLink(from, to, n, [] { return GraphNodeRef(new TestNode(0, 0)); });
    }
    int32_t getSpacingX() const override { return 8; }
    int32_t getSpacingY() const override { return 8; }

    /// Every link between the host's nodes with its count.
    std::map<std::pair<GraphNode*, GraphNode*>, uint32_t> getLinkCounts() const {
        std::map<std::pair<GraphNode*, GraphNode*>, uint32_t> counts;
        for (const GraphNodeRef& node : nodes)
            for (const auto& [target, entry] : node->outLinks) counts[{node.get(), target.get()}] = entry.count;
        return counts;
    }

    std::vector<GraphNodeRef> nodes;
};

/// Checks that the two tables agree on every link of the host's nodes and
/// that every chain of split nodes is whole.
inline void expectChainsWhole(const GraphHost& host) {
    for (const GraphNodeRef& a : host.nodes) {
        for (const auto& [key, out] : a->outLinks) {
            GraphNode* b = key.get();
            ASSERT_TRUE(b);
            const auto in = b->inLinks.find(Ko::PtrT<GraphNode>(*a));
            ASSERT_NE(in, b->inLinks.end());
            EXPECT_EQ(in->second.count, out.count);
            EXPECT_GE(out.count, 1u);
            GraphNode* previous = nullptr;
            for (GraphNode* s = out.chain.get(); s; s = s->outLinks.begin()->second.chain.get()) {
                ASSERT_EQ(s->inLinks.size(), 1u);
                ASSERT_EQ(s->outLinks.size(), 1u);
                EXPECT_EQ(s->inLinks.begin()->first.get(), a.get());
                EXPECT_EQ(s->outLinks.begin()->first.get(), b);
                EXPECT_EQ(s->inLinks.begin()->second.chain.get(), previous);
                EXPECT_EQ(s->inLinks.begin()->second.count, out.count);
                EXPECT_EQ(s->outLinks.begin()->second.count, out.count);
                previous = s;
            }
            EXPECT_EQ(in->second.chain.get(), previous);
        }
        for (const auto& [key, in] : a->inLinks) {
            ASSERT_TRUE(key);
            EXPECT_EQ(key->outLinks.count(Ko::PtrT<GraphNode>(*a)), 1u);
        }
    }
}

} // namespace KoTest
