// A combo box sized to its contents from widths kept per entry.
#include "koGUI/ContentsComboBox.h"

#include "ComboTextModel.h"
#include "LabelWidths.h"

#include <QtCore/QEvent>
#include <QtCore/QStringList>
#include <QtCore/QtMath>
#include <QtGui/QFontMetrics>
#include <QtGui/QFontMetricsF>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionComboBox>

#include <algorithm>
#include <utility>

namespace Ko::GUI {

ContentsComboBox::ContentsComboBox(QWidget* parent) : QComboBox(parent) {
    // The box's own kind of model, watched before QComboBox watches it: a
    // slot of the box's own signals that QComboBox emits while it handles
    // a model's change then reads widths that already follow the change.
    auto* model = new QStandardItemModel(0, 1, this);
    watch(model);
    setModel(model);
}

ContentsComboBox::~ContentsComboBox() {
    for (QMetaObject::Connection& conn : conns_) QObject::disconnect(conn);
}

void ContentsComboBox::useTextModel() {
    if (textModel_) return;
    for (QMetaObject::Connection& conn : conns_) QObject::disconnect(conn);
    conns_.clear();
    forget();
    auto* model = new detail::ComboTextModel(this);
    textModel_ = model;
    // Watched before QComboBox watches it, as the first model; setModel
    // deletes that one, whose parent is the box.
    watch(model);
    setModel(model);
}

void ContentsComboBox::insertTexts(int at, std::vector<std::string> texts) {
    if (texts.empty()) return;
    if (!textModel_ || model() != textModel_) {
        QStringList labels;
        labels.reserve(int(texts.size()));
        for (const std::string& text : texts) labels.push_back(QString::fromStdString(text));
        QComboBox::insertItems(at, labels);
        return;
    }
    // QComboBox::insertItems' bounds.
    at = std::clamp(at, 0, count());
    const int room = maxCount() - at;
    if (room <= 0) return;
    if (texts.size() > std::size_t(room)) texts.resize(std::size_t(room));
    textModel_->insertTexts(at, std::move(texts));
    if (count() > maxCount()) model()->removeRows(maxCount(), count() - maxCount());
}

void ContentsComboBox::watch(QAbstractItemModel* model) {
    watched_ = model;
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::rowsInserted, this,
                                      [this](const QModelIndex& parent, int first, int last) {
                                          if (!parent.isValid()) onRowsInserted(first, last);
                                      }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                      [this](const QModelIndex& parent, int first, int last) {
                                          if (!parent.isValid()) onRowsAboutToBeRemoved(first, last);
                                      }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::dataChanged, this,
                                      [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                                          if (topLeft.isValid() && !topLeft.parent().isValid())
                                              onDataChanged(topLeft.row(), bottomRight.row());
                                      }));
    // Moved and sorted rows keep the widest entry but not the rows' order.
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { forget(); }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::layoutChanged, this, [this] { forget(); }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::rowsMoved, this, [this] { forget(); }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::columnsInserted, this, [this] { forget(); }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::columnsRemoved, this, [this] { forget(); }));
    conns_.push_back(QObject::connect(model, &QAbstractItemModel::columnsMoved, this, [this] { forget(); }));
}

detail::LabelWidths& ContentsComboBox::labelWidths() const {
    if (!labelWidths_ || labelWidths_->font() != font()) labelWidths_ = std::make_unique<detail::LabelWidths>(font());
    return *labelWidths_;
}

bool ContentsComboBox::readsTexts() const {
    // Through the box each row would cost two lookups of the model and a
    // variant of each; the text model's display and edit roles give its
    // text, and it keeps no icon.
    return textModel_ && model() == textModel_ && modelColumn() == 0 && !rootModelIndex().isValid();
}

ContentsComboBox::Width ContentsComboBox::measure(detail::LabelWidths& labels, bool texts, int row) const {
    // What QComboBox measures of an entry for its hint: the label's bounding
    // box, which is not its advance (side bearings, overhangs).
    if (texts) return Width{labels.width(textModel_->text(row)), false};
    return Width{labels.width(itemText(row)), !itemIcon(row).isNull()};
}

void ContentsComboBox::add(const Width& w) const { ++(w.icon ? iconCounts_ : plainCounts_)[w.text]; }

void ContentsComboBox::drop(const Width& w) const {
    auto& counts = w.icon ? iconCounts_ : plainCounts_;
    const auto it = counts.find(w.text);
    if (it == counts.end()) return;
    if (--it->second == 0) counts.erase(it);
}

void ContentsComboBox::onRowsInserted(int first, int last) {
    if (stale_) return;
    if (first < 0 || std::size_t(first) > widths_.size() || last < first) return forget();
    detail::LabelWidths& labels = labelWidths();
    const bool texts = readsTexts();
    std::vector<Width> added;
    added.reserve(std::size_t(last - first + 1));
    for (int row = first; row <= last; ++row) {
        added.push_back(measure(labels, texts, row));
        add(added.back());
    }
    widths_.insert(widths_.begin() + first, added.begin(), added.end());
}

void ContentsComboBox::onRowsAboutToBeRemoved(int first, int last) {
    if (stale_) return;
    if (first < 0 || last < first || std::size_t(last) >= widths_.size()) return forget();
    for (int row = first; row <= last; ++row) drop(widths_[std::size_t(row)]);
    widths_.erase(widths_.begin() + first, widths_.begin() + last + 1);
}

void ContentsComboBox::onDataChanged(int first, int last) {
    if (stale_) return;
    if (first < 0 || last < first || std::size_t(last) >= widths_.size()) return forget();
    detail::LabelWidths& labels = labelWidths();
    const bool texts = readsTexts();
    for (int row = first; row <= last; ++row) {
        Width& w = widths_[std::size_t(row)];
        drop(w);
        w = measure(labels, texts, row);
        add(w);
    }
}

void ContentsComboBox::forget() {
    stale_ = true;
    widths_.clear();
    plainCounts_.clear();
    iconCounts_.clear();
}

void ContentsComboBox::measureAll() const {
    plainCounts_.clear();
    iconCounts_.clear();
    const int n = count();
    widths_.resize(std::size_t(std::max(n, 0)));
    detail::LabelWidths& labels = labelWidths();
    const bool texts = readsTexts();
    for (int row = 0; row < n; ++row) {
        Width& w = widths_[std::size_t(row)];
        w = measure(labels, texts, row);
        add(w);
    }
    stale_ = false;
}

bool ContentsComboBox::keepsWidths() const {
    return sizeAdjustPolicy() == QComboBox::AdjustToContents && minimumContentsLength() == 0 &&
           placeholderText().isEmpty() && !rootModelIndex().isValid() && modelColumn() == 0 && model() == watched_;
}

QSize ContentsComboBox::sizeHint() const {
    if (!keepsWidths()) return QComboBox::sizeHint();
    if (stale_ || widths_.size() != std::size_t(std::max(count(), 0))) measureAll();
    // The steps of QComboBox's own hint, with the widest entry kept.
    const QFontMetrics fm = fontMetrics();
    QSize sh;
    bool hasIcon = false;
    if (widths_.empty()) {
        sh.setWidth(7 * fm.horizontalAdvance(QLatin1Char('x')));
    } else {
        if (!plainCounts_.empty()) sh.setWidth(std::max(sh.width(), plainCounts_.rbegin()->first));
        if (!iconCounts_.empty()) {
            hasIcon = true;
            sh.setWidth(std::max(sh.width(), iconCounts_.rbegin()->first + iconSize().width() + 4));
        }
    }
    sh.setHeight(std::max(qCeil(QFontMetricsF(fm).height()), 14) + 2);
    if (hasIcon) sh.setHeight(std::max(sh.height(), iconSize().height() + 2));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, sh, this).expandedTo(QApplication::globalStrut());
}

void ContentsComboBox::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // A font equal to the last may still be drawn at another resolution.
        labelWidths_.reset();
        forget();
    }
    QComboBox::changeEvent(e);
}

} // namespace Ko::GUI
