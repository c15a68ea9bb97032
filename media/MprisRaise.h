#pragma once

#include "media/MediaControllerProtocol.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// Brings the MPRIS player at `busName` forward with Raise, when its CanRaise says it can.
// `done` runs once, on a later turn of the event loop, unless `context` is gone by then:
// raised when the player was asked and did not refuse (a slow answer is no refusal; the call
// is waited for as long as the bus waits); cannotRaise, with the process that owns the name,
// when it says it cannot, refuses, or does not tell; notRunning when no one owns the name (it
// is never started). GUI thread.
void raiseMprisPlayer(QDBusConnection bus, const QString &busName, const QObject *context,
                      std::function<void(PlayerRaise)> done);
