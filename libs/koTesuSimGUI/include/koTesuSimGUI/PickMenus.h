// In-view menus of simulation nodes: one entry per node with the icon of its
// model object and its name, and the drop menu of buffers in which occupied
// buffers are disabled. Layout, painting and activation are the base menu's.
#pragma once

#include <koTesuKestGUI/PickMenu.h>
#include <koTesuSimGUI/Scene.h>

#include <QtCore/QPoint>

#include <vector>

namespace Ko::Tesu::Sim {
class Buffer;
}

namespace Ko::Tesu::Sim::GUI {

/// An entry for a simulation node: its name, and the icon of its model
/// object when the view has an icon table. Starts visible, inactive and
/// enabled.
class PickMenuItemNode : public Ko::Tesu::Kest::GUI::PickMenuItem {
    Q_OBJECT

public:
    PickMenuItemNode(Ko::Tesu::Kest::GUI::View3d& view, const RefT<Sim::Node>& node);
    ~PickMenuItemNode() override;

    /// The node the entry was made for; empty for none.
    const RefT<Sim::Node> node;
};

/// An entry for a buffer, enabled only while the buffer holds no product.
class DropMenuItemBuffer : public PickMenuItemNode {
    Q_OBJECT

public:
    DropMenuItemBuffer(Ko::Tesu::Kest::GUI::View3d& view, const RefT<Sim::Buffer>& buffer);
    ~DropMenuItemBuffer() override;
};

/// A menu of simulation nodes, visible and active at `pos`. Elements of the
/// wrong kind and empty ones are left out.
class PickMenuNodes : public Ko::Tesu::Kest::GUI::PickMenu {
public:
    PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<PickMenuItemNode>>& items,
                  const QPoint& pos);
    /// One entry per scene node, for its simulation node.
    PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Node>>& nodes, const QPoint& pos);
    PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Sim::Node>>& nodes, const QPoint& pos);
    ~PickMenuNodes() override;
};

/// The buffers among `nodes`, occupied ones disabled.
class DropMenuBuffers : public PickMenuNodes {
public:
    DropMenuBuffers(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Sim::Node>>& nodes, const QPoint& pos);
    ~DropMenuBuffers() override;
};

} // namespace Ko::Tesu::Sim::GUI
