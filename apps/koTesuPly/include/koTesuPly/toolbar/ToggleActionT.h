// A toggle action over a value type: unchecked stands for one value (the
// off value), checked for another (the on value).
#pragma once

#include <koGUI/Action.h>

#include <utility>

namespace Ko::GUI {

/// A ToggleAction whose two states stand for two values of E.
template <class E>
class ToggleActionT : public ToggleAction {
public:
    /// ToggleAction's constructor arguments; both values start at E().
    template <class... Args>
    explicit ToggleActionT(Args&&... args) : ToggleAction(std::forward<Args>(args)...) {}
    ~ToggleActionT() override = default;

    void setValues(const E& off, const E& on) {
        valueOff_ = off;
        valueOn_ = on;
    }
    const E& getValueOff() const { return valueOff_; }
    const E& getValueOn() const { return valueOn_; }

private:
    E valueOff_{};
    E valueOn_{};
};

} // namespace Ko::GUI
