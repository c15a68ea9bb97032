#pragma once

#include <QList>

#include <cstdint>

class QWindow;

namespace pelmora {

// Window spaces of the display server: a layer that windows join to stay above others.
// Where the display server has no such thing, joining a space means taking the hints
// that keep a window above everything and on every desktop.
class WindowSpaces {
public:
    virtual ~WindowSpaces() = default;

    virtual std::uint64_t createSpace(int absoluteLevel) = 0;
    virtual void showSpaces(const QList<std::uint64_t> &spaces) = 0;
    virtual void hideSpaces(const QList<std::uint64_t> &spaces) = 0;
    virtual void destroySpace(std::uint64_t space) = 0;
    virtual void addWindowsToSpaces(const QList<QWindow *> &windows, const QList<std::uint64_t> &spaces) = 0;
    virtual void removeWindowsFromSpaces(const QList<QWindow *> &windows, const QList<std::uint64_t> &spaces) = 0;
};

} // namespace pelmora
