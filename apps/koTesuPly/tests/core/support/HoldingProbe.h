// A probe of the read manager's thread that holds it at one point of its
// work until a condition of the test holds, so that a test orders the
// owner's writes against the thread's without racing it; and the times of
// the frames the thread decoded after that, and the order of its work.
#pragma once

#include <koTesuPly/PlyReadManager.h>

#include "PlyTraces.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace PlyTest {

class HoldingProbe final : public Ko::Tesu::PlyReadManager::Probe {
public:
    enum class At {
        Nowhere,       //!< holds nothing
        StepPublished, //!< once a step's frame is published, before the step ends
        Decoded,       //!< once a frame is decoded
        PassDecoded,   //!< once a frame of the background pass is decoded
    };

    /// What the thread did after the hold, in order.
    enum class Event { Decoded, PassDecoded };

    /// The manager whose time the probe records; set before its first
    /// command.
    const Ko::Tesu::PlyReadManager* manager = nullptr;

    /// Holds the thread at the next `at` until `until` holds (polled from
    /// the thread, so that the test may block meanwhile, as a track switch
    /// does), or until release.
    void arm(At at, std::function<bool()> until = {}) {
        std::lock_guard lock(mutex_);
        at_ = at;
        until_ = std::move(until);
        held_ = released_ = false;
    }
    /// Whether the thread reached the armed point (bounded wait).
    bool waitHeld() {
        std::unique_lock lock(mutex_);
        return cond_.wait_for(lock, std::chrono::seconds(60), [&] { return held_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cond_.notify_all();
    }
    /// The manager's time at every frame decoded since the hold ended.
    std::vector<Ko::Time> decodedAfterHold() const {
        std::lock_guard lock(mutex_);
        return after_;
    }
    /// The frames of either kind decoded since the hold ended, in order.
    std::vector<Event> eventsAfterHold() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    void decoded() override {
        {
            std::lock_guard lock(mutex_);
            if (held_) {
                if (manager) after_.push_back(manager->time.load());
                events_.push_back(Event::Decoded);
            }
        }
        hold(At::Decoded);
    }
    void stepPublished() override { hold(At::StepPublished); }
    void passDecoded() override {
        {
            std::lock_guard lock(mutex_);
            if (held_) events_.push_back(Event::PassDecoded);
        }
        hold(At::PassDecoded);
    }

private:
    void hold(At at) {
        std::function<bool()> until;
        {
            std::unique_lock lock(mutex_);
            if (at_ != at) return;
            at_ = At::Nowhere;
            held_ = true;
            until = until_;
        }
        cond_.notify_all();
        if (until) {
            // Bounded, so that a broken test fails instead of hanging.
            EXPECT_TRUE(eventually(until));
        } else {
            std::unique_lock lock(mutex_);
            EXPECT_TRUE(cond_.wait_for(lock, std::chrono::seconds(60), [&] { return released_; }));
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable cond_;
    At at_ = At::Nowhere;
    std::function<bool()> until_;
    bool held_ = false;
    bool released_ = false;
    std::vector<Ko::Time> after_;
    std::vector<Event> events_;
};

} // namespace PlyTest
