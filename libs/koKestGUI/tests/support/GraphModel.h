// A small model for the graph view's tests, a view whose protected parts and
// clock the tests reach, and builders of chains, cycles and random DAGs.
#pragma once

#include <koKestGUI/ObjectGraphView.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <QtCore/QMimeData>
#include <QtGui/QPixmap>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace GraphTest {

using namespace Ko;
using namespace Ko::Kest;
using Ko::Kest::Object; // not Ko::Object

class Item : public Object {
public:
    static inline const ClassInfo classInfo{&Object::classInfo, "Item"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    explicit Item(const std::string& aName = std::string()) { name.set(aName); }
    FieldString name{*this, "name"};
    FieldString comment{*this, "comment"};
    FieldPtr next{*this, "next"};
    MFieldPtrs children{*this, "children"};
    FieldRef owned{*this, "owned"};
};

class SubItem : public Item {
public:
    static inline const ClassInfo classInfo{&Item::classInfo, "SubItem"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    using Item::Item;
};

using Items = std::vector<RefT<Item>>;
using ObjList = std::vector<RefT<Object>>;

inline Items makeItems(std::size_t n) {
    Items items;
    for (std::size_t i = 0; i < n; ++i) items.emplace_back(new Item("i" + std::to_string(i)));
    return items;
}

inline ObjList toObjs(const Items& items) { return ObjList(items.begin(), items.end()); }

/// item i -> item i + 1 through "next".
inline void makeChain(const Items& items) {
    for (std::size_t i = 0; i + 1 < items.size(); ++i) items[i]->next.set(PtrT<Object>(items[i + 1]));
}

/// makeChain, closed from the last to the first.
inline void makeCycle(const Items& items) {
    makeChain(items);
    if (!items.empty()) items.back()->next.set(PtrT<Object>(items.front()));
}

/// About links children per item, each to a later item (so no cycle), and
/// every item after the first linked from an earlier one (connected).
inline void makeRandomDag(const Items& items, double links, unsigned seed) {
    std::mt19937 random(seed);
    const std::size_t n = items.size();
    for (std::size_t i = 1; i < n; ++i) {
        std::uniform_int_distribution<std::size_t> earlier(0, i - 1);
        items[earlier(random)]->children.add(PtrT<Object>(items[i]));
    }
    const auto extra = static_cast<std::size_t>((links - 1.0) * double(n));
    for (std::size_t k = 0; k < extra && n > 1; ++k) {
        std::uniform_int_distribution<std::size_t> any(0, n - 2);
        const std::size_t a = any(random);
        std::uniform_int_distribution<std::size_t> later(a + 1, n - 1);
        items[a]->children.add(PtrT<Object>(items[later(random)]));
    }
}

/// The view with its protected operations open and a clock the test sets.
class TestGraphView : public Ko::Kest::GUI::ObjectGraphView {
public:
    using ObjectGraphView::collectIsolatedVisibleGraphs;
    using ObjectGraphView::find;
    using ObjectGraphView::findAllRoutes;
    using ObjectGraphView::findIsolatedGraphs;
    using ObjectGraphView::getDropObjs;
    using ObjectGraphView::getIconSize;
    using ObjectGraphView::getMargin;
    using ObjectGraphView::getNode;
    using ObjectGraphView::getShowSelIndex;
    using ObjectGraphView::getVisibleBound;
    using ObjectGraphView::isAnimating;
    using ObjectGraphView::isGeometryStale;
    using ObjectGraphView::isLinkField;
    using ObjectGraphView::isScrolling;
    using ObjectGraphView::layout;
    using ObjectGraphView::link;
    using ObjectGraphView::LinkFieldMap;
    using ObjectGraphView::makeDragPixmap;
    using ObjectGraphView::move;
    using ObjectGraphView::ObjectGraphView;
    using ObjectGraphView::onQTimerAnimSigTimeout;
    using ObjectGraphView::onScrollQTimerAnimSigTimeout;
    using ObjectGraphView::place;
    using ObjectGraphView::revertLink;
    using ObjectGraphView::scrollTo;
    using ObjectGraphView::showLinkedIn;
    using ObjectGraphView::showLinkedOut;
    using ObjectGraphView::split;
    using ObjectGraphView::unlink;
    using ObjectGraphView::unsplit;
    using ObjectGraphView::updateLinks;
    using ObjectGraphView::updateScrollbars;

    /// Records the drag in place of running it.
    void runDrag(QMimeData* mime, const QPixmap& pixmap) override {
        dragMime.reset(mime);
        dragPixmap = pixmap;
        ++drags;
    }

    Ko::Time getNow() const override { return now; }
    /// Runs the node animation to its end.
    void finishAnimation() {
        now += Ko::Time(61.0);
        onQTimerAnimSigTimeout();
    }
    Node& node(const RefT<Item>& item) const { return *getNode(PtrT<Kest::Object>(item)); }

    Ko::Time now{100, 0};
    std::unique_ptr<QMimeData> dragMime;
    QPixmap dragPixmap;
    int drags = 0;
};

} // namespace GraphTest
