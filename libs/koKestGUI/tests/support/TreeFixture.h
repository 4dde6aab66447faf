// An object tree view whose protected parts the tests reach, and helpers to
// read its rows.
#pragma once

#include <koKestGUI/ObjectTreeView.h>

#include <koGUI/TreeViewRow.h>

#include <memory>
#include <string>
#include <vector>

namespace KestGUITest {

class TestTreeView : public Ko::Kest::GUI::ObjectTreeView {
public:
    using ObjectTreeView::getSel;
    using ObjectTreeView::makeMimeData;
    using ObjectTreeView::makeRow;
    using ObjectTreeView::ObjectTreeView;
    using ObjectTreeView::onCanDrop;
    using ObjectTreeView::onDrop;
    using ObjectTreeView::onEditRow;
    using ObjectTreeView::onEditRowConfirm;
    using ObjectTreeView::setSel;
    using TreeView::getSel;
    using TreeView::layout;
    using TreeView::setSel;

    /// The root row as the base view holds it.
    const RowPtr& root() const { return static_cast<const Ko::GUI::TreeView&>(*this).getRoot(); }
    /// The row at child positions from the root; empty when one is missing.
    RowPtr at(std::vector<std::size_t> pos) const {
        RowPtr row = root();
        for (std::size_t i : pos) {
            if (!row || i >= row->getChildRows().size()) return {};
            row = row->getChildRows()[i];
        }
        return row;
    }
    /// Lays the top level out (the root rebuilds from its entries).
    void refresh() {
        static_cast<VoidRow&>(*root()).onUpdate(true);
        layout();
    }
};

inline void updateRow(Ko::GUI::TreeViewRow& row, bool need) {
    static_cast<Ko::Kest::GUI::ObjectTreeView::VoidRow&>(row).onUpdate(need);
}

/// The text of a row as its next layout shows it.
inline std::string label(Ko::GUI::TreeViewRow& row) {
    updateRow(row, false);
    return row.getText().toStdString();
}

/// The texts of a row's children as their next layout shows them.
inline std::vector<std::string> texts(const Ko::GUI::TreeViewRow& row) {
    std::vector<std::string> out;
    for (const auto& child : row.getChildRows()) out.push_back(label(*child));
    return out;
}

} // namespace KestGUITest
