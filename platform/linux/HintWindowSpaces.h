#pragma once

#include "platform/WindowSpaces.h"
#include "platform/WindowSystem.h"

namespace pelmora {

// X11 has no window-server spaces: a window "in" the space carries the island hints
// (above, on every desktop, off the task bar and pager), and leaving it clears them.
class HintWindowSpaces final : public WindowSpaces {
public:
    explicit HintWindowSpaces(WindowSystem *windowSystem) : m_windowSystem(windowSystem) {}

    std::uint64_t createSpace(int) override { return ++m_lastSpace; }
    void showSpaces(const QList<std::uint64_t> &) override {}
    void hideSpaces(const QList<std::uint64_t> &) override {}
    void destroySpace(std::uint64_t) override {}
    void addWindowsToSpaces(const QList<QWindow *> &windows, const QList<std::uint64_t> &) override
    {
        for (QWindow *w : windows)
            m_windowSystem->applyIslandHints(w);
    }
    void removeWindowsFromSpaces(const QList<QWindow *> &windows, const QList<std::uint64_t> &) override
    {
        for (QWindow *w : windows)
            m_windowSystem->clearIslandHints(w);
    }

private:
    WindowSystem *m_windowSystem;
    std::uint64_t m_lastSpace = 0;
};

} // namespace pelmora
