#include <koUtil/Signal.h>

#include <exception>
#include <iostream>

namespace Ko {

Signal::~Signal() {
    while (handles_) handles_->unlink();
}

void Signal::reportSlotError() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on\n";
    }
}

Signal::Connection::Connection(const Connection& other) noexcept {
    if (other.signal_) connect(*other.signal_, other.id_);
}

Signal::Connection::Connection(Connection&& other) noexcept {
    if (other.signal_) connect(*other.signal_, other.id_);
    other.unlink();
}

Signal::Connection& Signal::Connection::operator=(const Connection& other) noexcept {
    if (this != &other) {
        unlink();
        if (other.signal_) connect(*other.signal_, other.id_);
    }
    return *this;
}

Signal::Connection& Signal::Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        *this = other;
        other.unlink();
    }
    return *this;
}

bool Signal::Connection::isConnected() const { return signal_ && signal_->isConnected(id_); }

void Signal::Connection::disconnect() {
    if (!signal_) return;
    // Unbind first: removing the slot may destroy what holds this handle.
    Signal* signal = signal_;
    const std::uint32_t id = id_;
    unlink();
    signal->disconnect(id);
}

void Signal::Connection::connect(Signal& signal, std::uint32_t id) noexcept {
    signal_ = &signal;
    id_ = id;
    prev_ = nullptr;
    next_ = signal.handles_;
    if (next_) next_->prev_ = this;
    signal.handles_ = this;
}

void Signal::Connection::unlink() noexcept {
    if (!signal_) return;
    if (next_) next_->prev_ = prev_;
    if (prev_)
        prev_->next_ = next_;
    else
        signal_->handles_ = next_;
    signal_ = nullptr;
    id_ = 0;
    prev_ = nullptr;
    next_ = nullptr;
}

} // namespace Ko
