#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Brings the MPRIS player at `busName` forward with Raise, when its CanRaise says it can.
// `done` runs once, on a later turn of the event loop, unless `context` is gone by then: true
// when the player took the Raise; false when it is not on the bus (it is never started), says
// it cannot be raised, or does not answer in time. GUI thread.
void raiseMprisPlayer(QDBusConnection bus, const QString &busName, const QObject *context,
                      std::function<void(bool raised)> done);
