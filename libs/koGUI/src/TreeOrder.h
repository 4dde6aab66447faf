// The steps the self-painting tree views share: display order, repairing a
// position in it, the saved open-rows list and the drop target's quarters.
// They run over a traits class T that reaches the rows through a handle:
//
//     struct T {
//         using Handle = ...;                          // tests false for no row
//         static Handle parent(const Handle&);
//         static size_t numChildren(const Handle&);    // rows present
//         static Handle child(const Handle&, size_t);
//         static size_t index(const Handle&);          // among its parent's children
//         static bool isOpen(const Handle&);
//         static bool isHidden(const Handle&);
//         static void setOpen(const Handle&);          // open, as setOpen(true) does
//         static void update(const Handle&);           // onUpdate(true)
//     };
#pragma once

#include <cstddef>
#include <vector>

namespace Ko::GUI::detail {

template <class T>
bool treeShowsChildren(const typename T::Handle& row) {
    return (T::isOpen(row) || T::isHidden(row)) && T::numChildren(row) != 0;
}

/// The last row shown inside an open or hidden row (the row itself when it
/// shows no children).
template <class T>
typename T::Handle treeDescendLast(typename T::Handle row) {
    while (treeShowsChildren<T>(row)) row = T::child(row, T::numChildren(row) - 1);
    return row;
}

/// The displayed row after `row` (after none: the first); none at the end.
template <class T>
typename T::Handle treeNext(const typename T::Handle& root, typename T::Handle row) {
    if (!row) {
        if (!root || !T::isHidden(root)) return root;
        row = root;
    }
    do {
        if (treeShowsChildren<T>(row)) {
            row = T::child(row, 0);
            continue;
        }
        for (;;) {
            typename T::Handle parent = T::parent(row);
            if (!parent) return parent;
            const size_t index = T::index(row) + 1;
            if (index < T::numChildren(parent)) {
                row = T::child(parent, index);
                break;
            }
            row = parent;
        }
    } while (T::isHidden(row));
    return row;
}

/// The displayed row before `row` (before none: the last); none before the
/// first.
template <class T>
typename T::Handle treePrev(const typename T::Handle& root, typename T::Handle row) {
    if (!row) {
        if (!root) return root;
        row = treeDescendLast<T>(root);
        if (!T::isHidden(row)) return row;
    }
    do {
        typename T::Handle parent = T::parent(row);
        if (!parent) return parent;
        const size_t index = T::index(row);
        if (index > 0 && index - 1 < T::numChildren(parent))
            row = treeDescendLast<T>(T::child(parent, index - 1));
        else
            row = parent;
    } while (T::isHidden(row));
    return row;
}

/// Makes (row, index) a valid display position again: a row without a
/// place takes the row at the index (clamped), a hidden row its first
/// displayed descendant, a row in a closed subtree its outermost closed
/// ancestor; the index is recounted for a row. `counted` says that numRows
/// is the number of rows treeNext walks now (just counted): a position is
/// then also found from the end, walking from whichever end is nearer, as an
/// iterator left on the last row of a long list is after every layout.
template <class T>
void treeSanitize(const typename T::Handle& root, typename T::Handle& row, size_t& index, size_t numRows,
                  bool counted = false) {
    using Handle = typename T::Handle;
    if (!row) {
        const size_t pos = numRows == 0 ? 0 : (index < numRows ? index : numRows - 1);
        if (counted && pos > numRows / 2) {
            Handle r = treePrev<T>(root, Handle());
            for (size_t i = numRows - 1; i > pos && r; --i) r = treePrev<T>(root, r);
            row = r;
            return;
        }
        Handle r = treeNext<T>(root, Handle());
        for (size_t i = 0; i < pos && r; ++i) r = treeNext<T>(root, r);
        row = r;
        return;
    }
    Handle r = row;
    while (T::isHidden(r) && T::numChildren(r) != 0) r = T::child(r, 0);
    if (T::isHidden(r)) r = Handle();
    Handle target = r;
    // Whether the rows up to the root are each their parent's child at
    // their index: a row taken out of its parent may still name it.
    bool linked = true;
    Handle up = r;
    for (; up && up != root; up = T::parent(up)) {
        if (!T::isHidden(up) && !T::isOpen(up)) target = up;
        if (const Handle parent = T::parent(up))
            linked = linked && T::index(up) < T::numChildren(parent) && T::child(parent, T::index(up)) == up;
    }
    // Displayed: linked below the root, which shows its children, every row
    // up to the root open or hidden.
    const bool displayed = target && linked && up == root && treeShowsChildren<T>(root);
    if (!target) target = treeNext<T>(root, Handle());
    size_t pos = 0;
    Handle it = treeNext<T>(root, Handle());
    if (counted && displayed) {
        // From the start to the row and from the row to the end at once:
        // the walk that ends first tells the position.
        size_t fromRow = 0;
        for (Handle after = target; it && it != target; it = treeNext<T>(root, it), ++pos) {
            after = treeNext<T>(root, after);
            ++fromRow;
            if (!after && fromRow <= numRows) {
                row = target;
                index = numRows - fromRow;
                return;
            }
        }
    } else {
        for (; it && it != target; it = treeNext<T>(root, it)) ++pos;
    }
    row = target;
    index = pos;
}

/// Appends the open rows below `row`: the child's position, its own list,
/// then -1.
template <class T>
void treeRecordOpenRows(const typename T::Handle& row, std::vector<int>& list) {
    for (size_t i = 0; i < T::numChildren(row); ++i) {
        const typename T::Handle child = T::child(row, i);
        if (!T::isOpen(child)) continue;
        list.push_back(int(i));
        treeRecordOpenRows<T>(child, list);
        list.push_back(-1);
    }
}

/// Reopens `row` and the rows of its group of a treeRecordOpenRows list,
/// reading from pos; the group of a child that is gone is passed over.
template <class T>
void treeOpenRows(const typename T::Handle& row, const std::vector<int>& list, size_t& pos) {
    T::setOpen(row);
    while (pos < list.size()) {
        T::update(row);
        const int entry = list[pos++];
        if (entry < 0) return;
        if (size_t(entry) < T::numChildren(row)) {
            treeOpenRows<T>(T::child(row, size_t(entry)), list, pos);
            continue;
        }
        for (size_t depth = 1; depth != 0 && pos < list.size(); ++pos) {
            if (list[pos] < 0)
                --depth;
            else
                ++depth;
        }
    }
}

/// Where a drop at height y of a line of height h lands.
enum class DropQuarter { Onto, Before, After };
inline DropQuarter dropQuarter(int y, int h) {
    if (y < h / 4) return DropQuarter::Before;
    if (y >= h * 3 / 4) return DropQuarter::After;
    return DropQuarter::Onto;
}

} // namespace Ko::GUI::detail
