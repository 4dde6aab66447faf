#include <koUtil/Signal.h>

#include <exception>
#include <iostream>

namespace Ko {

Signal::~Signal()
{
    while (m_handles)
        m_handles->unlink();
}

void Signal::reportSlotError() noexcept
{
    try {
        throw;
    } catch (const std::exception& e) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on: " << e.what() << '\n';
    } catch (...) {
        std::cerr << "Ko::Signal: a slot raised an exception where it cannot be passed on\n";
    }
}

Signal::Connection::Connection(const Connection& other) noexcept
{
    if (other.m_signal)
        connect(*other.m_signal, other.m_id);
}

Signal::Connection::Connection(Connection&& other) noexcept
{
    if (other.m_signal)
        connect(*other.m_signal, other.m_id);
    other.unlink();
}

Signal::Connection& Signal::Connection::operator=(const Connection& other) noexcept
{
    if (this != &other) {
        unlink();
        if (other.m_signal)
            connect(*other.m_signal, other.m_id);
    }
    return *this;
}

Signal::Connection& Signal::Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        *this = other;
        other.unlink();
    }
    return *this;
}

bool Signal::Connection::isConnected() const
{
    return m_signal && m_signal->isConnected(m_id);
}

void Signal::Connection::disconnect()
{
    if (!m_signal)
        return;
    // Unbind first: removing the slot may destroy what holds this handle.
    Signal* signal = m_signal;
    const std::uint32_t id = m_id;
    unlink();
    signal->disconnect(id);
}

void Signal::Connection::connect(Signal& signal, std::uint32_t id) noexcept
{
    m_signal = &signal;
    m_id = id;
    m_prev = nullptr;
    m_next = signal.m_handles;
    if (m_next)
        m_next->m_prev = this;
    signal.m_handles = this;
}

void Signal::Connection::unlink() noexcept
{
    if (!m_signal)
        return;
    if (m_next)
        m_next->m_prev = m_prev;
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_signal->m_handles = m_next;
    m_signal = nullptr;
    m_id = 0;
    m_prev = nullptr;
    m_next = nullptr;
}

} // namespace Ko
