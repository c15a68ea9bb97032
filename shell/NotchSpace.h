#pragma once

#include "platform/WindowSpaces.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

// One window-server space and its member windows. Every change of the set is mirrored to
// the display server before it returns: the windows that left are removed, then those
// that joined are added (both calls are made, also with nothing to pass).
class CGSSpace {
public:
    CGSSpace(pelmora::WindowSpaces &server, int absoluteLevel);
    ~CGSSpace();
    CGSSpace(const CGSSpace &) = delete;
    CGSSpace &operator=(const CGSSpace &) = delete;

    std::uint64_t identifier() const { return m_identifier; }
    const QSet<QWidget *> &windows() const { return m_windows; }
    void setWindows(const QSet<QWidget *> &windows);
    void insert(QWidget *window);
    void remove(QWidget *window);

private:
    pelmora::WindowSpaces &m_server;
    const std::uint64_t m_identifier;
    QSet<QWidget *> m_windows;
};

// The space every island window joins, at the highest level, for the life of the program.
class NotchSpaceManager {
public:
    explicit NotchSpaceManager(pelmora::WindowSpaces &server) : notchSpace(server, kLevel) {}

    static constexpr int kLevel = 2147483647;
    CGSSpace notchSpace;
};
