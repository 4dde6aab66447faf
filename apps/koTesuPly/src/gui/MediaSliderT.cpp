// The media slider's geometry, painting and mouse state machine.
#include "koTesuPly/MediaSliderT.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolTip>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Ko::GUI {

namespace {

/// x positions far outside any screen stay far outside it, without the
/// undefined conversion of an out-of-range or NaN double.
int toPixel(double x) {
    // 2 to the power of 24, or 16777216, fits an int with room for the small offsets added to it
    // later.
    constexpr double Limit = 1 << 24;
    // Tested first, since clamp would pass a NaN through to the conversion.
    if (std::isnan(x)) return 0;
    return int(std::clamp(x, -Limit, Limit));
}

[[noreturn]] void throwMarkerRange() { throw std::out_of_range("Out of range access to markers!"); }

} // namespace

template <class T>
MediaSliderT<T>::MediaSliderT(QWidget* parent)
    : QAbstractSlider(parent), valueFormat_(std::make_unique<std::ostringstream>()) {
    // Set here as well as in updateLayout(), so minimumSizeHint() has usable sizes before the
    // first resize.
    markerWidth_ = barHeight_ = fontMetrics().ascent();
    // Without tracking, Qt delivers moves only while a button is held, and the tooltips on
    // hovering would not appear.
    setMouseTracking(true);
    // This policy makes Qt emit customContextMenuRequested, which is routed to the openMenu()
    // hook.
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { openMenu(p); });
}

template <class T>
MediaSliderT<T>::~MediaSliderT() = default;

// The caller sets precision and flags on this stream; the tooltip copies the formatting, not any
// text written to it.
template <class T>
std::ostream& MediaSliderT<T>::valueFormat() {
    return *valueFormat_;
}

// Stores the value as given, without clamping to the range and without emitting a signal. Painting
// limits the bar instead.
template <class T>
void MediaSliderT<T>::setValue(T value) {
    value_ = value;
    updateLayout();
    update();
}

// Marker triangles are placed relative to the range, so changing either end recomputes them all
// through updateLayout().
template <class T>
void MediaSliderT<T>::setValueMin(T value) {
    valueMin_ = value;
    updateLayout();
    update();
}

template <class T>
void MediaSliderT<T>::setValueMax(T value) {
    valueMax_ = value;
    updateLayout();
    update();
}

// An index past the end appends: 5 with two markers becomes 2. The index actually used is
// returned, and markers from there on move up by one.
template <class T>
std::size_t MediaSliderT<T>::insertMarker(T pos, const QString& name, const QString& toolTip, std::size_t index) {
    index = std::min(index, markers_.size());
    Marker marker{pos, name, toolTip, QPolygon()};
    updateTriangle(marker);
    markers_.insert(markers_.begin() + std::ptrdiff_t(index), std::move(marker));
    update();
    return index;
}

template <class T>
void MediaSliderT<T>::removeMarker(std::size_t index) {
    // Called for its range check alone: it throws before erase could get an invalid iterator.
    markerAt(index);
    markers_.erase(markers_.begin() + std::ptrdiff_t(index));
    update();
}

template <class T>
void MediaSliderT<T>::clearMarkers() {
    markers_.clear();
    update();
}

// The triangle is cached in the marker, so it has to be recomputed along with the position.
template <class T>
void MediaSliderT<T>::setMarkerPos(std::size_t index, T pos) {
    Marker& marker = markerAt(index);
    marker.pos = pos;
    updateTriangle(marker);
    update();
}

template <class T>
void MediaSliderT<T>::setMarkerName(std::size_t index, const QString& name) {
    markerAt(index).name = name;
    update();
}

template <class T>
void MediaSliderT<T>::setMarkerToolTip(std::size_t index, const QString& toolTip) {
    markerAt(index).toolTip = toolTip;
    update();
}

template <class T>
const typename MediaSliderT<T>::Marker& MediaSliderT<T>::getMarker(std::size_t index) const {
    if (index >= markers_.size()) throwMarkerRange();
    return markers_[index];
}

// Mutable counterpart of getMarker() for the setters, with the same exception for a bad index.
template <class T>
typename MediaSliderT<T>::Marker& MediaSliderT<T>::markerAt(std::size_t index) {
    if (index >= markers_.size()) throwMarkerRange();
    return markers_[index];
}

// Derives the geometry from font and widget size, with the bar above and the marker row below. An
// ascent of 12 in a widget of 212 by 40 gives barX_ 6, barWidth_ 200 and barY_ 8. Half a marker
// stays free on either side, so triangles at the ends of the range fit.
template <class T>
void MediaSliderT<T>::updateLayout() {
    markerWidth_ = barHeight_ = fontMetrics().ascent();
    barX_ = markerWidth_ / 2;
    barWidth_ = width() - markerWidth_;
    barY_ = height() / 2 - barHeight_;
    for (Marker& marker : markers_) updateTriangle(marker);
}

template <class T>
void MediaSliderT<T>::updateTriangle(Marker& marker) const {
    // An empty range has no positions: its markers get no triangle, so they
    // are neither drawn nor hit.
    if (!(valueMax_ != valueMin_)) {
        marker.triangle = QPolygon();
        return;
    }
    // With that geometry and a range of 0 to 10, position 5 gives x = 0.5 * 200 + 6 = 106. The tip
    // is then at (106, 20) and the base runs from (100, 31) to (112, 31).
    const int x = toPixel(double(marker.pos - valueMin_) / double(valueMax_ - valueMin_) * barWidth_ + barX_);
    const int half = markerWidth_ / 2;
    const int bottom = barY_ + 2 * barHeight_ - 1;
    marker.triangle = QPolygon({QPoint(x, barY_ + barHeight_), QPoint(x - half, bottom), QPoint(x + half, bottom)});
}

// Inverse of the marker placement: with barX_ 6, barWidth_ 200 and a range of 0 to 10, x = 56
// gives 0.25 and so 2.5. An x outside the bar extrapolates, so callers that need a value in range
// check the position first.
template <class T>
T MediaSliderT<T>::valueAt(int x) const {
    // A widget no wider than a marker has no bar, and the division below would fail.
    if (barWidth_ <= 0) return valueMin_;
    const double f = double(x - barX_) / double(barWidth_);
    return T((1 - f) * valueMin_ + f * valueMax_);
}

// Left and top edges belong to the bar, right and bottom edges do not.
template <class T>
bool MediaSliderT<T>::isInBar(const QPoint& p) const {
    const int dx = p.x() - barX_;
    const int dy = p.y() - barY_;
    return dx >= 0 && dx < barWidth_ && dy >= 0 && dy < barHeight_;
}

// Sets index to the marker for HitMarker and to 0 otherwise. Rows above the markers are decided by
// the bar alone.
template <class T>
typename MediaSliderT<T>::Hit MediaSliderT<T>::hitTest(const QPoint& p, std::size_t& index) const {
    index = 0;
    const bool inBarColumns = barX_ <= p.x() && p.x() < barX_ + barWidth_;
    if (p.y() < barY_ + barHeight_) return p.y() >= barY_ && inBarColumns ? HitBar : HitNone;
    // Runs backwards because painting runs forwards: where triangles overlap, the one drawn last
    // is on top and has to win.
    for (std::size_t i = markers_.size(); i-- > 0;) {
        if (markers_[i].triangle.containsPoint(p, Qt::OddEvenFill)) {
            index = i;
            return HitMarker;
        }
    }
    // Reached only when no triangle was hit, so this is the free space between the markers.
    if (barY_ + barHeight_ < p.y() && p.y() < barY_ + 2 * barHeight_ - 1 && inBarColumns) return HitMarkerArea;
    return HitNone;
}

// Room for one marker across and for the two rows, bar and markers.
template <class T>
QSize MediaSliderT<T>::minimumSizeHint() const {
    return QSize(markerWidth_, 2 * barHeight_);
}

// Empty by default, as are the next two: hooks for derived sliders, with onChange() called just
// before sigChange is emitted.
template <class T>
void MediaSliderT<T>::onChange(T) {}

template <class T>
void MediaSliderT<T>::onConfirm() {}

template <class T>
void MediaSliderT<T>::openMenu(const QPoint&) {}

// Callers set value_ beforehand, so the hook and the listeners of sigConfirm find the new value.
template <class T>
void MediaSliderT<T>::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

template <class T>
void MediaSliderT<T>::showValueToolTip(T value) {
    // A fresh stream per call keeps the text of earlier tooltips out; copyfmt transfers the
    // formatting without the contents.
    std::ostringstream text;
    text.copyfmt(*valueFormat_);
    text << value;
    QToolTip::showText(QCursor::pos(), QString::fromStdString(text.str()), this);
}

template <class T>
void MediaSliderT<T>::paintEvent(QPaintEvent*) {
    // An empty range, and a NaN anywhere, show an empty bar.
    double f = valueMax_ != valueMin_ ? double(value_ - valueMin_) / double(valueMax_ - valueMin_) : 0.0;
    // The negated test also catches NaN, which a plain less-than would let through.
    if (!(f >= 0)) f = 0;
    f = std::min(f, 1.0);
    const int played = int(barWidth_ * f);

    int pointer = 0;
    // A paint event carries no mouse position, so button and cursor are queried here. The pointer
    // stays 0 unless the left button is held over the bar.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        const QPoint p = mapFromGlobal(QCursor::pos());
        if (isInBar(p)) pointer = p.x() - barX_;
    }

    const QPalette palette = QGuiApplication::palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor highlight = palette.color(group, QPalette::Highlight);
    const QColor light = highlight.lighter(150);
    const QColor base = palette.color(group, QPalette::Base);

    QPainter painter(this);
    auto span = [&](int from, int to, const QColor& color) {
        // Empty or reversed spans are skipped, so the calls below need no checks of their own.
        if (to > from) painter.fillRect(barX_ + from, barY_, to - from, barHeight_, color);
    };
    // The three spans cover the bar without overlap. With played 50 and barWidth_ 200, a pointer
    // at 30 gives light 0 to 30, highlight 30 to 50 and base 50 to 200. A pointer at 80 gives
    // highlight 0 to 50, light 50 to 80 and base 80 to 200.
    if (pointer < played) {
        span(0, pointer, light);
        span(pointer, played, highlight);
        span(played, barWidth_, base);
    } else {
        span(0, played, highlight);
        span(played, pointer, light);
        span(pointer, barWidth_, base);
    }

    painter.setPen(palette.color(group, QPalette::Text));
    painter.setBrush(QBrush(base, Qt::SolidPattern));
    for (const Marker& marker : markers_) {
        // Leaves out markers without a triangle, as in an empty range, and those whose position
        // lies outside the range.
        if (marker.triangle.isEmpty() || !(valueMin_ <= marker.pos && marker.pos <= valueMax_)) continue;
        painter.drawConvexPolygon(marker.triangle);
    }
}

// Bar and triangles are in pixels, so they have to follow the new size.
template <class T>
void MediaSliderT<T>::resizeEvent(QResizeEvent* e) {
    QAbstractSlider::resizeEvent(e);
    updateLayout();
}

// Records in dragMode_ what was pressed; move and release act on that mode rather than testing for
// the marker or area anew.
template <class T>
void MediaSliderT<T>::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    update();
    std::size_t index = 0;
    switch (hitTest(e->pos(), index)) {
        // A press on the bar only shows the value under the pointer; value_ changes on release, or
        // while dragging if tracking_ is set.
        case HitBar:
            dragMode_ = ModeBar;
            showValueToolTip(valueAt(e->pos().x()));
            break;
        // Could become a click or a drag, so the press position is kept for mouseMoveEvent() to
        // tell them apart.
        case HitMarker:
            dragMode_ = ModeMarker;
            dragMarker_ = index;
            pressPos_ = e->pos();
            break;
        case HitMarkerArea: dragMode_ = ModeMarkerArea; break;
        // Passed to the base class and not accepted here, and the mode is reset so the following
        // moves and release are passed on too.
        case HitNone:
            dragMode_ = ModeNone;
            QWidget::mousePressEvent(e);
            return;
    }
    e->accept();
}

template <class T>
void MediaSliderT<T>::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->pos();
    // With no button held this is hovering, which updates tooltips and leaves values and mode
    // alone.
    if (e->buttons() == Qt::NoButton) {
        std::size_t index = 0;
        switch (hitTest(p, index)) {
            case HitNone: setToolTip(QString()); break;
            case HitBar: showValueToolTip(valueAt(p.x())); break;
            case HitMarker: setToolTip(markers_[index].toolTip); break;
            case HitMarkerArea: break;
        }
        QWidget::mouseMoveEvent(e);
        return;
    }
    update();
    if (!(e->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    switch (dragMode_) {
        case ModeBar:
            if (isInBar(p)) {
                const T v = valueAt(p.x());
                showValueToolTip(v);
                // With tracking_ the value follows the pointer and is confirmed at each move.
                // Otherwise value_ stays, and onChange() and sigChange merely announce the
                // candidate until release.
                if (tracking_) {
                    value_ = v;
                    updateLayout();
                    update();
                    confirm();
                } else {
                    onChange(v);
                    sigChange.emit(SigChangeData(v));
                }
            }
            break;
        case ModeMarker:
            // Small jitters do not count as a drag. The move that passes the threshold only
            // switches the mode; the marker is repositioned from the next move on.
            if ((p - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                dragMode_ = ModeMoveMarker;
                break;
            }
            QWidget::mouseMoveEvent(e);
            return;
        case ModeMoveMarker: {
            const int dx = p.x() - barX_;
            const int dy = p.y() - (barY_ + barHeight_);
            if (dx >= 0 && dx < barWidth_ && dy >= 0 && dy < barY_ + barHeight_ - 1 && dragMarker_ < markers_.size()) {
                const T v = valueAt(p.x());
                markers_[dragMarker_].pos = v;
                sigMoveMarker.emit(SigMoveMarkerData(dragMarker_, v));
            }
            break;
        }
        case ModeNone:
        case ModeMarkerArea: QWidget::mouseMoveEvent(e); return;
    }
    e->accept();
}

// Completes what the press began. Letting go outside the bar in ModeBar leaves value_ as it is,
// and dragMode_ is not reset, which mouseDoubleClickEvent() relies on.
template <class T>
void MediaSliderT<T>::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    update();
    const QPoint p = e->pos();
    switch (dragMode_) {
        case ModeBar:
            if (isInBar(p)) {
                value_ = valueAt(p.x());
                updateLayout();
                update();
                confirm();
            }
            break;
        case ModeMarker:
            // A press and release on the same triangle without a drag jumps to the marker's
            // position. The index is checked again because markers may have been removed since the
            // press.
            if (dragMarker_ < markers_.size() && markers_[dragMarker_].triangle.containsPoint(p, Qt::OddEvenFill)) {
                value_ = markers_[dragMarker_].pos;
                updateLayout();
                update();
                confirm();
            }
            break;
        case ModeMarkerArea:
            // The flag is cleared before emitting, so one double click reports one position.
            if (isDoubleClicked_) {
                isDoubleClicked_ = false;
                const T v = valueAt(p.x());
                sigConfirmMarkerArea.emit(SigConfirmMarkerAreaData(v));
            }
            break;
        // Nothing is left to do, as sigMoveMarker has already reported the moves.
        case ModeMoveMarker: break;
        case ModeNone: QWidget::mouseReleaseEvent(e); return;
    }
    e->accept();
}

// Qt sends press, release, double click, release. The mode left by the first press tells that the
// marker area was hit, and the flag makes the second release emit sigConfirmMarkerArea.
template <class T>
void MediaSliderT<T>::mouseDoubleClickEvent(QMouseEvent* e) {
    if ((e->buttons() & Qt::LeftButton) && dragMode_ == ModeMarkerArea) {
        isDoubleClicked_ = true;
        e->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

// Only the double slider is built here; another value type needs a line of its own to link.
template class MediaSliderT<double>;

} // namespace Ko::GUI
