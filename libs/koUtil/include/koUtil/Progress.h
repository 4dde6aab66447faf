// Progress of a long operation: a stack of nested levels, each covering a
// sub-range of its parent. An operation reports a fraction of its own level;
// the progress maps it outward to the fraction of the whole and emits
// sigUpdate, whose slots redraw views or raise Ko::Abort when the user
// cancelled. Used by one thread at a time.
#pragma once

#include <koUtil/Class.h>

#include <string>
#include <vector>

namespace Ko {

class Progress : public Class {
public:
    struct Level {
        double from = 0.0;    // start within the parent's range
        double to = 1.0;      // end within the parent's range
        double value = 0.0;   // this level's own fraction as last reported
        std::string text;     // what the level is doing
        bool unknown = false; // extent unknown: show busy instead of a fraction
    };

    struct SigUpdateData : SigVoidData {
        bool finished = false; // the overall fraction is exactly 1.0
    };

    /// Opens a nested level for its scope and closes it at the end, also while
    /// an exception unwinds.
    class Push {
    public:
        /// A level of no width: the overall fraction stays where the parent
        /// stands while it runs.
        explicit Push(Progress& progress, const std::string& text = std::string(), bool unknown = false);
        /// A level spanning from..to of its parent's range.
        Push(Progress& progress, double from, double to, const std::string& text = std::string(), bool unknown = false);
        ~Push();
        Push(const Push&) = delete;
        Push& operator=(const Push&) = delete;

    private:
        Progress* progress_;
    };

    explicit Progress(const std::string& title = std::string(), bool unknown = false);
    ~Progress() override;

    /// Outermost level first; never empty.
    const std::vector<Level>& get() const noexcept { return levels_; }
    bool isUnknown() const noexcept { return levels_.back().unknown; }

    /// Sets the innermost level's unknown state, then emits sigUpdate.
    void setUnknown(bool unknown);
    /// Emits sigUpdate and changes nothing (refreshes the views).
    void update();
    /// Stores x (0 to 1, not clamped) as the innermost level's fraction, maps it
    /// through every level outward and emits sigUpdate.
    void update(double x);

private:
    std::vector<Level> levels_;

public:
    SignalT<SigUpdateData> sigUpdate;
    SignalT<SigVoidData> sigPush; // after a level was pushed
    SignalT<SigVoidData> sigPop;  // after a level was popped

private:
    void push(const std::string& text, bool unknown);
    void push(double from, double to, const std::string& text, bool unknown);
    void pop();
    void emitUpdate(bool finished);
};

} // namespace Ko
