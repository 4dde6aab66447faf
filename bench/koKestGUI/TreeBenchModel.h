// The rows both object-tree benchmarks show (a root, its list field,
// 100 000 named objects) and their baseline: a QTreeView over a
// QStandardItemModel of the same rows, 800 x 600.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QTreeView>

#include <cstddef>
#include <string>
#include <vector>

namespace TreeBench {

using namespace Ko;
using namespace Ko::Kest;
using Ko::Kest::Object;

constexpr std::size_t NumItems = 100000;
// Must divide NumItems: the selection benchmarks take row k * (NumItems / NumSel), so the step is
// 100 and the last row 99900, inside the list.
constexpr std::size_t NumSel = 1000;

class Item : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Item"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    FieldString name{*this, "name"};
};

class ListRoot : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Root"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    FieldString name{*this, "name"};
    MFieldRefs items{*this, "items"};
};

// Fills a vector first and sets the field once, so the list changes in one step instead of 100
// 000.
inline RefT<ListRoot> makeModel() {
    RefT<ListRoot> root(new ListRoot);
    root->name.set("root");
    std::vector<RefT<Object>> items;
    items.reserve(NumItems);
    for (std::size_t i = 0; i < NumItems; ++i) {
        RefT<Item> item(new Item);
        item->name.set("item" + std::to_string(i));
        items.emplace_back(item);
    }
    root->items.set(items);
    return root;
}

struct Baseline {
    // Declared before the view, so the view is destroyed first and never outlives its model.
    QStandardItemModel model;
    QTreeView view;

    Baseline() {
        view.resize(800, 600);
        view.setHeaderHidden(true);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.show();
    }
    // Call once per Baseline: a second call would append another root.
    void open() {
        auto* root = new QStandardItem(QStringLiteral("'root'"));
        auto* field = new QStandardItem(QStringLiteral("items"));
        QList<QStandardItem*> rows;
        rows.reserve(int(NumItems));
        for (std::size_t i = 0; i < NumItems; ++i)
            rows.append(new QStandardItem(QString::fromStdString("'item" + std::to_string(i) + "'")));
        // The rows are joined while still outside the model, so it reports one inserted root, not
        // each row.
        field->appendRows(rows);
        root->appendRow(field);
        model.appendRow(root);
        // Must precede expand, which takes indexes of the view's own model.
        view.setModel(&model);
        view.expand(model.index(0, 0));
        view.expand(model.index(0, 0, model.index(0, 0)));
    }
    // Invalid until open has filled the model.
    QModelIndex field() const { return model.index(0, 0, model.index(0, 0)); }
};

/// The one model of a benchmark program, dropped before the application ends.
inline RefT<ListRoot>& model() {
    // Built on the first call. Callers share it, so a reordered list stays reordered, and after
    // main assigns an empty reference it is not rebuilt.
    static RefT<ListRoot> root = makeModel();
    return root;
}

} // namespace TreeBench
