// The first tree widget: a QTreeView over a Qt item model whose drags may
// run in the application's own loop (Ko::GUI::Drag), with a picture painted
// by the items' delegates.
#pragma once

#include <QtCore/QModelIndex>
#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtWidgets/QStyleOptionViewItem>
#include <QtWidgets/QTreeView>

#include <vector>

class QMouseEvent;
class QPixmap;

namespace Ko::GUI::V1 {

class TreeView : public QTreeView {
public:
    /// An item to paint into a drag picture: its visual rectangle (viewport
    /// coordinates), then its index.
    struct ItemViewPaintPair {
        QRect rect;
        QModelIndex index;
    };

    explicit TreeView(QWidget* parent = nullptr);
    ~TreeView() override;

    /// intern: drags run in the application's own loop and may drop on any
    /// widget of the program; otherwise the tree view's own drag.
    void setDragEnabled(bool enable, bool intern);
    bool isDragIntern() const { return dragIntern_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    /// A visible column of a span and its position among the span's columns.
    struct LogicalColumn {
        int logical;
        QStyleOptionViewItem::ViewItemPosition position;
    };

    QModelIndexList selectedDraggableIndices() const;
    std::vector<ItemViewPaintPair> draggablePaintPairs(const QModelIndexList& indexes, QRect& r) const;
    QPixmap renderToPixmap(const QModelIndexList& indexes, QRect& r) const;
    void adjustViewOptionsForIndex(QStyleOptionViewItem& option, const QModelIndex& index) const;
    std::vector<LogicalColumn> makeLogicalIndices(int left, int right) const;

    bool dragIntern_ = false;
    QPoint pressPos_; //!< of the last left press, viewport coordinates
};

} // namespace Ko::GUI::V1
