#pragma once

#include <unistd.h>

#include <utility>

namespace pelmora {

// Owns one open file descriptor and closes it when it goes; -1 holds none. Header-only, so
// that the helper program, which links no floor, shares it too.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset(std::exchange(other.m_fd, -1));
        return *this;
    }

    int get() const { return m_fd; }
    // Closes now, so that a failed close (a full device on NFS) is seen.
    int close() { return ::close(std::exchange(m_fd, -1)); }
    // Hands the descriptor to a new owner that closes it (fdopendir's listing), holding none.
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
    // Holds `fd` from now on, closing what it held.
    void reset(int fd = -1)
    {
        if (const int held = std::exchange(m_fd, fd); held >= 0)
            ::close(held);
    }

private:
    int m_fd;
};

} // namespace pelmora
