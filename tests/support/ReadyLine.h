#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// The first line a starting server writes to `fd` once it accepts connections (Xvfb's
// display number, dbus-daemon's address), without its line feed; none when the server
// closed the pipe or took longer than `timeout`.
std::optional<QByteArray> readReadyLine(int fd, std::chrono::milliseconds timeout);
