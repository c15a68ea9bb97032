#pragma once

#include "core/Spring.h"

#include <QObject>

// How far a change from one look to the next has come (a symbol swapped for another, a
// text replaced): 0 at the change, 1 once only the new look is left. It runs on a spring of
// the program's clock and asks for no frame between changes.
class Crossfade : public QObject {
    Q_OBJECT
public:
    Crossfade(pelmora::Clock &clock, Spring::Parameters parameters, QObject *parent = nullptr);

    // Starts over from the old look; without animation the new one is there at once.
    void restart(bool animated);
    double progress() const { return m_spring->value(0); }
    // Read from the value, which lands exactly on 1: the spring's frame timer is not yet
    // restarted while it reports a step.
    bool isMoving() const { return progress() < 1; }

signals:
    void progressed();

private:
    Spring *m_spring;
    Spring::Parameters m_parameters;
};
