/*
 * Presents a flat list of UTF-8 strings to Qt as the rows of a model. Reading and writing pass the
 * same check of index and role, and the text is converted to or from QString on the way. Changes
 * to the number of rows are bracketed by Qt's begin and end calls, so that whoever watches the
 * model can follow them.
 */
#include "ComboTextModel.h"

#include <iterator>
#include <utility>

namespace Ko::GUI::detail {

namespace {
bool isComboTextRole(int role) { return role == Qt::DisplayRole || role == Qt::EditRole; }
} // namespace

bool ComboTextModel::isRow(const QModelIndex& index) const {
    return index.isValid() && !index.parent().isValid() && index.column() == 0 && index.row() >= 0 &&
           std::size_t(index.row()) < texts_.size();
}

// A row has no children, so a valid parent yields 0 and the list stays flat.
int ComboTextModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(texts_.size()); }

QVariant ComboTextModel::data(const QModelIndex& index, int role) const {
    if (!isRow(index) || !isComboTextRole(role)) return QVariant();
    return QString::fromStdString(texts_[std::size_t(index.row())]);
}

bool ComboTextModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!isRow(index) || !isComboTextRole(role)) return false;
    texts_[std::size_t(index.row())] = value.toString().toStdString();
    Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags ComboTextModel::flags(const QModelIndex& index) const {
    // A QStandardItem's, which the box's list shows and selects alike.
    if (!isRow(index)) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled |
           Qt::ItemIsDropEnabled;
}

bool ComboTextModel::insertRows(int row, int count, const QModelIndex& parent) {
    if (parent.isValid() || row < 0 || std::size_t(row) > texts_.size() || count <= 0) return false;
    // The last row is inclusive: two rows inserted at 3 are announced as 3 to 4.
    beginInsertRows(QModelIndex(), row, row + count - 1);
    texts_.insert(texts_.begin() + row, std::size_t(count), std::string());
    endInsertRows();
    return true;
}

bool ComboTextModel::removeRows(int row, int count, const QModelIndex& parent) {
    // Both numbers are widened before they are added, so that the sum cannot overflow int.
    if (parent.isValid() || row < 0 || count <= 0 || std::size_t(row) + std::size_t(count) > texts_.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    texts_.erase(texts_.begin() + row, texts_.begin() + row + count);
    endRemoveRows();
    return true;
}

void ComboTextModel::insertTexts(int row, std::vector<std::string> texts) {
    if (texts.empty() || row < 0 || std::size_t(row) > texts_.size()) return;
    // The strings are moved into place under a single announcement, so watchers handle the batch
    // once and not row by row.
    beginInsertRows(QModelIndex(), row, row + int(texts.size()) - 1);
    texts_.insert(texts_.begin() + row, std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
    endInsertRows();
}

} // namespace Ko::GUI::detail
