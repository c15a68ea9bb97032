#pragma once

// The one loop that writes every byte to a descriptor, in plain C++ and header-only: shared by
// the platform floor and by the programs that link no floor (the now-playing adapter and its
// artwork fetcher), as UniqueFd.h is.

#include <cerrno>
#include <cstddef>

#include <poll.h>
#include <unistd.h>

namespace pelmora {

// Writes all `size` bytes of `data` to `fd`, again after an interruption and, on a
// non-blocking descriptor, once it takes more. 0 when all were written, else the errno of
// the failure (ENOSPC for a write that took nothing).
inline int writeAll(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, -1);
        } else {
            return n < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

} // namespace pelmora
