// Adds focus-in and focus-out signals to a widget class.
#pragma once

#include <koUtil/Signal.h>

#include <QtGui/QFocusEvent>

namespace Ko::GUI {

// Runs W's own focus handling first and then emits the matching signal, so receivers see the
// widget after W has reacted.
template <class W>
class FocusEventBoxT : public W {
public:
    // Refers to the event Qt is delivering, which receivers must not keep beyond that delivery.
    struct SigFocusEventData : Ko::SigVoidData {
        explicit SigFocusEventData(QFocusEvent& e) : event(e) {}
        QFocusEvent& event;
    };

    // W must be constructible from a parent pointer alone.
    explicit FocusEventBoxT(QWidget* parent = nullptr) : W(parent) {}

    Ko::SignalT<SigFocusEventData> sigFocusInEvent;
    Ko::SignalT<SigFocusEventData> sigFocusOutEvent;

protected:
    void focusInEvent(QFocusEvent* event) override {
        W::focusInEvent(event);
        sigFocusInEvent.emit(SigFocusEventData(*event));
    }
    void focusOutEvent(QFocusEvent* event) override {
        W::focusOutEvent(event);
        sigFocusOutEvent.emit(SigFocusEventData(*event));
    }
};

} // namespace Ko::GUI
