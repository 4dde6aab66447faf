// A media slider: a horizontal bar between a minimum and a maximum value that
// shows the current value as the played part, with a row of triangular
// markers below it. Clicking or dragging on the bar sets the value, clicking
// a marker jumps to it, dragging a marker moves it, and a double click in the
// marker row asks for a new marker.
#pragma once

#include <koUtil/Signal.h>

#include <QtCore/QPoint>
#include <QtGui/QPolygon>
#include <QtWidgets/QAbstractSlider>

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <vector>

namespace Ko::GUI {

/// Only `T` = double is instantiated. QAbstractSlider's own integer value and
/// range are not used. The bar lies in the upper half of the widget and ends
/// on its vertical middle; the marker row lies right below it.
template <class T>
class MediaSliderT : public QAbstractSlider {
public:
    struct Marker {
        T pos{};           //!< the marker's value
        QString name;      //!< kept with the marker, not drawn
        QString toolTip;   //!< shown while the pointer rests on the marker
        QPolygon triangle; //!< apex on the bar's lower edge; from pos by the layout
    };

    /// What the left button grabbed at its last press.
    enum DragMode { ModeNone = 0, ModeBar = 1, ModeMarker = 2, ModeMarkerArea = 3, ModeMoveMarker = 4 };
    /// What lies under a point.
    enum Hit { HitNone = 0, HitBar = 1, HitMarker = 2, HitMarkerArea = 3 };

    struct SigChangeData : Ko::SigVoidData {
        explicit SigChangeData(const T& v) : value(v) {}
        const T& value; //!< the value under the pointer
    };
    struct SigConfirmMarkerAreaData : Ko::SigVoidData {
        explicit SigConfirmMarkerAreaData(const T& v) : value(v) {}
        const T& value; //!< the value under the pointer
    };
    struct SigMoveMarkerData : Ko::SigVoidData {
        SigMoveMarkerData(std::size_t i, const T& v) : index(i), value(v) {}
        std::size_t index; //!< the marker dragged
        const T& value;    //!< its new position
    };

    /// Value and range 0, no markers, marker size from the font. Mouse moves
    /// arrive without a button; Qt's context-menu requests go to openMenu.
    explicit MediaSliderT(QWidget* parent = nullptr);
    ~MediaSliderT() override;
    MediaSliderT(const MediaSliderT&) = delete;
    MediaSliderT& operator=(const MediaSliderT&) = delete;

    /// When set, dragging on the bar sets the value at every move; when
    /// clear (the default), only the release sets it. Hides
    /// QAbstractSlider's.
    void setTracking(bool tracking) { tracking_ = tracking; }
    bool hasTracking() const { return tracking_; }
    /// The format (precision, notation) of the value tooltip; six significant
    /// digits at first.
    std::ostream& valueFormat();

    /// Setting never emits. Hide QAbstractSlider's integer forms.
    void setValue(T value);
    void setValueMin(T value);
    void setValueMax(T value);
    T getValue() const { return value_; }
    T getValueMin() const { return valueMin_; }
    T getValueMax() const { return valueMax_; }

    /// Inserts a marker at index (clamped to the number of markers) and
    /// returns the index used.
    std::size_t insertMarker(T pos, const QString& name, const QString& toolTip, std::size_t index);
    /// The marker setters and removeMarker throw std::out_of_range for an
    /// index not below getNumMarkers, changing nothing.
    void removeMarker(std::size_t index);
    void clearMarkers();
    void setMarkerPos(std::size_t index, T pos);
    void setMarkerName(std::size_t index, const QString& name);
    void setMarkerToolTip(std::size_t index, const QString& toolTip);
    std::size_t getNumMarkers() const { return markers_.size(); }
    const Marker& getMarker(std::size_t index) const;

    /// Recomputes the bar's geometry and every marker's triangle.
    void updateLayout();
    /// What lies at the point (widget coordinates), and the marker's index
    /// for HitMarker (else 0). Overlapping markers: the highest index wins.
    Hit hitTest(const QPoint& p, std::size_t& index) const;

    int getBarX() const { return barX_; }
    int getBarY() const { return barY_; }
    int getBarWidth() const { return barWidth_; }
    int getBarHeight() const { return barHeight_; }
    int getMarkerWidth() const { return markerWidth_; }
    DragMode getDragMode() const { return dragMode_; }

    QSize minimumSizeHint() const override;

    Ko::SignalT<SigChangeData> sigChange;                       //!< the user is choosing a value (not yet set)
    Ko::SignalT<Ko::SigVoidData> sigConfirm;                    //!< the user has set the value
    Ko::SignalT<SigConfirmMarkerAreaData> sigConfirmMarkerArea; //!< a double click in the marker row
    Ko::SignalT<SigMoveMarkerData> sigMoveMarker;               //!< the user drags a marker

protected:
    /// While dragging on the bar without tracking, before sigChange.
    virtual void onChange(T value);
    /// After the user has set the value, before sigConfirm.
    virtual void onConfirm();
    /// Qt asked for a context menu at the widget position.
    virtual void openMenu(const QPoint& pos);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateTriangle(Marker& marker) const;
    /// The value at x; not clamped.
    T valueAt(int x) const;
    bool isInBar(const QPoint& p) const;
    void showValueToolTip(T value);
    /// onConfirm, then sigConfirm.
    void confirm();
    Marker& markerAt(std::size_t index);

    bool tracking_ = false;
    std::unique_ptr<std::ostringstream> valueFormat_;
    T value_{};
    T valueMin_{};
    T valueMax_{};
    std::vector<Marker> markers_;
    int markerWidth_ = 0;
    int barHeight_ = 0;
    int barX_ = 0;
    int barY_ = 0;
    int barWidth_ = 0;
    DragMode dragMode_ = ModeNone;
    std::size_t dragMarker_ = 0;   //!< marker grabbed at the last press
    QPoint pressPos_;              //!< pointer at the last press on a marker
    bool isDoubleClicked_ = false; //!< a double click in the marker row awaits its release
};

extern template class MediaSliderT<double>;

} // namespace Ko::GUI
