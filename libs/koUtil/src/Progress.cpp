/*
 * Tracks nested progress as a stack of levels, each covering a range of the level around it, and
 * tells listeners through signals. An update is given in terms of the innermost level and is
 * mapped outwards. The Push guard adds a level in its constructor and removes it in its
 * destructor, so guards must end in reverse order.
 */
#include <koUtil/Progress.h>

#include <exception>
#include <iostream>

namespace Ko {

namespace {
// Call only from within a catch block: the bare throw raises the current exception again, and
// without one the program would terminate.
void reportPopError() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Ko::Progress: a pop slot raised an exception: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Ko::Progress: a pop slot raised an exception\n";
    }
}
} // namespace

Progress::Progress(const std::string& title, bool unknown) { levels_.push_back(Level{0.0, 1.0, 0.0, title, unknown}); }

Progress::~Progress() = default;

void Progress::emitUpdate(bool finished) {
    SigUpdateData data;
    data.finished = finished;
    sigUpdate.emit(data);
}

void Progress::setUnknown(bool unknown) {
    levels_.back().unknown = unknown;
    emitUpdate(false);
}

void Progress::update() { emitUpdate(false); }

void Progress::update(double x) {
    for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
        it->value = x;
        x = (1.0 - x) * it->from + x * it->to;
    }
    emitUpdate(x == 1.0);
}

void Progress::push(const std::string& text, bool unknown) {
    // An empty range pins the parent: updates inside the new level leave the parent's value where
    // it was.
    const double at = levels_.back().value;
    push(at, at, text, unknown);
}

void Progress::push(double from, double to, const std::string& text, bool unknown) {
    levels_.push_back(Level{from, to, 0.0, text, unknown});
    sigPush.emit(SigVoidData());
}

void Progress::pop() {
    // The first level lives as long as the progress.
    if (levels_.size() > 1) levels_.pop_back();
    sigPop.emit(SigVoidData());
}

// A slot refusing the push leaves the constructor by raising; the level must
// not outlive the failed guard then.
Progress::Push::Push(Progress& progress, const std::string& text, bool unknown) : progress_(&progress) {
    const auto depth = progress.levels_.size();
    try {
        progress.push(text, unknown);
    } catch (...) {
        // The level is there only if the slot raised; if adding the level itself failed, a pop
        // would remove someone else's.
        if (progress.levels_.size() > depth) {
            try {
                progress.pop();
            } catch (...) {
                reportPopError();
            }
        }
        throw;
    }
}

Progress::Push::Push(Progress& progress, double from, double to, const std::string& text, bool unknown)
    : progress_(&progress) {
    const auto depth = progress.levels_.size();
    try {
        progress.push(from, to, text, unknown);
    } catch (...) {
        if (progress.levels_.size() > depth) {
            try {
                progress.pop();
            } catch (...) {
                reportPopError();
            }
        }
        throw;
    }
}

Progress::Push::~Push() {
    try {
        progress_->pop();
    } catch (...) {
        reportPopError();
    }
}

} // namespace Ko
