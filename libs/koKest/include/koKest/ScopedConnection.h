// A signal connection that ends with its holder.
#pragma once

#include <koUtil/Signal.h>

#include <utility>

namespace Ko::Kest {

/// Owns one slot: destroying or re-assigning the holder disconnects the slot
/// it held. Ko::Signal::Connection leaves its slot connected when it goes;
/// the model keeps its watches in these so that a slot never outlives the
/// field or manager it calls into.
class ScopedConnection {
public:
    ScopedConnection() noexcept = default;
    ScopedConnection(Signal::Connection connection) noexcept : connection_(std::move(connection)) {}
    ScopedConnection(ScopedConnection&& other) noexcept : connection_(std::move(other.connection_)) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            connection_ = std::move(other.connection_);
        }
        return *this;
    }
    ScopedConnection& operator=(Signal::Connection connection) noexcept {
        disconnect();
        connection_ = std::move(connection);
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { disconnect(); }

    bool isConnected() const { return connection_.isConnected(); }
    void disconnect() noexcept {
        // Disconnecting only erases a slot; a slot's callable and receivers
        // do not raise when they are destroyed.
        connection_.disconnect();
    }

private:
    Signal::Connection connection_;
};

} // namespace Ko::Kest
