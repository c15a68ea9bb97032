#pragma once
// Brings another program's drag (its button held through XTestPointer) onto a window of
// ours as a hand does, and waits until the window has taken it.

#include "tests/support/PumpEvents.h"
#include "tests/support/XTestPointer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

// Glides from `start` to `target` (screen coordinates), then makes small moves there (the
// source tells a target where it is only when the pointer moves) until `taken()` holds, and
// once more: the source sends a position only once the answer to the one before has come, so
// the next one that reaches `window` means the source has its yes. False when that does not
// happen within a generous bound.
inline bool dragOnto(XTestPointer &pointer, const QWidget &window, QPoint start, QPoint target,
                     const std::function<bool()> &taken, int ms = 120'000)
{
    struct MoveCounter : QObject {
        explicit MoveCounter(const QWidget &window) : window(window) { QCoreApplication::instance()->installEventFilter(this); }
        ~MoveCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::DragMove && watched->isWidgetType()
                && static_cast<QWidget *>(watched)->window() == &window)
                ++count;
            return false;
        }
        const QWidget &window;
        int count = 0;
    } moves(window);

    pointer.glide(start, target, 16, [] { drainEventLoop(); });
    QElapsedTimer waited;
    waited.start();
    QElapsedTimer sinceNudge;
    sinceNudge.start();
    int nudges = 0;
    std::optional<int> movesWhenTaken;
    while (waited.elapsed() < ms) {
        if (!movesWhenTaken && taken())
            movesWhenTaken = moves.count;
        if (movesWhenTaken && moves.count > *movesWhenTaken)
            return true;
        if (sinceNudge.elapsed() > 50) {
            pointer.moveTo(target + QPoint(++nudges % 2, 0));
            sinceNudge.restart();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return false;
}
