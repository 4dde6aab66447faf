// The scope of a load or an annotation save that lets the GUI thread's
// events through while it runs (AppContext::SyncWork).
#pragma once

#include <koTesuPly/AppContext.h>

#include <QtCore/QTimer>

#include <functional>
#include <utility>

namespace Ko::Tesu {

class AppContext::SyncWork {
public:
    explicit SyncWork(AppContext& ctx) : ctx_(ctx) { ++ctx_.syncWork_; }
    /// The last one to end carries out a window close or else the Open or
    /// Close that came meanwhile, from the event loop, once the work's own
    /// dialogs are gone.
    ~SyncWork() {
        if (--ctx_.syncWork_ != 0) return;
        std::function<void()> cmd = std::exchange(ctx_.cmdAfterSyncWork_, nullptr);
        if (ctx_.closeAfterSyncWork_) {
            ctx_.closeAfterSyncWork_ = false;
            QTimer::singleShot(0, &ctx_.mainWindow, [window = &ctx_.mainWindow] { window->close(); });
        } else if (cmd) {
            QTimer::singleShot(0, &ctx_.mainWindow, [ctx = &ctx_, cmd = std::move(cmd)] { ctx->runCmd(cmd); });
        }
    }
    SyncWork(const SyncWork&) = delete;
    SyncWork& operator=(const SyncWork&) = delete;

private:
    AppContext& ctx_;
};

} // namespace Ko::Tesu
