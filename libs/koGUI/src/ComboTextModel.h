// The entries of a combo box as plain texts.
#pragma once

#include <QtCore/QAbstractListModel>

#include <string>
#include <vector>

namespace Ko::GUI::detail {

/// One column of texts held in UTF-8 (a short one inside its string): a
/// row costs about 32 bytes where a QStandardItem with its label costs
/// 150. The display and edit roles are the text; every other role is empty
/// and refuses a value.
class ComboTextModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    /// Inserts rows of these texts at `row` (0 to rowCount) in one insertion.
    void insertTexts(int row, std::vector<std::string> texts);
    /// The text of row `row` (0 to rowCount - 1), as the display role gives
    /// it in UTF-8.
    const std::string& text(int row) const { return texts_[std::size_t(row)]; }

private:
    bool isRow(const QModelIndex& index) const;

    std::vector<std::string> texts_;
};

} // namespace Ko::GUI::detail
