// The two object tree views (shared rows, owned rows) with their protected
// parts reachable and one way to walk their rows, so that one suite of tests
// runs over both.
#pragma once

#include <koKestGUI/ObjectTreeView.h>
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include <koGUI/TreeViewRow.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace KestGUITest {

/// What the tests reach of either view.
template <class View>
class TestTreeT : public View {
public:
    using View::getSel;
    using View::makeMimeData;
    using View::makeRow;
    using View::onCanDrop;
    using View::onDrop;
    using View::onEditRow;
    using View::onEditRowConfirm;
    using View::setSel;
    using View::View;
    using View::TreeView::getSel;
    using View::TreeView::layout;
    using View::TreeView::setSel;
    using VoidRow = typename View::VoidRow;

    /// Lays the top level out (the root rebuilds from its entries).
    void refresh() {
        static_cast<VoidRow&>(*View::TreeView::getRoot()).onUpdate(true);
        layout();
    }
    static VoidRow& voidRow(const auto& row) { return static_cast<VoidRow&>(*row); }
};

class TestTreeView : public TestTreeT<Ko::Kest::GUI::ObjectTreeView> {
public:
    /// How the tests hold a row.
    using Handle = RowPtr;
    static constexpr const char* title = "Ko::Kest::GUI::ObjectTreeView";
    static constexpr bool hasAddress = true;
    using TestTreeT::TestTreeT;

    /// The root row as the base view holds it.
    const RowPtr& root() const { return static_cast<const Ko::GUI::TreeView&>(*this).getRoot(); }
    static std::vector<Handle> children(const Handle& row) { return row->getChildRows(); }
    static Handle parent(const Handle& row) { return row->getParent(); }
    static Handle none() { return {}; }
    /// The row at child positions from the root; empty when one is missing.
    Handle at(std::vector<std::size_t> pos) const {
        RowPtr row = root();
        for (std::size_t i : pos) {
            if (!row || i >= row->getChildRows().size()) return {};
            row = row->getChildRows()[i];
        }
        return row;
    }
    void selectRows(const std::vector<Handle>& rows) { TreeView::setSel(rows); }
    QMimeData* mimeOf(const std::vector<Handle>& rows) { return makeMimeData(rows); }
    void editRow(const Handle& row) { onEditRow(*row); }
    void confirmEdit(const Handle& row, const std::string& text) { onEditRowConfirm(*row, text); }
};

class TestV2TreeView : public TestTreeT<Ko::Kest::GUI::V2::ObjectTreeView> {
public:
    using Handle = Row*;
    static constexpr const char* title = "Ko::Kest::GUI::V2::ObjectTreeView";
    static constexpr bool hasAddress = false;
    using TestTreeT::TestTreeT;

    Handle root() { return TreeView::getRoot(); }
    static std::vector<Handle> children(Handle row) {
        std::vector<Handle> out;
        for (const auto& child : row->getChildRows()) out.push_back(child.get());
        return out;
    }
    static Handle parent(Handle row) { return row->getParent(); }
    static Handle none() { return nullptr; }
    Handle at(std::vector<std::size_t> pos) {
        Row* row = root();
        for (std::size_t i : pos) {
            if (!row || i >= row->getChildRows().size()) return nullptr;
            row = row->getChildRows()[i].get();
        }
        return row;
    }
    void selectRows(const std::vector<Handle>& rows) { TreeView::setSel(rows); }
    QMimeData* mimeOf(const std::vector<Handle>& rows) { return makeMimeData(rows); }
    void editRow(Handle row) { onEditRow(row); }
    void confirmEdit(Handle row, const std::string& text) { onEditRowConfirm(row, text); }
};

/// Brings a row up to date as a layout would (need: its children are shown).
template <class Handle>
void updateRow(const Handle& row, bool need) {
    if constexpr (std::is_pointer_v<Handle>)
        static_cast<Ko::Kest::GUI::V2::ObjectTreeView::VoidRow&>(*row).onUpdate(need);
    else
        static_cast<Ko::Kest::GUI::ObjectTreeView::VoidRow&>(*row).onUpdate(need);
}

/// The text of a row as its next layout shows it.
template <class Handle>
std::string label(const Handle& row) {
    updateRow(row, false);
    return row->getText().toStdString();
}

/// The texts of a row's children as their next layout shows them.
template <class Handle>
std::vector<std::string> texts(const Handle& row) {
    std::vector<std::string> out;
    for (const auto& child : row->getChildRows()) {
        if constexpr (std::is_pointer_v<Handle>)
            out.push_back(label(child.get()));
        else
            out.push_back(label(child));
    }
    return out;
}

} // namespace KestGUITest
