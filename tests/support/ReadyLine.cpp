/*
 * Collects bytes from a descriptor until a line feed, polling before each read against one fixed
 * deadline, so neither slow bytes nor interrupted calls extend the wait.
 */
#include "tests/support/ReadyLine.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

std::optional<QByteArray> readReadyLine(int fd, std::chrono::milliseconds timeout)
{
    QByteArray line;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char c;
        // Read singly, so whatever follows the line feed stays in the pipe; a line cut short by
        // closing is discarded.
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line.append(c);
    }
}
